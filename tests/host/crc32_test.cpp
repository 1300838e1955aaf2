// CRC-32: the standard check values, split updates at every boundary and
// alignment, and agreement with a plain bit-by-bit computation.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/crc32.h"

namespace {

// Views the string's bytes as unsigned char, the type crc32_update takes.
const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The definition itself: reflected polynomial, one bit at a time.
uint32_t bitwiseCrc(const unsigned char* p, size_t n) {
    // The register starts at all ones and is complemented at the end. Each byte is XORed into the
    // low bits, then shifted out one bit at a time, XORing the polynomial whenever the bit leaving
    // was 1.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int b = 0; b < 8; ++b) c = (c >> 1) ^ ((c & 1u) ? 0xEDB88320u : 0u);
    }
    return ~c;
}

// The fixed seed gives the same bytes every run, so a failure repeats.
std::vector<unsigned char> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

}  // namespace

TEST(Crc32, KnownValues) {
    const struct {
        std::string text;
        uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926u},  // the standard check value
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        // A start value of 0 yields the finished CRC. The split test feeds a result back in as the
        // next start, so the complements happen inside each call.
        EXPECT_EQ(engine::crc32_update(0, bytesOf(c.text), c.text.size()), c.crc);
    }
}

TEST(Crc32, ZeroCountAndNullPointer) {
    const unsigned char byte = 'x';
    // A zero count returns the given CRC unchanged. A null pointer gives 0 whatever the start
    // value or count.
    EXPECT_EQ(engine::crc32_update(0x12345678u, &byte, 0), 0x12345678u);
    EXPECT_EQ(engine::crc32_update(0xCBF43926u, nullptr, 5), 0u);
    EXPECT_EQ(engine::crc32_update(0xCBF43926u, nullptr, 0), 0u);
}

TEST(Crc32, SplitUpdatesAtEveryBoundaryAndAlignment) {
    // Lengths around the 8-byte step, started at every alignment, split at
    // every position into two calls and into many small calls.
    std::vector<unsigned char> buffer = randomBytes(300 + 8, 11);
    for (size_t align = 0; align < 8; ++align) {
        // Lengths sit on both sides of multiples of 8 and 64. The buffer has 8 spare bytes so that
        // an offset of 7 plus 300 stays inside it.
        for (size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 300u}) {
            const unsigned char* p = buffer.data() + align;
            const uint32_t whole = engine::crc32_update(0, p, len);
            ASSERT_EQ(whole, bitwiseCrc(p, len)) << "align " << align << " len " << len;
            for (size_t cut = 0; cut <= len; ++cut) {
                uint32_t c = engine::crc32_update(0, p, cut);
                c = engine::crc32_update(c, p + cut, len - cut);
                ASSERT_EQ(c, whole) << "align " << align << " len " << len << " cut " << cut;
            }
            for (size_t step : {1u, 3u, 5u, 13u}) {
                uint32_t c = 0;
                for (size_t at = 0; at < len; at += step)
                    c = engine::crc32_update(c, p + at, std::min(step, len - at));
                ASSERT_EQ(c, whole) << "align " << align << " len " << len << " step " << step;
            }
        }
    }
}

TEST(Crc32, LargeRandomBufferMatchesBitwise) {
    std::vector<unsigned char> data = randomBytes(1 << 20, 5);
    EXPECT_EQ(engine::crc32_update(0, data.data(), data.size()), bitwiseCrc(data.data(), data.size()));
}

TEST(Crc32, TableAndItsRelease) {
    const uint32_t* t = engine::crc_table_get();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x77073096u);
    EXPECT_EQ(t[128], 0xEDB88320u);
    EXPECT_EQ(t[255], 0x2D02EF8Du);
    // crc32_step works on the raw register: starting from all ones, one step over 'a' gives the
    // complement of the CRC of "a".
    EXPECT_EQ(engine::crc32_step(t, 0xFFFFFFFFu, 'a'), ~0xE8B7BE43u);
    // Released and built afresh: the same values, and updates still work.
    engine::crc_table_release();
    const std::string digits = "123456789";
    EXPECT_EQ(engine::crc32_update(0, bytesOf(digits), digits.size()), 0xCBF43926u);
    t = engine::crc_table_get();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[1], 0x77073096u);
}
