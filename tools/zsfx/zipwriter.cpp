// The ZIP writer of zsfx build (see zipwriter.h).
#include "zsfx/zipwriter.h"

#include <errno.h>
#include <libdeflate.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/crc32.h"
#include "engine/decrypt.h"
#include "zip/format.h"
#include "zsfx/blocks.h"

namespace zsfx {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the records are written by copying their packed layouts");


// What the writer puts in the fields that describe the writer itself.
constexpr uint8_t VERSION_MADE = 20;           // APPNOTE 2.0, or what an LZMA member needs
constexpr uint8_t VERSION_NEEDED_STORED = 10;  // a stored, plain member
constexpr uint8_t VERSION_NEEDED_DEFLATE = 20;  // Deflate, encryption or a folder
// General-purpose flag bit 11: the name (and comment) are UTF-8.
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;

// The extended time stamp extra field: modification time only, in both
// headers (the engine takes it before the DOS time, which is written in UTC).
constexpr uint16_t EXTRA_EXTENDED_TIME = 0x5455;
constexpr uint8_t EXTENDED_TIME_MODIFIED = 0x01;
constexpr size_t EXTENDED_TIME_SIZE = 4 + 1 + 4;  // header, flags, time

// What the classic fields hold: from these values on (all ones means "in
// the ZIP64 block or record") a value is written in ZIP64 form.
constexpr uint64_t ZIP64_FROM = zip::ZIP64_VALUE;
constexpr size_t ZIP64_COUNT_FROM = zip::ZIP64_COUNT;
constexpr uint8_t VERSION_NEEDED_ZIP64 = zip::ZIP64_VERSION_NEEDED;
constexpr uint16_t ZIP64_BLOCK_HEADER = 4;  // id, length
static_assert(zip::EXTRA_BLOCK_HEADER == ZIP64_BLOCK_HEADER, "an extra block's id and length");

template <typename Record>
void putRecord(Bytes& b, const unsigned char* loweredSignature, const Record& r) {
    unsigned char sig[zip::SIGNATURE_SIZE];
    zip::loadSignature(sig, loweredSignature);
    b.insert(b.end(), sig, sig + zip::SIGNATURE_SIZE);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&r);
    b.insert(b.end(), p, p + sizeof r);
}

void putExtendedTime(Bytes& b, uint32_t modified) {
    const unsigned char field[EXTENDED_TIME_SIZE] = {
        uint8_t(EXTRA_EXTENDED_TIME), uint8_t(EXTRA_EXTENDED_TIME >> 8), 5, 0, EXTENDED_TIME_MODIFIED,
        uint8_t(modified), uint8_t(modified >> 8), uint8_t(modified >> 16), uint8_t(modified >> 24)};
    b.insert(b.end(), field, field + sizeof field);
}

uint32_t clampUnixTime(int64_t t) {
    if (t < 0) return 0;
    if (t > int64_t(0xFFFFFFFFu)) return 0xFFFFFFFFu;
    return uint32_t(t);
}

// Enciphers `data` in place behind a 12-byte header. The header's first 11
// bytes come from the cipher itself, keyed with the password and fed the
// member's name, CRC and size: they differ from member to member (a shared
// header would give two members one key stream) and stay the same from one
// build to the next, so rebuilds are identical. The 12th is the CRC's high
// byte, the check the stub makes.
Bytes encipher(const std::string& password, const std::string& name, uint32_t crc, uint32_t size,
               const Bytes& data) {
    engine::CipherKeys seed;
    engine::cipher_init_keys(&seed, password.c_str());
    for (unsigned char c : name) engine::cipher_update_keys(&seed, c);
    for (int i = 0; i < 4; ++i) engine::cipher_update_keys(&seed, (crc >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) engine::cipher_update_keys(&seed, (size >> (8 * i)) & 0xFF);
    Bytes out(engine::ENCRYPTION_HEADER_SIZE);
    for (int i = 0; i < engine::ENCRYPTION_HEADER_SIZE - 1; ++i) {
        out[size_t(i)] = static_cast<unsigned char>(engine::cipher_stream_byte(&seed));
        engine::cipher_update_keys(&seed, unsigned(i) * 0x9Du);
    }
    out[engine::ENCRYPTION_HEADER_SIZE - 1] = engine::encryption_check_byte(0, 0, crc);
    out.insert(out.end(), data.begin(), data.end());
    engine::CipherKeys keys;
    engine::cipher_init_keys(&keys, password.c_str());
    for (unsigned char& b : out) {
        const unsigned plain = b;
        b = static_cast<unsigned char>(plain ^ engine::cipher_stream_byte(&keys));
        engine::cipher_update_keys(&keys, plain);
    }
    return out;
}

bool writeBytes(ZipWriter& w, const Bytes& b, std::string& error) {
    if (b.empty()) return true;  // a zero-byte member's data: nothing to write (and no buffer)
    if (fwrite(b.data(), 1, b.size(), w.out) != b.size()) {
        error = std::string("cannot write the output: ") + strerror(errno);
        return false;
    }
    w.position += b.size();
    return true;
}

// ---- members too large to hold whole ---------------------------------------------

// Files up to this size are read whole and compressed by libdeflate (its
// smallest output) or liblzma's buffer encoder; larger ones stream through
// zlib or liblzma's stream encoder in pieces, so that the memory a build
// takes does not grow with its files.
constexpr uint64_t WHOLE_FILE_LIMIT = 8u << 20;
constexpr size_t PIECE_SIZE = 1u << 20;
// zlib's levels end at 9; libdeflate's 10 to 12 are its own.
constexpr int ZLIB_MAX_LEVEL = 9;

// Members larger than that stream, whatever their method (on the writer's
// thread: their bytes do not depend on the thread count either).
bool isStreamed(const InputEntry& entry, const ZipWriterOptions&) {
    return !entry.folder && entry.size > WHOLE_FILE_LIMIT;
}

// How a streamed member's data is written.
enum class Packing { Stored, Deflated, Lzma };

// The keys of an enciphered member positioned at its first data byte, and
// its 12-byte header enciphered (the same header the whole-file path makes).
void startCipher(const std::string& password, const std::string& name, uint32_t crc, uint32_t size,
                 unsigned char header[engine::ENCRYPTION_HEADER_SIZE], engine::CipherKeys& keys) {
    const Bytes h = encipher(password, name, crc, size, Bytes());
    memcpy(header, h.data(), size_t(engine::ENCRYPTION_HEADER_SIZE));
    // Step the keys over the plain header, as encipher did.
    engine::cipher_init_keys(&keys, password.c_str());
    for (int i = 0; i < engine::ENCRYPTION_HEADER_SIZE; ++i) {
        const unsigned plain = h[size_t(i)] ^ engine::cipher_stream_byte(&keys);
        engine::cipher_update_keys(&keys, plain);
    }
}

void encipherInPlace(engine::CipherKeys& keys, unsigned char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned plain = data[i];
        data[i] = static_cast<unsigned char>(plain ^ engine::cipher_stream_byte(&keys));
        engine::cipher_update_keys(&keys, plain);
    }
}

struct Source {
    FILE* file = nullptr;
    ~Source() {
        if (file) fclose(file);
    }
};

// Refuses, naming why, once the self-extractor would reach 4 GiB.
bool withinProgramSize(const ZipWriter& w, uint64_t more, std::string& error) {
    if (w.options.prefixSize + w.position + more <= MAX_PROGRAM_SIZE) return true;
    error = std::string("the self-extractor would reach 4 GiB: ") + PROGRAM_SIZE_REASON;
    return false;
}

bool writeRaw(ZipWriter& w, const void* data, size_t n, std::string& error) {
    // Checked as it grows: a member that does not shrink stops here, not
    // gigabytes later.
    if (!withinProgramSize(w, n, error)) return false;
    if (n && fwrite(data, 1, n, w.out) != n) return error = std::string("cannot write the output: ") + strerror(errno), false;
    w.position += n;
    return true;
}

// The ZIP64 extended-information block of `values` (each 8 bytes, in the
// order the header's fields that hold all ones take them).
void putZip64Block(Bytes& b, const std::vector<uint64_t>& values) {
    const uint16_t length = uint16_t(values.size() * zip::ZIP64_EXTRA_VALUE);
    const unsigned char head[ZIP64_BLOCK_HEADER] = {uint8_t(zip::EXTRA_ZIP64), uint8_t(zip::EXTRA_ZIP64 >> 8),
                                                    uint8_t(length), uint8_t(length >> 8)};
    b.insert(b.end(), head, head + sizeof head);
    for (uint64_t v : values)
        for (int i = 0; i < zip::ZIP64_EXTRA_VALUE; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A member's central header with its ZIP64 block where a value needs it,
// its name and its extended time stamp, appended to the directory.
void addCentralHeader(ZipWriter& w, zip::CentralHeader c, uint64_t size, uint64_t compressedSize, uint64_t offset,
                      const std::string& name, uint32_t unixTime) {
    Bytes zip64;
    std::vector<uint64_t> wide;
    c.uncompressed_size = size >= ZIP64_FROM ? zip::ZIP64_VALUE : uint32_t(size);
    c.compressed_size = compressedSize >= ZIP64_FROM ? zip::ZIP64_VALUE : uint32_t(compressedSize);
    c.local_offset = offset >= ZIP64_FROM ? zip::ZIP64_VALUE : uint32_t(offset);
    if (size >= ZIP64_FROM) wide.push_back(size);
    if (compressedSize >= ZIP64_FROM) wide.push_back(compressedSize);
    if (offset >= ZIP64_FROM) wide.push_back(offset);
    if (!wide.empty()) {
        putZip64Block(zip64, wide);
        if (c.version_needed < VERSION_NEEDED_ZIP64) c.version_needed = VERSION_NEEDED_ZIP64;
        if (c.version_made < c.version_needed) c.version_made = c.version_needed;
    }
    c.extra_length = uint16_t(zip64.size() + EXTENDED_TIME_SIZE);
    putRecord(w.central, zip::CENTRAL_SIGNATURE_LOWERED, c);
    w.central.insert(w.central.end(), name.begin(), name.end());
    w.central.insert(w.central.end(), zip64.begin(), zip64.end());
    putExtendedTime(w.central, unixTime);
}

// Writes the member's data from `path` (`size` bytes): deflated through
// zlib, LZMA through liblzma, or stored; enciphered when `encrypted`.
// `written` is its length in the archive (the encryption header included).
bool streamData(ZipWriter& w, const std::string& path, Packing packing, uint64_t size, bool encrypted,
                const unsigned char* header, engine::CipherKeys keys, uint64_t& written, std::string& error) {
    const bool deflate = packing == Packing::Deflated;
    Source in;
    in.file = fopen(path.c_str(), "rb");
    if (!in.file) return error = path + ": " + strerror(errno) + " (the file cannot be read)", false;
    written = 0;
    if (encrypted) {
        if (!writeRaw(w, header, size_t(engine::ENCRYPTION_HEADER_SIZE), error)) return false;
        written += size_t(engine::ENCRYPTION_HEADER_SIZE);
    }
    std::vector<unsigned char> piece(PIECE_SIZE), packed(PIECE_SIZE);
    z_stream z{};
    if (deflate && deflateInit2(&z, std::min(w.options.level, ZLIB_MAX_LEVEL), Z_DEFLATED, -MAX_WBITS, 8,
                                Z_DEFAULT_STRATEGY) != Z_OK)
        return error = "out of memory for the compressor", false;
    // Each piece of output is enciphered (when asked) and written as it comes.
    const auto emit = [&](unsigned char* data, size_t n) {
        if (encrypted) encipherInPlace(keys, data, n);
        written += n;
        return writeRaw(w, data, n, error);
    };
    // The next piece of the file; `end` once it has been read to its end.
    const auto readPiece = [&](size_t& n, bool& end) {
        n = fread(piece.data(), 1, piece.size(), in.file);
        if (ferror(in.file)) return error = path + ": " + strerror(errno) + " (the file cannot be read)", false;
        end = n < piece.size();
        return true;
    };
    bool ok = true;
    if (packing == Packing::Lzma) {
        // The member's 9-byte header first, then the stream.
        LzmaStream lzma;
        Bytes out;
        if (!lzmaStreamBegin(lzma, size, out)) return error = "out of memory for the LZMA compressor", false;
        for (bool end = false; ok && !end;) {
            size_t n = 0;
            if (!(ok = readPiece(n, end))) break;
            if (!lzmaStreamCode(lzma, piece.data(), n, end, out)) {
                error = "the LZMA compressor failed";
                ok = false;
                break;
            }
            ok = emit(out.data(), out.size());
            out.clear();
        }
        lzmaStreamEnd(lzma);
        return ok;
    }
    for (bool end = false; ok && !end;) {
        size_t n = 0;
        if (!(ok = readPiece(n, end))) break;
        if (!deflate) {
            ok = emit(piece.data(), n);
            continue;
        }
        z.next_in = piece.data();
        z.avail_in = uInt(n);
        int result = Z_OK;
        do {
            z.next_out = packed.data();
            z.avail_out = uInt(packed.size());
            result = ::deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
            ok = emit(packed.data(), packed.size() - z.avail_out);
        } while (ok && (z.avail_out == 0 || (end && result != Z_STREAM_END)));
    }
    if (deflate) deflateEnd(&z);
    return ok;
}

// A member read and compressed in pieces: a first pass gives its CRC-32 and
// size (the encryption header needs the CRC), the second writes its data;
// the local header's method and sizes are set once the data is written, and
// data that Deflate did not make smaller is written again stored.
bool addStreamedMember(ZipWriter& w, const InputEntry& entry, std::string& error) {
    uint32_t crc = 0;
    uint64_t size = 0;
    {
        Source in;
        in.file = fopen(entry.diskPath.c_str(), "rb");
        if (!in.file) return error = entry.diskPath + ": " + strerror(errno) + " (the file cannot be read)", false;
        std::vector<unsigned char> piece(PIECE_SIZE);
        for (size_t n; (n = fread(piece.data(), 1, piece.size(), in.file)) > 0;) {
            crc = libdeflate_crc32(crc, piece.data(), n);
            size += n;
        }
        if (ferror(in.file)) return error = entry.diskPath + ": " + strerror(errno) + " (the file cannot be read)", false;
    }
    if (entry.name.size() > 0xFFFF) return error = entry.diskPath + ": the name is too long for a ZIP header", false;
    const bool encrypted = w.options.encrypt;
    // Its data is never longer than stored (else it is stored): below 4 GiB
    // stored, both sizes fit the header, else both go in its ZIP64 block
    // (a local header gives both there or neither).
    const uint64_t storedLength = size + (encrypted ? size_t(engine::ENCRYPTION_HEADER_SIZE) : 0);
    const bool zip64 = storedLength >= ZIP64_FROM;
    unsigned char header[engine::ENCRYPTION_HEADER_SIZE] = {};
    engine::CipherKeys keys{};
    if (encrypted) startCipher(w.options.password, entry.name, crc, uint32_t(size), header, keys);

    uint16_t flags = 0;
    if (encrypted) flags |= zip::FLAG_ENCRYPTED;
    if (!isAscii(entry.name)) flags |= FLAG_UTF8_NAME;
    zip::LocalHeader local{};
    local.flags = flags;
    local.dos_time = dosTimeOf(entry.modified);
    local.crc = crc;
    local.uncompressed_size = zip64 ? zip::ZIP64_VALUE : uint32_t(size);
    local.name_length = uint16_t(entry.name.size());
    local.extra_length = uint16_t((zip64 ? ZIP64_BLOCK_HEADER + 2 * zip::ZIP64_EXTRA_VALUE : 0) + EXTENDED_TIME_SIZE);
    const uint32_t unixTime = clampUnixTime(entry.modified);
    const uint64_t offset = w.position;
    const off_t headerAt = ftello(w.out);
    uint64_t written = 0;
    auto headerBytes = [&]() {
        Bytes head;
        putRecord(head, zip::LOCAL_SIGNATURE_LOWERED, local);
        head.insert(head.end(), entry.name.begin(), entry.name.end());
        if (zip64) putZip64Block(head, {size, written});
        putExtendedTime(head, unixTime);
        return head;
    };
    // First with the sizes unknown; set again below.
    if (headerAt < 0) return error = std::string("cannot write the output: ") + strerror(errno), false;
    if (!writeBytes(w, headerBytes(), error)) return false;
    const off_t dataAt = ftello(w.out);
    const uint64_t dataPosition = w.position;
    Packing packing = w.options.method == Method::Lzma                             ? Packing::Lzma
                      : w.options.method == Method::Deflate && w.options.level > 0 ? Packing::Deflated
                                                                                   : Packing::Stored;
    if (!streamData(w, entry.diskPath, packing, size, encrypted, header, keys, written, error)) return false;
    if (packing != Packing::Stored && written >= storedLength) {
        // Compression did not make it smaller: the same bytes stored instead.
        if (fflush(w.out) != 0 || fseeko(w.out, dataAt, SEEK_SET) != 0)
            return error = std::string("cannot write the output: ") + strerror(errno), false;
        w.position = dataPosition;
        packing = Packing::Stored;
        if (encrypted) startCipher(w.options.password, entry.name, crc, uint32_t(size), header, keys);
        if (!streamData(w, entry.diskPath, packing, size, encrypted, header, keys, written, error)) return false;
        if (fflush(w.out) != 0 || ftruncate(fileno(w.out), ftello(w.out)) != 0)
            return error = std::string("cannot write the output: ") + strerror(errno), false;
    }
    if (written != storedLength && packing == Packing::Stored)
        return error = entry.diskPath + ": the file changed while being read", false;
    const bool lzma = packing == Packing::Lzma;
    if (lzma) local.flags |= zip::FLAG_LZMA_END_MARKER;
    local.method = lzma ? zip::METHOD_LZMA : packing == Packing::Deflated ? zip::METHOD_DEFLATED : zip::METHOD_STORED;
    local.version_needed = lzma                                              ? LZMA_VERSION_NEEDED
                           : zip64                                           ? VERSION_NEEDED_ZIP64
                           : (packing == Packing::Deflated || encrypted)     ? VERSION_NEEDED_DEFLATE
                                                                             : VERSION_NEEDED_STORED;
    local.compressed_size = zip64 ? zip::ZIP64_VALUE : uint32_t(written);
    const off_t end = ftello(w.out);
    const Bytes head = headerBytes();
    if (end < 0 || fflush(w.out) != 0 || fseeko(w.out, headerAt, SEEK_SET) != 0 ||
        fwrite(head.data(), 1, head.size(), w.out) != head.size() || fseeko(w.out, end, SEEK_SET) != 0)
        return error = std::string("cannot write the output: ") + strerror(errno), false;

    zip::CentralHeader c{};
    c.host_made = zip::HOST_UNIX;
    c.version_needed = local.version_needed;
    c.version_made = c.version_needed > VERSION_MADE ? c.version_needed : VERSION_MADE;
    c.flags = local.flags;
    c.method = local.method;
    c.dos_time = local.dos_time;
    c.crc = crc;
    c.name_length = local.name_length;
    c.external_attributes = uint32_t(entry.mode | S_IFREG) << 16 | entry.dosAttributes;
    addCentralHeader(w, c, size, written, offset, entry.name, unixTime);
    w.members.push_back({entry.name, local.method, crc, written, size});
    return true;
}

// One member read, checked, compressed and enciphered: everything that
// depends on the member alone, so that it can run on any thread.
PackedMember packMember(const InputEntry& entry, const ZipWriterOptions& options) {
    PackedMember p;
    // Streamed by the writer itself when its turn comes (see addStreamedMember).
    if (isStreamed(entry, options)) return p.ok = p.streamed = true, p;
    // The size the walk found rules out a member too large before anything
    // is read; the bytes read are measured again (the file may have grown).
    // Held whole only up to WHOLE_FILE_LIMIT (the file may have grown since
    // the walk: measured again below).
    const std::string tooLarge = entry.diskPath + ": grew to 4 GiB or more while the build ran";
    Bytes plain;
    if (!entry.folder && !readFile(entry.diskPath, plain))
        return p.error = entry.diskPath + ": " + strerror(errno) + " (the file cannot be read)", p;
    if (plain.size() >= ZIP64_FROM) return p.error = tooLarge, p;
    p.size = uint32_t(plain.size());
    p.crc = libdeflate_crc32(0, plain.data(), plain.size());
    // Anything that does not shrink is stored instead.
    if (!compressMember(options.method, options.level, plain, p.data, p.method)) {
        p.method = zip::METHOD_STORED;
        p.data = std::move(plain);
    }
    if (options.encrypt && !entry.folder) p.data = encipher(options.password, entry.name, p.crc, p.size, p.data);
    p.ok = true;
    return p;
}

}  // namespace

// Members packed ahead on worker threads, taken in the order the writer
// adds them: each worker takes the next member not yet started, never more
// than WINDOW_PER_THREAD per thread ahead of the writer (so memory stays
// bounded), and the writer waits for the member it needs. A member's bytes
// depend on the member alone, so the archive is the same for any count.
struct MemberPool {
    static constexpr size_t WINDOW_PER_THREAD = 2;
    const std::vector<InputEntry>* entries = nullptr;
    ZipWriterOptions options;
    std::vector<PackedMember> results;
    std::vector<char> ready;
    size_t nextToStart = 0, nextToTake = 0, window = 0;
    bool stopping = false;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread> workers;

    void work() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] {
                return stopping || nextToStart >= entries->size() || nextToStart < nextToTake + window;
            });
            if (stopping || nextToStart >= entries->size()) return;
            const size_t i = nextToStart++;
            hold.unlock();
            PackedMember p = packMember((*entries)[i], options);
            hold.lock();
            results[i] = std::move(p);
            ready[i] = 1;
            changed.notify_all();
        }
    }
    ~MemberPool() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& t : workers) t.join();
    }
};

void zipPlan(ZipWriter& w, const std::vector<InputEntry>& entries) {
    const unsigned threads =
        w.options.threads > 0 ? unsigned(w.options.threads) : std::thread::hardware_concurrency();
    if (threads <= 1 || entries.size() <= 1) return;
    auto pool = std::make_shared<MemberPool>();
    pool->entries = &entries;
    pool->options = w.options;
    pool->results.resize(entries.size());
    pool->ready.assign(entries.size(), 0);
    pool->window = MemberPool::WINDOW_PER_THREAD * threads;
    // The cipher's CRC table is built on first use: built here, before the
    // workers start, they only read it (two workers building it at once
    // would race, and one table would be lost).
    engine::crc_table_get();
    for (unsigned i = 0; i < threads; ++i) pool->workers.emplace_back([p = pool.get()] { p->work(); });
    w.pool = pool;
}

bool takePlanned(ZipWriter& w, const InputEntry& entry, PackedMember& out) {
    MemberPool* pool = w.pool.get();
    if (!pool) return false;
    std::unique_lock<std::mutex> hold(pool->lock);
    const size_t i = pool->nextToTake;
    if (i >= pool->entries->size() || &(*pool->entries)[i] != &entry) return false;
    pool->changed.wait(hold, [&] { return pool->ready[i] != 0; });
    out = std::move(pool->results[i]);
    pool->results[i] = PackedMember{};
    ++pool->nextToTake;
    pool->changed.notify_all();
    return true;
}

uint32_t dosTimeOf(int64_t unixTime) {
    time_t t = static_cast<time_t>(unixTime);
    struct tm lt;
    if (!gmtime_r(&t, &lt) || lt.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00
    if (lt.tm_year > 207) return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
    const uint32_t date = uint32_t(lt.tm_year - 80) << 9 | uint32_t(lt.tm_mon + 1) << 5 | uint32_t(lt.tm_mday);
    const uint32_t time = uint32_t(lt.tm_hour) << 11 | uint32_t(lt.tm_min) << 5 | uint32_t(lt.tm_sec / 2);
    return date << 16 | time;
}

bool zipBegin(ZipWriter& w, FILE* out, const ZipWriterOptions& options, std::string& error) {
    w = ZipWriter{};
    w.out = out;
    w.options = options;
    if (options.level > 0) {
        w.compressor = libdeflate_alloc_compressor(options.level);
        if (!w.compressor) {
            error = "compression level " + std::to_string(options.level) + " is not 0 to 12";
            return false;
        }
    }
    return true;
}

bool zipAddMember(ZipWriter& w, const InputEntry& entry, std::string& error) {
    PackedMember packed;
    if (!takePlanned(w, entry, packed)) packed = packMember(entry, w.options);
    if (!packed.ok) return error = packed.error, false;
    if (packed.streamed) return addStreamedMember(w, entry, error);
    const uint16_t method = packed.method;
    const uint32_t size = packed.size, crc = packed.crc;
    const bool encrypted = w.options.encrypt && !entry.folder;
    const Bytes& stored = packed.data;

    const uint64_t offset = w.position;
    if (!withinProgramSize(w, stored.size(), error)) return error = entry.diskPath + ": " + error, false;
    uint16_t flags = 0;
    if (encrypted) flags |= zip::FLAG_ENCRYPTED;
    if (!isAscii(entry.name)) flags |= FLAG_UTF8_NAME;
    if (method == zip::METHOD_LZMA) flags |= zip::FLAG_LZMA_END_MARKER;
    const uint8_t needed = method == zip::METHOD_LZMA ? LZMA_VERSION_NEEDED
                           : (method == zip::METHOD_DEFLATED || encrypted || entry.folder)
                               ? VERSION_NEEDED_DEFLATE
                               : VERSION_NEEDED_STORED;
    const uint32_t dosTime = dosTimeOf(entry.modified);
    const uint32_t unixTime = clampUnixTime(entry.modified);
    if (entry.name.size() > 0xFFFF) {
        error = entry.diskPath + ": the name is too long for a ZIP header";
        return false;
    }

    zip::LocalHeader local{};
    local.version_needed = needed;
    local.flags = flags;
    local.method = method;
    local.dos_time = dosTime;
    local.crc = crc;
    local.compressed_size = uint32_t(stored.size());
    local.uncompressed_size = size;
    local.name_length = uint16_t(entry.name.size());
    local.extra_length = EXTENDED_TIME_SIZE;
    Bytes head;
    putRecord(head, zip::LOCAL_SIGNATURE_LOWERED, local);
    head.insert(head.end(), entry.name.begin(), entry.name.end());
    putExtendedTime(head, unixTime);
    if (!writeBytes(w, head, error) || !writeBytes(w, stored, error)) return false;

    zip::CentralHeader c{};
    c.version_made = needed > VERSION_MADE ? needed : VERSION_MADE;
    c.host_made = zip::HOST_UNIX;
    c.version_needed = needed;
    c.host_needed = 0;
    c.flags = flags;
    c.method = method;
    c.dos_time = dosTime;
    c.crc = crc;
    c.name_length = local.name_length;
    // The POSIX type and permissions above, the MS-DOS attributes below (the
    // stub reads those; Info-ZIP's unzip and 7-Zip read the permissions).
    c.external_attributes = uint32_t(entry.mode | (entry.folder ? S_IFDIR : S_IFREG)) << 16 | entry.dosAttributes;
    // Held members are below 4 GiB and start below it (the self-extractor
    // stays below): only their offset could need ZIP64, and never does.
    addCentralHeader(w, c, size, stored.size(), offset, entry.name, unixTime);

    w.members.push_back({entry.name, method, crc, local.compressed_size, size});
    return true;
}

const char* const PROGRAM_SIZE_REASON =
    "Windows does not start a program file of 4 GiB or more (split the payload, or compress it more)";

bool zipFinish(ZipWriter& w, std::string& error) {
    const uint64_t centralOffset = w.position;
    const uint64_t count = w.members.size(), centralSize = w.central.size();
    // ZIP64 end records only where a classic field cannot hold its value.
    const bool zip64 = count >= ZIP64_COUNT_FROM || centralSize >= ZIP64_FROM || centralOffset >= ZIP64_FROM;
    Bytes tail;
    if (zip64) {
        zip::Zip64EndRecord r{};
        r.record_size = sizeof r - sizeof r.record_size;
        r.version_made = VERSION_NEEDED_ZIP64;
        r.version_needed = VERSION_NEEDED_ZIP64;
        r.entries_on_disk = r.entries_total = count;
        r.central_size = centralSize;
        r.central_offset = centralOffset;
        putRecord(tail, zip::ZIP64_END_SIGNATURE_LOWERED, r);
        zip::Zip64Locator l{};
        l.end_offset = centralOffset + centralSize;
        l.disks = 1;
        putRecord(tail, zip::ZIP64_LOCATOR_SIGNATURE_LOWERED, l);
    }
    zip::EndRecord end{};
    end.entries_on_disk = end.entries_total = count >= ZIP64_COUNT_FROM ? zip::ZIP64_COUNT : uint16_t(count);
    end.central_size = centralSize >= ZIP64_FROM ? zip::ZIP64_VALUE : uint32_t(centralSize);
    end.central_offset = centralOffset >= ZIP64_FROM ? zip::ZIP64_VALUE : uint32_t(centralOffset);
    putRecord(tail, zip::END_SIGNATURE_LOWERED, end);
    if (!withinProgramSize(w, centralSize + tail.size(), error)) return zipRelease(w), false;
    const bool ok = writeBytes(w, w.central, error) && writeBytes(w, tail, error);
    zipRelease(w);
    return ok;
}

void zipRelease(ZipWriter& w) {
    w.pool.reset();  // stops and joins the workers
    libdeflate_free_compressor(w.compressor);
    w.compressor = nullptr;
}

}  // namespace zsfx
