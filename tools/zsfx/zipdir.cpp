// Central directory listing for zsfx (see zipdir.h).
#include "zsfx/zipdir.h"

#include <string.h>

#include <fstream>

#include "zip/format.h"

namespace zsfx {
namespace {

constexpr size_t END_RECORD_SIZE = zip::end_record::SIZE;
constexpr size_t CENTRAL_HEADER_SIZE = zip::central::SIZE;
constexpr size_t SEARCH_LENGTH = 66000 + 8192;
constexpr const char* ZIP64_REFUSED =
    "the archive uses ZIP64 records (as zip -fz, or more than 65,535 members or 4 GiB, make "
    "them), which the self-extractor cannot read";

uint32_t get16(const std::string& b, size_t at) {
    return zip::le16(reinterpret_cast<const unsigned char*>(b.data()) + at);
}
uint32_t get32(const std::string& b, size_t at) {
    return zip::le32(reinterpret_cast<const unsigned char*>(b.data()) + at);
}

}  // namespace

bool readZipDirectory(const std::string& path, ZipDirectory& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    const int64_t fileSize = static_cast<int64_t>(in.tellg());
    // Only the tail is searched for the end record, and then only the
    // central directory is read: listing a large archive reads little.
    auto readAt = [&](int64_t offset, size_t n) {
        std::string b(n, '\0');
        in.clear();
        in.seekg(offset);
        in.read(&b[0], static_cast<std::streamsize>(n));
        b.resize(static_cast<size_t>(in.gcount()));
        return b;
    };
    const int64_t tailStart = fileSize > int64_t(SEARCH_LENGTH) ? fileSize - int64_t(SEARCH_LENGTH) : 0;
    const std::string tail = readAt(tailStart, static_cast<size_t>(fileSize - tailStart));
    if (tail.size() < END_RECORD_SIZE) {
        error = "no end-of-central-directory record";
        return false;
    }
    const uint32_t END_SIGNATURE = zip::signatureWord(zip::END_SIGNATURE_LOWERED);
    const uint32_t CENTRAL_SIGNATURE = zip::signatureWord(zip::CENTRAL_SIGNATURE_LOWERED);
    size_t at = tail.size() - END_RECORD_SIZE;
    for (;; --at) {
        if (get32(tail, at) == END_SIGNATURE) break;
        if (at == 0) {
            error = "no end-of-central-directory record";
            return false;
        }
    }
    zip::EndRecord record;
    memcpy(&record, tail.data() + at + zip::SIGNATURE_SIZE, sizeof record);
    out.zip64 = zip::endRecordNeedsZip64(record) ||
                (at >= size_t(zip::ZIP64_LOCATOR_SIZE) &&
                 get32(tail, at - zip::ZIP64_LOCATOR_SIZE) ==
                     zip::signatureWord(zip::ZIP64_LOCATOR_SIGNATURE_LOWERED));
    if (out.zip64) {
        error = ZIP64_REFUSED;
        return false;
    }
    const uint32_t total = get16(tail, at + zip::end_record::ENTRIES_TOTAL);
    const uint32_t claimed = get32(tail, at + zip::end_record::CENTRAL_SIZE);
    const int64_t offset = get32(tail, at + zip::end_record::CENTRAL_OFFSET);
    out.prefix = tailStart + int64_t(at) - (offset + int64_t(claimed));
    // The directory lies in front of the end record: what the record claims
    // beyond that is never allocated (a damaged size may say 4 GiB).
    const int64_t recordAt = tailStart + int64_t(at);
    const size_t size = static_cast<size_t>(int64_t(claimed) < recordAt ? int64_t(claimed) : recordAt);
    std::string dir = readAt(offset + out.prefix > 0 ? offset + out.prefix : 0, size);
    if (offset + out.prefix < 0 || dir.size() < 4 || get32(dir, 0) != CENTRAL_SIGNATURE) {
        out.prefix = 0;
        dir = readAt(offset, size);
        if (dir.size() < 4 || get32(dir, 0) != CENTRAL_SIGNATURE) {
            error = "the central directory is not where the end record puts it";
            return false;
        }
    }
    out.entries.clear();
    size_t p = 0;
    for (unsigned i = 0; i < total; ++i) {
        if (p + CENTRAL_HEADER_SIZE > dir.size() || get32(dir, p) != CENTRAL_SIGNATURE) break;
        ZipEntry e;
        e.versionNeeded = uint8_t(dir[p + zip::central::VERSION_NEEDED]);
        e.flags = static_cast<uint16_t>(get16(dir, p + zip::central::FLAGS));
        e.method = static_cast<uint16_t>(get16(dir, p + zip::central::METHOD));
        e.compressedSize = get32(dir, p + zip::central::COMPRESSED_SIZE);
        e.uncompressedSize = get32(dir, p + zip::central::UNCOMPRESSED_SIZE);
        const size_t nameLength = get16(dir, p + zip::central::NAME_LENGTH);
        const size_t extraLength = get16(dir, p + zip::central::EXTRA_LENGTH);
        const size_t commentLength = get16(dir, p + zip::central::COMMENT_LENGTH);
        e.externalAttributes = get32(dir, p + zip::central::EXTERNAL_ATTRIBUTES);
        zip::CentralHeader header;
        memcpy(&header, dir.data() + p + zip::SIGNATURE_SIZE, sizeof header);
        if (zip::centralHeaderNeedsZip64(header)) {
            out.zip64 = true;
            error = ZIP64_REFUSED;
            return false;
        }
        if (p + CENTRAL_HEADER_SIZE + nameLength > dir.size()) break;
        e.name = dir.substr(p + CENTRAL_HEADER_SIZE, nameLength);
        out.entries.push_back(std::move(e));
        p += CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
    }
    return true;
}

}  // namespace zsfx
