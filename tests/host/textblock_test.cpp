// The text block: window edges, checksum, parsing.
#include <gtest/gtest.h>

#include <string.h>

#include "startup/blockformat.h"
#include "startup/textblock.h"

namespace {

struct ChecksumCase {
    std::vector<unsigned char> body;
    uint32_t expected;
};

// A negative signed byte takes one from the lane above. In 0x81,0x82,0x83,0x84, each of the lower
// three is negative, which turns 0x81 0x82 0x83 into 0x80 0x81 0x82 ahead of 0x84.
TEST(TextBlockChecksum, SignedLanesBorrowFromTheLaneAbove) {
    const ChecksumCase cases[] = {
        {{0x01, 0x02, 0x03, 0x84}, 0x01020284},
        {{0x81, 0x82, 0x83, 0x84}, 0x80818284},
        {{'a', 'b', 'c'}, 0x61626300},
        {{}, 0},
        {{0x01, 0x02, 0x03, 0x04, 0x01}, 0x00020304},  // fifth byte folds into lane 0
    };
    for (const ChecksumCase& c : cases)
        EXPECT_EQ(text::textBlockChecksum(c.body.data(), static_cast<int>(c.body.size())), c.expected);
    // A length of zero or below gives 0, whatever the buffer holds.
    const unsigned char any[] = {1, 2, 3};
    EXPECT_EQ(text::textBlockChecksum(any, 0), 0u);
    EXPECT_EQ(text::textBlockChecksum(any, -5), 0u);
}

// Each string is followed by its own NUL, so 66 copies of "x" make a 132-byte body.
std::string bodyOf(int count, const char* each = "x") {
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += each;
        body += '\0';
    }
    return body;
}

// freeTextSlots follows every parse in these tests, the failing ones included.
TEST(ParseTextBlock, AcceptsExactlySixtySixStrings) {
    std::string body = bodyOf(66);
    EXPECT_EQ(text::parseTextBlock(body.data(), static_cast<uint32_t>(body.size())), text::PARSE_OK);
    EXPECT_STREQ(text::get(text::txtHelpText), "x");
    text::freeTextSlots();
}

// Dropping the last byte leaves the 66th string without its NUL, so the block counts as truncated,
// just like a block of only 65 strings or an empty one.
TEST(ParseTextBlock, OneByteShortIsTruncated) {
    std::string body = bodyOf(66);
    EXPECT_EQ(text::parseTextBlock(body.data(), static_cast<uint32_t>(body.size() - 1)),
              text::PARSE_TRUNCATED);
    text::freeTextSlots();
    std::string fewer = bodyOf(65);
    EXPECT_EQ(text::parseTextBlock(fewer.data(), static_cast<uint32_t>(fewer.size())), text::PARSE_TRUNCATED);
    text::freeTextSlots();
    EXPECT_EQ(text::parseTextBlock("", 0), text::PARSE_TRUNCATED);
    text::freeTextSlots();
}

// Sixty-six empty strings take exactly 66 NUL bytes. The bytes after the 66th terminator are not
// parsed.
TEST(ParseTextBlock, EmptyStringsAndTrailingBytes) {
    std::string body = bodyOf(66, "") + "trailing junk";
    EXPECT_EQ(text::parseTextBlock(body.data(), static_cast<uint32_t>(body.size())), text::PARSE_OK);
    EXPECT_STREQ(text::get(text::txtErrorCaption), "");
    text::freeTextSlots();
}

// Each test starts from an all-zero window with sig loaded from the lowered stored form. place
// copies up to count signature bytes and stops at the window's end.
class SignatureSearch : public ::testing::Test {
protected:
    std::vector<unsigned char> window = std::vector<unsigned char>(blockformat::SEARCH_WINDOW_SIZE, 0);
    unsigned char sig[5];
    void SetUp() override { blockformat::loadSignature(sig, blockformat::TEXT_SIGNATURE_LOWERED, 5); }
    void place(size_t at, size_t count = 5) {
        for (size_t i = 0; i < count && at + i < window.size(); ++i) window[at + i] = sig[i];
    }
};

TEST_F(SignatureSearch, FindsTheBlockAtBothEdgesOfTheWindow) {
    place(0);
    EXPECT_EQ(text::findSignatureCandidate(window.data(), sig), 0);
    window.assign(window.size(), 0);
    place(32759);
    EXPECT_EQ(text::findSignatureCandidate(window.data(), sig), 32759);
    window.assign(window.size(), 0);
    // place clips the signature here, yet its starting offset is still returned.
    place(32755);  // only part of the signature inside the window
    EXPECT_EQ(text::findSignatureCandidate(window.data(), sig), 32755);
}

TEST_F(SignatureSearch, NoCandidateWhenTheWindowLacksIt) {
    EXPECT_EQ(text::findSignatureCandidate(window.data(), sig), -1);
}

// A lone first byte at 100, without the rest of the signature, is not reported; the full signature
// at 2000 is.
TEST_F(SignatureSearch, StrayFirstByteIsPassedOver) {
    window[100] = sig[0];
    place(2000);
    EXPECT_EQ(text::findSignatureCandidate(window.data(), sig), 2000);
}

// A first byte at 32758 is returned even though the full signature starts one byte later.
TEST_F(SignatureSearch, CandidateAtTheSecondLastByteStopsTheSearch) {
    window[32758] = sig[0];
    place(32759);
    EXPECT_EQ(text::findSignatureCandidate(window.data(), sig), 32758);
}

// loadSignature adds one to the first stored byte and copies the other four unchanged.
TEST(Signature, StoredFormIsOneLowerThanTheRealOne) {
    unsigned char sig[5];
    blockformat::loadSignature(sig, blockformat::TEXT_SIGNATURE_LOWERED, 5);
    EXPECT_EQ(sig[0], blockformat::TEXT_SIGNATURE_LOWERED[0] + 1);
    EXPECT_EQ(0, memcmp(sig + 1, blockformat::TEXT_SIGNATURE_LOWERED + 1, 4));
}

}  // namespace
