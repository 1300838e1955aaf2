// Output files: closing a member's file and giving it its attributes and
// times. Times come from an extended time stamp (or an older Unix block) in
// the local extra field, else from the MS-DOS time of the local header, which
// is local time; on volumes that store local times each is corrected first.
#include <string.h>

#include "engine_state.h"
#include "platform/files.h"

namespace engine {
namespace {

constexpr uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ull;  // 1601 to 1970 in 100 ns
constexpr uint64_t FILETIME_PER_SECOND = 10000000ull;
constexpr uint32_t DOS_DATE_2038 = 0x74320000u;  // 2038-01-18: later dates may pass bit 31
constexpr uint32_t UNIX_WRAPPED_BELOW = 0x70000000u;
constexpr uint32_t UNIX_1980 = 315532800u;
constexpr uint32_t SECONDS_PER_DAY = 86400u;

enum ExtraId : uint16_t {
    EXTRA_PKWARE_UNIX = 0x000D,
    EXTRA_EXTENDED_TIME = 0x5455,
    EXTRA_UNIX_OLD = 0x5855,
    EXTRA_UNIX_OWNER_NEW = 0x7855,
};
constexpr unsigned TIME_FLAGS = platform::TIME_MODIFIED | platform::TIME_ACCESSED |
                                platform::TIME_CREATED;
enum TimeSlot : int { SLOT_ACCESS = 0, SLOT_MODIFY = 1, SLOT_CREATE = 2 };

// Days before each month of a common year (months 0..11).
constexpr uint16_t DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

using zip::le16;
using zip::le32;
inline bool high_bit(uint32_t t) { return (t & 0x80000000u) != 0; }

// The times the local extra field may carry behind the modification time, in
// their stored order. A constant table: a local one would be copied from
// writable data on every call.
struct LaterTime {
    unsigned flag;
    int slot;
};
constexpr LaterTime LATER_TIMES[] = {{platform::TIME_ACCESSED, SLOT_ACCESS},
                                     {platform::TIME_CREATED, SLOT_CREATE}};

}  // namespace

unsigned scan_time_fields(const unsigned char* b, int n, int centralFlag, uint32_t dosTime,
                          uint32_t times[3]) {
    unsigned flags = 0;
    bool newFormSeen = false;
    const bool late = dosTime >= DOS_DATE_2038;
    while (n >= 4) {
        const uint16_t id = le16(b);
        const int length = le16(b + 2);
        if (length > n - 4) break;
        const unsigned char* d = b + 4;
        switch (id) {
        case EXTRA_EXTENDED_TIME: {
            flags &= ~TIME_FLAGS;
            newFormSeen = true;
            if (length < 1) break;
            flags = d[0];
            int p = 1;
            bool modifiedHigh = false;
            if (flags & platform::TIME_MODIFIED) {
                if (p + 4 <= length) {
                    uint32_t t = le32(d + p);
                    p += 4;
                    if (high_bit(t) && !late) {
                        flags &= ~TIME_FLAGS;
                        break;
                    }
                    modifiedHigh = high_bit(t);
                    times[SLOT_MODIFY] = t;
                } else {
                    flags &= ~platform::TIME_MODIFIED;
                }
            }
            if (centralFlag) break;
            for (const LaterTime& l : LATER_TIMES) {
                if (!(flags & l.flag)) continue;
                if (p + 4 <= length) {
                    uint32_t t = le32(d + p);
                    p += 4;
                    if (high_bit(t) && !modifiedHigh)
                        flags &= ~l.flag;
                    else
                        times[l.slot] = t;
                } else {
                    flags &= ~l.flag;
                }
            }
            break;
        }
        case EXTRA_UNIX_OWNER_NEW:
            if (!newFormSeen) {
                flags &= ~TIME_FLAGS;
                newFormSeen = true;
            }
            break;
        case EXTRA_PKWARE_UNIX:
        case EXTRA_UNIX_OLD:
            if (length >= 8 && !newFormSeen) {
                uint32_t access = le32(d), modify = le32(d + 4);
                times[SLOT_ACCESS] = access;
                times[SLOT_MODIFY] = modify;
                flags |= platform::TIME_MODIFIED | platform::TIME_ACCESSED;
                if (high_bit(modify) && !late) flags &= ~TIME_FLAGS;
                if ((flags & TIME_FLAGS) && high_bit(access) && !high_bit(modify))
                    flags &= ~platform::TIME_ACCESSED;
            }
            break;
        default:
            break;
        }
        b += length + 4;
        n -= length + 4;
    }
    return flags;
}

uint32_t dos_time_to_unix(uint32_t d, int zoneAnswer, const platform::TimeZone& zone) {
    const uint32_t years = ((d >> 25) & 0x7F) + 10;  // since 1970
    int month = static_cast<int>((d >> 21) & 0x0F) - 1;
    int day = static_cast<int>((d >> 16) & 0x1F) - 1;
    const uint32_t hours = (d >> 11) & 0x1F, minutes = (d >> 5) & 0x3F, seconds = (d & 0x1F) * 2;
    // A damaged date (month 0 or above 12) must not index past the table.
    if (month < 0) month = 0;
    if (month > 11) month = 11;
    uint32_t days = 365 * years + ((years + 1969) / 4) - 492 + DAYS_BEFORE_MONTH[month];
    const uint32_t year = 1970 + years;
    if (month > 1 && year % 4 == 0 && year != 2100) ++days;
    uint32_t t = (days + static_cast<uint32_t>(day)) * SECONDS_PER_DAY + hours * 3600 +
                 minutes * 60 + seconds;
    // Only a zone the system could not name leaves the time as it is. A
    // zone without daylight saving time (or with the adjustment off) has its
    // bias alone, as the system itself counts it then: no standard or
    // daylight bias applies, and the run-time library is not asked.
    if (zoneAnswer != platform::ZONE_INVALID) {
        t += static_cast<uint32_t>(zone.bias * 60);
        if (d >= DOS_DATE_2038 && t < UNIX_WRAPPED_BELOW) t = 0xFFFFFFFFu;
        if (zoneAnswer != platform::ZONE_NO_DAYLIGHT) {
            platform::LocalTime lt;
            const bool daylight = platform::localTime(t, &lt) && lt.daylight;
            t += static_cast<uint32_t>((daylight ? zone.daylightBias : zone.standardBias) * 60);
        }
    }
    if (d >= DOS_DATE_2038 && t < UNIX_WRAPPED_BELOW) t = 0xFFFFFFFFu;
    return t;
}

uint64_t unix_to_filetime(uint32_t t) {
    return uint64_t(t) * FILETIME_PER_SECOND + FILETIME_UNIX_EPOCH;
}

uint32_t local_seconds(uint32_t t) {
    platform::LocalTime lt;
    if (!platform::localTime(t, &lt)) return t;
    const int y = lt.year;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int64_t days = lt.day - 1 + DAYS_BEFORE_MONTH[lt.month % 12] + ((lt.month > 1 && leap) ? 1 : 0) +
                   365 * int64_t(y - 1970) + (y - 1969) / 4 - (y - 1901) / 100 + (y - 1601) / 400;
    return static_cast<uint32_t>(days * SECONDS_PER_DAY + lt.hour * 3600 + lt.minute * 60 +
                                 lt.second);
}

void local_time_fixup(uint32_t t, uint64_t* fileTime) {
    uint32_t local = local_seconds(t);
    if (local < UNIX_1980) local = UNIX_1980;
    const uint64_t wanted = unix_to_filetime(local);
    uint64_t systemLocal;
    if (!platform::fileTimeToLocal(*fileTime, &systemLocal)) return;
    *fileTime += wanted - systemLocal;  // modulo 2^64: a signed difference
}

unsigned member_file_times(EngineState& s, uint64_t* modified, uint64_t* accessed, uint64_t* created) {
    const int lt = s.member_local_time;
    auto convert = [lt](uint32_t t, uint64_t* out) {
        *out = unix_to_filetime(t);
        if (lt) local_time_fixup(t, out);
    };
    if (s.extra_field && s.extra_length > 0) {
        uint32_t times[3] = {0, 0, 0};
        unsigned f = scan_time_fields(s.extra_field, s.extra_length, 0, s.local.dos_time, times);
        if (f & platform::TIME_MODIFIED) {
            convert(times[SLOT_MODIFY], modified);
            if (f & platform::TIME_ACCESSED) convert(times[SLOT_ACCESS], accessed);
            if (f & platform::TIME_CREATED) convert(times[SLOT_CREATE], created);
            return f;
        }
    }
    convert(dos_time_to_unix(s.local.dos_time, s.zone_answer, s.zone), modified);
    *accessed = *modified;
    return platform::TIME_MODIFIED | platform::TIME_ACCESSED;
}

void close_output(EngineState& s) {
    uint64_t times[platform::FILE_TIME_SLOTS] = {0, 0, 0};
    const unsigned flags =
        member_file_times(s, &times[platform::FILE_MODIFIED], &times[platform::FILE_ACCESSED],
                          &times[platform::FILE_CREATED]) &
        TIME_FLAGS;
    const unsigned attributes = static_cast<unsigned>(s.current->file_attributes) & 0x7F;
    // A file that only has the archive bit keeps what it got at creation.
    const int setAttributes = (attributes & ~unsigned(platform::ATTR_ARCHIVE)) != 0;
    platform::finishFile(s.output_file, s.output_path, setAttributes, attributes, flags, times);
    s.output_file = platform::NO_FILE;
}

}  // namespace engine
