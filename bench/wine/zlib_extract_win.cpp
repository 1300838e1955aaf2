// zlib-extract.exe ARCHIVE.zip DEST: the yardstick of the wine bench, a plain
// Windows extractor on zlib. It reads the end record and the central
// directory, then for each member seeks to its local header, inflates the
// data with zlib's raw inflate, reading the archive in 8192-byte pieces and
// writing 32768-byte pieces with WriteFile, checks zlib's CRC-32 of the
// output against the stored one and sets the modification and access times
// from the DOS date and time (local time). Stored members are copied as
// they are. Deliberately untuned, like bench/zlib_extract.cpp, its Linux
// twin: what a straightforward Windows program on zlib does, so that the
// comparison measures the stub rather than tricks on either side.
#include <windows.h>
#include <zlib.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "zip/format.h"

namespace {

constexpr DWORD READ_PIECE = 8192;
constexpr DWORD WRITE_PIECE = 32768;

struct Member {
    std::string name;
    unsigned flags, method;
    uint32_t dosTime, crc, packedSize, size, localOffset;
};

int fail(const char* what, const std::string& name) {
    fprintf(stderr, "zlib-extract: %s: %s\n", what, name.c_str());
    return 1;
}

bool readAt(HANDLE f, uint64_t offset, void* buffer, DWORD n) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    DWORD got = 0;
    return SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && ReadFile(f, buffer, n, &got, nullptr) && got == n;
}

// The central directory, as the end record (the last signature that leaves
// room for its fixed part) finds it.
bool readDirectory(HANDLE f, std::vector<Member>& members) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(f, &size) || size.QuadPart < zip::end_record::SIZE) return false;
    const DWORD tailSize = DWORD(size.QuadPart < LONGLONG(zip::end_record::MAX_SIZE) ? size.QuadPart
                                                                                     : zip::end_record::MAX_SIZE);
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(f, uint64_t(size.QuadPart) - tailSize, tail.data(), tailSize)) return false;
    const uint32_t endSignature = zip::signatureWord(zip::END_SIGNATURE_LOWERED);
    const unsigned char* end = nullptr;
    for (size_t i = tailSize - zip::end_record::SIZE + 1; i-- > 0 && !end;)
        if (zip::le32(&tail[i]) == endSignature) end = &tail[i];
    if (!end) return false;
    const unsigned count = zip::le16(end + zip::end_record::ENTRIES_TOTAL);
    std::vector<unsigned char> dir(zip::le32(end + zip::end_record::CENTRAL_SIZE));
    if (!readAt(f, zip::le32(end + zip::end_record::CENTRAL_OFFSET), dir.data(), DWORD(dir.size()))) return false;
    const uint32_t centralSignature = zip::signatureWord(zip::CENTRAL_SIGNATURE_LOWERED);
    size_t at = 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* h = &dir[at];
        if (at + zip::central::SIZE > dir.size() || zip::le32(h) != centralSignature) return false;
        const size_t nameLength = zip::le16(h + zip::central::NAME_LENGTH);
        Member m{std::string(reinterpret_cast<const char*>(h + zip::central::SIZE), nameLength),
                 zip::le16(h + zip::central::FLAGS),           zip::le16(h + zip::central::METHOD),
                 zip::le32(h + zip::central::DOS_TIME),        zip::le32(h + zip::central::CRC),
                 zip::le32(h + zip::central::COMPRESSED_SIZE), zip::le32(h + zip::central::UNCOMPRESSED_SIZE),
                 zip::le32(h + zip::central::LOCAL_OFFSET)};
        members.push_back(m);
        at += zip::central::SIZE + nameLength + zip::le16(h + zip::central::EXTRA_LENGTH) +
              zip::le16(h + zip::central::COMMENT_LENGTH);
    }
    return true;
}

// Creates every missing folder on the way to `path` (and `path` itself when
// it ends with a backslash).
void makeParents(const std::string& path) {
    for (size_t slash = path.find('\\', 3); slash != std::string::npos; slash = path.find('\\', slash + 1))
        CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
}

struct Extractor {
    HANDLE archive;
    z_stream z{};
    std::vector<unsigned char> in = std::vector<unsigned char>(READ_PIECE);
    std::vector<unsigned char> out = std::vector<unsigned char>(WRITE_PIECE);

    // Copies or inflates `m`'s data (the archive stands at its first byte)
    // into `file`; returns the CRC-32 of what was written, counting it.
    bool writeData(const Member& m, HANDLE file, uLong& crc, uint64_t& written) {
        uint32_t left = m.packedSize;
        DWORD filled = 0, got = 0;
        auto flush = [&](DWORD n) {
            DWORD put = 0;
            crc = crc32(crc, out.data(), n);
            written += n;
            return WriteFile(file, out.data(), n, &put, nullptr) && put == n;
        };
        if (m.method == zip::METHOD_STORED) {
            while (left) {
                DWORD n = left < READ_PIECE ? left : READ_PIECE;
                if (n > WRITE_PIECE - filled) n = WRITE_PIECE - filled;
                if (!ReadFile(archive, out.data() + filled, n, &got, nullptr) || got != n) return false;
                left -= n;
                filled += n;
                if (filled == WRITE_PIECE && !flush(filled)) return false;
                if (filled == WRITE_PIECE) filled = 0;
            }
            return flush(filled);
        }
        inflateReset(&z);
        z.avail_in = 0;
        for (int r = Z_OK; r != Z_STREAM_END;) {
            if (z.avail_in == 0) {
                const DWORD n = left < READ_PIECE ? left : READ_PIECE;
                if (n == 0 || !ReadFile(archive, in.data(), n, &got, nullptr) || got != n) return false;
                left -= n;
                z.next_in = in.data();
                z.avail_in = n;
            }
            z.next_out = out.data();
            z.avail_out = WRITE_PIECE;
            r = inflate(&z, Z_NO_FLUSH);
            if ((r != Z_OK && r != Z_STREAM_END) || !flush(WRITE_PIECE - z.avail_out)) return false;
        }
        return true;
    }

    int extract(const Member& m, const std::string& dest) {
        std::string path = dest + m.name;
        for (char& c : path)
            if (c == '/') c = '\\';
        makeParents(path);
        if (m.name.back() == '/') return 0;
        if (m.flags & zip::FLAG_ENCRYPTED || (m.method != zip::METHOD_STORED && m.method != zip::METHOD_DEFLATED))
            return fail("cannot extract", m.name);
        unsigned char local[zip::local::SIZE];
        if (!readAt(archive, m.localOffset, local, sizeof local)) return fail("bad local header", m.name);
        LARGE_INTEGER skip;
        skip.QuadPart = zip::le16(local + zip::local::NAME_LENGTH) + zip::le16(local + zip::local::EXTRA_LENGTH);
        SetFilePointerEx(archive, skip, nullptr, FILE_CURRENT);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return fail("cannot create", path);
        uLong crc = crc32(0, Z_NULL, 0);
        uint64_t written = 0;
        const bool ok = writeData(m, file, crc, written) && written == m.size && uint32_t(crc) == m.crc;
        FILETIME local_time, utc;
        DosDateTimeToFileTime(WORD(m.dosTime >> 16), WORD(m.dosTime), &local_time);
        LocalFileTimeToFileTime(&local_time, &utc);
        SetFileTime(file, nullptr, &utc, &utc);
        CloseHandle(file);
        return ok ? 0 : fail("damaged data, CRC or size mismatch, or write error", m.name);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: zlib-extract ARCHIVE.zip DEST\n");
        return 2;
    }
    Extractor x;
    x.archive = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (x.archive == INVALID_HANDLE_VALUE) return fail("cannot open", argv[1]);
    std::vector<Member> members;
    if (!readDirectory(x.archive, members)) return fail("no readable central directory", argv[1]);
    std::string dest = argv[2];
    if (dest.back() != '\\') dest += '\\';
    makeParents(dest);
    inflateInit2(&x.z, -MAX_WBITS);
    int result = 0;
    for (size_t i = 0; i < members.size() && result == 0; ++i) result = x.extract(members[i], dest);
    inflateEnd(&x.z);
    CloseHandle(x.archive);
    return result;
}
