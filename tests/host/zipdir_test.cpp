// zsfx's read-only view of the central directory (zipdir.h): the listing of
// sound archives, the prefix in front of a self-extractor's archive, and end
// records whose claims the file cannot back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    oversized.centralSize = 0xFFFFFFF0u;  // a damaged size: the directory is still where it is

    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        int64_t prefix;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"plain archive", zipw::build(sound), true, 0, {"a.txt", "dir/b.txt"}},
        {"1000 bytes in front", zipw::build(prefixed), true, 1000, {"a.txt", "dir/b.txt"}},
        {"directory size far beyond the file", zipw::build(oversized), true, 0, {"a.txt", "dir/b.txt"}},
        {"22-byte file claiming a 4 GiB directory", bareEndRecord(0xFFFFFFFFu, 0), false, 0, {}},
        {"22-byte file claiming a 4 GiB directory at 4 GiB", bareEndRecord(0xFFFFFFFFu, 0xFFFFFFFFu), false,
         0, {}},
        {"no end record", std::string(100, 'z'), false, 0, {}},
        {"shorter than an end record", std::string(21, '\0'), false, 0, {}},
    };
    harness::Scratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch.path("a.zip");
        zipw::writeFile(path, c.bytes);
        zsfx::ZipDirectory dir;
        std::string error;
        ASSERT_EQ(zsfx::readZipDirectory(path, dir, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(dir.prefix, c.prefix);
        std::vector<std::string> names;
        for (const zsfx::ZipEntry& e : dir.entries) names.push_back(e.name);
        EXPECT_EQ(names, c.names);
    }
}

}  // namespace
