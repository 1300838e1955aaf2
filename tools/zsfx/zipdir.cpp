// Central directory listing for zsfx (see zipdir.h), through the engine's
// own directory reader: the end record is found, the prefix derived and the
// positions repaired exactly as a run does, and the reader streams through
// its fixed input buffer, so no size or offset an archive claims is ever
// allocated. What the listing keeps grows only with the entries read from
// the file: each costs at least a 46-byte header there.
#include "zsfx/zipdir.h"

#include "engine/engine.h"
#include "platform/files.h"
#include "zip/format.h"

namespace zsfx {
namespace {

int onArchive(void*, const zip::EndRecord&, char*) { return 1; }

int onMember(void* context, const zip::CentralHeader& header, const engine::EntrySizes* sizes, char* name) {
    ZipDirectory& out = *static_cast<ZipDirectory*>(context);
    if (zip::centralHeaderNeedsZip64(header)) out.zip64 = true;
    ZipEntry e;
    // The name as the engine decodes it, without its marks: UTF-8 names as
    // they are, the others in the ANSI code page.
    platform::dropTextMarks(name);
    e.name = name;
    e.damaged = !sizes;
    e.compressedSize = sizes ? sizes->compressed_size : header.compressed_size;
    e.uncompressedSize = sizes ? sizes->uncompressed_size : header.uncompressed_size;
    e.localOffset = sizes ? uint64_t(sizes->local_offset) : header.local_offset;
    e.method = header.method;
    e.flags = header.flags;
    e.versionNeeded = header.version_needed;
    e.externalAttributes = header.external_attributes;
    out.entries.push_back(std::move(e));
    return 1;
}

const char* failure(int result) {
    switch (result) {
    case engine::ENGINE_ERROR: return "no end-of-central-directory record";
    case engine::ENGINE_EOF: return "the central directory runs past the end of the file";
    case engine::ENGINE_NO_MEMORY: return "out of memory";
    case engine::ENGINE_BAD_ARCHIVE:
        return "the central directory is not where the end record puts it, or its ZIP64 records contradict the file";
    default: return "the central directory is not where the end record puts it";
    }
}

}  // namespace

bool readZipDirectory(const std::string& path, ZipDirectory& out, std::string& error) {
    out = ZipDirectory{};
    const engine::DirectoryListing listing = {&out, engine::LISTED_NAME_LIMIT, 0, onArchive, onMember};
    engine::DirectoryPlace place;
    const int r = engine::list_directory_as_run(path.c_str(), listing, place);
    out.prefix = place.prefix;
    if (place.needs_zip64) out.zip64 = true;
    if (r == engine::ENGINE_NO_ARCHIVE) {
        error = "cannot open " + path;
        return false;
    }
    // A directory damaged after its first entries still lists those: the
    // engine judges the rest when it extracts.
    if (r == engine::ENGINE_OK || !out.entries.empty()) return true;
    error = failure(r);
    return false;
}

}  // namespace zsfx
