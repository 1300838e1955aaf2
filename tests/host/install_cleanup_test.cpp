// Taking a run back on the host's files: only the files the run wrote are
// deleted (read-only ones too), the folders it made are removed last made
// first, and names too long for the buffers are left alone.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/member_list.h"
#include "install/cleanup.h"
#include "install/createdlog.h"
#include "platform/shell_host.h"

namespace {

namespace host = platform::host;
namespace lists = engine::memberlist;

// The dialog's lists: the full list in archive order, the selection list as
// the host's stand-in for a list box (sorted, prefix search without case).
struct Lists {
    std::vector<std::string> full;
    engine::ListHandle selection = lists::create();
    ~Lists() { lists::destroy(selection); }
};

install::MemberName fullName(void* list, int index, char* buffer, size_t size) {
    const std::vector<std::string>& full = *static_cast<std::vector<std::string>*>(list);
    if (index >= static_cast<int>(full.size())) return install::NAME_END;
    const std::string& name = full[static_cast<size_t>(index)];
    if (name.size() >= size) return install::NAME_TOO_LONG;
    strcpy(buffer, name.c_str());
    return install::NAME_READ;
}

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
        log = install::logOpen();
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
    bool exists(const std::string& name) const {
        struct stat st;
        return stat((dest + "/" + name).c_str(), &st) == 0;
    }
    // A folder the run made, logged as the folder maker logs it.
    void madeFolder(const std::string& name) {
        mkdir((dest + "/" + name).c_str(), 0777);
        install::logAppend(log, (dest + "/" + name).c_str());
    }
    void run(const char* destinationDir) {
        install::removeExtractedFiles(hooks(), destinationDir, log);
    }
    // The selection list searched by the host's list-box stand-in, as the
    // engine searches it.
    install::MemberLists hooks() { return {&l.full, fullName, l.selection, lists::findPrefix}; }
    std::vector<std::string> events(const char* kind) const {
        std::vector<std::string> found;
        for (const std::string& e : host::shellEvents())
            if (e.compare(0, strlen(kind), kind) == 0) found.push_back(e);
        return found;
    }

    std::string root, dest;
    int log = 0;
    Lists l;
};

TEST_F(Cleanup, OnlyTheFilesTheRunWroteAreDeleted) {
    madeFolder("sub");
    for (const char* name : {"a.txt", "sub/b.txt", "sub/c.txt", "keep.txt", "old.txt", "pre.txt"})
        file(name);
    file("ro.txt", true);
    l.full = {"a.txt", "sub/b.txt", "sub/c.txt", "keep.txt", "ro.txt", "pre"};
    // Left in the selection list: not written by the run (a failed or
    // skipped member). The list box's prefix search ignores case, and a
    // listed "pre.txt" keeps a full-list name "pre" that it begins with.
    lists::add(l.selection, "SUB/C.TXT", 1);
    lists::add(l.selection, "keep.txt", 1);
    lists::add(l.selection, "pre.txt", 1);

    run(dest.c_str());

    const std::vector<std::string> kept = {"sub/c.txt", "keep.txt", "old.txt", "pre.txt", "sub"};
    const std::vector<std::string> gone = {"a.txt", "sub/b.txt", "ro.txt"};
    for (const std::string& name : kept) EXPECT_TRUE(exists(name)) << name;
    for (const std::string& name : gone) EXPECT_FALSE(exists(name)) << name;
    EXPECT_EQ(events("delete"), (std::vector<std::string>{"delete " + backslashed(dest + "/a.txt"),
                                                          "delete " + backslashed(dest + "/sub/b.txt"),
                                                          "delete " + backslashed(dest + "/ro.txt")}));
    EXPECT_EQ(events("rmdir"), std::vector<std::string>{"rmdir " + backslashed(dest + "/sub")})
        << "a folder that still holds files is tried, and stays";
}

TEST_F(Cleanup, FoldersAreRemovedLastMadeFirst) {
    madeFolder("new");
    madeFolder("new/deeper");
    madeFolder("new/deeper/deepest");
    file("new/deeper/x.txt");
    l.full = {"new/deeper/x.txt"};

    run(dest.c_str());

    EXPECT_FALSE(exists("new")) << "every made folder is gone once its children are";
    EXPECT_EQ(events("rmdir"), (std::vector<std::string>{
                                   "rmdir " + backslashed(dest + "/new/deeper/deepest"),
                                   "rmdir " + backslashed(dest + "/new/deeper"),
                                   "rmdir " + backslashed(dest + "/new")}));
    EXPECT_TRUE(exists("")) << "the destination was not made by the run and is never removed";
}

TEST_F(Cleanup, DestinationWithOrWithoutItsSeparator) {
    for (const std::string& d : {dest, dest + "/", backslashed(dest) + "\\"}) {
        host::resetShell();
        file("a.txt");
        l.full = {"a.txt"};
        run(d.c_str());
        EXPECT_FALSE(exists("a.txt")) << d;
        EXPECT_EQ(events("delete"), std::vector<std::string>{"delete " + backslashed(dest + "/a.txt")})
            << d;
    }
}

TEST_F(Cleanup, OverlongNamesAreLeftAlone) {
    // The destination, a separator and the name must fit in 771 characters.
    const size_t room = install::CLEANUP_PATH_SIZE - 1 - dest.size() - 1;
    const std::string fits(room, 'f');
    const std::string tooLong(room + 1, 'g');
    l.full = {tooLong, fits, "a.txt"};
    file("a.txt");
    // A log entry too long for the buffer would be cut to another folder's
    // path: it is skipped, and the entries around it are still removed.
    madeFolder("m1");
    install::logAppend(log, (dest + "/" + std::string(install::CLEANUP_PATH_SIZE, 'h')).c_str());
    madeFolder("m2");

    run(dest.c_str());

    EXPECT_EQ(events("delete"), (std::vector<std::string>{"delete " + backslashed(dest + "/" + fits),
                                                          "delete " + backslashed(dest + "/a.txt")}));
    EXPECT_EQ(events("rmdir"), (std::vector<std::string>{"rmdir " + backslashed(dest + "/m2"),
                                                         "rmdir " + backslashed(dest + "/m1")}));
    EXPECT_FALSE(exists("m1"));
    EXPECT_FALSE(exists("m2"));
}

TEST_F(Cleanup, NoLogMeansNoFolderIsTouched) {
    madeFolder("made");
    for (int handle : {0, 7, 99}) {
        host::resetShell();
        install::removeExtractedFiles(hooks(), dest.c_str(), handle);
        EXPECT_TRUE(events("rmdir").empty()) << handle;
    }
    EXPECT_TRUE(exists("made"));
}

}  // namespace
