// zsfx's read-only view of the central directory (zipdir.h): the listing of
// sound archives, the prefix in front of a self-extractor's archive, and end
// records whose claims the file cannot back. The view reads the directory as
// a run finds it, so it lists an archive exactly when the engine reads one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"
#include "zsfx/zipdir.h"

namespace {

zipw::Member member(const std::string& name, const std::string& data) {
    zipw::Member m;
    m.name = name;
    m.data = data;
    return m;
}

// An end record alone: no members, the given directory size and offset.
std::string bareEndRecord(uint32_t directorySize, uint32_t directoryOffset) {
    zipw::Archive a;
    a.entriesTotal = 1;
    a.centralSize = directorySize;
    a.centralOffset = directoryOffset;
    return zipw::build(a);
}

TEST(ZipDirectory, ListsWhatTheFileHolds) {
    zipw::Archive sound;
    sound.members = {member("a.txt", "alpha"), member("dir/b.txt", "beta")};
    zipw::Archive prefixed = sound;
    prefixed.prefix = std::string(1000, 'x');
    zipw::Archive oversized = sound;
    // A damaged size: the directory's end would lie 4 GiB behind its start,
    // in front of the file; a run refuses it, and so does the listing.
    oversized.centralSize = 0xFFFFFFF0u;
    zipw::Archive absolute = prefixed;  // offsets counted from the file's start
    absolute.offsetsRelativeToFile = true;
    zipw::Archive overcounted = sound;  // the count claims a third entry the directory lacks
    overcounted.entriesTotal = 3;
    zipw::Archive wideCentral = sound;  // a member whose size lives in a ZIP64 field it lacks
    wideCentral.members[1].uncompressedSize = 0xFFFFFFFFu;

    using engine::ENGINE_OK;
    using engine::ENGINE_ERROR;
    using engine::ENGINE_BAD_ARCHIVE;
    using Names = std::vector<std::string>;
    const Names both = {"a.txt", "dir/b.txt"};
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        int64_t prefix;
        Names listed;
        int runResult;  // the engine's run over the same file
        Names written;  // and the files it writes
        Names damaged = {};  // listed, but refused by a run as damaged
    };
    const Case cases[] = {
        {"plain archive", zipw::build(sound), true, 0, both, ENGINE_OK, both},
        {"1000 bytes in front", zipw::build(prefixed), true, 1000, both, ENGINE_OK, both},
        {"directory size far beyond the file", zipw::build(oversized), false, 0, {}, ENGINE_BAD_ARCHIVE, {}},
        {"offsets from the file's start behind 1000 bytes", zipw::build(absolute), true, 0, both, ENGINE_OK, both},
        {"count beyond the entries: those found are listed", zipw::build(overcounted), true, 0, both,
         ENGINE_BAD_ARCHIVE, both},
        // Listed, and marked as damaged (zsfx build's check refuses it); a
        // run writes the members it can read and fails.
        {"a member whose ZIP64 size is missing", zipw::build(wideCentral), true, 0, both, ENGINE_BAD_ARCHIVE,
         {"a.txt"}, {"dir/b.txt"}},
        {"22-byte file claiming a 4 GiB directory", bareEndRecord(0xFFFFFFFFu, 0), false, 0, {},
         ENGINE_BAD_ARCHIVE, {}},
        {"22-byte file claiming a 4 GiB directory at 4 GiB", bareEndRecord(0xFFFFFFFFu, 0xFFFFFFFFu), false,
         0, {}, ENGINE_BAD_ARCHIVE, {}},
        {"no end record", std::string(100, 'z'), false, 0, {}, ENGINE_ERROR, {}},
        {"shorter than an end record", std::string(21, '\0'), false, 0, {}, ENGINE_ERROR, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Scratch scratch;
        const std::string path = scratch.path("a.zip");
        zipw::writeFile(path, c.bytes);
        zsfx::ZipDirectory dir;
        std::string error;
        ASSERT_EQ(zsfx::readZipDirectory(path, dir, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(dir.prefix, c.prefix);
            Names names, damaged;
            for (const zsfx::ZipEntry& e : dir.entries) {
                names.push_back(e.name);
                if (e.damaged) damaged.push_back(e.name);
            }
            EXPECT_EQ(names, c.listed);
            EXPECT_EQ(damaged, c.damaged);
        } else {
            EXPECT_FALSE(error.empty());
        }
        // The run finds the directory where the listing does.
        harness::Script run;
        run.archive = path;
        run.destination = scratch.path("out");
        EXPECT_EQ(harness::run(run).result, c.runResult);
        Names written;
        for (const auto& [name, content] : harness::readTree(scratch.path("out")))
            if (name.back() != '/') written.push_back(name);
        EXPECT_EQ(written, c.written);
    }
}

}  // namespace
