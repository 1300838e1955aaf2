// The icon, version details and elevation of the built .exe (see
// exeresources.h). The stub's resource tree is read, the changed leaves are
// replaced, and the tree is written back as a new resource section.
#include "zsfx/exeresources.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "zsfx/iconfit.h"
#include "zsfx/langfile.h"
#include "zsfx/peimage.h"

namespace zsfx {
namespace {

// ---- icon files ----------------------------------------------------------------------

// An .ico file: a 6-byte header (reserved 0, type 1, count), 16-byte
// directory entries, then the images. The icon group resource keeps the
// same entries in 14 bytes, the image's resource number in place of its
// file offset.
constexpr uint32_t ICON_HEADER_SIZE = 6;
constexpr uint32_t ICON_FILE_ENTRY_SIZE = 16;
constexpr uint32_t ICON_GROUP_ENTRY_SIZE = 14;
// Header fields, and the fields of an entry (the same in both up to the
// image's size; then the file offset, or the group's resource number).
constexpr uint32_t ICON_TYPE_AT = 2, ICON_COUNT_AT = 4;
// Entry offsets count from the entry's own start, not the file's, so ICON_PLANES_AT shares the
// value 4 with ICON_COUNT_AT. Bytes 0 to 3 are width, height, color count and reserved; the 32-bit
// image size sits at 8 in both layouts.
constexpr uint32_t ICON_PLANES_AT = 4, ICON_BITS_AT = 6, ICON_SIZE_AT = 8, ICON_PLACE_AT = 12;
// CURSOR_TYPE is checked only so that parseIconFile can say a file is a cursor instead of giving
// the general error.
constexpr uint16_t ICON_TYPE = 1, CURSOR_TYPE = 2;
// A bitmap image begins with its header's own 32-bit size; parseIconFile accepts an image as a
// bitmap only when that field is exactly 40.
constexpr uint32_t BITMAP_HEADER_SIZE = 40;
// Compared with the first 8 bytes of each image to recognise a PNG image.
constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Icon resource numbers are 16-bit; the group names each by number.
constexpr size_t ICON_IMAGE_LIMIT = 0xFFFF;

// ---- version information ------------------------------------------------------------

// A version-information node: 16-bit length (the node up to its last
// child), 16-bit value length, 16-bit type (0 binary, 1 text), the key in
// UTF-16 with its NUL, padding to 32 bits, the value, padding, the children.
constexpr uint32_t VERSION_NODE_HEADER = 6;
// Text nodes count their value length in UTF-16 units and binary nodes count it in bytes;
// readVersionNode doubles the length for type 1.
enum VersionNodeType : uint16_t { VERSION_BINARY = 0, VERSION_TEXT = 1 };
// The name number that setVersion gives the single version resource it writes.
constexpr uint16_t VERSION_RESOURCE_NUMBER = 1;

// VS_FIXEDFILEINFO, 13 32-bit fields.
constexpr uint32_t FIXED_SIGNATURE = 0xFEEF04BD;
constexpr uint32_t FIXED_STRUCTURE_VERSION = 0x00010000;
constexpr uint32_t FIXED_FLAGS_MASK = 0x3F;         // VS_FFI_FILEFLAGSMASK
constexpr uint32_t FIXED_OS_WINDOWS32 = 0x00040004;  // VOS_NT_WINDOWS32
constexpr uint32_t FIXED_TYPE_APPLICATION = 1;      // VFT_APP
// The fields are, in order: signature, structure version, file version high and low, product
// version high and low, flags mask, flags, OS, file type, subtype, and date high and low.
constexpr uint32_t FIXED_INFO_FIELDS = 13;
constexpr uint32_t FIXED_INFO_SIZE = 52;
static_assert(FIXED_INFO_SIZE == FIXED_INFO_FIELDS * 4, "VS_FIXEDFILEINFO is 13 32-bit fields");
// Field offsets inside it.
constexpr uint32_t FIXED_FILE_VERSION_AT = 8, FIXED_PRODUCT_VERSION_AT = 16;

// Zero-fills up to the next multiple of 4, so a size of 10 becomes 12 and a size of 12 stays 12.
void padTo4(Bytes& b) { b.resize((b.size() + 3) & ~size_t(3), 0); }

// Each char becomes one UTF-16 unit with no conversion, so the result matches the text only when
// the text is ASCII.
std::u16string ascii16(const char* text) { return std::u16string(text, text + strlen(text)); }

// Node offsets are aligned relative to the node's own start. This holds only while each parent
// places its children on 4-byte boundaries, which the padding before each child ensures. For
// example, "Translation" gives a 6-byte header, 24 bytes of key and NUL (30), padding to 32, and a
// 4-byte value: 36 bytes in all.
Bytes versionNode(const std::u16string& key, VersionNodeType type, const Bytes& value, uint16_t valueLength,
                  const std::vector<Bytes>& children) {
    Bytes b;
    putLE16(b, 0);
    putLE16(b, valueLength);
    putLE16(b, type);
    for (char16_t c : key) putLE16(b, c);
    putLE16(b, 0);
    padTo4(b);
    b.insert(b.end(), value.begin(), value.end());
    // Padding is added only before a child, never after the last one, so the stored length ends at
    // the last child's final byte.
    for (const Bytes& child : children) {
        padTo4(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    setLE16(b, 0, uint32_t(b.size()));
    return b;
}

// Four uppercase hex digits: 0x0409 gives "0409" and 0x04B0 gives "04B0". The string-table key is
// the two joined, "040904B0".
std::string hex4(uint16_t v) {
    char text[8];
    snprintf(text, sizeof text, "%04X", v);
    return text;
}

Bytes fixedFileInfo(uint64_t fileVersion, uint64_t productVersion) {
    Bytes b;
    for (uint32_t v : {FIXED_SIGNATURE, FIXED_STRUCTURE_VERSION, uint32_t(fileVersion >> 32), uint32_t(fileVersion),
                       uint32_t(productVersion >> 32), uint32_t(productVersion), FIXED_FLAGS_MASK, 0u,
                       FIXED_OS_WINDOWS32, FIXED_TYPE_APPLICATION, 0u, 0u, 0u})
        putLE32(b, v);
    assert(b.size() == FIXED_INFO_SIZE);
    return b;
}

// The whole VS_VERSIONINFO: the fixed information, one string table, and
// the translation it is in.
bool makeVersionResource(const ExeChoices& c, Bytes& out, std::string& error) {
    uint64_t fileVersion = 0, productVersion = 0;
    // A product without a version of its own has the file's, in the string
    // table (which Explorer shows) and in the fixed information.
    std::vector<std::pair<std::string, std::string>> given = c.versionStrings;
    // Finds the first entry with the given key. The lambda is called again rather than kept as an
    // iterator, because the insert below changes the vector.
    const auto named = [&](const char* key) {
        return std::find_if(given.begin(), given.end(), [&](const auto& s) { return s.first == key; });
    };
    // The copied ProductVersion goes right after FileVersion. For example, [FileVersion=1.2,
    // CompanyName=X] becomes [FileVersion=1.2, ProductVersion=1.2, CompanyName=X]. Nothing is
    // added when neither key is present.
    if (named(PRODUCT_VERSION_KEY) == given.end() && named(FILE_VERSION_KEY) != given.end())
        given.insert(named(FILE_VERSION_KEY) + 1, {PRODUCT_VERSION_KEY, named(FILE_VERSION_KEY)->second});
    std::vector<Bytes> strings;
    for (const auto& [key, text] : given) {
        std::u16string value;
        if (!toUtf16(text, value)) return error = std::string(key) + " is not valid UTF-8", false;
        // The limit counts UTF-16 units, not UTF-8 bytes, so 255 two-byte UTF-8 characters still
        // fit.
        if (value.size() > VERSION_TEXT_LIMIT)
            return error = std::string(key) + " is " + std::to_string(value.size()) + " characters long; at most " +
                           std::to_string(VERSION_TEXT_LIMIT) + " fit (shorten it)",
                   false;
        // Only the two version keys must parse as a.b.c.d; other keys take any text. If a key
        // appears twice, each parse overwrites the number, so the fixed information takes the last
        // one.
        if (key == FILE_VERSION_KEY && !parseVersionNumber(text, fileVersion))
            return error = "the file version '" + text + "' is no version of the form a.b.c.d (numbers 0 to 65535)",
                   false;
        if (key == PRODUCT_VERSION_KEY && !parseVersionNumber(text, productVersion))
            return error = "the product version '" + text + "' is no version of the form a.b.c.d (numbers 0 to 65535)",
                   false;
        Bytes utf16;
        // The value is UTF-16LE with its terminating NUL, and valueLength counts that NUL. For
        // example, "1.0" becomes 8 bytes with a value length of 4.
        for (char16_t ch : value) putLE16(utf16, ch);
        putLE16(utf16, 0);
        strings.push_back(versionNode(ascii16(key.c_str()), VERSION_TEXT, utf16, uint16_t(value.size() + 1), {}));
    }
    const std::u16string tableKey = ascii16((hex4(VERSION_LANGUAGE) + hex4(VERSION_CODE_PAGE)).c_str());
    // The table itself has no value; its children are the string nodes in the order they were
    // given.
    const Bytes table = versionNode(tableKey, VERSION_TEXT, {}, 0, strings);
    Bytes translation;
    putLE16(translation, VERSION_LANGUAGE);
    putLE16(translation, VERSION_CODE_PAGE);
    // A binary value of two 16-bit words, language then code page, so its value length is 4 bytes.
    const Bytes var = versionNode(u"Translation", VERSION_BINARY, translation, uint16_t(translation.size()), {});
    const Bytes stringInfo = versionNode(u"StringFileInfo", VERSION_TEXT, {}, 0, {table});
    const Bytes varInfo = versionNode(u"VarFileInfo", VERSION_TEXT, {}, 0, {var});
    // The root is binary. Its value is the 52-byte fixed information, and its children are
    // StringFileInfo followed by VarFileInfo.
    out = versionNode(u"VS_VERSION_INFO", VERSION_BINARY, fixedFileInfo(fileVersion, productVersion),
                      FIXED_INFO_SIZE, {stringInfo, varInfo});
    return true;
}

// Reading a node back: its key, value and children's span.
struct VersionNodeView {
    std::u16string key;
    size_t valueAt = 0, valueEnd = 0, childrenAt = 0, end = 0;
    uint16_t valueLength = 0, type = 0;
};

// Returns false only when the header or the declared length does not fit before limit, or when the
// length is under 6. Any other inconsistency is clamped rather than rejected.
bool readVersionNode(const Bytes& b, size_t at, size_t limit, VersionNodeView& v) {
    if (at + VERSION_NODE_HEADER > limit) return false;
    const size_t length = getLE16(b, at);
    if (length < VERSION_NODE_HEADER || at + length > limit) return false;
    v = VersionNodeView();
    v.end = at + length;
    v.valueLength = getLE16(b, at + 2);
    v.type = getLE16(b, at + 4);
    size_t p = at + VERSION_NODE_HEADER;
    // The key ends at its NUL or at the node's end, whichever comes first.
    for (; p + 2 <= v.end && getLE16(b, p); p += 2) v.key += char16_t(getLE16(b, p));
    // Skips the NUL and rounds up to 4. For example, at 0 with the 15-unit key "VS_VERSION_INFO",
    // the NUL is at 36, so (36+2+3)&~3 puts the value at 40.
    p = (p + 2 + 3) & ~size_t(3);
    v.valueAt = std::min(p, v.end);
    const size_t valueBytes = v.type == VERSION_TEXT ? size_t(v.valueLength) * 2 : v.valueLength;
    v.valueEnd = std::min(v.valueAt + valueBytes, v.end);
    v.childrenAt = std::min((v.valueEnd + 3) & ~size_t(3), v.end);
    return true;
}

template <typename Visit>
void forEachChild(const Bytes& b, const VersionNodeView& parent, Visit visit) {
    VersionNodeView child;
    // Each next child starts at the previous one's end rounded up to 4. The walk stops quietly at
    // the first child that fails to read.
    for (size_t at = parent.childrenAt; readVersionNode(b, at, parent.end, child); at = (child.end + 3) & ~size_t(3))
        visit(child);
}

// If the root is not VS_VERSION_INFO, the report is left untouched and hasVersion stays false.
void readVersionResource(const Bytes& b, ExeResourceReport& out) {
    VersionNodeView root;
    if (!readVersionNode(b, 0, b.size(), root) || root.key != u"VS_VERSION_INFO") return;
    out.hasVersion = true;
    // The versions are read only when the value holds at least 52 bytes and begins with the
    // signature; otherwise they stay 0.
    if (root.valueEnd - root.valueAt >= FIXED_INFO_SIZE && getLE32(b, root.valueAt) == FIXED_SIGNATURE) {
        // The high 32 bits are stored first, matching the order in which fixedFileInfo writes
        // them.
        auto version = [&](size_t at) { return uint64_t(getLE32(b, at)) << 32 | getLE32(b, at + 4); };
        out.fileVersion = version(root.valueAt + FIXED_FILE_VERSION_AT);
        out.productVersion = version(root.valueAt + FIXED_PRODUCT_VERSION_AT);
    }
    forEachChild(b, root, [&](const VersionNodeView& info) {
        if (info.key != u"StringFileInfo") return;
        // Every table under StringFileInfo is read, whatever its language, and all their strings
        // are appended to the one list in tree order.
        forEachChild(b, info, [&](const VersionNodeView& table) {
            forEachChild(b, table, [&](const VersionNodeView& s) {
                std::u16string value;
                // The text is read up to its NUL or the node's end; the stored value length is not
                // used here.
                for (size_t p = s.valueAt; p + 2 <= s.end && getLE16(b, p); p += 2) value += char16_t(getLE16(b, p));
                std::string key, text;
                fromUtf16(s.key, key);
                fromUtf16(value, text);
                out.versionStrings.emplace_back(key, text);
            });
        });
    });
}

// ---- the manifest -----------------------------------------------------------------------

// Finds the value of `level="..."` inside the requestedExecutionLevel
// element: [begin, end) of the text between the quotes.
bool findExecutionLevel(const std::string& manifest, size_t& begin, size_t& end) {
    const std::string element = "requestedExecutionLevel";
    // Only the first occurrence that passes the prefix check is examined. If that element has no
    // usable level attribute, the function returns false even when later occurrences exist.
    for (size_t at = manifest.find(element); at != std::string::npos; at = manifest.find(element, at + 1)) {
        // The name must directly follow '<' or a namespace prefix's ':', as in
        // "<ms:requestedExecutionLevel". This skips other words that merely contain the name.
        if (at == 0 || (manifest[at - 1] != '<' && manifest[at - 1] != ':')) continue;
        // An element left open runs to the manifest's end: the scan below
        // must stop there, not at npos.
        const size_t close = std::min(manifest.find('>', at), manifest.size());
        for (size_t p = at + element.size(); p < close; ++p) {
            // "level" must follow whitespace, so an attribute whose name only ends in "level" is
            // skipped.
            if (manifest.compare(p, 5, "level") != 0 || !strchr(" \t\r\n", manifest[p - 1])) continue;
            size_t q = p + 5;
            while (q < close && strchr(" \t\r\n", manifest[q])) ++q;
            if (q >= close || manifest[q] != '=') continue;
            ++q;
            while (q < close && strchr(" \t\r\n", manifest[q])) ++q;
            // Either quote kind is accepted, and the value ends at the next quote of the same
            // kind.
            if (q >= close || (manifest[q] != '"' && manifest[q] != '\'')) continue;
            const size_t valueEnd = manifest.find(manifest[q], q + 1);
            // An unterminated value, or one whose closing quote lies past the element's '>', fails
            // rather than being cut short.
            if (valueEnd == std::string::npos || valueEnd > close) return false;
            // For level="asInvoker", [begin, end) covers exactly asInvoker, without its quotes.
            begin = q + 1;
            end = valueEnd;
            return true;
        }
        return false;
    }
    return false;
}

// ---- the icon group -------------------------------------------------------------------------

bool isType(const pe::Resource& r, pe::ResourceType type) { return !r.type.named && r.type.number == type; }

// The resource numbers of the images a group names.
std::vector<uint16_t> groupImages(const Bytes& group) {
    std::vector<uint16_t> numbers;
    if (group.size() < ICON_HEADER_SIZE) return numbers;
    const size_t count = getLE16(group, ICON_COUNT_AT);
    for (size_t i = 0; i < count && ICON_HEADER_SIZE + (i + 1) * ICON_GROUP_ENTRY_SIZE <= group.size(); ++i)
        numbers.push_back(uint16_t(getLE16(group, ICON_HEADER_SIZE + i * ICON_GROUP_ENTRY_SIZE + ICON_PLACE_AT)));
    return numbers;
}

// What an entry of an .ico file or of a group says of its image.
IconImage iconEntry(const Bytes& b, size_t at) {
    IconImage image;
    image.width = b[at];
    image.height = b[at + 1];
    image.colorCount = b[at + 2];
    image.reserved = b[at + 3];
    image.planes = uint16_t(getLE16(b, at + ICON_PLANES_AT));
    image.bitCount = uint16_t(getLE16(b, at + ICON_BITS_AT));
    return image;
}

// The group Windows shows for the file: the first in the tree's order.
pe::Resource* mainIconGroup(std::vector<pe::Resource>& resources) {
    pe::Resource* main = nullptr;
    for (pe::Resource& r : resources)
        if (isType(r, pe::RESOURCE_ICON_GROUP) && (!main || r.name < main->name)) main = &r;
    return main;
}

bool replaceMainIcon(std::vector<pe::Resource>& resources, const std::vector<IconImage>& images, std::string& error) {
    pe::Resource* group = mainIconGroup(resources);
    if (!group) return error = "the stub has no icon group to replace", false;
    const pe::ResourceId groupName = group->name;
    const uint16_t language = group->language;
    // The old images go, unless another group shows them too.
    std::set<uint16_t> old, kept;
    for (const pe::Resource& r : resources) {
        if (!isType(r, pe::RESOURCE_ICON_GROUP)) continue;
        for (uint16_t n : groupImages(r.data)) (r.name == groupName ? old : kept).insert(n);
    }
    std::vector<pe::Resource> next;
    std::set<uint16_t> used;
    for (pe::Resource& r : resources) {
        const bool oldImage = isType(r, pe::RESOURCE_ICON) && !r.name.named && old.count(r.name.number) &&
                              !kept.count(r.name.number);
        if (oldImage) continue;
        // Numbers still taken by the remaining icon images, so that the new images get numbers
        // that do not collide with them.
        if (isType(r, pe::RESOURCE_ICON) && !r.name.named) used.insert(r.name.number);
        next.push_back(std::move(r));
    }
    if (used.size() + images.size() > ICON_IMAGE_LIMIT) return error = "the icon holds too many images", false;
    Bytes groupData;
    putLE16(groupData, 0);
    putLE16(groupData, ICON_TYPE);
    putLE16(groupData, uint32_t(images.size()));
    // New images take the lowest free numbers counting up from 1. For example, with {1,2,5} taken,
    // three images get 3, 4 and 6.
    uint16_t number = 1;
    for (const IconImage& image : images) {
        while (used.count(number)) ++number;
        used.insert(number);
        pe::Resource r;
        r.type.number = pe::RESOURCE_ICON;
        r.name.number = number;
        r.language = language;
        r.data = image.data;
        next.push_back(std::move(r));
        // Each group entry is the 8 bytes from the file's entry, then the 32-bit byte size, then
        // the 16-bit resource number.
        for (uint8_t v : {image.width, image.height, image.colorCount, image.reserved}) groupData.push_back(v);
        putLE16(groupData, image.planes);
        putLE16(groupData, image.bitCount);
        putLE32(groupData, uint32_t(image.data.size()));
        putLE16(groupData, number);
    }
    // The main group keeps its place, name and language; only its data changes.
    for (pe::Resource& r : next)
        if (isType(r, pe::RESOURCE_ICON_GROUP) && r.name == groupName) r.data = groupData;
    resources = std::move(next);
    return true;
}

// Every manifest resource is changed. The first one without a level stops the loop with an error,
// and those before it are already changed.
bool setElevation(std::vector<pe::Resource>& resources, const std::string& level, std::string& error) {
    bool found = false;
    for (pe::Resource& r : resources) {
        if (!isType(r, pe::RESOURCE_MANIFEST)) continue;
        std::string manifest(r.data.begin(), r.data.end());
        size_t begin = 0, end = 0;
        if (!findExecutionLevel(manifest, begin, end))
            return error = "the stub's manifest names no requestedExecutionLevel level to change", false;
        // Only the text between the quotes is replaced, so the quotes and the rest of the manifest
        // stay as they were.
        manifest.replace(begin, end - begin, level);
        r.data.assign(manifest.begin(), manifest.end());
        found = true;
    }
    return found || (error = "the stub has no manifest to set the elevation in", false);
}

void setVersion(std::vector<pe::Resource>& resources, const Bytes& version) {
    // Every version resource is removed, whatever its name or language, so exactly one remains
    // afterwards.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const pe::Resource& r) { return isType(r, pe::RESOURCE_VERSION); }),
                    resources.end());
    pe::Resource r;
    r.type.number = pe::RESOURCE_VERSION;
    r.name.number = VERSION_RESOURCE_NUMBER;
    r.language = VERSION_LANGUAGE;
    r.data = version;
    resources.push_back(std::move(r));
}

}  // namespace

bool parseIconFile(const Bytes& file, std::vector<IconImage>& out, std::string& error) {
    out.clear();
    if (file.size() < ICON_HEADER_SIZE) return error = "is cut short (no icon header)", false;
    const uint32_t type = getLE16(file, ICON_TYPE_AT);
    // A file with type 2 and a zero reserved word gets the cursor message; any other mismatch gets
    // the general one.
    if (getLE16(file, 0) != 0 || type != ICON_TYPE)
        return error = getLE16(file, 0) == 0 && type == CURSOR_TYPE ? "is a cursor, not an icon" : "is not an .ico file",
               false;
    const uint32_t count = getLE16(file, ICON_COUNT_AT);
    if (count == 0) return error = "holds no image", false;
    // Every entry must lie inside the file before any of them is read, which lets iconEntry read
    // without bounds checks.
    if (ICON_HEADER_SIZE + uint64_t(count) * ICON_FILE_ENTRY_SIZE > file.size())
        return error = "is cut short (its " + std::to_string(count) + " image entries run past its end)", false;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = ICON_HEADER_SIZE + i * ICON_FILE_ENTRY_SIZE;
        IconImage image = iconEntry(file, at);
        const uint32_t size = getLE32(file, at + ICON_SIZE_AT), offset = getLE32(file, at + ICON_PLACE_AT);
        const std::string which = "image " + std::to_string(i + 1);
        if (size == 0) return error = which + " is empty", false;
        // Written as a subtraction, after checking offset, so that neither the test nor the sum
        // can wrap in 32 bits.
        if (offset > file.size() || size > file.size() - offset)
            return error = which + " lies beyond the file's end (bytes " + std::to_string(offset) + " to " +
                           std::to_string(uint64_t(offset) + size) + " of " + std::to_string(file.size()) + ")",
                   false;
        image.data.assign(file.begin() + offset, file.begin() + offset + size);
        const bool png = size >= sizeof PNG_SIGNATURE && !memcmp(image.data.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE);
        // Only a 40-byte BITMAPINFOHEADER counts as a bitmap; an image with a larger header is
        // rejected.
        const bool bitmap = size >= BITMAP_HEADER_SIZE && getLE32(image.data, 0) == BITMAP_HEADER_SIZE;
        if (!png && !bitmap) return error = which + " is neither a bitmap nor a PNG image", false;
        out.push_back(std::move(image));
    }
    return true;
}

// Each part is packed into 16 bits, and the result is shifted left for the missing parts. For
// example, "1.2" gives 0x00010002 with parts 2, so out becomes 0x0001000200000000, which is
// 1.2.0.0.
bool parseVersionNumber(const std::string& text, uint64_t& out) {
    uint64_t value = 0;
    int parts = 0;
    size_t at = 0;
    for (;;) {
        const size_t dot = text.find('.', at);
        const std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        // Empty parts fail, so "", "1." and "1..2" are all rejected. The 5-digit cap keeps
        // strtoul's result small before the range check.
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        const unsigned long n = strtoul(part.c_str(), nullptr, 10);
        // The increment also catches a fifth part, so "1.2.3.4.5" fails.
        if (n > 0xFFFF || ++parts > 4) return false;
        value = value << 16 | n;
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    out = value << (16 * (4 - parts));
    return true;
}

// An exact, case-sensitive match against ELEVATION_LEVELS.
bool isElevationLevel(const std::string& level) {
    for (const char* l : ELEVATION_LEVELS)
        if (level == l) return true;
    return false;
}

namespace {

// Inserts a comma every three digits from the right. For example, "1234567" gets a comma before
// index 4 and then before index 1, giving "1,234,567".
std::string withThousands(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string candidateName(const IconCandidate& c) {
    return std::to_string(c.pixels) + "x" + std::to_string(c.pixels) + " (" + c.how + ", " +
           withThousands(c.image.data.size()) + " bytes)";
}

// The author's icon in the main group: as the file has it (with 16 and
// 32 px images made from a larger one when it has none) when all of it
// fits; else each size in its smallest form, smallest size first, as long
// as it fits, the sizes up to 32 px (or the smallest one) at least. Sets
// `note` to what was kept and left out; false with `error` when not even
// the smallest sizes fit.
bool fitMainIcon(std::vector<pe::Resource>& resources, const std::vector<IconImage>& images, uint32_t rva,
                 uint32_t capacity, std::string& note, std::string& error) {
    // First tries the whole icon, plus any made 16 and 32 px images, on a copy. The size is
    // measured as the resource section would be laid out at rva.
    std::vector<pe::Resource> whole = resources;
    if (!replaceMainIcon(whole, withMadeSizes(images), error)) return false;
    if (pe::layoutResources(whole, rva).size() <= capacity) {
        resources = std::move(whole);
        return true;
    }
    const std::vector<IconCandidate> candidates = iconCandidates(images);
    std::vector<IconImage> kept;
    std::vector<std::string> keptNames, leftOut;
    // Each candidate is tried on top of those already kept. The loop continues after a rejection,
    // so a later, smaller candidate can still fit.
    for (size_t i = 0; i < candidates.size(); ++i) {
        const IconCandidate& c = candidates[i];
        std::vector<IconImage> trial = kept;
        trial.push_back(c.image);
        std::vector<pe::Resource> next = resources;
        if (!replaceMainIcon(next, trial, error)) return false;
        const size_t size = pe::layoutResources(next, rva).size();
        const bool required = c.pixels <= 32 || i == 0;
        if (size <= capacity || required) {
            kept = std::move(trial);
            keptNames.push_back(candidateName(c));
            continue;
        }
        // Rebuilds with only the kept images so that size minus used is this candidate's own cost,
        // including its directory entry.
        std::vector<pe::Resource> now = resources;
        replaceMainIcon(now, kept, error);
        const size_t used = pe::layoutResources(now, rva).size();
        leftOut.push_back(candidateName(c) + ": " + withThousands(size - used) + " bytes with its entry, " +
                          withThousands(capacity > used ? capacity - used : 0) + " left");
    }
    // Only here is the caller's resource list changed; every earlier trial worked on copies.
    if (!replaceMainIcon(resources, kept, error)) return false;
    note = "icon: kept ";
    for (size_t i = 0; i < keptNames.size(); ++i) note += (i ? ", " : "") + keptNames[i];
    if (!leftOut.empty()) {
        note += "; left out (no room in the stub) ";
        for (size_t i = 0; i < leftOut.size(); ++i) note += (i ? "; " : "") + leftOut[i];
    }
    return true;
}

}  // namespace

bool applyExeChoices(const Bytes& stub, const ExeChoices& c, uint32_t maxFileSize, Bytes& out, std::string& error,
                     std::string* note) {
    pe::Image image;
    std::vector<pe::Resource> resources;
    // Both stub failures get the same prefix.
    if (!pe::parseImage(stub, image, error) || !pe::readResources(image, resources, error))
        return error = "the stub: " + error, false;
    // Before any size is counted: the signature's own bytes may be what
    // leaves no room.
    if (!pe::checkUnsigned(image, error)) return false;
    std::vector<IconImage> images;
    // The icon is read and checked before any resource changes, so a bad icon fails early.
    if (!c.iconPath.empty()) {
        Bytes file;
        if (!readFile(c.iconPath, file)) return error = "cannot read the icon " + c.iconPath + " (check --icon)", false;
        if (!parseIconFile(file, images, error)) return error = c.iconPath + " " + error + " (check --icon)", false;
    }
    if (!c.versionStrings.empty()) {
        Bytes version;
        if (!makeVersionResource(c, version, error)) return false;
        setVersion(resources, version);
    }
    if (!c.elevation.empty()) {
        if (!isElevationLevel(c.elevation)) return error = "unknown elevation " + c.elevation, false;
        if (!setElevation(resources, c.elevation, error)) return false;
    }
    // The new resources are laid out at the stub's existing resource section address, which the
    // fitting and the final layout both use.
    const pe::Section& section = image.sections[size_t(image.resourceSection)];
    const uint32_t capacity = pe::resourceCapacity(image, maxFileSize);
    // The icon last: it takes what room the version details and the
    // manifest leave.
    std::string iconNote;
    if (!c.iconPath.empty() && !fitMainIcon(resources, images, section.virtualAddress, capacity, iconNote, error))
        return false;
    // The note is empty whenever the whole icon fitted or no icon was given.
    if (note) *note = iconNote;
    const Bytes content = pe::layoutResources(resources, section.virtualAddress);
    // This catches required icon sizes that would not fit, as well as version details or a
    // manifest too large on their own.
    if (content.size() > capacity)
        return error = "the icon and version details make the stub's resources " + std::to_string(content.size()) +
                       " bytes, " + std::to_string(content.size() - capacity) + " bytes over the " +
                       std::to_string(capacity) + " that keep the text block inside its search window (ending at " +
                       std::to_string(maxFileSize) + "): use an icon with fewer or smaller images, or shorter texts",
               false;
    // The comma expression sets the prefixed error and yields false.
    return pe::replaceResources(image, content, out, error) || (error = "the stub: " + error, false);
}

bool readExeResources(const Bytes& stub, uint32_t maxFileSize, ExeResourceReport& out, std::string& error) {
    // The report is reset first, so fields the stub lacks read as empty or 0.
    out = ExeResourceReport();
    pe::Image image;
    std::vector<pe::Resource> resources;
    if (!pe::parseImage(stub, image, error) || !pe::readResources(image, resources, error)) return false;
    const pe::Section& section = image.sections[size_t(image.resourceSection)];
    out.resourceBytes = section.virtualSize;
    const uint32_t capacity = pe::resourceCapacity(image, maxFileSize);
    // Zero when the section already meets or exceeds the capacity.
    out.room = capacity > section.virtualSize ? capacity - section.virtualSize : 0;
    if (const pe::Resource* group = mainIconGroup(resources)) {
        const std::vector<uint16_t> numbers = groupImages(group->data);
        for (size_t i = 0; i < numbers.size(); ++i) {
            // This stays inside the group's data, because groupImages returns numbers only for
            // entries that fit whole.
            const size_t at = ICON_HEADER_SIZE + i * ICON_GROUP_ENTRY_SIZE;
            IconImage image = iconEntry(group->data, at);
            // An entry with no matching icon resource keeps empty data; when several resources
            // match, the last one in the list wins.
            for (const pe::Resource& r : resources)
                if (isType(r, pe::RESOURCE_ICON) && !r.name.named && r.name.number == numbers[i]) image.data = r.data;
            out.mainIcon.push_back(std::move(image));
        }
    }
    for (const pe::Resource& r : resources) {
        // A version resource whose root is not VS_VERSION_INFO leaves hasVersion false, so the
        // next version resource is tried.
        if (isType(r, pe::RESOURCE_VERSION) && !out.hasVersion) readVersionResource(r.data, out);
        // The first manifest that names a level decides the elevation.
        if (isType(r, pe::RESOURCE_MANIFEST) && out.elevation.empty()) {
            const std::string manifest(r.data.begin(), r.data.end());
            size_t begin = 0, end = 0;
            if (findExecutionLevel(manifest, begin, end)) out.elevation = manifest.substr(begin, end - begin);
        }
    }
    return true;
}

}  // namespace zsfx
