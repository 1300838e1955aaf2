// The Linux volume probe: the facts a member's path gets (short names only,
// local times) are those of the file system the path lies on, found through
// the path's nearest existing folder, not those of "/" or the current folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/files.h"
#include "platform/files_host.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

using harness::Scratch;

namespace {

class VolumeProbe : public ::testing::Test {
protected:
    void SetUp() override {
        platform::host::clearVolumeFacts();
        engine::forget_volume_cache(*engine::process_state());
    }
    void TearDown() override { engine::forget_volume_cache(*engine::process_state()); }
    Scratch scratch;
};

TEST_F(VolumeProbe, AsksAboutTheNearestExistingFolder) {
    const std::string missing = scratch.path("not/yet/made/file.txt");
    char root[3];
    ASSERT_EQ(platform::volumeRoot(missing.c_str(), root), 1);
    platform::VolumeFacts facts;
    ASSERT_EQ(platform::volumeFacts(root, &facts), 1);
    EXPECT_EQ(std::string(platform::host::lastVolumeProbe()), scratch.dir);
}

TEST_F(VolumeProbe, ARunAsksAboutItsDestination) {
    zipw::Archive a;
    zipw::Member m;
    m.name = "sub folder/with blank.txt";  // blanks and times ask about the volume
    m.data = "x";
    a.members = {m};
    harness::Script s = harness::scriptFor(scratch, a);
    s.destination = scratch.path("dest");
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    const std::string probed = platform::host::lastVolumeProbe();
    EXPECT_EQ(probed.rfind(scratch.path("dest"), 0), 0u) << probed;
}

// Two file systems whose paths begin alike are two volumes, not one.
TEST_F(VolumeProbe, FileSystemsAreTellApartByMoreThanTheirFirstCharacters) {
    struct stat outer, inner;
    if (stat("/dev", &outer) != 0 || stat("/dev/shm", &inner) != 0 || outer.st_dev == inner.st_dev)
        GTEST_SKIP() << "no file system mounted at /dev/shm inside another at /dev";
    char a[3], b[3];
    ASSERT_EQ(platform::volumeRoot("/dev/null", a), 1);
    ASSERT_EQ(platform::volumeRoot("/dev/shm/anything", b), 1);
    EXPECT_NE(std::string(a, 2), std::string(b, 2));
    ASSERT_EQ(platform::volumeRoot("/dev/shm", a), 1);
    EXPECT_EQ(std::string(a, 2), std::string(b, 2));
}

}  // namespace
