// The author's own look of the self-extractor's .exe: the icon that Windows
// shows for the file (the stub's main icon group, which its main dialog
// shows too), the version details of the file's Properties, and the
// elevation its manifest asks for. Applied by the builder to its copy of the
// stub, before the blocks are appended and before signing.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "zsfx/blocks.h"

namespace zsfx {

// One image of an .ico file, with what its directory entry says of it.
struct IconImage {
    uint8_t width = 0, height = 0, colorCount = 0, reserved = 0;  // 0 width/height: 256
    uint16_t planes = 0, bitCount = 0;
    Bytes data;  // a bitmap (BITMAPINFOHEADER, XOR and AND masks) or a PNG file
};

// The images of an .ico file. False with `error` for a file that is cut
// short, of another type (a cursor, a bitmap), holds no image, or whose
// images lie outside it or are neither bitmaps nor PNG.
bool parseIconFile(const Bytes& file, std::vector<IconImage>& out, std::string& error);

// A version "a.b.c.d": one to four numbers of 0 to 65535, the missing ones
// 0. `out` holds a.b in its high 32 bits and c.d in its low ones, as the
// fixed file information stores them.
bool parseVersionNumber(const std::string& text, uint64_t& out);

// requestedExecutionLevel values a manifest may name.
constexpr const char* ELEVATION_LEVELS[] = {"asInvoker", "highestAvailable", "requireAdministrator"};
bool isElevationLevel(const std::string& level);

// The version strings' language and code page: US English, Unicode.
constexpr uint16_t VERSION_LANGUAGE = 0x0409;
constexpr uint16_t VERSION_CODE_PAGE = 0x04B0;
// The longest text of a version string (UTF-16 units): one line of the
// file's Properties.
constexpr size_t VERSION_TEXT_LIMIT = 255;

// The string-table keys of the two versions, which also fill the fixed
// file information.
constexpr char FILE_VERSION_KEY[] = "FileVersion";
constexpr char PRODUCT_VERSION_KEY[] = "ProductVersion";

struct ExeChoices {
    std::string iconPath;  // empty: the stub's icon stays
    // The version strings (key such as "CompanyName", UTF-8 text), in the
    // order they are written; empty: the stub's version information stays.
    std::vector<std::pair<std::string, std::string>> versionStrings;
    std::string elevation;  // empty: the manifest stays
    bool any() const { return !iconPath.empty() || !versionStrings.empty() || !elevation.empty(); }
};

// `stub` with the author's resources, its image no longer than
// `maxFileSize` bytes. The icon goes in as its file has it when all of it
// fits; else its sizes are kept smallest first, each in its smallest exact
// form (PNG, or a palette bitmap), 16 and 32 px made from a larger image
// when it has none, the sizes up to 32 px at least; `note` then says what
// was kept and what was left out. False with `error`: an unreadable or bad
// icon, a bad version or text, a stub without the manifest or icon group to
// change, or resources too large (saying by how many bytes).
bool applyExeChoices(const Bytes& stub, const ExeChoices& choices, uint32_t maxFileSize, Bytes& out,
                     std::string& error, std::string* note = nullptr);

// What a built file's stub carries, for zsfx inspect.
struct ExeResourceReport {
    std::vector<IconImage> mainIcon;  // the main icon group's images, in its order
    bool hasVersion = false;
    uint64_t fileVersion = 0, productVersion = 0;  // of the fixed file information
    std::vector<std::pair<std::string, std::string>> versionStrings;  // UTF-8
    std::string elevation;  // empty without a manifest naming one
    uint32_t resourceBytes = 0;  // the resource section's contents
    uint32_t room = 0;           // how many more bytes of resources fit
};
bool readExeResources(const Bytes& stub, uint32_t maxFileSize, ExeResourceReport& out, std::string& error);

}  // namespace zsfx
