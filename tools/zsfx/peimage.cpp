// Reading and rewriting the stub's PE image (see peimage.h).
#include "zsfx/peimage.h"

#include <string.h>

#include <algorithm>
#include <map>

namespace zsfx {
namespace pe {
namespace {

// Header layout (offsets in bytes).
constexpr uint32_t DOS_NEW_HEADER_AT = 0x3C;  // 32-bit offset of "PE\0\0"
// The COFF file header follows the 4-byte "PE\0\0" signature, and its section count, symbol table
// pointer and optional-header size lie at these offsets within it.
constexpr uint32_t FILE_HEADER_SIZE = 20;     // behind the 4-byte signature
constexpr uint32_t SECTION_COUNT_AT = 2;      // in the file header
constexpr uint32_t SYMBOL_TABLE_AT = 8;
constexpr uint32_t OPTIONAL_SIZE_AT = 16;
// The optional header's first 16 bits tell PE32 from PE32+, which decides where the data
// directories start.
constexpr uint16_t MAGIC_PE32 = 0x10B, MAGIC_PE32_PLUS = 0x20B;
// Optional header fields at the same place in PE32 and PE32+.
constexpr uint32_t INITIALIZED_DATA_AT = 8;
constexpr uint32_t SECTION_ALIGNMENT_AT = 32;
constexpr uint32_t FILE_ALIGNMENT_AT = 36;
constexpr uint32_t IMAGE_SIZE_AT = 56;
// The checksum field is read as zero when the sum is taken, and is then written with
// imageChecksum.
constexpr uint32_t CHECKSUM_AT = 64;
// Where the data directories start, and their count before them.
constexpr uint32_t DIRECTORIES_AT_PE32 = 96, DIRECTORIES_AT_PE32_PLUS = 112;
// Each data directory entry is a 4-byte RVA followed by a 4-byte size.
constexpr uint32_t DIRECTORY_SIZE = 8;
constexpr uint32_t SECTION_HEADER_SIZE = 40;
// Fields of a section header.
constexpr uint32_t SECTION_VIRTUAL_SIZE_AT = 8, SECTION_ADDRESS_AT = 12, SECTION_RAW_SIZE_AT = 16,
                   SECTION_RAW_AT = 20;

// The resource tree: a directory is 16 bytes and its 8-byte entries; a leaf
// is a 16-byte data entry; a name is a 16-bit length and UTF-16 units.
constexpr uint32_t RESOURCE_DIRECTORY_SIZE = 16;
constexpr uint32_t RESOURCE_ENTRY_SIZE = 8;
constexpr uint32_t RESOURCE_DATA_ENTRY_SIZE = 16;
constexpr uint32_t RESOURCE_NAMED_COUNT_AT = 12, RESOURCE_ID_COUNT_AT = 14;
// In an entry's name field this bit marks an offset to a name string instead of a number. In its
// target field it marks a subdirectory instead of a data entry. The remaining bits are an offset
// from the section start.
constexpr uint32_t RESOURCE_HIGH_BIT = 0x80000000u;  // a name string / a subdirectory
constexpr int RESOURCE_LEVELS = 3;                   // type, name, language
// Each leaf's data is placed at a multiple of 8 bytes from the section start.
constexpr uint32_t RESOURCE_DATA_ALIGNMENT = 8;


// Rounds up to a multiple of `alignment`, which must not be 0: alignUp(0x1234, 0x200) is 0x1400,
// and alignUp(0x1400, 0x200) stays 0x1400.
uint32_t alignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Written as two comparisons so that at + size cannot overflow: with 100 bytes, fits(b, 96, 4)
// holds and fits(b, 97, 4) fails.
bool fits(const Bytes& b, uint64_t at, uint64_t size) { return at <= b.size() && size <= b.size() - at; }

// ---- reading the tree ------------------------------------------------------------

struct TreeReader {
    const Image& image;
    const Section& section;
    std::vector<Resource>& out;
    std::string& error;
    // One TreeReader is shared by the whole recursion, so these counters bound the work over the
    // entire tree, not per directory.
    int directoriesRead = 0;
    uint64_t dataRead = 0;
};

// Offsets here are from the section start. A span must lie within the raw data, the loaded
// (virtual) size and the file bytes all at once.
bool inSection(const TreeReader& r, uint32_t offset, uint32_t size) {
    return uint64_t(offset) + size <= r.section.rawSize && uint64_t(offset) + size <= r.section.virtualSize &&
           fits(r.image.bytes, uint64_t(r.section.rawOffset) + offset, size);
}

bool readName(const TreeReader& r, uint32_t offset, std::u16string& name) {
    if (!inSection(r, offset, 2)) return false;
    // The length counts UTF-16 units, so a name of 5 units takes 2 + 10 bytes. A 16-bit length
    // keeps length * 2 well within range.
    const uint32_t length = getLE16(r.image.bytes, r.section.rawOffset + offset);
    if (!inSection(r, offset + 2, length * 2)) return false;
    name.clear();
    for (uint32_t i = 0; i < length; ++i) name += char16_t(getLE16(r.image.bytes, r.section.rawOffset + offset + 2 + 2 * i));
    return true;
}

bool readDirectory(TreeReader& r, uint32_t offset, int level, Resource& path) {
    const Bytes& b = r.image.bytes;
    // A tree of the three levels holds few directories; a loop in a broken
    // one ends here.
    if (++r.directoriesRead > 4096 || !inSection(r, offset, RESOURCE_DIRECTORY_SIZE))
        return r.error = "the resource tree is damaged", false;
    const uint32_t at = r.section.rawOffset + offset;
    // Named and numbered entries follow the 16-byte header together, named first, so their counts
    // are summed. At most 131070 entries keeps count * 8 within 32 bits.
    const uint32_t count = uint32_t(getLE16(b, at + RESOURCE_NAMED_COUNT_AT)) + getLE16(b, at + RESOURCE_ID_COUNT_AT);
    if (!inSection(r, offset + RESOURCE_DIRECTORY_SIZE, count * RESOURCE_ENTRY_SIZE))
        return r.error = "the resource tree is damaged", false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = at + RESOURCE_DIRECTORY_SIZE + i * RESOURCE_ENTRY_SIZE;
        const uint32_t nameField = getLE32(b, entry), target = getLE32(b, entry + 4);
        ResourceId id;
        if (nameField & RESOURCE_HIGH_BIT) {
            id.named = true;
            if (!readName(r, nameField & ~RESOURCE_HIGH_BIT, id.name))
                return r.error = "a resource name lies outside the resource section", false;
        } else {
            id.number = uint16_t(nameField);
        }
        const bool subdirectory = (target & RESOURCE_HIGH_BIT) != 0;
        // Levels 0 and 1 may point only at subdirectories, and level 2 only at data entries.
        // Anything else is refused rather than read as the wrong kind of record.
        if (subdirectory != (level + 1 < RESOURCE_LEVELS))
            return r.error = "the resource tree is not three levels deep (type, name, language)", false;
        // `path` carries the type and name down the recursion. Each leaf takes a copy, so later
        // siblings overwriting `path` do not change leaves already stored.
        if (level == 0) path.type = id;
        if (level == 1) path.name = id;
        if (subdirectory) {
            if (!readDirectory(r, target & ~RESOURCE_HIGH_BIT, level + 1, path)) return false;
            continue;
        }
        if (!inSection(r, target, RESOURCE_DATA_ENTRY_SIZE)) return r.error = "the resource tree is damaged", false;
        const uint32_t dataEntry = r.section.rawOffset + target;
        // A data entry holds the data's RVA, its size and a code page. The RVA becomes a section
        // offset by subtracting the section's address, so an RVA below that address is refused
        // first to keep the subtraction from wrapping.
        const uint32_t rva = getLE32(b, dataEntry), size = getLE32(b, dataEntry + 4);
        if (rva < r.section.virtualAddress || !inSection(r, rva - r.section.virtualAddress, size))
            return r.error = "a resource's data lies outside the resource section", false;
        // The leaves' data lie side by side in the section; a tree whose
        // leaves name the same bytes over and over is refused before it
        // fills the memory.
        r.dataRead += size;
        if (r.dataRead > 2 * uint64_t(r.section.rawSize)) return r.error = "the resource tree is damaged", false;
        Resource leaf = path;
        // The language is the third level's number.
        leaf.language = id.number;
        leaf.codePage = getLE32(b, dataEntry + 8);
        // The data is copied out of the image bytes, so each Resource owns its bytes.
        const auto from = b.begin() + (r.section.rawOffset + (rva - r.section.virtualAddress));
        leaf.data.assign(from, from + size);
        r.out.push_back(std::move(leaf));
    }
    return true;
}

// ---- writing the tree ---------------------------------------------------------------

// The tree as nested ordered maps, the order the directories need.
using LanguageLevel = std::map<uint16_t, const Resource*>;
using NameLevel = std::map<ResourceId, LanguageLevel>;
using TypeLevel = std::map<ResourceId, NameLevel>;

// A directory is its header plus one 8-byte entry per child, so 3 entries take 16 + 24 = 40 bytes.
uint32_t directoryBytes(size_t entries) { return RESOURCE_DIRECTORY_SIZE + uint32_t(entries) * RESOURCE_ENTRY_SIZE; }

// Only the two counts are written; the remaining header bytes are zero because `b` was created
// zero-filled.
void putDirectoryHeader(Bytes& b, uint32_t at, const std::vector<const ResourceId*>& ids) {
    uint32_t named = 0;
    for (const ResourceId* id : ids) named += id->named;
    // Characteristics, time stamp and version stay zero.
    setLE16(b, at + RESOURCE_NAMED_COUNT_AT, named);
    setLE16(b, at + RESOURCE_ID_COUNT_AT, uint32_t(ids.size()) - named);
}

}  // namespace

bool operator<(const ResourceId& a, const ResourceId& b) {
    // Named ids sort before numbered ones, names by UTF-16 units and numbers in ascending order.
    // The maps below use this order in every directory.
    if (a.named != b.named) return a.named;  // named entries first
    return a.named ? a.name < b.name : a.number < b.number;
}
// Two ids are equal exactly when neither sorts first, so two numbered ids compare by number alone
// and their name strings play no part.
bool operator==(const ResourceId& a, const ResourceId& b) { return !(a < b) && !(b < a); }

bool parseImage(const Bytes& bytes, Image& image, std::string& error) {
    // `image` is reset and holds its own copy of the file; every offset parsed below points into
    // that copy.
    image = Image();
    image.bytes = bytes;
    const Bytes& b = image.bytes;
    // Both the 'MZ' bytes and the 4-byte field at 0x3C must be present before the PE offset is
    // read from that field.
    if (!fits(b, 0, DOS_NEW_HEADER_AT + 4) || b[0] != 'M' || b[1] != 'Z') return error = "not a Windows program", false;
    const uint32_t peAt = getLE32(b, DOS_NEW_HEADER_AT);
    if (!fits(b, peAt, 4 + FILE_HEADER_SIZE) || memcmp(&b[peAt], "PE\0\0", 4) != 0)
        return error = "not a Windows program (no PE header)", false;
    const uint32_t fileHeader = peAt + 4;
    const uint32_t optionalSize = getLE16(b, fileHeader + OPTIONAL_SIZE_AT);
    image.optionalAt = fileHeader + FILE_HEADER_SIZE;
    // optionalSize comes from the file header and bounds every optional-header read; at least 2
    // bytes are needed for the magic.
    if (!fits(b, image.optionalAt, optionalSize) || optionalSize < 2)
        return error = "the PE header is cut short", false;
    const uint16_t magic = getLE16(b, image.optionalAt);
    if (magic != MAGIC_PE32 && magic != MAGIC_PE32_PLUS) return error = "neither a PE32 nor a PE32+ image", false;
    image.pe32plus = magic == MAGIC_PE32_PLUS;
    const uint32_t directoriesAt = image.pe32plus ? DIRECTORIES_AT_PE32_PLUS : DIRECTORIES_AT_PE32;
    if (optionalSize < directoriesAt) return error = "the PE header is cut short", false;
    // The 32-bit count just before the directories says how many there are. It must fit inside the
    // optional header and exceed DIRECTORY_RELOCATION, so that slot is always present.
    image.directoryCount = getLE32(b, image.optionalAt + directoriesAt - 4);
    image.directoriesAt = image.optionalAt + directoriesAt;
    if (uint64_t(image.directoryCount) * DIRECTORY_SIZE > optionalSize - directoriesAt ||
        image.directoryCount <= DIRECTORY_RELOCATION)
        return error = "the PE header's data directories are cut short", false;
    image.sectionAlignment = getLE32(b, image.optionalAt + SECTION_ALIGNMENT_AT);
    image.fileAlignment = getLE32(b, image.optionalAt + FILE_ALIGNMENT_AT);
    // alignUp divides by these values. A zero file alignment is refused here, and the section
    // alignment, being at least as large, is then nonzero too.
    if (image.fileAlignment == 0 || image.sectionAlignment < image.fileAlignment)
        return error = "the PE header's alignments are damaged", false;
    // The section table starts right after the optional header, whose size is taken from the file
    // header rather than assumed.
    const uint32_t sectionsAt = image.optionalAt + optionalSize;
    const uint32_t count = getLE16(b, fileHeader + SECTION_COUNT_AT);
    if (!fits(b, sectionsAt, uint64_t(count) * SECTION_HEADER_SIZE))
        return error = "the section table is cut short", false;
    // This is read before the loop, which needs it to find the section holding the resources.
    const uint32_t resourceRva = directoryAddress(image, DIRECTORY_RESOURCE);
    for (uint32_t i = 0; i < count; ++i) {
        Section s;
        s.headerAt = sectionsAt + i * SECTION_HEADER_SIZE;
        s.name.assign(reinterpret_cast<const char*>(&b[s.headerAt]), strnlen(reinterpret_cast<const char*>(&b[s.headerAt]), 8));
        s.virtualSize = getLE32(b, s.headerAt + SECTION_VIRTUAL_SIZE_AT);
        s.virtualAddress = getLE32(b, s.headerAt + SECTION_ADDRESS_AT);
        s.rawSize = getLE32(b, s.headerAt + SECTION_RAW_SIZE_AT);
        s.rawOffset = getLE32(b, s.headerAt + SECTION_RAW_AT);
        if (s.rawSize && !fits(b, s.rawOffset, s.rawSize)) return error = "section " + s.name + " runs past the file", false;
        // The resource section is the one whose virtual range holds the resource directory's RVA;
        // if several sections do, the last one wins.
        if (resourceRva && resourceRva >= s.virtualAddress && resourceRva < s.virtualAddress + s.virtualSize)
            image.resourceSection = int(i);
        image.sections.push_back(s);
    }
    // The resources must start exactly at their section's start, because readResources reads the
    // tree from offset 0 of that section.
    if (image.resourceSection < 0 || image.sections[size_t(image.resourceSection)].virtualAddress != resourceRva)
        return error = "no resource section (the program has no icon or manifest to edit)", false;
    return true;
}

// Slots past the image's directory count read as 0, the same as an absent directory.
uint32_t directoryAddress(const Image& image, uint32_t slot) {
    return slot < image.directoryCount ? getLE32(image.bytes, image.directoriesAt + slot * DIRECTORY_SIZE) : 0;
}
uint32_t directorySize(const Image& image, uint32_t slot) {
    return slot < image.directoryCount ? getLE32(image.bytes, image.directoriesAt + slot * DIRECTORY_SIZE + 4) : 0;
}

// The checksum lies at the same offset in the optional header for both PE32 and PE32+.
uint32_t checksumOffset(const Image& image) { return image.optionalAt + CHECKSUM_AT; }

bool readResources(const Image& image, std::vector<Resource>& out, std::string& error) {
    out.clear();
    // Requires an image that parseImage accepted, which ensures resourceSection names a section.
    TreeReader r{image, image.sections[size_t(image.resourceSection)], out, error};
    Resource path;
    return readDirectory(r, 0, 0, path);
}

Bytes layoutResources(std::vector<Resource> resources, uint32_t rva) {
    TypeLevel tree;
    // The maps hold pointers into the by-value `resources`, which stay valid while this function
    // runs. A second resource with the same type, name and language replaces the first.
    for (const Resource& r : resources) tree[r.type][r.name][r.language] = &r;
    // Sizes of the parts, in the order they are written.
    uint32_t directories = directoryBytes(tree.size()), leaves = 0, names = 0;
    auto nameBytes = [](const ResourceId& id) { return id.named ? 2 + 2 * uint32_t(id.name.size()) : 0; };
    for (const auto& [type, byName] : tree) {
        directories += directoryBytes(byName.size());
        names += nameBytes(type);
        for (const auto& [name, byLanguage] : byName) {
            directories += directoryBytes(byLanguage.size());
            names += nameBytes(name);
            leaves += uint32_t(byLanguage.size()) * RESOURCE_DATA_ENTRY_SIZE;
        }
    }
    Bytes b(directories + leaves, 0);
    // The root takes the first directoryBytes(tree.size()) bytes. nextDirectory hands out the
    // space after the root, and nextLeaf the space after all directories, in the same walk order
    // that was used for sizing.
    uint32_t nextDirectory = directoryBytes(tree.size()), nextLeaf = directories;
    const uint32_t namesAt = directories + leaves;
    b.reserve(namesAt + names);
    // Names are written once each, where first met.
    auto idField = [&](const ResourceId& id) {
        // A number is returned as it is. A name is appended at the end of `b`, and its offset is
        // returned with the high bit set.
        if (!id.named) return uint32_t(id.number);
        const uint32_t at = uint32_t(b.size());
        putLE16(b, uint32_t(id.name.size()));
        for (char16_t c : id.name) putLE16(b, c);
        return at | RESOURCE_HIGH_BIT;
    };
    // One directory entry at `at`, which moves on to the next: its name or
    // number and what it points at (a lower directory or a data entry).
    auto putEntry = [&](uint32_t& at, uint32_t id, uint32_t target) {
        setLE32(b, at, id);
        setLE32(b, at + 4, target);
        at += RESOURCE_ENTRY_SIZE;
    };
    std::vector<std::pair<uint32_t, const Resource*>> dataEntries;  // data entry offset, its resource
    std::vector<const ResourceId*> ids;
    for (const auto& [type, byName] : tree) ids.push_back(&type);
    putDirectoryHeader(b, 0, ids);
    uint32_t entry = RESOURCE_DIRECTORY_SIZE;
    for (const auto& [type, byName] : tree) {
        const uint32_t nameDirectory = nextDirectory;
        nextDirectory += directoryBytes(byName.size());
        putEntry(entry, idField(type), nameDirectory | RESOURCE_HIGH_BIT);
        ids.clear();
        for (const auto& [name, byLanguage] : byName) ids.push_back(&name);
        putDirectoryHeader(b, nameDirectory, ids);
        uint32_t nameEntry = nameDirectory + RESOURCE_DIRECTORY_SIZE;
        for (const auto& [name, byLanguage] : byName) {
            const uint32_t languageDirectory = nextDirectory;
            nextDirectory += directoryBytes(byLanguage.size());
            putEntry(nameEntry, idField(name), languageDirectory | RESOURCE_HIGH_BIT);
            const ResourceId none;
            // Each language entry is counted through the unnamed `none`, so the header records all
            // of them as numbered entries.
            putDirectoryHeader(b, languageDirectory, std::vector<const ResourceId*>(byLanguage.size(), &none));
            uint32_t languageEntry = languageDirectory + RESOURCE_DIRECTORY_SIZE;
            for (const auto& [language, leaf] : byLanguage) {
                putEntry(languageEntry, language, nextLeaf);
                dataEntries.emplace_back(nextLeaf, leaf);
                nextLeaf += RESOURCE_DATA_ENTRY_SIZE;
            }
        }
    }
    for (const auto& [at, leaf] : dataEntries) {
        // Data goes last, each block at a multiple of 8 from the start. Its entry gets rva plus
        // that offset, because data entries hold addresses, not section offsets. For example, with
        // names ending at 98, the first data starts at 104 and its entry reads rva + 104.
        b.resize(alignUp(uint32_t(b.size()), RESOURCE_DATA_ALIGNMENT), 0);
        setLE32(b, at, rva + uint32_t(b.size()));
        setLE32(b, at + 4, uint32_t(leaf->data.size()));
        setLE32(b, at + 8, leaf->codePage);
        b.insert(b.end(), leaf->data.begin(), leaf->data.end());
    }
    return b;
}

// Room for the resources is the limit minus every byte outside the resource section's raw data,
// rounded down to the file alignment. With a limit of 0x100000, 0x30000 other bytes and alignment
// 0x200, it is 0xD0000; it is 0 when the rest already fills the limit.
uint32_t resourceCapacity(const Image& image, uint32_t maxFileSize) {
    const Section& rsrc = image.sections[size_t(image.resourceSection)];
    const uint64_t others = image.bytes.size() - rsrc.rawSize;
    if (others >= maxFileSize) return 0;
    return uint32_t((maxFileSize - others) / image.fileAlignment * image.fileAlignment);
}

bool checkUnsigned(const Image& image, std::string& error) {
    // A certificate table, detected by either its address or its size, marks a signed file;
    // changing the resources would invalidate that signature.
    if (directoryAddress(image, DIRECTORY_SECURITY) || directorySize(image, DIRECTORY_SECURITY))
        return error = "the stub is signed: its resources cannot be changed (sign after building)", false;
    return true;
}

bool replaceResources(const Image& image, const Bytes& content, Bytes& out, std::string& error) {
    // Rebuilds the file with `content` as the resource section's data, moves whatever lies behind
    // the section in the file and in memory, and updates each header field that measures or points
    // past it. The checksum is computed last, over the finished bytes.
    if (!checkUnsigned(image, error)) return false;
    const size_t index = size_t(image.resourceSection);
    const Section& rsrc = image.sections[index];
    // Only the base relocations may follow the resources: code refers to
    // every other section by address, and those addresses would move.
    const uint32_t relocationRva = directoryAddress(image, DIRECTORY_RELOCATION);
    for (size_t i = 0; i < image.sections.size(); ++i) {
        const Section& s = image.sections[i];
        // Sections before the resources in memory are left as they are. Any section after them
        // must also lie after them in the file, and must be the relocation section.
        if (i == index || s.virtualAddress < rsrc.virtualAddress) continue;
        if (s.rawOffset < rsrc.rawOffset)
            return error = "section " + s.name + " lies in the file before the resources but after them in memory", false;
        if (relocationRva != s.virtualAddress)
            return error = "section " + s.name + " follows the resources, and only the base relocations can be moved",
                   false;
    }
    for (uint32_t slot = 0; slot < image.directoryCount; ++slot) {
        const uint32_t rva = directoryAddress(image, slot);
        // Any other directory pointing at or past the resources' address would move with them and
        // keep an outdated RVA, so it is refused.
        if (slot == DIRECTORY_RESOURCE || slot == DIRECTORY_RELOCATION || rva == 0) continue;
        if (rva >= rsrc.virtualAddress)
            return error = "data directory " + std::to_string(slot) + " points into or behind the resources", false;
    }
    const Bytes& in = image.bytes;
    // The raw size rounds to the file alignment, and the end of the loaded range to the section
    // alignment. For example, a 0x1000-byte section at 0x5000 with virtual size 0xF00, given
    // 0x1234 bytes with alignments 0x200 and 0x1000, gets newRaw 0x1400 (fileShift +0x400). Its
    // end moves from 0x6000 to 0x7000 (addressShift +0x1000).
    const uint32_t newRaw = alignUp(uint32_t(content.size()), image.fileAlignment);
    const int64_t fileShift = int64_t(newRaw) - rsrc.rawSize;
    const uint32_t oldEnd = alignUp(rsrc.virtualAddress + rsrc.virtualSize, image.sectionAlignment);
    const uint32_t newEnd = alignUp(rsrc.virtualAddress + uint32_t(content.size()), image.sectionAlignment);
    const int64_t addressShift = int64_t(newEnd) - oldEnd;

    // The file is rebuilt as the bytes before the section, then the new content zero-padded to
    // newRaw, then everything that followed the old raw data.
    out.assign(in.begin(), in.begin() + rsrc.rawOffset);
    out.insert(out.end(), content.begin(), content.end());
    out.resize(size_t(rsrc.rawOffset) + newRaw, 0);
    out.insert(out.end(), in.begin() + rsrc.rawOffset + rsrc.rawSize, in.end());

    // The virtual size is the content's exact length, while the raw size is the padded length.
    setLE32(out, rsrc.headerAt + SECTION_VIRTUAL_SIZE_AT, uint32_t(content.size()));
    setLE32(out, rsrc.headerAt + SECTION_RAW_SIZE_AT, newRaw);
    for (size_t i = 0; i < image.sections.size(); ++i) {
        const Section& s = image.sections[i];
        if (i == index) continue;
        // Only sections above the resources in memory move by addressShift, and only those behind
        // them in the file move by fileShift.
        if (s.virtualAddress > rsrc.virtualAddress)
            setLE32(out, s.headerAt + SECTION_ADDRESS_AT, uint32_t(s.virtualAddress + addressShift));
        if (s.rawSize && s.rawOffset >= rsrc.rawOffset + rsrc.rawSize)
            setLE32(out, s.headerAt + SECTION_RAW_AT, uint32_t(s.rawOffset + fileShift));
    }
    // The image ends where it did, moved by as many section-alignment steps
    // as the resources grew or shrank.
    setLE32(out, image.optionalAt + IMAGE_SIZE_AT, uint32_t(getLE32(in, image.optionalAt + IMAGE_SIZE_AT) + addressShift));
    const uint32_t initialized = getLE32(in, image.optionalAt + INITIALIZED_DATA_AT);
    // Initialized data grows or shrinks by the same number of bytes as the section's raw size.
    setLE32(out, image.optionalAt + INITIALIZED_DATA_AT, uint32_t(initialized + fileShift));
    const uint32_t resourceSlot = image.directoriesAt + DIRECTORY_RESOURCE * DIRECTORY_SIZE;
    // The resource directory's RVA stays at the section's start; only its size changes.
    setLE32(out, resourceSlot + 4, uint32_t(content.size()));
    // The relocation directory moves with its section when that section lies behind the resources.
    if (relocationRva > rsrc.virtualAddress)
        setLE32(out, image.directoriesAt + DIRECTORY_RELOCATION * DIRECTORY_SIZE, uint32_t(relocationRva + addressShift));
    // A COFF symbol table behind the resources moves with the file.
    const uint32_t symbolsAt = image.optionalAt - FILE_HEADER_SIZE + SYMBOL_TABLE_AT;
    const uint32_t symbols = getLE32(in, symbolsAt);
    if (symbols >= rsrc.rawOffset + rsrc.rawSize) setLE32(out, symbolsAt, uint32_t(symbols + fileShift));
    // The checksum comes last because it covers every other byte of `out`; its own 4 bytes count
    // as zero.
    setLE32(out, checksumOffset(image), imageChecksum(out, checksumOffset(image)));
    return true;
}

// Bytes are summed as 16-bit little-endian words: even positions add the low byte and odd
// positions the high byte. `position` carries on across calls, so a file may be fed in pieces.
void Checksum::add(const unsigned char* data, size_t size) {
    // The sum stays far below 2^64 for any file a 32-bit length can give.
    uint64_t wide = sum;
    for (size_t i = 0; i < size; ++i, ++position) {
        const bool field = position >= skipAt && position < skipAt + 4;
        const uint32_t byte = field ? 0 : data[i];
        wide += (position & 1) ? byte << 8 : byte;
    }
    while (wide >> 16) wide = (wide & 0xFFFF) + (wide >> 16);
    // Carries are folded back into the low 16 bits before storing, so `sum` holds at most 16 bits
    // between calls. For example, 0x1FFFF folds to 0x10000 and then to 0x1.
    sum = uint32_t(wide);
}

// The checksum is the folded sum plus the file's length in bytes.
uint32_t Checksum::finish() const { return sum + uint32_t(position); }

// Sums the whole file with the 4 bytes at checksumAt read as zero, so the value already stored
// there does not affect the result.
uint32_t imageChecksum(const Bytes& file, uint32_t checksumAt) {
    Checksum c;
    c.skipAt = checksumAt;
    c.add(file.data(), file.size());
    return c.finish();
}

}  // namespace pe
}  // namespace zsfx
