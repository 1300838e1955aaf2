// The engine over the libzip regression archives (known passwords,
// inconsistent headers, junk before and after, unsupported methods), read
// from the shared peer data. Where libzip's expectation differs from our
// rules, our rule holds and the row says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/engine.h"
#include "support/engine_harness.h"

namespace {

const std::string PEER = std::string(ZSFX_PEER_DATA) + "/libzip-regress/";

struct PeerCase {
    const char* file;
    const char* password;  // first-try password (the run asks no questions)
    int expected;
    // A few files expected with their content ("" content: only existence).
    std::vector<std::pair<const char*, const char*>> files;
};

using E = engine::Result;
const std::vector<PeerCase>& peerCases() {
    static const std::vector<PeerCase> cases = {
        {"encrypt.zip", "foo", E::ENGINE_OK, {{"encrypted", "foo\n"}, {"plain", "foo\n"}}},
        {"encrypt.zip", "notfoo", E::ENGINE_WARNING, {{"plain", "foo\n"}}},
        {"encrypt-1234.zip", "1234", E::ENGINE_OK, {{"sample.txt", ""}}},
        // libzip compares the CRC's high byte and lets "sample" pass the
        // check; for a data-descriptor member our check byte is the time's.
        {"encrypt-1234.zip", "sample", E::ENGINE_BAD_PASSWORD, {}},
        {"empty-pkware.zip", "1", E::ENGINE_OK, {{"0", ""}}},
        {"encrypt-pkware-noentropy.zip", "no-entropy", E::ENGINE_OK, {{"encrypted", "encrypted\n"}, {"plain", "plain\n"}}},
        {"encrypt-pkware-noentropy-2.zip", "no-entropy", E::ENGINE_OK, {{"encrypted", "encrypted\n"}}},
        {"encrypt-none.zip", "", E::ENGINE_OK, {{"encrypted", "encrypted\n"}}},
        {"encrypt-aes128.zip", "foofoofoo", E::ENGINE_UNSUPPORTED, {}},
        {"broken.zip", "crypt", E::ENGINE_ERROR, {{"storedok", ""}, {"deflateok", ""}, {"cryptok", ""}}},
        {"test.zip", "", E::ENGINE_OK, {{"test", "test\n"}, {"testdir/test2", "test\n"}}},
        // libzip opens this only when told the start offset; our prefix
        // correction finds the archive behind the junk.
        {"junk-at-start.zip", "", E::ENGINE_OK, {{"test", "test\n"}, {"testdir/test2", "test\n"}}},
        {"junk-at-end.zip", "", E::ENGINE_OK, {{"test", "test\n"}}},
        {"testextrabytes.zip", "", E::ENGINE_OK, {}},
        // libzip takes the outer archive; our search takes the last end
        // record within the searched range, the one inside the comment.
        {"zip-in-archive-comment.zip", "", E::ENGINE_OK, {{"testfile.txt", ""}}},
        {"testcomment.zip", "", E::ENGINE_OK, {}},
        {"testfile-long-comment.zip", "", E::ENGINE_OK, {}},
        {"testempty.zip", "", E::ENGINE_WARNING, {}},
        // Version 4.5 (ZIP64) is read; the sizes come from the directory.
        {"streamed.zip", "", E::ENGINE_OK, {{"-", ""}}},
        {"streamed-zip64.zip", "", E::ENGINE_OK, {{"-", ""}}},
        {"zip64.zip", "", E::ENGINE_OK, {}},  // engine_zip64_test compares it with unzip's files
        // unzip takes this one and writes nothing; a member whose ZIP64
        // compressed size (2^64 - 1) lies past the end of the file is damage here.
        {"incons-zip64-checkcons-overflow.zip", "", E::ENGINE_BAD_ARCHIVE, {}},
        {"fileorder.zip", "", E::ENGINE_OK, {{"file1", "file1"}, {"file2", "file2"}}},
        // The second 'test1' finds the first on disk; the run keeps it.
        // Two members of one name: the second finds the first one's file.
        {"filename_duplicate.zip", "", E::ENGINE_ERROR, {{"test1", "test1\n"}}},
        {"filename_duplicate_empty.zip", "", E::ENGINE_ERROR, {}},  // no file name left
        {"filename_empty.zip", "", E::ENGINE_ERROR, {}},
        {"testdeflated.zip", "", E::ENGINE_OK, {{"abac-repeat.txt", ""}}},
        {"teststored.zip", "", E::ENGINE_OK, {{"abac-repeat.txt", ""}}},
        {"test-utf8.zip", "", E::ENGINE_OK, {}},
        {"test-utf8-unmarked.zip", "", E::ENGINE_OK, {}},
        // Names made only of control characters or blanks leave no name.
        {"test-cp437.zip", "", E::ENGINE_ERROR, {{"abcdefghijklmnop", ""}}},
        {"bigzero-zip.zip", "", E::ENGINE_OK, {{"bigzero.zip", ""}}},
        {"testbzip2.zip", "", E::ENGINE_UNSUPPORTED, {}},
        {"testfile-lzma.zip", "", E::ENGINE_OK,
         {{"abac-repeat.txt", "aaaaaaaaaaaaaa\r\nbbbbbbbbbbbbbb\r\naaaaaaaaaaaaaa\r\ncccccccccccccc\r\n"}}},
        {"testfile-xz.zip", "", E::ENGINE_UNSUPPORTED, {}},
        {"testfile-zstd.zip", "", E::ENGINE_UNSUPPORTED, {}},
        {"testfile-truncated.zip", "", E::ENGINE_ERROR, {}},  // no end record
        {"bogus.zip", "", E::ENGINE_ERROR, {}},
        // Disk numbers are ignored; libzip refuses multi-disk archives.
        {"multidisk.zip", "", E::ENGINE_OK, {}},
        // Extra-field padding is never checked (libzip's strict mode refuses some).
        {"extra_field_align_1-ff.zip", "", E::ENGINE_OK, {}},
        {"extra_field_align_3-ef_ff.zip", "", E::ENGINE_OK, {}},
        {"extra_field_align_4-ff.zip", "", E::ENGINE_OK, {}},
        // Inconsistent archives: the central directory decides what is a
        // member, the local header how it is read; comments are never read.
        {"incons-archive-comment-longer.zip", "", E::ENGINE_OK, {{"a", "a"}}},
        {"incons-archive-comment-shorter.zip", "", E::ENGINE_OK, {{"a", "a"}}},
        {"incons-cdoffset.zip", "", E::ENGINE_ERROR, {}},
        {"incons-cdsize-large.zip", "", E::ENGINE_ERROR, {}},
        {"incons-cdsize-small.zip", "", E::ENGINE_ERROR, {}},
        {"incons-central-compression-method.zip", "", E::ENGINE_OK, {{"a", "a"}}},
        {"incons-central-compsize-larger.zip", "", E::ENGINE_OK, {{"a", "a"}}},
        {"incons-central-compsize-larger-toolarge.zip", "", E::ENGINE_OK, {{"a", "a"}}},
        {"incons-central-compsize-smaller.zip", "", E::ENGINE_OK, {{"aaaaaaaaa", "aaaaaaaa"}}},
        {"incons-central-crc.zip", "", E::ENGINE_OK, {{"a", "a"}}},
        {"incons-central-date.zip", "", E::ENGINE_OK, {{"a", "a"}}},
        {"incons-central-file-comment-longer.zip", "", E::ENGINE_OK, {}},
        {"incons-central-file-comment-shorter.zip", "", E::ENGINE_OK, {}},
        {"incons-central-magic-bad.zip", "", E::ENGINE_BAD_ARCHIVE, {}},
        {"incons-central-magic-bad2.zip", "", E::ENGINE_BAD_ARCHIVE, {}},
        {"incons-central-size-larger.zip", "", E::ENGINE_OK, {{"a", "a"}}},
        {"incons-data.zip", "", E::ENGINE_ERROR, {{"a", "b"}}},  // CRC mismatch, file kept
        {"incons-ef-central-size-wrong.zip", "", E::ENGINE_OK, {}},
        {"incons-ef-local-id.zip", "", E::ENGINE_OK, {}},
        {"incons-ef-local-id-size.zip", "", E::ENGINE_OK, {}},
        {"incons-ef-local-size.zip", "", E::ENGINE_ERROR, {}},
        // Two local ZIP64 blocks, the first with the wrong sizes: the first is read.
        {"incons-ef-local-dupe-zip64-v1.zip", "", E::ENGINE_ERROR, {}},
        {"incons-eocd-magic-bad.zip", "", E::ENGINE_ERROR, {}},
        {"incons-eocd64.zip", "", E::ENGINE_BAD_ARCHIVE, {}},
        {"incons-file-count-high.zip", "", E::ENGINE_BAD_ARCHIVE, {{"a", "a"}}},
        // Three headers, two counted: the third was listed nowhere and not extracted.
        {"incons-file-count-low.zip", "", E::ENGINE_ERROR, {{"file1", ""}, {"file2", ""}}},
        // The ZIP64 end record's count is not the end record's: the end record is read as it stands.
        {"incons-file-count-overflow.zip", "", E::ENGINE_ERROR, {}},
        {"incons-filename-nul-byte.zip", "", E::ENGINE_OK, {}},
        {"incons-gap-before-cd.zip", "", E::ENGINE_OK, {}},
        {"incons-gap-before-eocd.zip", "", E::ENGINE_ERROR, {}},
        {"incons-gap-before-local.zip", "", E::ENGINE_OK, {}},
        {"incons-local-compression-method.zip", "", E::ENGINE_ERROR, {}},
        {"incons-local-compsize-larger.zip", "", E::ENGINE_ERROR, {}},
        {"incons-local-compsize-smaller.zip", "", E::ENGINE_ERROR, {}},
        {"incons-local-crc.zip", "", E::ENGINE_ERROR, {}},
        {"incons-local-filename-long.zip", "", E::ENGINE_EOF, {}},
        // The local header names nothing, the directory lists "a": not written.
        {"incons-local-filename-missing.zip", "", E::ENGINE_ERROR, {}},
        {"incons-local-filename-short.zip", "", E::ENGINE_ERROR, {}},
        {"incons-local-magic-bad.zip", "", E::ENGINE_ERROR, {}},
        {"incons-local-size-larger.zip", "", E::ENGINE_OK, {}},
        // Four bytes stored under a declared size of three: damaged.
        {"incons-stored-size.zip", "", E::ENGINE_ERROR, {}},
        // The decoder stops after the last block; the rest is never read.
        {"incons-trailing-garbage.zip", "", E::ENGINE_OK, {{"test", "test\n"}}},
    };
    return cases;
}

TEST(EnginePeerArchives, LibzipRegressionSet) {
    for (const PeerCase& c : peerCases()) {
        harness::Scratch scratch;
        harness::Script s;
        s.archive = PEER + c.file;
        s.destination = scratch.path("out");
        s.firstPassword = c.password;
        harness::Record r = harness::run(s);
        EXPECT_EQ(r.result, c.expected) << c.file << " with '" << c.password << "'";
        for (auto& [name, content] : c.files) {
            std::string got = harness::readFile(scratch.path(std::string("out/") + name));
            struct stat st;
            EXPECT_EQ(stat(scratch.path(std::string("out/") + name).c_str(), &st), 0) << c.file << ": " << name;
            if (*content) {
                EXPECT_EQ(got, content) << c.file << ": " << name;
            }
        }
    }
}

}  // namespace
