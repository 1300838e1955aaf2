// Checking an archive into a CRC-only sink (see archivecheck.h).
#include "zsfx/archivecheck.h"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "engine/decrypt.h"
#include "engine/engine.h"
#include "engine/inflate.h"
#include "engine/lzma.h"
#include "platform/files.h"
#include "zip/format.h"

namespace zsfx {
namespace {

// The read size of the check: the memory it needs whatever the archive's size.
constexpr size_t CHUNK_SIZE = 1 << 16;

// One central directory entry as the listing callback saw it; sizes are zero when damaged is set,
// so they are used only for undamaged entries.
struct Listed {
    std::string name;
    zip::CentralHeader header;
    engine::EntrySizes sizes;  // at full width
    bool damaged;              // its ZIP64 values are missing or past the end of the file
};

struct Listing {
    std::vector<Listed> members;
};

int onArchive(void*, const zip::EndRecord&, char*) { return 1; }

// Copies the entry after dropTextMarks has cleaned its name; a null sizes pointer is stored as
// zero sizes with damaged set, and 1 is returned for every entry.
int onMember(void* context, const zip::CentralHeader& header, const engine::EntrySizes* sizes, char* name) {
    Listing& l = *static_cast<Listing*>(context);
    platform::dropTextMarks(name);
    l.members.push_back({name, header, sizes ? *sizes : engine::EntrySizes{}, !sizes});
    return 1;
}

// One member's compressed bytes, read in chunks and deciphered on the way.
struct MemberReader {
    // Holds a 64 KiB buffer inline, which is why checkArchive puts one on the heap and reuses it
    // for every member; checkMember resets each field but the keys before each use.
    int fd = -1;
    uint64_t at = 0;         // file offset of the next byte
    uint64_t remaining = 0;  // compressed bytes not yet read
    bool encrypted = false;
    engine::CipherKeys keys{};
    unsigned char chunk[CHUNK_SIZE];
    bool failed = false;  // a read error or the file ending early
};

// The next chunk (0 bytes at the member's end or after a failure).
size_t nextChunk(MemberReader& r) {
    // The failed flag keeps a short read sticky, so later calls also give 0 and the decoder sees
    // the end of input.
    if (r.remaining == 0 || r.failed) return 0;
    // With 100000 bytes remaining, the first read asks for 65536 and the second for 34464.
    const size_t want = size_t(std::min<uint64_t>(r.remaining, CHUNK_SIZE));
    const ssize_t n = pread(r.fd, r.chunk, want, off_t(r.at));
    // 0 (end of file) and -1 (error) both count as failure; a short positive read just advances by
    // n.
    if (n <= 0) {
        r.failed = true;
        return 0;
    }
    r.at += uint64_t(n);
    r.remaining -= uint64_t(n);
    // Deciphered after reading, so the decoders and the stored loop see plain bytes; the keys
    // change from byte to byte, so chunks must be deciphered in file order.
    if (r.encrypted) engine::cipher_decrypt_in_place(&r.keys, r.chunk, size_t(n));
    return size_t(n);
}

// The sink: counts and sums what the decoder gives.
struct Sink {
    // The decoder's io; checkMember sets its context to the Sink itself, which flush depends on,
    // on the LZMA path as well.
    engine::InflateIo io{};
    MemberReader* reader = nullptr;
    uint32_t crc = 0;
    uint64_t size = 0;
};

// Points the decoder at the reader's buffer; returning 0 ends the input, and checkMember tells a
// read failure apart from a true end through r.failed.
int refill(engine::InflateIo* io) {
    Sink& s = *static_cast<Sink*>(io->context);
    const size_t n = nextChunk(*s.reader);
    io->in_next = s.reader->chunk;
    io->in_avail = n;
    return n > 0;
}

void flush(engine::InflateIo* io, const unsigned char* data, unsigned length) {
    Sink& s = *static_cast<Sink*>(io->context);
    // Starts from 0 and chains across calls, so the sum covers all output in order.
    s.crc = libdeflate_crc32(s.crc, data, length);
    s.size += length;
}

// The same reader and sums for the LZMA decoder, whose interface has its own type.
struct LzmaSink {
    engine::LzmaIo io{};
    Sink* sink = nullptr;
};

// Same as refill, but reaches the Sink through the LzmaSink the context points to.
int lzmaRefill(engine::LzmaIo* io) {
    Sink& s = *static_cast<LzmaSink*>(io->context)->sink;
    const size_t n = nextChunk(*s.reader);
    io->in_next = s.reader->chunk;
    io->in_avail = n;
    return n > 0;
}

// Reuses flush by passing the Sink's own io, whose context is the Sink; it returns 0 for every
// call.
int lzmaFlush(engine::LzmaIo* io, const unsigned char* data, unsigned length) {
    flush(&static_cast<LzmaSink*>(io->context)->sink->io, data, length);
    return 0;
}

MemberResult fail(const Listed& m, MemberVerdict v, const std::string& detail) { return {m.name, v, detail}; }

// Checks run in order: damaged listing, local header, method, encryption and password, decoding,
// short read, size, then CRC; the first failing check decides the verdict.
MemberResult checkMember(int fd, int64_t prefix, const Listed& m, const std::string& password, MemberReader& r) {
    const zip::CentralHeader& h = m.header;
    if (m.damaged) return fail(m, MemberVerdict::Damaged, "its ZIP64 sizes or offset are missing or past the end of the file");
    unsigned char local[zip::local::SIZE];
    // Offsets in the directory count from the start of the archive, so the prefix (the bytes
    // before it) is added; with a prefix of 1024 and a local offset of 500, the header is read at
    // 1024 + 500 = 1524.
    const uint64_t localAt = uint64_t(prefix) + uint64_t(m.sizes.local_offset);
    if (pread(fd, local, sizeof local, off_t(localAt)) != ssize_t(sizeof local) ||
        zip::le32(local) != zip::signatureWord(zip::LOCAL_SIGNATURE_LOWERED))
        return fail(m, MemberVerdict::Damaged, "no local header at offset " + std::to_string(localAt));
    zip::LocalHeader lh;
    // The fixed header fields follow the signature word.
    memcpy(&lh, local + zip::SIGNATURE_SIZE, sizeof lh);
    if (h.method != zip::METHOD_STORED && h.method != zip::METHOD_DEFLATED && h.method != zip::METHOD_LZMA)
        return fail(m, MemberVerdict::Unsupported, "method " + std::to_string(h.method));
    r.fd = fd;
    // The data starts after the local header's own name and extra field, whose lengths can differ
    // from the directory's.
    r.at = localAt + sizeof local + lh.name_length + lh.extra_length;
    // The compressed size includes the encryption header, which is why that header is subtracted
    // from it below.
    r.remaining = m.sizes.compressed_size;
    r.encrypted = (h.flags & zip::FLAG_ENCRYPTED) != 0;
    r.failed = false;
    if (r.encrypted) {
        unsigned char header[engine::ENCRYPTION_HEADER_SIZE];
        if (r.remaining < sizeof header || pread(fd, header, sizeof header, off_t(r.at)) != ssize_t(sizeof header))
            return fail(m, MemberVerdict::Damaged, "the encryption header is cut short");
        r.at += sizeof header;
        r.remaining -= sizeof header;
        // The expected check byte comes from the data-descriptor flag, the local header's time and
        // the directory CRC.
        const unsigned char check = engine::encryption_check_byte((h.flags & zip::FLAG_DATA_DESCRIPTOR) != 0,
                                                                  uint16_t(lh.dos_time & 0xFFFF), h.crc);
        // A password that does not fit gives NotChecked, which allGood still counts as passing.
        if (engine::try_password(&r.keys, header, password.c_str(), check) != engine::PASSWORD_FITS)
            return fail(m, MemberVerdict::NotChecked, "the password tried does not fit");
    }
    Sink s;
    s.reader = &r;
    s.io.context = &s;
    if (h.method == zip::METHOD_STORED) {
        // Stored data needs no decoder: each chunk is summed as it is read.
        for (size_t n; (n = nextChunk(r)) > 0;) flush(&s.io, r.chunk, unsigned(n));
    } else if (h.method == zip::METHOD_LZMA) {
        LzmaSink l;
        l.sink = &s;
        l.io.refill = lzmaRefill;
        l.io.flush = lzmaFlush;
        l.io.out_size = m.sizes.uncompressed_size;
        l.io.end_marker = (h.flags & zip::FLAG_LZMA_END_MARKER) != 0;
        l.io.context = &l;
        const int result = engine::lzma_decode(&l.io);
        if (result == engine::LZMA_NO_MEMORY) return fail(m, MemberVerdict::Damaged, "out of memory");
        if (result == engine::LZMA_UNSUPPORTED)
            return fail(m, MemberVerdict::Unsupported, "an LZMA dictionary above 64 MiB");
        if (result != engine::LZMA_OK) return fail(m, MemberVerdict::Damaged, "the LZMA data is damaged");
    } else {
        s.io.refill = refill;
        s.io.flush = flush;
        s.io.quiet_level = 1;
        const int result = engine::deflate_decode(&s.io);
        if (result == engine::INFLATE_NO_MEMORY) return fail(m, MemberVerdict::Damaged, "out of memory");
        if (result != engine::INFLATE_OK) return fail(m, MemberVerdict::Damaged, "the Deflate data is damaged");
    }
    // Tested before the size, so a file cut short is reported as damaged rather than as a wrong
    // size.
    if (r.failed) return fail(m, MemberVerdict::Damaged, "the file ends inside the member's data");
    if (s.size != m.sizes.uncompressed_size)
        return fail(m, MemberVerdict::WrongSize, std::to_string(s.size) + " bytes where the directory says " +
                                                     std::to_string(m.sizes.uncompressed_size));
    // Compared only after the size matches.
    if (s.crc != h.crc) {
        char detail[64];
        snprintf(detail, sizeof detail, "the data gives %08X, the directory says %08X", s.crc, h.crc);
        return fail(m, MemberVerdict::WrongCrc, detail);
    }
    return {m.name, MemberVerdict::Good, ""};
}

}  // namespace

size_t ArchiveCheck::count(MemberVerdict v) const {
    return size_t(std::count_if(members.begin(), members.end(), [v](const MemberResult& m) { return m.verdict == v; }));
}

// NotChecked counts as passing, and an archive with no members gives true.
bool ArchiveCheck::allGood() const {
    return std::all_of(members.begin(), members.end(), [](const MemberResult& m) {
        return m.verdict == MemberVerdict::Good || m.verdict == MemberVerdict::NotChecked;
    });
}

// Values outside the enum fall through to "unknown".
const char* verdictText(MemberVerdict v) {
    switch (v) {
    case MemberVerdict::Good: return "good";
    case MemberVerdict::NotChecked: return "not checked";
    case MemberVerdict::Unsupported: return "a method the self-extractor cannot extract";
    case MemberVerdict::Damaged: return "damaged";
    case MemberVerdict::WrongSize: return "wrong size";
    case MemberVerdict::WrongCrc: return "CRC-32 differs";
    }
    return "unknown";
}

// Returns false only when the archive cannot be opened or no directory entry could be read;
// failing members are recorded in out.members and still return true.
bool checkArchive(const std::string& path, const std::string& password, ArchiveCheck& out, std::string& error) {
    out = ArchiveCheck{};
    Listing listing;
    const engine::DirectoryListing walk = {&listing, engine::LISTED_NAME_LIMIT, 0, onArchive, onMember};
    engine::DirectoryPlace place{};
    const int r = engine::list_directory_as_run(path.c_str(), walk, place);
    if (r == engine::ENGINE_NO_ARCHIVE) return error = "cannot open " + path, false;
    // A directory that fails partway but yields some entries is still checked, entry by entry.
    if (r != engine::ENGINE_OK && listing.members.empty())
        return error = std::string("its central directory cannot be read (") +
                       (r == engine::ENGINE_ERROR ? "no end-of-central-directory record" : "damaged") + ")",
               false;
    out.prefix = place.prefix;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error = "cannot read " + path + ": " + strerror(errno), false;
    // The lowest local offset among undamaged entries; with entries at 500 and 0 and a prefix of
    // 1024, firstRecord is 1024 + 0 = 1024, and with no undamaged entry it is the prefix alone.
    uint64_t lowest = UINT64_MAX;
    for (const Listed& m : listing.members)
        if (!m.damaged) lowest = std::min<uint64_t>(lowest, uint64_t(m.sizes.local_offset));
    out.lowestOffset = lowest == UINT64_MAX ? 0 : lowest;
    out.zip64 = place.needs_zip64 != 0;
    out.firstRecord = uint64_t(out.prefix) + out.lowestOffset;
    // A single reader is allocated on the heap for its 64 KiB buffer and shared by every member in
    // turn.
    auto reader = std::make_unique<MemberReader>();
    for (const Listed& m : listing.members) out.members.push_back(checkMember(fd, out.prefix, m, password, *reader));
    close(fd);
    // Called once, after all members have been decoded.
    engine::release_fixed_tables();
    // A directory damaged after its first entries: those were checked, the
    // rest cannot be.
    if (r != engine::ENGINE_OK)
        out.members.push_back({"(the central directory)", MemberVerdict::Damaged,
                               "damaged after its first " + std::to_string(listing.members.size()) + " entries"});
    return true;
}

}  // namespace zsfx
