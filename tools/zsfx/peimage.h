// The stub's executable as the builder edits it: the PE headers and section
// table, the resource tree of the resource section, the writing of a new
// resource section (moving what follows it), and the image checksum.
//
// Both stub variants are handled: PE32 (x86, with base relocations behind
// the resources) and PE32+ (x64). A section may follow the resource section
// only when nothing but the image's own headers refers to it (the base
// relocations): such a section moves with the resources' growth, and the
// data directory that names it moves along.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "zsfx/blocks.h"

namespace zsfx {
namespace pe {

// Resource types the builder replaces (the Windows RT_* numbers).
enum ResourceType : uint16_t {
    RESOURCE_ICON = 3,
    RESOURCE_ICON_GROUP = 14,
    RESOURCE_VERSION = 16,
    RESOURCE_MANIFEST = 24,
};

// Data directory slots the editor reads or moves.
enum Directory : uint32_t {
    DIRECTORY_RESOURCE = 2,
    DIRECTORY_SECURITY = 4,  // a file offset, not an address: a signed image
    DIRECTORY_RELOCATION = 5,
};

// A level of the resource tree names its entries by number or by a UTF-16
// string. Windows searches each directory by binary search: the named
// entries come first, then the numbered, each ascending.
struct ResourceId {
    bool named = false;
    uint16_t number = 0;
    std::u16string name;
};
bool operator<(const ResourceId& a, const ResourceId& b);
bool operator==(const ResourceId& a, const ResourceId& b);

// One leaf of the three-level tree (type, name, language).
struct Resource {
    ResourceId type, name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
};

struct Section {
    std::string name;
    uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawOffset = 0;
    uint32_t headerAt = 0;  // file offset of its entry in the section table
};

struct Image {
    Bytes bytes;
    bool pe32plus = false;
    uint32_t optionalAt = 0;      // file offset of the optional header
    uint32_t directoriesAt = 0;   // file offset of the data directories
    uint32_t directoryCount = 0;
    uint32_t fileAlignment = 0, sectionAlignment = 0;
    std::vector<Section> sections;  // in table order
    int resourceSection = -1;       // index of the section holding the resource directory
};

// Reads the headers of `bytes`. False with `error` for anything that is no
// PE image or has no resource section.
bool parseImage(const Bytes& bytes, Image& image, std::string& error);

uint32_t directoryAddress(const Image& image, uint32_t slot);
uint32_t directorySize(const Image& image, uint32_t slot);

// The leaves of the resource tree, in tree order. False with `error` when
// the tree leaves its section or is not three levels deep.
bool readResources(const Image& image, std::vector<Resource>& out, std::string& error);

// The resource section's contents for `resources` when the section starts at
// address `rva`: every directory (each level's entries named first, then
// numbered, each ascending), the data entries, the names, then the data.
Bytes layoutResources(std::vector<Resource> resources, uint32_t rva);

// The largest resource section (its contents, in bytes) that keeps the
// whole image within `maxFileSize` bytes: the section grows in steps of
// the file alignment, and what follows it moves along.
uint32_t resourceCapacity(const Image& image, uint32_t maxFileSize);

// False, with the reason, when the image carries a signature: editing it
// would break the signature, so signing comes after every change.
bool checkUnsigned(const Image& image, std::string& error);

// The image with `content` as its resource section: what follows the section
// is moved (in the file, and in memory by whole section-alignment steps),
// the section sizes, the image size, the initialised-data size, the data
// directories and the checksum are set. False with `error` when a section
// that the code may refer to would have to move, or the image is signed.
bool replaceResources(const Image& image, const Bytes& content, Bytes& out, std::string& error);

// File offset of the 32-bit checksum field of the optional header.
uint32_t checksumOffset(const Image& image);

// The image checksum of a file given in pieces: 16-bit words added with the
// carry folded back, the checksum field itself counted as zero, and the
// file's length added at the end.
struct Checksum {
    uint64_t skipAt = 0;  // file offset of the checksum field
    uint64_t position = 0;
    uint32_t sum = 0;
    void add(const unsigned char* data, size_t size);
    uint32_t finish() const;
};
uint32_t imageChecksum(const Bytes& file, uint32_t checksumAt);

}  // namespace pe
}  // namespace zsfx
