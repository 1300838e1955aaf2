// Checking an archive without writing anything: every member is read where
// a run finds it (the engine's directory reader and prefix correction),
// deciphered when the password fits, decoded with the stub's own Deflate
// decoder into a sink that only counts and sums the bytes (CRC-32), and
// compared with what the directory says. No scratch folder, no disk: a full
// disk or an interrupted check leaves nothing behind and cannot be mistaken
// for a fault of the archive. zsfx build checks a --zip archive this way,
// zsfx test and zsfx extract --test a self-extractor.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace zsfx {

// What became of one member.
enum class MemberVerdict {
    Good,           // decoded, size and CRC-32 as the directory says
    NotChecked,     // encrypted with a password other than the one tried
    Unsupported,    // a method the stub cannot extract (neither stored nor deflated)
    Damaged,        // no local header where the directory puts it, or data that does not decode
    WrongSize,      // decoded to another size than the directory says
    WrongCrc,       // decoded, but the CRC-32 differs
};

struct MemberResult {
    std::string name;
    MemberVerdict verdict = MemberVerdict::Good;
    std::string detail;  // for the failures: what was found
};

struct ArchiveCheck {
    // Bytes in front of the archive that its offsets do not count (a stub
    // and its blocks, or anything else prepended).
    int64_t prefix = 0;
    // File offset of the archive's first record: its lowest local header,
    // or its central directory when it holds no member. Bytes between
    // `prefix` and here belong to no member.
    uint64_t firstRecord = 0;
    uint64_t lowestOffset = 0;  // the same, as the archive's offsets count it
    bool zip64 = false;         // the directory is found through ZIP64 records
    std::vector<MemberResult> members;
    size_t count(MemberVerdict v) const;
    // True when no member failed (members not checked for their password
    // do not count as failures).
    bool allGood() const;
};

// Checks the archive in `path` (a ZIP file or a self-extractor), trying
// `password` (in the code page the stub compares it in) on encrypted
// members. False with `error` when the archive's directory cannot be read
// at all (no end record, ZIP64 records that contradict the file, a file that
// cannot be opened); the members' own failures are in `out`.
bool checkArchive(const std::string& path, const std::string& password, ArchiveCheck& out, std::string& error);

// The verdict in a few words ("CRC-32 differs", ...).
const char* verdictText(MemberVerdict v);

}  // namespace zsfx
