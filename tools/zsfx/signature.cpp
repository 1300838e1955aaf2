// Reading an Authenticode signature for zsfx inspect (see signature.h). A
// small DER walk over the PKCS #7 SignedData: the signer information names
// its certificate by serial number, whose subject gives the common name;
// the time stamp is the RFC 3161 token osslsigncode adds as an unsigned
// attribute, whose TSTInfo carries the time as a GeneralizedTime.
#include "zsfx/signature.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "zsfx/peimage.h"

namespace zsfx {
namespace {

// WIN_CERTIFICATE: length (4), revision (2), type (2), then the PKCS #7 bytes.
constexpr uint32_t CERTIFICATE_HEADER_SIZE = 8;
// Signatures are a few KiB; a larger directory is not read.
constexpr uint32_t MAX_SIGNATURE_SIZE = 1u << 20;

// DER tags used here.
constexpr unsigned char TAG_INTEGER = 0x02, TAG_OID = 0x06, TAG_SEQUENCE = 0x30, TAG_SET = 0x31,
                        TAG_CONTEXT_0 = 0xA0, TAG_GENERALIZED_TIME = 0x18;
// 2.5.4.3, the common name.
constexpr unsigned char OID_COMMON_NAME[] = {0x55, 0x04, 0x03};
// 1.3.6.1.4.1.311.3.3.1, the RFC 3161 time stamp as an unsigned attribute.
constexpr unsigned char OID_RFC3161_TIMESTAMP[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x03, 0x03, 0x01};
// 1.2.840.113549.1.9.6, the older countersignature time stamp.
constexpr unsigned char OID_COUNTERSIGNATURE[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x06};

struct Element {
    unsigned char tag = 0;
    const unsigned char* body = nullptr;
    size_t length = 0;
    const unsigned char* end() const { return body + length; }
};

// Reads the element at `p` (before `limit`); false when it does not fit.
bool readElement(const unsigned char*& p, const unsigned char* limit, Element& e) {
    if (limit - p < 2) return false;
    e.tag = p[0];
    size_t length = p[1];
    p += 2;
    if (length & 0x80) {
        const size_t bytes = length & 0x7F;
        if (bytes == 0 || bytes > 4 || size_t(limit - p) < bytes) return false;
        length = 0;
        for (size_t i = 0; i < bytes; ++i) length = length << 8 | *p++;
    }
    if (size_t(limit - p) < length) return false;
    e.body = p;
    e.length = length;
    p += length;
    return true;
}

// The children of a constructed element.
std::vector<Element> children(const Element& parent) {
    std::vector<Element> out;
    const unsigned char* p = parent.body;
    Element e;
    while (p < parent.end() && readElement(p, parent.end(), e)) out.push_back(e);
    return out;
}

bool sameBytes(const Element& e, const unsigned char* bytes, size_t n) {
    return e.length == n && memcmp(e.body, bytes, n) == 0;
}

// The common name of a Name (SEQUENCE OF SET OF {OID, value}).
std::string commonName(const Element& name) {
    for (const Element& rdn : children(name))
        for (const Element& pair : children(rdn)) {
            const std::vector<Element> parts = children(pair);
            if (parts.size() == 2 && parts[0].tag == TAG_OID &&
                sameBytes(parts[0], OID_COMMON_NAME, sizeof OID_COMMON_NAME))
                return std::string(reinterpret_cast<const char*>(parts[1].body), parts[1].length);
        }
    return "";
}

// The signer's subject: SignedData's certificates ([0]) and its signer
// information (the last SET), matched by serial number.
std::string signerSubject(const Element& signedData) {
    const std::vector<Element> parts = children(signedData);
    std::vector<Element> certificates;
    const Element* signerInfos = nullptr;
    for (const Element& p : parts) {
        if (p.tag == TAG_CONTEXT_0) certificates = children(p);
        if (p.tag == TAG_SET) signerInfos = &p;
    }
    std::string serial;
    if (signerInfos) {
        const std::vector<Element> infos = children(*signerInfos);
        if (!infos.empty()) {
            const std::vector<Element> info = children(infos[0]);
            if (info.size() > 1) {
                const std::vector<Element> issuerAndSerial = children(info[1]);
                if (issuerAndSerial.size() == 2 && issuerAndSerial[1].tag == TAG_INTEGER)
                    serial.assign(reinterpret_cast<const char*>(issuerAndSerial[1].body), issuerAndSerial[1].length);
            }
        }
    }
    std::string first;
    for (const Element& certificate : certificates) {
        const std::vector<Element> outer = children(certificate);
        if (outer.empty()) continue;
        std::vector<Element> tbs = children(outer[0]);
        if (!tbs.empty() && tbs[0].tag == TAG_CONTEXT_0) tbs.erase(tbs.begin());  // the version
        if (tbs.size() < 5) continue;
        const std::string name = commonName(tbs[4]);
        if (first.empty()) first = name;
        if (tbs[0].tag == TAG_INTEGER && std::string(reinterpret_cast<const char*>(tbs[0].body), tbs[0].length) == serial)
            return name;
    }
    return first;
}

// The first GeneralizedTime behind the time stamp's attribute, as ISO 8601.
std::string timestampTime(const unsigned char* data, size_t size) {
    const unsigned char* found = nullptr;
    for (const auto& [oid, n] : {std::pair<const unsigned char*, size_t>{OID_RFC3161_TIMESTAMP, sizeof OID_RFC3161_TIMESTAMP},
                                 {OID_COUNTERSIGNATURE, sizeof OID_COUNTERSIGNATURE}}) {
        for (size_t i = 0; !found && i + 2 + n <= size; ++i)
            if (data[i] == TAG_OID && data[i + 1] == n && memcmp(data + i + 2, oid, n) == 0) found = data + i;
    }
    if (!found) return "";
    for (const unsigned char* p = found; p + 17 <= data + size; ++p) {
        if (p[0] != TAG_GENERALIZED_TIME || p[1] < 15 || p + 2 + p[1] > data + size) continue;
        const std::string t(reinterpret_cast<const char*>(p + 2), p[1]);
        if (t.find_first_not_of("0123456789", 0) < 14) continue;
        return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "T" + t.substr(8, 2) + ":" +
               t.substr(10, 2) + ":" + t.substr(12, 2) + "Z";
    }
    return "present";
}

}  // namespace

bool readSignature(const std::string& path, const Bytes& stub, uint64_t fileSize, SignatureReport& out) {
    out = SignatureReport{};
    pe::Image image;
    std::string error;
    if (!pe::parseImage(stub, image, error) || image.directoryCount <= pe::DIRECTORY_SECURITY) return false;
    const uint64_t offset = pe::directoryAddress(image, pe::DIRECTORY_SECURITY);
    const uint64_t size = pe::directorySize(image, pe::DIRECTORY_SECURITY);
    if (offset == 0 || size < CERTIFICATE_HEADER_SIZE || offset + size > fileSize) return false;
    out.present = true;
    out.offset = offset;
    out.size = size;
    if (size > MAX_SIGNATURE_SIZE) return true;
    Bytes bytes(size_t(size), 0);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool read = pread(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
    close(fd);
    if (!read) return true;
    const unsigned char* p = bytes.data() + CERTIFICATE_HEADER_SIZE;
    Element contentInfo;
    if (!readElement(p, bytes.data() + bytes.size(), contentInfo) || contentInfo.tag != TAG_SEQUENCE) return true;
    const std::vector<Element> ci = children(contentInfo);
    if (ci.size() == 2 && ci[1].tag == TAG_CONTEXT_0) {
        const std::vector<Element> inner = children(ci[1]);
        if (!inner.empty() && inner[0].tag == TAG_SEQUENCE) out.subject = signerSubject(inner[0]);
    }
    out.timestamp = timestampTime(bytes.data(), bytes.size());
    return true;
}

}  // namespace zsfx
