// The built stubs as files: the right kind of Windows executable for each
// architecture, inside the size window the block search needs, importing
// only system DLLs and msvcrt, never holding a real block signature, and
// carrying its manifest. Read from ZSFX_BIN_DIR; skipped when a stub has not
// been built (a host-only build runs the rest of the tests).
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <fstream>
#include <ostream>
#include <iterator>
#include <string>
#include <vector>

#include "startup/blockformat.h"
#include "zsfx/blocks.h"
#include "zip/format.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- a bounds-checked reader of the PE headers ---------------------------

enum class PeMachine : uint16_t { I386 = 0x014C, AMD64 = 0x8664 };
enum class PeMagic : uint16_t { PE32 = 0x010B, PE32_PLUS = 0x020B };
constexpr uint16_t SUBSYSTEM_WINDOWS_GUI = 2;
constexpr int IMPORT_DIRECTORY = 1;
constexpr int BASE_RELOCATION_DIRECTORY = 5;
constexpr int DELAY_IMPORT_DIRECTORY = 13;

// Offsets inside the optional header that differ between the two formats.
struct OptionalLayout {
    uint32_t directoryCount;  // NumberOfRvaAndSizes
    uint32_t directories;     // first data directory
};
constexpr uint32_t OPTIONAL_SUBSYSTEM = 68;  // the same in both formats
constexpr uint32_t OPTIONAL_DLL_CHARACTERISTICS = 70;
// DllCharacteristics: ASLR (the image may be moved) and DEP (data is never
// executed).
constexpr uint16_t DYNAMIC_BASE = 0x0040;
constexpr uint16_t NX_COMPAT = 0x0100;
// Section characteristics.
constexpr uint32_t SECTION_EXECUTE = 0x20000000;
constexpr uint32_t SECTION_WRITE = 0x80000000;
constexpr OptionalLayout PE32_LAYOUT{92, 96};
constexpr OptionalLayout PE32_PLUS_LAYOUT{108, 112};

struct Section {
    uint32_t virtualAddress, virtualSize, rawOffset, rawSize, characteristics;
    std::string name;
};

struct PeImage {
    uint16_t machine = 0;
    uint16_t magic = 0;
    uint16_t subsystem = 0;
    uint16_t dllCharacteristics = 0;
    uint32_t relocationSize = 0;  // bytes of base relocations
    std::vector<Section> sections;
    std::vector<std::string> imports;  // DLL names, ordinary and delay-loaded
};

struct Reader {
    const Bytes& file;
    std::string error;

    bool has(uint64_t offset, uint64_t size) const { return offset + size <= file.size(); }
    uint16_t u16(uint64_t at) {
        if (!has(at, 2)) return fail("u16 past the end"), 0;
        return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
    }
    uint32_t u32(uint64_t at) {
        if (!has(at, 4)) return fail("u32 past the end"), 0;
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    }
    bool fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }
};

bool rvaToOffset(const std::vector<Section>& sections, uint32_t rva, uint64_t& offset) {
    for (const Section& s : sections) {
        uint32_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        if (rva >= s.virtualAddress && rva - s.virtualAddress < span) {
            offset = uint64_t(s.rawOffset) + (rva - s.virtualAddress);
            return true;
        }
    }
    return false;
}

bool readName(Reader& r, const std::vector<Section>& sections, uint32_t rva, std::string& out) {
    uint64_t at = 0;
    if (!rvaToOffset(sections, rva, at)) return r.fail("name outside every section");
    out.clear();
    for (; r.has(at, 1) && r.file[at]; ++at) {
        if (out.size() > 255) return r.fail("name without terminator");
        out += static_cast<char>(r.file[at]);
    }
    return r.has(at, 1) || r.fail("name runs past the end");
}

// Walks an import table whose descriptors are `stride` bytes with the DLL
// name's RVA at `nameField`, up to the all-zero descriptor.
bool readImportTable(Reader& r, const std::vector<Section>& sections, uint32_t rva, uint32_t stride,
                     uint32_t nameField, std::vector<std::string>& names) {
    uint64_t at = 0;
    if (!rvaToOffset(sections, rva, at)) return r.fail("import table outside every section");
    for (int guard = 0; guard < 4096; ++guard, at += stride) {
        if (!r.has(at, stride)) return r.fail("import table runs past the end");
        bool allZero = true;
        for (uint32_t k = 0; k < stride; ++k) allZero = allZero && r.file[at + k] == 0;
        if (allZero) return true;
        std::string name;
        if (!readName(r, sections, r.u32(at + nameField), name)) return false;
        names.push_back(name);
    }
    return r.fail("import table without end");
}

bool parsePe(const Bytes& file, PeImage& image, std::string& error) {
    Reader r{file, {}};
    auto done = [&](bool ok) {
        error = r.error;
        return ok && r.error.empty();
    };
    if (!r.has(0, 64) || file[0] != 'M' || file[1] != 'Z') return done(r.fail("no MZ header"));
    uint32_t pe = r.u32(0x3C);
    if (!r.has(pe, 24) || memcmp(&file[pe], "PE\0\0", 4) != 0) return done(r.fail("no PE signature"));
    image.machine = r.u16(pe + 4);
    uint16_t sectionCount = r.u16(pe + 6);
    uint16_t optionalSize = r.u16(pe + 20);
    uint64_t optional = pe + 24;
    image.magic = r.u16(optional);
    OptionalLayout layout;
    if (image.magic == static_cast<uint16_t>(PeMagic::PE32)) layout = PE32_LAYOUT;
    else if (image.magic == static_cast<uint16_t>(PeMagic::PE32_PLUS)) layout = PE32_PLUS_LAYOUT;
    else return done(r.fail("unknown optional header magic"));
    if (optionalSize < layout.directories || !r.has(optional, optionalSize))
        return done(r.fail("optional header too short"));
    image.subsystem = r.u16(optional + OPTIONAL_SUBSYSTEM);
    image.dllCharacteristics = r.u16(optional + OPTIONAL_DLL_CHARACTERISTICS);
    uint32_t directoryCount = r.u32(optional + layout.directoryCount);
    if (uint64_t(layout.directories) + uint64_t(directoryCount) * 8 > optionalSize)
        return done(r.fail("data directories run past the optional header"));

    std::vector<Section> sections;
    uint64_t table = optional + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        uint64_t s = table + uint64_t(i) * 40;
        if (!r.has(s, 40)) return done(r.fail("section table runs past the end"));
        std::string name;
        for (uint64_t k = s; k < s + 8 && r.has(k, 1) && r.file[k]; ++k) name += static_cast<char>(r.file[k]);
        sections.push_back({r.u32(s + 12), r.u32(s + 8), r.u32(s + 20), r.u32(s + 16), r.u32(s + 36), name});
    }
    image.sections = sections;

    auto directory = [&](int index) -> uint32_t {
        return index < static_cast<int>(directoryCount) ? r.u32(optional + layout.directories + 8u * index) : 0;
    };
    // An import descriptor is 20 bytes with the name at 12; a delay-load
    // descriptor 32 bytes with the name at 4.
    if (BASE_RELOCATION_DIRECTORY < static_cast<int>(directoryCount))
        image.relocationSize = r.u32(optional + layout.directories + 8u * BASE_RELOCATION_DIRECTORY + 4);
    if (uint32_t rva = directory(IMPORT_DIRECTORY))
        if (!readImportTable(r, sections, rva, 20, 12, image.imports)) return done(false);
    if (uint32_t rva = directory(DELAY_IMPORT_DIRECTORY))
        if (!readImportTable(r, sections, rva, 32, 4, image.imports)) return done(false);
    return done(true);
}

// ---- the stubs -------------------------------------------------------------

// Each stub searches for the text block in its own window: the x86 one
// keeps the window that every x86 stub of the format shares (30000..62759);
// the x64 one, known to our builder only, searches 8 KB further.
struct StubCase {
    const char* file;
    PeMachine machine;
    PeMagic magic;
    uint32_t windowEnd;  // the window's last offset: the largest stub
};
constexpr StubCase STUBS[] = {
    {"zsfx-stub-x86.exe", PeMachine::I386, PeMagic::PE32, 62759},
    {"zsfx-stub-x64.exe", PeMachine::AMD64, PeMagic::PE32_PLUS, 70951},
};

void PrintTo(const StubCase& c, std::ostream* os) { *os << c.file; }

// The DLLs a stub may import: the system's own and the C runtime that every
// Windows since 95 carries.
constexpr const char* ALLOWED_DLLS[] = {
    "KERNEL32.dll", "USER32.dll", "GDI32.dll", "COMCTL32.dll", "COMDLG32.dll",
    "SHELL32.dll",  "OLE32.dll",  "ADVAPI32.dll", "msvcrt.dll",
};

constexpr size_t MIN_STUB_SIZE = blockformat::SEARCH_WINDOW_START;
static_assert(blockformat::SEARCH_WINDOW_START == 30000, "the window starts at 30000 for every stub");
static_assert(blockformat::MAX_STUB_SIZE_X86 == 62759, "the x86 text block must start before offset 62760");

bool allowed(const std::string& dll) {
    for (const char* name : ALLOWED_DLLS)
        if (strcasecmp(dll.c_str(), name) == 0) return true;
    return false;
}

bool contains(const Bytes& haystack, const unsigned char* needle, size_t size) {
    if (haystack.size() < size) return false;
    for (size_t i = 0; i + size <= haystack.size(); ++i)
        if (memcmp(&haystack[i], needle, size) == 0) return true;
    return false;
}

class StubImage : public testing::TestWithParam<StubCase> {
protected:
    void SetUp() override {
        path_ = std::string(ZSFX_BIN_DIR) + "/" + GetParam().file;
        std::ifstream in(path_, std::ios::binary);
        if (!in) GTEST_SKIP() << path_ << " is not built";
        file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string path_;
    Bytes file_;
};

TEST_P(StubImage, IsAGuiExecutableOfItsArchitecture) {
    PeImage image;
    std::string error;
    ASSERT_TRUE(parsePe(file_, image, error)) << path_ << ": " << error;
    EXPECT_EQ(image.machine, static_cast<uint16_t>(GetParam().machine)) << path_;
    EXPECT_EQ(image.magic, static_cast<uint16_t>(GetParam().magic)) << path_;
    EXPECT_EQ(image.subsystem, SUBSYSTEM_WINDOWS_GUI) << path_;
}

TEST_P(StubImage, SizeLetsTheTextBlockStartInsideTheSearchWindow) {
    EXPECT_GE(file_.size(), MIN_STUB_SIZE) << path_;
    EXPECT_LE(file_.size(), GetParam().windowEnd) << path_;
}

// The builder and zsfx inspect take the window of the stub they are given,
// by its machine: the x86 stub's is unchanged.
TEST_P(StubImage, BuilderKnowsItsSearchWindow) {
    const zsfx::SearchWindow w = zsfx::stubSearchWindow(zsfx::Bytes(file_.begin(), file_.end()));
    EXPECT_EQ(w.start, 30000u) << path_;
    EXPECT_EQ(w.maxStubSize(), GetParam().windowEnd) << path_;
    // Padded to the window's end the stub is taken, one byte more is not.
    std::string error;
    zsfx::Bytes padded(file_.begin(), file_.end());
    padded.resize(GetParam().windowEnd, 0);
    EXPECT_TRUE(zsfx::checkStubSize(padded, error)) << path_ << ": " << error;
    padded.push_back(0);
    EXPECT_FALSE(zsfx::checkStubSize(padded, error)) << path_;
}

TEST_P(StubImage, ImportsOnlySystemDllsAndMsvcrt) {
    PeImage image;
    std::string error;
    ASSERT_TRUE(parsePe(file_, image, error)) << path_ << ": " << error;
    EXPECT_FALSE(image.imports.empty()) << path_ << ": no import table found";
    for (const std::string& dll : image.imports) EXPECT_TRUE(allowed(dll)) << path_ << " imports " << dll;
}

// However its sections are laid out to save file blocks, the stub keeps
// ASLR and DEP: the flags, the relocations that let it move, and no section
// that could be written and then run.
TEST_P(StubImage, KeepsAslrAndDep) {
    PeImage image;
    std::string error;
    ASSERT_TRUE(parsePe(file_, image, error)) << path_ << ": " << error;
    EXPECT_TRUE(image.dllCharacteristics & DYNAMIC_BASE) << path_ << ": no ASLR flag";
    EXPECT_TRUE(image.dllCharacteristics & NX_COMPAT) << path_ << ": no DEP flag";
    EXPECT_GT(image.relocationSize, 0u) << path_ << ": no base relocations";
    for (const Section& s : image.sections)
        EXPECT_FALSE((s.characteristics & SECTION_EXECUTE) && (s.characteristics & SECTION_WRITE))
            << path_ << ": section " << s.name << " is writable and executable";
}

// The headers are rewritten after the link to take one block less: every
// section's bytes must still lie whole inside the file, on block boundaries,
// behind the headers and behind each other.
TEST_P(StubImage, SectionsLieInsideTheFileInOrder) {
    constexpr uint32_t FILE_BLOCK = 512;
    PeImage image;
    std::string error;
    ASSERT_TRUE(parsePe(file_, image, error)) << path_ << ": " << error;
    uint32_t end = FILE_BLOCK;  // the headers take at least one block
    for (const Section& s : image.sections) {
        if (s.rawSize == 0) continue;
        EXPECT_EQ(s.rawOffset % FILE_BLOCK, 0u) << path_ << ": section " << s.name;
        EXPECT_GE(s.rawOffset, end) << path_ << ": section " << s.name << " overlaps what precedes it";
        EXPECT_LE(uint64_t(s.rawOffset) + s.rawSize, file_.size()) << path_ << ": section " << s.name;
        end = s.rawOffset + s.rawSize;
    }
}

// The block search scans the stub's own file from offset 30000 on: a real
// signature in the image would be taken for the appended block.
TEST_P(StubImage, HoldsNoRealBlockSignature) {
    unsigned char text[sizeof blockformat::TEXT_SIGNATURE_LOWERED];
    unsigned char settings[sizeof blockformat::SETTINGS_SIGNATURE_LOWERED];
    blockformat::loadSignature(text, blockformat::TEXT_SIGNATURE_LOWERED, sizeof text);
    blockformat::loadSignature(settings, blockformat::SETTINGS_SIGNATURE_LOWERED, sizeof settings);
    EXPECT_FALSE(contains(file_, text, sizeof text)) << path_ << " contains the text block signature";
    EXPECT_FALSE(contains(file_, settings, sizeof settings)) << path_ << " contains the settings signature";
}

// The engine and the main dialog search the stub's own file backwards for the
// end record: a complete ZIP signature in the image could be taken for the
// appended archive's, and would turn a truncated self-extractor's result
// into another than the same truncated plain archive gives.
TEST_P(StubImage, HoldsNoZipSignature) {
    const struct {
        const char* what;
        const unsigned char* lowered;
    } signatures[] = {
        {"local header", zip::LOCAL_SIGNATURE_LOWERED},
        {"central header", zip::CENTRAL_SIGNATURE_LOWERED},
        {"end record", zip::END_SIGNATURE_LOWERED},
    };
    for (const auto& sig : signatures) {
        unsigned char real[zip::SIGNATURE_SIZE];
        zip::loadSignature(real, sig.lowered);
        ASSERT_EQ(real[0], 'P');
        ASSERT_EQ(real[1], 'K');
        EXPECT_FALSE(contains(file_, real, sizeof real)) << path_ << " contains the " << sig.what << " signature";
    }
}

// Without the manifest, Windows guesses from names like setup.exe that the
// program needs elevation.
TEST_P(StubImage, CarriesTheAsInvokerManifest) {
    const char marker[] = "level=\"asInvoker\"";
    EXPECT_TRUE(contains(file_, reinterpret_cast<const unsigned char*>(marker), sizeof marker - 1)) << path_;
}

// The dialogs are laid out in dialog units of the system font and drawn at
// the system's DPI: declared, Windows draws them sharp instead of stretching
// a 96-DPI bitmap; and the Windows versions the stub was made for, so that
// none runs it in a compatibility mode. (Vista's entry is left out: Windows
// reads the section from 7 on, and without a newer entry runs a program as
// on Vista, so that entry changes nothing anywhere.)
TEST_P(StubImage, ManifestDeclaresDpiAwarenessAndTheWindowsVersions) {
    const char* const markers[] = {
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
    };
    for (const char* marker : markers)
        EXPECT_TRUE(contains(file_, reinterpret_cast<const unsigned char*>(marker), strlen(marker)))
            << path_ << ": " << marker;
}

INSTANTIATE_TEST_SUITE_P(BuiltStubs, StubImage, testing::ValuesIn(STUBS),
                         [](const testing::TestParamInfo<StubCase>& info) {
                             return info.param.machine == PeMachine::I386 ? std::string("x86")
                                                                          : std::string("x64");
                         });

// The reader itself must reject broken files cleanly, so that a damaged
// stub fails these tests instead of crashing them.
TEST(PeReader, RejectsTruncatedAndForeignFiles) {
    Bytes pe(512, 0);
    pe[0] = 'M', pe[1] = 'Z';
    pe[0x3C] = 0x80;
    memcpy(&pe[0x80], "PE\0\0", 4);
    pe[0x80 + 4] = 0x4C, pe[0x80 + 5] = 0x01;  // i386, no sections
    pe[0x80 + 20] = 0xE0;                      // optional header of 224 bytes
    pe[0x98] = 0x0B, pe[0x99] = 0x01;          // PE32
    pe[0x98 + 68] = SUBSYSTEM_WINDOWS_GUI;
    pe[0x98 + 92] = 16;                        // directory count

    struct Case {
        const char* what;
        size_t keep;      // bytes kept from the start
        int patchAt;      // -1: none
        unsigned char value;
        bool ok;
    };
    const Case cases[] = {
        {"minimal header, no imports", 512, -1, 0, true},
        {"cut inside the PE header", 0x90, -1, 0, false},
        {"cut inside the optional header", 0x100, -1, 0, false},
        {"not MZ", 512, 0, 'X', false},
        {"e_lfanew far past the end", 512, 0x3D, 0x7F, false},
        {"unknown magic", 512, 0x99, 0x05, false},
        {"import directory outside every section", 512, 0x98 + 96 + 8, 0x10, false},
        {"huge directory count", 512, 0x98 + 95, 0x7F, false},
    };
    for (const Case& c : cases) {
        Bytes file(pe.begin(), pe.begin() + static_cast<long>(c.keep));
        if (c.patchAt >= 0) file[static_cast<size_t>(c.patchAt)] = c.value;
        PeImage image;
        std::string error;
        EXPECT_EQ(parsePe(file, image, error), c.ok) << c.what << ": " << error;
    }
}

}  // namespace
