// Symbolic links in zsfx build's inputs: one that leads to a file inside the
// inputs is packed under its own name, as before; one that leads outside them
// (a file of the build machine, such as /etc/passwd, linked from a checked-out
// tree) is refused with the link and its target named, unless
// --follow-outside-links.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/engine_harness.h"
#include "support/zip_writer.h"
#include "zsfx/inputs.h"

namespace {

const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";

struct LinkTree {
    harness::Scratch scratch;
    std::string in, other, secret;
    LinkTree() {
        in = scratch.path("in");
        other = scratch.path("other");
        secret = scratch.path("secret.txt");
        mkdir(in.c_str(), 0755);
        mkdir((in + "/docs").c_str(), 0755);
        mkdir(other.c_str(), 0755);
        mkdir(scratch.path("outside-folder").c_str(), 0755);
        zipw::writeFile(in + "/a.txt", "alpha");
        zipw::writeFile(other + "/b.txt", "beta");
        zipw::writeFile(secret, "the build machine's own file");
    }
    // Creates the link in in/ with its target text unchanged, so a relative target resolves
    // against the link's own folder; a failure is reported under the link's name.
    void link(const std::string& target, const std::string& name) const {
        ASSERT_EQ(symlink(target.c_str(), (in + "/" + name).c_str()), 0) << name;
    }
};

// Linear scan that returns the first entry whose packed name matches, or nullptr when none does.
const zsfx::InputEntry* entryNamed(const std::vector<zsfx::InputEntry>& entries, const std::string& name) {
    for (const zsfx::InputEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

TEST(InputLinks, InsideKeptOutsideRefusedUnlessAllowed) {
    struct Case {
        const char* what;
        const char* name;    // the link, in in/
        // A leading "$S" is replaced with the scratch folder at run time, so "$S/in/a.txt" becomes
        // "<scratch>/in/a.txt".
        const char* target;  // $S: the scratch folder
        bool withOther;      // `other` is an input too
        bool follow;         // followOutsideLinks
        bool accepted;
        const char* packedBytes;  // what the link's member holds when accepted
    };
    // The two "$S/other/b.txt" cases differ only in withOther: the same link is accepted when
    // other/ is also given as an input, and refused when it is not.
    const std::vector<Case> cases = {
        {"to a file inside, relative", "link.txt", "a.txt", false, false, true, "alpha"},
        {"to a file inside, absolute", "link.txt", "$S/in/a.txt", false, false, true, "alpha"},
        {"climbing out of a subfolder and back in", "docs/link.txt", "../a.txt", false, false, true, "alpha"},
        {"into another input", "link.txt", "$S/other/b.txt", true, false, true, "beta"},
        {"to a file outside, absolute", "link.txt", "$S/secret.txt", false, false, false, nullptr},
        {"to a file outside, relative", "link.txt", "../secret.txt", false, false, false, nullptr},
        {"to a system file", "link.txt", "/etc/passwd", false, false, false, nullptr},
        {"to a folder outside", "link", "$S/outside-folder", false, false, false, nullptr},
        {"to another input that is not given", "link.txt", "$S/other/b.txt", false, false, false, nullptr},
        {"outside, allowed", "link.txt", "$S/secret.txt", false, true, true, "the build machine's own file"},
    };
    // Each case builds a fresh LinkTree, so a link made by an earlier case never sits in a later
    // case's inputs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkTree t;
        std::string target = c.target;
        // Only a prefix is replaced; targets such as "/etc/passwd" or "../a.txt" pass through as
        // written.
        if (target.compare(0, 2, "$S") == 0) target = t.scratch.dir + target.substr(2);
        const std::string name = c.name;
        t.link(target, name);
        zsfx::GatherOptions options;
        options.followOutsideLinks = c.follow;
        std::vector<std::string> inputs = {t.in};
        if (c.withOther) inputs.push_back(t.other);
        std::vector<zsfx::InputEntry> entries;
        std::string error;
        // On success, entries holds what would be packed; on refusal, error holds the message
        // checked below.
        const bool ok = zsfx::gatherInputs(inputs, options, entries, error);
        EXPECT_EQ(ok, c.accepted) << error;
        if (c.accepted) {
            const zsfx::InputEntry* e = entryNamed(entries, name);
            ASSERT_NE(e, nullptr);
            // Reading the entry's disk path yields the target's bytes, so the member is stored
            // under the link's name with the contents of the file it leads to.
            EXPECT_EQ(harness::readFile(e->diskPath), c.packedBytes);
        } else {
            // The link by its path, where it leads, and the way out.
            EXPECT_NE(error.find(t.in + "/" + name), std::string::npos) << error;
            char real[PATH_MAX];
            // Relative targets are joined to in/, which holds the link in every refused case;
            // "../secret.txt" becomes "<scratch>/in/../secret.txt".
            const std::string resolvedFrom = target[0] == '/' ? target : t.in + "/" + target;
            // realpath removes ".." and resolves links, so the message must name the target in
            // canonical form.
            ASSERT_NE(realpath(resolvedFrom.c_str(), real), nullptr);
            EXPECT_NE(error.find(std::string("a symbolic link to ") + real), std::string::npos) << error;
            EXPECT_NE(error.find("outside the inputs"), std::string::npos) << error;
            EXPECT_NE(error.find("--follow-outside-links"), std::string::npos) << error;
        }
    }
}

// Runs the real command line end to end: refused by default, then accepted with the switch.
TEST(InputLinks, BuildRefusesAndTheSwitchAllows) {
    LinkTree t;
    t.link("/etc/passwd", "passwd");
    // Build is given a stub file of zero bytes.
    zipw::writeFile(t.scratch.path("stub.exe"), std::string(40000, '\0'));
    const std::string out = t.scratch.path("setup.exe"), log = t.scratch.path("log");
    // Paths are single-quoted for the shell, and stdout and stderr both go to the log so a failure
    // can print it.
    const std::string command = ZSFX + " build --stub '" + t.scratch.path("stub.exe") + "' '" + t.in + "' -o '" +
                                out + "' >'" + log + "' 2>&1";
    int status = system(command.c_str());
    // Exit status 1 marks the refusal; the log must carry the link path, its target and "outside
    // the inputs" on one line.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(harness::readFile(log).find(t.in + "/passwd: a symbolic link to /etc/passwd, outside the inputs"),
              std::string::npos)
        << harness::readFile(log);
    // A refused build must leave no output file, which also means the check after the second run
    // can only pass if that run wrote the file.
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "a refused build wrote its output";

    const std::string allowed = ZSFX + " build --follow-outside-links --stub '" + t.scratch.path("stub.exe") +
                                "' '" + t.in + "' -o '" + out + "' >'" + log + "' 2>&1";
    status = system(allowed.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0) << harness::readFile(log);
    EXPECT_EQ(access(out.c_str(), F_OK), 0);
}

}  // namespace
