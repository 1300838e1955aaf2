// Output files: which time-stamp extra fields give the times, the MS-DOS
// time as local time, and attributes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/files.h"
#include "platform/files_host.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

using harness::Scratch;

namespace {

// Little-endian helpers for building extra-field bytes: a block is its 16-bit id, its 16-bit data
// length, then the data, so block(0x5455, "\x01") gives the bytes 55 54 01 00 01.
std::string le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string block(uint16_t id, const std::string& data) { return le16(id) + le16(uint32_t(data.size())) + data; }
// An extended time stamp block: one flags byte followed by each given time as a 32-bit
// little-endian value, in the order the vector holds them.
std::string extendedTime(uint8_t flags, std::vector<uint32_t> times) {
    std::string d(1, char(flags));
    for (uint32_t t : times) d += le32(t);
    return block(0x5455, d);
}

// Three distinct times, so a value landing in the wrong slot of the result shows up as a mismatch.
constexpr uint32_t M = 1000000000, A = 1100000000, C = 900000000;
// Has bit 31 set; whether the scanner accepts such a value depends on the member's MS-DOS date, as
// the bit-31 cases below show.
constexpr uint32_t HIGH = 0x80000010;
// The MS-DOS date sits in the high 16 bits: (2040 - 1980) << 9 is the year, 1 << 5 the month, and
// 1 the day, with the time half left at zero, so this is 1 January 2040 at midnight.
constexpr uint32_t DOS_2040 = uint32_t((2040 - 1980) << 9 | 1 << 5 | 1) << 16;

// One scanner case: flags is the expected low three bits of the result, and only the times whose
// flag is set are compared.
struct ScanCase {
    const char* what;
    std::string extra;
    uint32_t dosTime;
    unsigned flags;
    uint32_t access, modify, create;  // checked where the flag is set
};

// Built once on first use and returned by reference, so the loop does not rebuild the extra
// fields.
const std::vector<ScanCase>& scanCases() {
    static const std::vector<ScanCase> cases = {
        {"extended time stamp with all three", extendedTime(7, {M, A, C}), zipw::DOS_2000_06_15_NOON, 7, A, M, C},
        {"modification time only", extendedTime(1, {M}), zipw::DOS_2000_06_15_NOON, 1, 0, M, 0},
        {"flags promise more than the block holds", extendedTime(7, {M}), zipw::DOS_2000_06_15_NOON, 1, 0, M, 0},
        {"bit 31 before 2038: the block gives nothing", extendedTime(3, {HIGH, A}), zipw::DOS_2000_06_15_NOON, 0, 0, 0, 0},
        {"bit 31 on a date from 2038 on is accepted", extendedTime(3, {HIGH, HIGH}), DOS_2040, 3, HIGH, HIGH, 0},
        {"access with bit 31 under an ordinary modification time", extendedTime(3, {M, HIGH}), DOS_2040, 1, 0, M, 0},
        {"PKWARE Unix block", block(0x000D, le32(A) + le32(M)), zipw::DOS_2000_06_15_NOON, 3, A, M, 0},
        {"old Unix block", block(0x5855, le32(A) + le32(M)), zipw::DOS_2000_06_15_NOON, 3, A, M, 0},
        {"PKWARE Unix block after an extended time stamp is ignored",
         extendedTime(1, {M}) + block(0x000D, le32(A) + le32(A)), zipw::DOS_2000_06_15_NOON, 1, 0, M, 0},
        {"new owner ids before an old Unix block silence it",
         block(0x7855, "") + block(0x5855, le32(A) + le32(M)), zipw::DOS_2000_06_15_NOON, 0, 0, 0, 0},
        {"a block longer than the field ends the scan", le16(0x5455) + le16(40) + "\x01", zipw::DOS_2000_06_15_NOON, 0, 0, 0, 0},
        {"unknown blocks are skipped", block(0x9999, "junk") + extendedTime(1, {M}), zipw::DOS_2000_06_15_NOON, 1, 0, M, 0},
    };
    return cases;
}

TEST(EngineTimes, ScanTimeFields) {
    for (const ScanCase& c : scanCases()) {
        uint32_t times[3] = {0, 0, 0};
        // The result's bits mean 1 for modification, 2 for access and 4 for creation, and the
        // checks below read them from times[1], times[0] and times[2]; the field length goes in as
        // an int.
        unsigned f = engine::scan_time_fields(reinterpret_cast<const unsigned char*>(c.extra.data()),
                                              int(c.extra.size()), 0, c.dosTime, times);
        // Only the low three bits are compared, so any higher bits the scanner may set do not fail
        // a case.
        EXPECT_EQ(f & 7, c.flags) << c.what;
        if (f & 1) {
            EXPECT_EQ(times[1], c.modify) << c.what;
        }
        if (f & 2) {
            EXPECT_EQ(times[0], c.access) << c.what;
        }
        if (f & 4) {
            EXPECT_EQ(times[2], c.create) << c.what;
        }
    }
}

// Runs with a time zone set for the process, restoring it afterwards.
struct ZoneGuard {
    // The TZ value to put back, meaningful only when had is true.
    std::string old;
    bool had;
    // The constructor records whether TZ existed, so the destructor can unset it instead of
    // leaving an empty value; tzset makes the C library reread TZ after each change.
    explicit ZoneGuard(const char* zone) {
        const char* o = getenv("TZ");
        had = o != nullptr;
        if (had) old = o;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (had) setenv("TZ", old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

TEST(EngineTimes, DosTimeIsLocalTime) {
    struct Case {
        const char* zone;
        uint32_t expected;
    };
    // 2000-06-15 12:00:00 local: 12:00 UTC in UTC, 10:00 UTC in Berlin
    // summer time, 16:00 UTC in New York summer time.
    const Case cases[] = {{"UTC0", 961070400u}, {"Europe/Berlin", 961063200u}, {"America/New_York", 961084800u}};
    for (const Case& c : cases) {
        ZoneGuard zone(c.zone);
        platform::TimeZone z;
        // The answer code and the filled zone both go to the conversion, so the result follows
        // what the platform reports rather than TZ alone.
        const int answer = platform::timeZone(&z);
        EXPECT_EQ(engine::dos_time_to_unix(zipw::DOS_2000_06_15_NOON, answer, z), c.expected) << c.zone;
    }
}

// What the system answers about its time zone decides whether the MS-DOS
// time is corrected: only a failed question leaves it as it is. A zone
// without daylight saving time (Japan, China, India, most of Africa,
// Arizona, or any machine with the adjustment off) answers "no daylight",
// and its bias holds. The zone is asked for once per run, not per member.
TEST(EngineTimes, TheZoneTheSystemAnswers) {
    // The C library's local time: Berlin, in summer time on the member's date.
    ZoneGuard library("Europe/Berlin");
    struct Case {
        const char* what;
        int answer;
        long bias, standardBias, daylightBias;
        time_t mtime;  // of 2000-06-15 12:00:00 local
    };
    // Worked example for Tokyo: 12:00 local with a bias of -540 minutes is 03:00 UTC, 961070400 -
    // 32400 = 961038000; the invalid answer keeps 961070400, the UTC reading.
    const Case cases[] = {
        {"no daylight saving time (Tokyo)", platform::ZONE_NO_DAYLIGHT, -540, 0, -60, 961038000},
        {"standard time (Berlin): the library's summer time decides", platform::ZONE_STANDARD, -60, 0, -60,
         961063200},
        {"daylight saving time (Berlin)", platform::ZONE_DAYLIGHT, -60, 0, -60, 961063200},
        {"no answer: the local time as if it were UTC", platform::ZONE_INVALID, -540, 0, -60, 961070400},
    };
    for (const Case& c : cases) {
        // Overrides what the host platform layer reports about its zone, so each case sees its own
        // answer; it is cleared after the loop so later tests see the real zone.
        platform::host::setTimeZone(c.answer, c.bias, c.standardBias, c.daylightBias);
        Scratch scratch;
        zipw::Archive a;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) a.members.push_back(zipw::stored(name, "x"));
        harness::Script s = harness::scriptFor(scratch, a);
        // Counts are reset just before the run, so the expected single zone query covers only this
        // run's three members.
        platform::host::resetCallCounts();
        ASSERT_EQ(harness::run(s).result, engine::ENGINE_OK) << c.what;
        EXPECT_EQ(platform::host::callCounts().timeZones, 1u) << c.what;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            struct stat st;
            ASSERT_EQ(stat(scratch.path(std::string("out/") + name).c_str(), &st), 0) << c.what;
            EXPECT_EQ(st.st_mtime, c.mtime) << c.what << " " << name;
        }
    }
    platform::host::clearTimeZone();
}

struct FileTimeCase {
    const char* what;
    std::string extra;
    uint32_t externalAttributes;
    time_t mtime;
    bool readOnly;
};

TEST(EngineTimes, OutputFilesGetTimesAndAttributes) {
    // Berlin is in summer time on the member's date, so the MS-DOS noon maps to 10:00 UTC,
    // 961063200, when no usable extra field overrides it.
    ZoneGuard zone("Europe/Berlin");
    const FileTimeCase cases[] = {
        {"no extra field: the DOS time in summer time", "", 0, 961063200, false},
        {"extended time stamp", extendedTime(3, {M, A}), 0, M, false},
        {"bit 31 before 2038: the DOS time is used", extendedTime(1, {HIGH}), 0, 961063200, false},
        {"read-only member keeps its times and ends read-only", extendedTime(1, {M}), 0x01, M, true},
    };
    for (const FileTimeCase& c : cases) {
        Scratch scratch;
        zipw::Archive a;
        zipw::Member m;
        m.name = "f.txt";
        m.data = "data";
        m.localExtra = c.extra;
        // In the low byte of the external attributes, which holds the MS-DOS attributes, bit 0
        // (0x01) is the read-only flag.
        m.externalAttributes = c.externalAttributes;
        a.members = {m};
        harness::Script s = harness::scriptFor(scratch, a);
        ASSERT_EQ(harness::run(s).result, engine::ENGINE_OK) << c.what;
        struct stat st;
        ASSERT_EQ(stat(scratch.path("out/f.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, c.mtime) << c.what;
        // A read-only result means no write bit is set for owner, group or others (mask 0222),
        // checked after the times so the time is known to survive it.
        EXPECT_EQ((st.st_mode & 0222) == 0, c.readOnly) << c.what;
    }
}

}  // namespace
