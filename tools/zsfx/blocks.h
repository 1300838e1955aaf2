// Writers of the two appended blocks, the builder's half of the format.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace zsfx {

using Bytes = std::vector<unsigned char>;

// Little-endian integers in byte strings: read at `at`, appended, or
// written over the bytes at `at` (which must exist).
uint32_t getLE16(const Bytes& b, size_t at);
uint32_t getLE32(const Bytes& b, size_t at);
void putLE16(Bytes& b, uint32_t v);
void putLE32(Bytes& b, uint32_t v);
void setLE16(Bytes& b, size_t at, uint32_t v);
void setLE32(Bytes& b, size_t at, uint32_t v);

// The real signatures (the stub keeps them lowered by one).
Bytes textSignature();
Bytes settingsSignature();

// A text block for `slots` (66 texts in block order, already in the target
// code page). `checksumOverride`, when given, is stored instead of the
// computed checksum (test copies use 0).
Bytes makeTextBlock(const std::vector<std::string>& slots, const uint32_t* checksumOverride = nullptr);

// The author's choices, as the settings block stores them.
struct Settings {
    uint16_t version = 3;
    uint8_t optionA = 0;
    uint8_t optionB = 0;
    std::string title;
    std::string destination;
    std::string runCommand;
    std::string startMessage;
    uint16_t startMessageType = 0;
    std::string aboutText;
    std::string paneText;
    uint16_t padding = 0;  // extra bytes between the pane text and the ZIP data
};

// The settings block; its length field counts the block up to the ZIP data.
// Fails (returns false, with `error`) when a text is longer than its field.
bool makeSettingsBlock(const Settings& s, Bytes& out, std::string& error);

// The window in which a stub searches for the text block: the x64 stub's
// (PE machine x86-64) is longer than the x86 one's; anything else, a stub
// that is no PE image included, has the x86 window.
struct SearchWindow {
    uint32_t start = 0, size = 0;
    uint32_t maxStubSize() const { return start + size - 1; }  // the block's last possible offset
};
SearchWindow stubSearchWindow(const Bytes& stub);

// The stub must leave the text block inside its search window: false with
// `error` when it is too small or too large.
bool checkStubSize(const Bytes& stub, std::string& error);

// The stub's search must take the text block appended behind `stub` as the
// first candidate of its window: false with `error` when bytes of the stub's
// own image (an icon, say) would be taken for it first.
bool checkTextBlockIsFound(const Bytes& stub, const Bytes& textBlock, std::string& error);

// stub + text block + settings block + archive, checking that the text block
// starts inside the stub's search window.
bool assemble(const Bytes& stub, const Bytes& textBlock, const Bytes& settingsBlock,
              const Bytes& archive, Bytes& out, std::string& error);

// Reads a whole regular file of at most `maxSize` bytes. False, with errno
// set, when it cannot: EINVAL for what is no regular file (a device such as
// /dev/zero, a pipe or a folder would never end or grow without bound),
// EFBIG for a larger file; readProblem says it in words.
bool readFile(const std::string& path, Bytes& out, uint64_t maxSize = UINT64_MAX);
// Why readFile failed on `path` (from errno, which it must follow at once).
std::string readProblem(const std::string& path);
bool writeFile(const std::string& path, const Bytes& data);

}  // namespace zsfx
