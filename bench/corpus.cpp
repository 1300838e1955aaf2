/*
 * Finds benchmark files on disk and turns them into the in-memory corpus. pickCorpusFiles walks
 * each root, keeps regular files of 1 byte to 64 MiB, sorts them and takes a spread of them up to
 * a byte target. buildCorpus reads each picked path, records its size and zlib CRC-32, and
 * compresses it once with rawDeflate. The listing mode and the corpus build both go through
 * pickCorpusFiles, so they see the same files in the same order.
 */
#include "corpus.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace bench {
namespace {

constexpr int ZLIB_LEVEL = 6;
constexpr int RAW_DEFLATE_WINDOW_BITS = -15;  // negative: no zlib header
constexpr int ZLIB_MEM_LEVEL = 8;
constexpr uintmax_t LARGEST_FILE = 64u << 20;

std::vector<uint8_t> readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

std::vector<uint8_t> rawDeflate(const std::vector<uint8_t>& plain) {
    z_stream z{};
    if (deflateInit2(&z, ZLIB_LEVEL, Z_DEFLATED, RAW_DEFLATE_WINDOW_BITS, ZLIB_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the worst-case compressed size for this input, so one deflate call with
    // Z_FINISH has room to reach Z_STREAM_END; with less room it would stop short and the check
    // below would throw.
    std::vector<uint8_t> out(deflateBound(&z, plain.size()));
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<std::string> pickCorpusFiles(const std::vector<std::string>& roots, size_t targetBytes) {
    std::vector<fs::path> paths;
    for (const std::string& root : roots) {
        std::error_code ec;
        // Passing ec means a root that is missing or cannot be opened yields the end iterator
        // instead of throwing, so that root adds no files.
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             it != end; it.increment(ec)) {
            if (ec) break;
            if (it->is_symlink() || !it->is_regular_file()) continue;
            if (it->file_size() == 0 || it->file_size() > LARGEST_FILE) continue;
            paths.push_back(it->path());
        }
    }
    // Sorting makes the choice independent of the order the directory listing returns, so repeated
    // runs pick the same files.
    std::sort(paths.begin(), paths.end());
    // Spread the choice over the whole sorted list (headers and libraries
    // alike) by stepping through it with a stride, several passes over.
    std::vector<std::string> picked;
    size_t total = 0;
    // With stride 7, the first pass offers indices 0, 7, 14, …, the second 1, 8, 15, …, and so on,
    // so every index is offered exactly once. For example, 10 paths are offered in the order 0, 7,
    // 1, 8, 2, 9, 3, 4, 5, 6.
    const size_t stride = 7;
    for (size_t start = 0; start < stride; ++start) {
        for (size_t i = start; i < paths.size(); i += stride) {
            // Stay within the target: a file that would overshoot it is passed over.
            std::error_code ec;
            const uintmax_t size = fs::file_size(paths[i], ec);
            // A file whose size cannot be read is skipped as well. Smaller files later in the
            // passes can still fill the room a skipped one left.
            if (ec || total + size > targetBytes) continue;
            total += size;
            picked.push_back(paths[i].string());
        }
    }
    return picked;
}

Corpus buildCorpus(const std::vector<std::string>& roots, size_t targetBytes) {
    Corpus c;
    for (const std::string& path : pickCorpusFiles(roots, targetBytes)) {
        std::vector<uint8_t> plain = readAll(path);
        // A file that has become unreadable or empty since it was picked reads as empty and is
        // dropped, so the corpus can hold fewer files than were picked.
        if (plain.empty()) continue;
        CorpusFile f;
        f.path = path;
        f.plainSize = plain.size();
        f.crc = static_cast<uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size())));
        f.stream = rawDeflate(plain);
        c.plainBytes += f.plainSize;
        c.streamBytes += f.stream.size();
        c.files.push_back(std::move(f));
    }
    return c;
}

}  // namespace bench
