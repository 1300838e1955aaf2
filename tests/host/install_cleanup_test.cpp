// Taking a run back on the host's files: only the files the run logged are
// deleted (read-only ones too, and those under a name made safe or written
// from UTF-8), the folders it made are removed last made first, and paths
// too long for the buffers are left alone.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "install/cleanup.h"
#include "install/createdlog.h"
#include "platform/files.h"
#include "platform/shell_host.h"

namespace {

namespace host = platform::host;

std::string backslashed(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

class Cleanup : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zsfx-cleanup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        dest = root + "/dest";
        mkdir(dest.c_str(), 0777);
        install::initLogStore();
        folderLog = install::logOpen();
        fileLog = install::logOpen();
        host::resetShell();
    }
    void TearDown() override {
        install::releaseLogStore();
        host::resetShell();
        std::string command = "chmod -R u+w '" + root + "' && rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    void file(const std::string& name, bool readOnly = false) {
        std::ofstream(dest + "/" + name) << "data";
        if (readOnly) chmod((dest + "/" + name).c_str(), 0444);
    }
    // A file the run wrote, logged by the path it was written under
    // (`logged`, marks and all, when it differs from the name on disk).
    void wroteFile(const std::string& name, bool readOnly = false, const std::string& logged = "") {
        file(name, readOnly);
        install::logAppend(fileLog, (dest + "/" + (logged.empty() ? name : logged)).c_str());
    }
    bool exists(const std::string& name) const {
        struct stat st;
        return stat((dest + "/" + name).c_str(), &st) == 0;
    }
    // A folder the run made, logged as the folder makers log it.
    void madeFolder(const std::string& name) {
        mkdir((dest + "/" + name).c_str(), 0777);
        install::logAppend(folderLog, (dest + "/" + name).c_str());
    }
    void run() { install::removeExtractedFiles(fileLog, folderLog); }
    std::vector<std::string> events(const char* kind) const {
        std::vector<std::string> found;
        for (const std::string& e : host::shellEvents())
            if (e.compare(0, strlen(kind), kind) == 0) found.push_back(e);
        return found;
    }

    std::string root, dest;
    int folderLog = 0, fileLog = 0;
};

// The written-file log names what the run wrote, by its path on disk: a
// name made safe, cleaned or written from UTF-8 is found as well as any.
TEST_F(Cleanup, OnlyTheLoggedFilesAreDeleted) {
    madeFolder("sub");
    madeFolder("docs");
    const std::string marked = std::string(1, platform::TEXT_UTF8);
    wroteFile("a.txt");
    wroteFile("sub/b.txt");
    wroteFile("ro.txt", true);
    wroteFile("docs/con_.txt");
    wroteFile("a_b.txt");
    wroteFile("\xC3\x9C" "berblick.txt", false, marked + "\xC3\x9C" "berblick.txt");
    wroteFile("sub/\xE6\x97\xA5.txt", false, "sub/" + marked + "\xE6\x97\xA5.txt");
    // Not logged: there before the run, or not written by it.
    for (const char* name : {"sub/c.txt", "keep.txt", "docs/con.txt"}) file(name);

    run();

    const std::vector<std::string> kept = {"sub/c.txt", "keep.txt", "docs/con.txt", "sub", "docs"};
    const std::vector<std::string> gone = {"a.txt",   "sub/b.txt", "ro.txt", "docs/con_.txt",
                                           "a_b.txt", "\xC3\x9C" "berblick.txt", "sub/\xE6\x97\xA5.txt"};
    for (const std::string& name : kept) EXPECT_TRUE(exists(name)) << name;
    for (const std::string& name : gone) EXPECT_FALSE(exists(name)) << name;
    // Last written first; the events show the paths without their marks.
    std::vector<std::string> deleted;
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) deleted.push_back("delete " + backslashed(dest + "/" + *it));
    EXPECT_EQ(events("delete"), deleted);
    EXPECT_EQ(events("rmdir"), (std::vector<std::string>{"rmdir " + backslashed(dest + "/docs"),
                                                         "rmdir " + backslashed(dest + "/sub")}))
        << "a folder that still holds files is tried, and stays";
}

// Files first, then folders: a folder the run made is empty by the time its
// removal is tried, whatever order the two logs were filled in.
TEST_F(Cleanup, FilesGoBeforeTheirFolders) {
    madeFolder("made");
    wroteFile("made/x.txt");
    madeFolder("made/later");
    run();
    EXPECT_FALSE(exists("made"));
    EXPECT_EQ(host::shellEvents(), (std::vector<std::string>{
                                       "delete " + backslashed(dest + "/made/x.txt"),
                                       "rmdir " + backslashed(dest + "/made/later"),
                                       "rmdir " + backslashed(dest + "/made")}));
}

TEST_F(Cleanup, FoldersAreRemovedLastMadeFirst) {
    madeFolder("new");
    madeFolder("new/deeper");
    madeFolder("new/deeper/deepest");
    wroteFile("new/deeper/x.txt");

    run();

    EXPECT_FALSE(exists("new")) << "every made folder is gone once its children are";
    EXPECT_EQ(events("rmdir"), (std::vector<std::string>{
                                   "rmdir " + backslashed(dest + "/new/deeper/deepest"),
                                   "rmdir " + backslashed(dest + "/new/deeper"),
                                   "rmdir " + backslashed(dest + "/new")}));
    EXPECT_TRUE(exists("")) << "the destination was not made by the run and is never removed";
}

// The engine logs forward slashes, the folder maker backslashes: both are
// taken back.
TEST_F(Cleanup, EitherSeparator) {
    mkdir((dest + "/f").c_str(), 0777);
    install::logAppend(folderLog, backslashed(dest + "/f").c_str());
    file("f/a.txt");
    install::logAppend(fileLog, (dest + "/f/a.txt").c_str());
    run();
    EXPECT_FALSE(exists("f"));
}

TEST_F(Cleanup, OverlongPathsAreLeftAlone) {
    // A log entry too long for the buffer would be cut to another file's or
    // folder's path: it is skipped, and the entries around it are still
    // taken back.
    wroteFile("a.txt");
    install::logAppend(fileLog, (dest + "/" + std::string(install::CLEANUP_PATH_SIZE, 'g')).c_str());
    wroteFile("b.txt");
    madeFolder("m1");
    install::logAppend(folderLog, (dest + "/" + std::string(install::CLEANUP_PATH_SIZE, 'h')).c_str());
    madeFolder("m2");
    // The longest path that fits is taken back.
    const std::string fits(install::CLEANUP_PATH_SIZE - 1 - dest.size() - 1, 'f');
    install::logAppend(fileLog, (dest + "/" + fits).c_str());

    run();

    EXPECT_EQ(events("delete"), (std::vector<std::string>{"delete " + backslashed(dest + "/" + fits),
                                                          "delete " + backslashed(dest + "/b.txt"),
                                                          "delete " + backslashed(dest + "/a.txt")}));
    EXPECT_EQ(events("rmdir"), (std::vector<std::string>{"rmdir " + backslashed(dest + "/m2"),
                                                         "rmdir " + backslashed(dest + "/m1")}));
    EXPECT_FALSE(exists("m1"));
    EXPECT_FALSE(exists("m2"));
    EXPECT_FALSE(exists("a.txt"));
}

TEST_F(Cleanup, NoLogMeansNothingIsTouched) {
    madeFolder("made");
    wroteFile("made/a.txt");
    for (int handle : {0, 7, 99}) {
        host::resetShell();
        install::removeExtractedFiles(handle, handle);
        EXPECT_TRUE(host::shellEvents().empty()) << handle;
    }
    EXPECT_TRUE(exists("made/a.txt"));
}

}  // namespace
