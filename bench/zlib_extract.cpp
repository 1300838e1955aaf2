// A plain zlib-based extractor, the yardstick for `zsfx extract`: it reads
// the end record and the central directory, then for each member seeks to
// its local header, inflates the data with zlib (raw Deflate) reading the
// archive in 8192-byte pieces and writing 32768-byte pieces with write(),
// checks zlib's CRC-32 of the output against the stored one, and sets the
// modification time and the permission bits. Deliberately untuned: it is
// what a straightforward extractor on zlib does, so that the comparison
// measures the engine rather than tricks on either side.
#include "zlib_extract.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zip/format.h"

namespace bench {
namespace {

// Four reads of this size fill one write piece (8192 × 4 = 32768), which is how the stored copy
// below gathers its input into `out` before each write.
constexpr size_t READ_PIECE = 8192;
constexpr size_t WRITE_PIECE = 32768;
// Computed once at start-up with zip::signatureWord and compared against le32 of the first four
// bytes of each record.
const uint32_t END_SIGNATURE = zip::signatureWord(zip::END_SIGNATURE_LOWERED);
const uint32_t CENTRAL_SIGNATURE = zip::signatureWord(zip::CENTRAL_SIGNATURE_LOWERED);
const uint32_t LOCAL_SIGNATURE = zip::signatureWord(zip::LOCAL_SIGNATURE_LOWERED);
constexpr size_t END_RECORD_SIZE = zip::end_record::SIZE;
// The end record may be followed by a comment of at most this length, so its signature must lie
// within END_RECORD_SIZE + LONGEST_COMMENT bytes of the end.
constexpr size_t LONGEST_COMMENT = zip::end_record::MAX_COMMENT;
constexpr size_t CENTRAL_HEADER_SIZE = zip::central::SIZE;
constexpr size_t LOCAL_HEADER_SIZE = zip::local::SIZE;
constexpr unsigned MADE_ON_UNIX = zip::HOST_UNIX;

using zip::le16;
using zip::le32;

// Always returns false, so callers can write `return fail(...)`; an empty name prints the message
// alone, without the ": " separator.
bool fail(const char* what, const std::string& name) {
    fprintf(stderr, "zlib-extract: %s%s%s\n", what, name.empty() ? "" : ": ", name.c_str());
    return false;
}

// Reads exactly `n` bytes from where the file stands.
bool readFully(int fd, void* buffer, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (n) {
        ssize_t got = read(fd, p, n);
        // A read interrupted by a signal is retried rather than treated as an error.
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before `n` bytes arrived, so a cut-short archive fails here.
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

// Reads exactly `n` bytes at `offset`.
bool readAt(int fd, uint64_t offset, void* buffer, size_t n) {
    // Leaves the file position at offset + n.
    return lseek(fd, off_t(offset), SEEK_SET) >= 0 && readFully(fd, buffer, n);
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t put = write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever.
        if (put <= 0) return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

struct Member {
    std::string name;
    unsigned madeBy = 0;
    unsigned flags = 0;
    unsigned method = 0;
    uint32_t dosTime = 0;  // date in the high half, time in the low half
    uint32_t crc = 0;
    uint32_t packedSize = 0;
    uint32_t size = 0;
    // Only the high 16 bits are used: the Unix mode when the member was made on Unix.
    uint32_t externalAttributes = 0;
    uint32_t localOffset = 0;
};

// The central directory, as found through the end record.
bool readDirectory(int fd, std::vector<Member>& members) {
    struct stat st;
    // A file shorter than the fixed end record cannot hold one.
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) < END_RECORD_SIZE) return fail("not a ZIP archive", "");
    const uint64_t archiveSize = uint64_t(st.st_size);
    // A 100-byte archive is read whole; a larger one only in its last END_RECORD_SIZE +
    // LONGEST_COMMENT bytes.
    const size_t tailSize = size_t(std::min<uint64_t>(archiveSize, END_RECORD_SIZE + LONGEST_COMMENT));
    std::vector<uint8_t> tail(tailSize);
    if (!readAt(fd, archiveSize - tailSize, tail.data(), tailSize)) return fail("cannot read the archive", "");
    // The end record is the last signature that leaves room for its fixed part.
    const uint8_t* end = nullptr;
    // Scans backwards from the last position where a whole fixed record still fits, so the first
    // match is the last signature; `i-- > 0` also visits index 0.
    for (size_t i = tailSize - END_RECORD_SIZE + 1; i-- > 0;)
        if (le32(&tail[i]) == END_SIGNATURE) {
            end = &tail[i];
            break;
        }
    if (!end) return fail("no end of central directory record", "");
    const unsigned count = le16(end + zip::end_record::ENTRIES_TOTAL);
    const uint32_t directorySize = le32(end + zip::end_record::CENTRAL_SIZE), directoryOffset = le32(end + zip::end_record::CENTRAL_OFFSET);
    // These all-ones values mean the real numbers sit in ZIP64 records, which this reader does not
    // parse.
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        return fail("64-bit archives are not handled", "");
    // The whole directory is read into memory at once, sized by the end record.
    std::vector<uint8_t> directory(directorySize);
    if (!readAt(fd, directoryOffset, directory.data(), directorySize)) return fail("cannot read the central directory", "");

    size_t at = 0;
    for (unsigned i = 0; i < count; ++i) {
        // The fixed part must fit before any of its fields are read.
        if (at + CENTRAL_HEADER_SIZE > directory.size()) return fail("central directory cut short", "");
        const uint8_t* h = &directory[at];
        if (le32(h) != CENTRAL_SIGNATURE) return fail("bad central directory entry", "");
        const size_t nameLength = le16(h + zip::central::NAME_LENGTH), extraLength = le16(h + zip::central::EXTRA_LENGTH), commentLength = le16(h + zip::central::COMMENT_LENGTH);
        // Only the name is bounds-checked here; the extra field and comment are merely skipped,
        // and the check at the top of the next entry catches an overrun.
        if (at + CENTRAL_HEADER_SIZE + nameLength > directory.size()) return fail("central directory cut short", "");
        Member m;
        m.madeBy = h[zip::central::HOST_MADE];
        m.flags = le16(h + zip::central::FLAGS);
        m.method = le16(h + zip::central::METHOD);
        m.dosTime = le32(h + zip::central::DOS_TIME);
        m.crc = le32(h + zip::central::CRC);
        m.packedSize = le32(h + zip::central::COMPRESSED_SIZE);
        m.size = le32(h + zip::central::UNCOMPRESSED_SIZE);
        m.externalAttributes = le32(h + zip::central::EXTERNAL_ATTRIBUTES);
        m.localOffset = le32(h + zip::central::LOCAL_OFFSET);
        m.name.assign(reinterpret_cast<const char*>(h + CENTRAL_HEADER_SIZE), nameLength);
        members.push_back(std::move(m));
        // Steps over the fixed part, the name, the extra field and the comment to reach the next
        // entry.
        at += CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
    }
    return true;
}

// A name that stays below the destination: relative, no ".." part.
bool safeName(const std::string& name) {
    // Empty and absolute names are refused outright.
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    // `<=` lets the last part after the final slash be checked too: "a/../b" splits into "a",
    // "..", "b" and fails on the second.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        // The length test keeps names such as "..." or "..x" allowed; only a part of exactly ".."
        // is refused.
        if (name.compare(start, slash - start, "..") == 0 && slash - start == 2) return false;
        start = slash + 1;
    }
    return true;
}

// Creates every missing folder on the way to `path` (not `path` itself).
void makeParents(const std::string& path) {
    // Starting at index 1 keeps a leading '/' from producing mkdir(""); a path ending in '/' also
    // gets its last folder made.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // Gives up at the first folder it cannot make for any reason other than its already
        // existing.
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return;
    }
}

int openOutput(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Folders are made only after an open fails with ENOENT, so a member whose folder exists costs
    // a single open.
    if (fd < 0 && errno == ENOENT) {
        makeParents(path);
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
    return fd;
}

// The DOS date and time are local time.
time_t unixTimeOf(uint32_t dosTime) {
    tm t{};
    // DOS years count from 1980 and tm_year from 1900: 2024 is stored as 44 and becomes 124.
    t.tm_year = int((dosTime >> 25) & 0x7F) + 80;
    t.tm_mon = int((dosTime >> 21) & 0x0F) - 1;
    t.tm_mday = int((dosTime >> 16) & 0x1F);
    t.tm_hour = int((dosTime >> 11) & 0x1F);
    t.tm_min = int((dosTime >> 5) & 0x3F);
    // DOS keeps seconds halved, so a stored 15 becomes 30.
    t.tm_sec = int(dosTime & 0x1F) * 2;
    // -1 lets mktime decide whether daylight saving time applies at that moment.
    t.tm_isdst = -1;
    return mktime(&t);
}

struct Extractor {
    int archive = -1;
    z_stream z{};
    std::vector<uint8_t> in = std::vector<uint8_t>(READ_PIECE);
    std::vector<uint8_t> out = std::vector<uint8_t>(WRITE_PIECE);

    // Negative window bits select raw Deflate with no zlib header; the one stream is reused for
    // every member through inflateReset.
    Extractor() { inflateInit2(&z, -MAX_WBITS); }
    ~Extractor() { inflateEnd(&z); }

    // Copies or inflates the member's data (starting at `dataOffset`) into
    // `fd`, counting the bytes and their CRC-32.
    bool writeData(const Member& m, uint64_t dataOffset, int fd, uLong* crc, uint64_t* written) {
        if (lseek(archive, off_t(dataOffset), SEEK_SET) < 0) return false;
        uint64_t left = m.packedSize;
        // Never reads past the member's packed size, and returns 0 once it has been used up.
        auto readPiece = [&](uint8_t* into, size_t most) -> ssize_t {
            const size_t n = size_t(std::min<uint64_t>(left, most));
            if (!readFully(archive, into, n)) return -1;
            left -= n;
            return ssize_t(n);
        };
        // The CRC-32 and the count cover every byte that is passed to writeAll.
        auto flush = [&](size_t n) {
            *crc = crc32(*crc, out.data(), uInt(n));
            *written += n;
            return writeAll(fd, out.data(), n);
        };

        if (m.method == zip::METHOD_STORED) {
            // For a 40000-byte member: four reads fill 32768 bytes and flush them, one read of
            // 7232 ends the loop, and the final flush writes those; an empty member flushes
            // nothing.
            size_t filled = 0;
            while (left) {
                ssize_t got = readPiece(out.data() + filled, std::min(READ_PIECE, WRITE_PIECE - filled));
                if (got < 0) return false;
                filled += size_t(got);
                if (filled == WRITE_PIECE) {
                    if (!flush(filled)) return false;
                    filled = 0;
                }
            }
            return flush(filled);
        }

        inflateReset(&z);
        z.avail_in = 0;
        int r = Z_OK;
        while (r != Z_STREAM_END) {
            // New input is read only once inflate has consumed all of the last piece; otherwise
            // the loop only drains more output.
            if (z.avail_in == 0) {
                if (left == 0) return false;  // the data ends before the stream does
                ssize_t got = readPiece(in.data(), READ_PIECE);
                if (got < 0) return false;
                z.next_in = in.data();
                z.avail_in = uInt(got);
            }
            z.next_out = out.data();
            z.avail_out = uInt(WRITE_PIECE);
            // The output buffer is offered whole on each pass and everything inflate produced is
            // flushed before the next pass.
            r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END) return false;
            if (!flush(WRITE_PIECE - z.avail_out)) return false;
        }
        // Any packed bytes after the end of the Deflate stream are left unread.
        return true;
    }

    bool extract(const Member& m, const std::string& dest) {
        // The name is checked before it is used to build any path.
        if (!safeName(m.name)) return fail("unsafe name", m.name);
        const std::string path = dest + "/" + m.name;
        // A name ending in '/' is a folder; makeParents creates it because the path ends with a
        // slash.
        if (m.name.back() == '/') {
            makeParents(path);
            return true;
        }
        if (m.flags & zip::FLAG_ENCRYPTED) return fail("encrypted member", m.name);
        // Method 0 is stored; Z_DEFLATED is 8, the same number as the ZIP Deflate method.
        if (m.method != 0 && m.method != Z_DEFLATED) return fail("unsupported method", m.name);

        uint8_t local[LOCAL_HEADER_SIZE];
        if (!readAt(archive, m.localOffset, local, sizeof local) || le32(local) != LOCAL_SIGNATURE)
            return fail("bad local header", m.name);
        // Uses the local header's own name and extra lengths, which can differ from those in the
        // central directory.
        const uint64_t dataOffset =
            uint64_t(m.localOffset) + LOCAL_HEADER_SIZE + le16(local + zip::local::NAME_LENGTH) + le16(local + zip::local::EXTRA_LENGTH);

        const int fd = openOutput(path);
        if (fd < 0) return fail("cannot create", path);
        uLong crc = crc32(0, Z_NULL, 0);
        uint64_t written = 0;
        const bool ok = writeData(m, dataOffset, fd, &crc, &written);
        if (!ok) {
            close(fd);
            return fail("damaged data or write error", m.name);
        }
        // Both the size and the CRC-32 are compared only after all the data has been written.
        if (written != m.size || uint32_t(crc) != m.crc) {
            close(fd);
            return fail("CRC or size mismatch", m.name);
        }
        // The low 12 bits hold the permissions plus the setuid, setgid and sticky bits; otherwise
        // the file keeps the 0666 it was opened with, less the umask.
        const mode_t mode = mode_t(m.externalAttributes >> 16) & 07777;
        if (m.madeBy == MADE_ON_UNIX && mode) fchmod(fd, mode);
        timespec times[2];
        // The access and modification times are both set to the member's time; nanoseconds are
        // zero because DOS times have two-second resolution.
        times[0].tv_sec = times[1].tv_sec = unixTimeOf(m.dosTime);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        futimens(fd, times);
        // A failing close also counts as a failed extraction.
        return close(fd) == 0 || fail("cannot close", path);
    }
};

}  // namespace

// Returns 0 when every member was extracted and 1 otherwise, stopping at the first member that
// fails; Extractor's destructor ends the inflate stream on every return.
int zlibExtract(const char* archivePath, const char* dest) {
    Extractor x;
    x.archive = open(archivePath, O_RDONLY);
    if (x.archive < 0) {
        fail("cannot open", archivePath);
        return 1;
    }
    std::vector<Member> members;
    bool ok = readDirectory(x.archive, members);
    // Only the destination folder itself is made, and an existing folder is fine.
    if (ok) mkdir(dest, 0777);
    for (size_t i = 0; ok && i < members.size(); ++i) ok = x.extract(members[i], dest);
    close(x.archive);
    return ok ? 0 : 1;
}

}  // namespace bench
