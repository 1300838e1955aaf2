// The engine's directory walk for the main dialog's member lists
// (list_directory): what it hands over for sound archives, self-extractor
// prefixes, long names and comments, and which archives it refuses (it reads
// the directory where the end record puts it behind the given start, and
// repairs nothing, unlike a run).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

namespace {

// Collects what the two listing callbacks hand over. Each member adds one slot to each vector, in
// the order the walk reaches them, so a name, its size and its host share an index.
struct Listed {
    bool archiveSeen = false;
    // When set, onArchive returns 0, which the walk treats as a stop before any member is handed
    // over (see the stopped case below).
    bool stopAtArchive = false;
    bool commentGiven = false;
    std::string comment;
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;  // at full width; UINT64_MAX where none was handed over
    std::vector<int> hosts;
};

// A null comment counts as none handed over. The cases below expect that both for an empty archive
// comment and when wantComment is 0.
int onArchive(void* context, const zip::EndRecord&, char* comment) {
    Listed& l = *static_cast<Listed*>(context);
    l.archiveSeen = true;
    l.commentGiven = comment != nullptr;
    if (comment) l.comment = comment;
    return l.stopAtArchive ? 0 : 1;
}

// sizes may be null; UINT64_MAX then keeps the sizes vector one slot per name. Returning 1 lets
// the walk go on to the next entry.
int onMember(void* context, const zip::CentralHeader& header, const engine::EntrySizes* sizes, char* name) {
    Listed& l = *static_cast<Listed*>(context);
    l.names.push_back(name);
    l.sizes.push_back(sizes ? sizes->uncompressed_size : UINT64_MAX);
    l.hosts.push_back(header.host_made);
    return 1;
}

// A base of 0 means the archive starts at the file's first byte. The limit of 515 is what the
// long-name case expects a 600-character name to be cut to.
int list(const std::string& path, Listed& l, int64_t base = 0, int nameLimit = 515, int wantComment = 1) {
    // Aggregate order: context, name limit, comment wish, archive callback, member callback.
    const engine::DirectoryListing listing = {&l, nameLimit, wantComment, onArchive, onMember};
    return engine::list_directory(path.c_str(), base, listing);
}

zipw::Member member(const std::string& name, const std::string& data, uint8_t host = zipw::HOST_UNIX) {
    zipw::Member m;
    m.name = name;
    m.data = data;
    m.hostMade = host;
    return m;
}

// A stored file, a directory entry with no data and a deflated 70000-byte member, each from a
// different host. Their data lengths give the expected sizes {5, 0, 70000}.
zipw::Archive threeMembers() {
    zipw::Archive a;
    a.members = {member("a.txt", "alpha"), member("dir/", "", zipw::HOST_MSDOS),
                 member("dir/b.bin", std::string(70000, 'b'), zipw::HOST_NTFS)};
    a.members[2].method = zipw::DEFLATED;
    a.comment = "Read me first";
    return a;
}

const std::vector<std::string> THREE_NAMES = {"a.txt", "dir/", "dir/b.bin"};

TEST(EngineListing, HandsOverEveryEntryAndTheComment) {
    zipw::Archive prefixed = threeMembers();
    prefixed.prefix = std::string(40000, '\x90');  // a stub and its blocks in front
    zipw::Archive adjusted = prefixed;
    // Here the offsets already count the 40000-byte stub, so the case gives base 0 instead of
    // 40000.
    adjusted.offsetsRelativeToFile = true;
    const std::string longName(600, 'n');
    zipw::Archive longNames;
    longNames.members = {member(longName, "x"), member("after.txt", "y")};

    struct Case {
        const char* what;
        std::string bytes;
        int64_t base;  // where the archive starts
        std::vector<std::string> names;
        std::string comment;
    };
    const std::string whole = zipw::build(threeMembers());
    // Cutting 5 bytes from the end leaves 8 of the comment's 13 characters, "Read me ". The walk
    // hands over what the file holds rather than refusing it.
    const Case cases[] = {
        {"plain archive", whole, 0, THREE_NAMES, "Read me first"},
        {"behind a self-extractor's stub", zipw::build(prefixed), 40000, THREE_NAMES, "Read me first"},
        {"offsets already counting the stub", zipw::build(adjusted), 0, THREE_NAMES, "Read me first"},
        {"names over the limit are cut", zipw::build(longNames), 0, {longName.substr(0, 515), "after.txt"}, ""},
        {"comment cut where the file ends", whole.substr(0, whole.size() - 5), 0, THREE_NAMES, "Read me "},
        {"no members", zipw::build(zipw::Archive{}), 0, {}, ""},
    };
    harness::Scratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zipw::writeFile(scratch.path("a.zip"), c.bytes);
        Listed l;
        // A failing ASSERT returns from the whole test, so the cases after a refused one are not
        // run.
        ASSERT_EQ(list(scratch.path("a.zip"), l, c.base), engine::ENGINE_OK);
        EXPECT_TRUE(l.archiveSeen);
        // An empty expected comment means the callback got a null pointer, not an empty string.
        EXPECT_EQ(l.commentGiven, !c.comment.empty());
        EXPECT_EQ(l.comment, c.comment);
        EXPECT_EQ(l.names, c.names);
    }
}

TEST(EngineListing, FieldsAndChoices) {
    harness::Scratch scratch;
    zipw::writeFile(scratch.path("a.zip"), zipw::build(threeMembers()));
    Listed l;
    ASSERT_EQ(list(scratch.path("a.zip"), l), engine::ENGINE_OK);
    EXPECT_EQ(l.sizes, (std::vector<uint64_t>{5, 0, 70000}));
    EXPECT_EQ(l.hosts, (std::vector<int>{zipw::HOST_UNIX, zipw::HOST_MSDOS, zipw::HOST_NTFS}));

    Listed noComment;
    ASSERT_EQ(list(scratch.path("a.zip"), noComment, 0, 515, 0), engine::ENGINE_OK);
    EXPECT_FALSE(noComment.commentGiven);
    EXPECT_EQ(noComment.names, THREE_NAMES);

    Listed shortNames;
    ASSERT_EQ(list(scratch.path("a.zip"), shortNames, 0, 3), engine::ENGINE_OK);
    // A limit of 3 keeps the first three characters, so "dir/" and "dir/b.bin" both come out as
    // "dir".
    EXPECT_EQ(shortNames.names, (std::vector<std::string>{"a.t", "dir", "dir"}));

    Listed stopped;
    stopped.stopAtArchive = true;
    // The walk reports the archive callback's 0 as a failure, and no member is reached.
    EXPECT_NE(list(scratch.path("a.zip"), stopped), engine::ENGINE_OK);
    EXPECT_TRUE(stopped.names.empty());
}

TEST(EngineListing, RefusesWhatItCannotWalk) {
    std::string badCentral = zipw::build(threeMembers());
    // Overwrites the last byte of the first central header's four-byte signature, so that header
    // no longer starts with "PK\1\2".
    badCentral[badCentral.find(std::string("PK\1\2", 4)) + 3] = 9;  // the first header's signature
    zipw::Archive prefixed = threeMembers();
    prefixed.prefix = std::string(3000, '\x90');
    zipw::Archive offsetZero = prefixed;
    offsetZero.centralOffset = 0;  // a run repairs this; the listing does not
    zipw::Archive tooMany = threeMembers();
    // The walk expects a fourth header where the end record stands and refuses the archive.
    tooMany.entriesTotal = 4;  // the end record follows the third header

    struct Case {
        const char* what;
        std::string bytes;  // empty: no file at all
        int64_t base;
        int expected;
    };
    // Read with base 0, offsets counted from the archive's start fall 3000 bytes short, inside the
    // stub.
    const Case cases[] = {
        {"no file", "", 0, engine::ENGINE_NO_ARCHIVE},
        {"no end record", std::string(5000, 'z'), 0, engine::ENGINE_ERROR},
        {"the first central header has no signature", badCentral, 0, engine::ENGINE_BAD_ARCHIVE},
        {"more entries claimed than the directory holds", zipw::build(tooMany), 0, engine::ENGINE_BAD_ARCHIVE},
        {"a self-extractor read without its prefix", zipw::build(prefixed), 0, engine::ENGINE_BAD_ARCHIVE},
        {"directory offset 0 behind a prefix", zipw::build(offsetZero), 3000, engine::ENGINE_BAD_ARCHIVE},
    };
    harness::Scratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index &c - cases gives each case its own file, so "no file" never finds bytes left
        // by another case.
        const std::string path = scratch.path(std::string("case-") + std::to_string(&c - cases) + ".zip");
        if (!c.bytes.empty()) zipw::writeFile(path, c.bytes);
        Listed l;
        EXPECT_EQ(list(path, l, c.base), c.expected);
    }
    Listed folder;
    // The scratch folder itself is not an archive. Only the failure is checked, not which code
    // reports it.
    EXPECT_NE(list(scratch.dir, folder), engine::ENGINE_OK);
}

}  // namespace
