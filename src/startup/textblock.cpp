// Locating, verifying and loading the text block.
#include "textblock.h"

#include <stdlib.h>
#include <string.h>

#include "startup/blockformat.h"
#include "cmdline.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "zip/format.h"

namespace text {

uint32_t settingsOffset;

namespace {

constexpr uint32_t WORK_BUFFER_SIZE = blockformat::SEARCH_WINDOW_SIZE;
static_assert(WORK_BUFFER_SIZE >= blockformat::SEARCH_WINDOW_SIZE, "window fits the buffer");
constexpr int SIGNATURE_SIZE = sizeof blockformat::TEXT_SIGNATURE_LOWERED;
static_assert(SIGNATURE_SIZE == 5, "five signature bytes");

// The only texts that exist before the slots are loaded.
constexpr char MSG_OUT_OF_MEMORY[] = "Out of memory";
constexpr char MSG_DAMAGED[] = "This SFX is damaged, please try to download this file again.";
constexpr char MSG_BAD_SIZE[] = "Incorrect file size, please try to download this file again.";
constexpr char CAPTION_BUILTIN[] = "Error...";

int failBuiltin(const char* message) {
    platform::messageBox(nullptr, message, CAPTION_BUILTIN, platform::MB_ICON_STOP);
    return 0;
}

// A copy stored as "~test.exe" with a zero checksum is a test build: its
// text may have been edited by hand after building.
bool checksumExcused(const char* modulePath, uint32_t storedChecksum) {
    if (storedChecksum != 0) return false;
    char name[256];
    base::baseNameOf(modulePath, name, sizeof name);
    return platform::compareNoCase(name, "~test.exe") == 0;
}

// Reads the search window and the block header; on success `buffer` holds
// the whole block and *blockSize its size. Returns 0 after showing a message.
int readBlock(platform::FileHandle file, unsigned char*& buffer, uint32_t& blockOffset,
              uint32_t& blockSize) {
    using namespace blockformat;
    memset(buffer, 0, SEARCH_WINDOW_SIZE);
    if (platform::readAt(file, SEARCH_WINDOW_START, buffer, SEARCH_WINDOW_SIZE) <= 0)
        return failBuiltin(MSG_BAD_SIZE);

    unsigned char signature[SIGNATURE_SIZE];
    blockformat::loadSignature(signature, TEXT_SIGNATURE_LOWERED, SIGNATURE_SIZE);
    int index = findSignatureCandidate(buffer, signature);
    if (index < 0) return failBuiltin(MSG_BAD_SIZE);

    // Candidates at the window's last two bytes were taken unchecked: this is
    // the complete test for them.
    blockOffset = SEARCH_WINDOW_START + static_cast<uint32_t>(index);
    unsigned char header[TEXT_HEADER_SIZE];
    if (platform::readAt(file, blockOffset, header, TEXT_HEADER_SIZE) != TEXT_HEADER_SIZE ||
        memcmp(header, signature, SIGNATURE_SIZE) != 0)
        return failBuiltin(MSG_BAD_SIZE);

    blockSize = zip::le32(header + TEXT_SIZE_AT);
    // A size below the header's own cannot describe a block.
    if (blockSize < TEXT_HEADER_SIZE) return failBuiltin(MSG_BAD_SIZE);
    // Nor can a size that runs past the end of the file: its last byte is
    // read before the buffer grows, so a size near 4 GiB never asks for that
    // much memory (the whole read below would fail on it anyway).
    if (platform::readAt(file, int64_t(blockOffset) + blockSize - 1, header, 1) != 1)
        return failBuiltin(MSG_BAD_SIZE);
    unsigned char* grown = static_cast<unsigned char*>(realloc(buffer, blockSize));
    if (!grown) return failBuiltin(MSG_OUT_OF_MEMORY);
    buffer = grown;
    if (platform::readAt(file, blockOffset, buffer, static_cast<long>(blockSize)) !=
        static_cast<long>(blockSize))
        return failBuiltin(MSG_BAD_SIZE);
    return 1;
}

}  // namespace

int findSignatureCandidate(const unsigned char* window, const unsigned char* signature, int size) {
    for (int i = 0; i < size; ++i) {
        if (window[i] != signature[0]) continue;
        // Too close to the end to compare the rest: taken as it is and
        // checked against the file afterwards.
        if (i >= size - 2) return i;
        int available = size - 1 - i;
        int compare = available < SIGNATURE_SIZE - 1 ? available : SIGNATURE_SIZE - 1;
        if (memcmp(window + i + 1, signature + 1, static_cast<size_t>(compare)) == 0) return i;
    }
    return -1;
}

uint32_t textBlockChecksum(const unsigned char* data, int length) {
    unsigned char lanes[4] = {0, 0, 0, 0};
    for (int i = 0; i < length; ++i) lanes[i & 3] ^= data[i];
    // Lanes are signed bytes added at their weights, so a lane of 0x80 or
    // more borrows from the lane above it.
    uint32_t sum = 0;
    for (int lane = 0; lane < 4; ++lane)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(lanes[lane])))
               << (8 * (3 - lane));
    return sum;
}

int parseTextBlock(const char* body, uint32_t length) {
    uint32_t position = 0;
    for (int k = 0; k < SLOT_COUNT; ++k) {
        // Measure without reading past the body: a string that has no NUL
        // inside the body means the block was cut short.
        uint32_t remaining = position < length ? length - position : 0;
        uint32_t len = 0;
        while (len < remaining && body[position + len] != '\0') ++len;
        if (len == remaining) return PARSE_TRUNCATED;
        char* slot = static_cast<char*>(malloc(len + 1));
        if (!slot) return PARSE_NO_MEMORY;
        memcpy(slot, body + position, len + 1);
        slots[k] = slot;
        position += len + 1;
    }
    return PARSE_OK;
}

int loadTextBlock() {
    using namespace blockformat;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(WORK_BUFFER_SIZE));
    if (!buffer) return failBuiltin(MSG_OUT_OF_MEMORY);

    char path[256];
    platform::modulePath(path, sizeof path);
    platform::FileHandle file = platform::openForReading(path);
    if (file == platform::NO_FILE) {
        free(buffer);
        return failBuiltin(MSG_DAMAGED);
    }
    uint32_t blockOffset = 0, blockSize = 0;
    int ok = readBlock(file, buffer, blockOffset, blockSize);
    platform::closeFile(file);
    if (!ok) {
        free(buffer);
        return 0;
    }

    const unsigned char* body = buffer + TEXT_HEADER_SIZE;
    const uint32_t bodySize = blockSize - TEXT_HEADER_SIZE;
    const uint32_t stored = zip::le32(buffer + TEXT_CHECKSUM_AT);
    if (textBlockChecksum(body, static_cast<int>(bodySize)) != stored &&
        !checksumExcused(path, stored)) {
        free(buffer);
        return failBuiltin(MSG_DAMAGED);
    }

    int parsed = parseTextBlock(reinterpret_cast<const char*>(body), bodySize);
    free(buffer);
    if (parsed == PARSE_NO_MEMORY) return failBuiltin(MSG_OUT_OF_MEMORY);
    if (parsed != PARSE_OK) return failBuiltin(MSG_BAD_SIZE);

    settingsOffset = blockOffset + blockSize;
    return 1;
}

}  // namespace text
