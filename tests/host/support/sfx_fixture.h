// Builds self-extractor files for the start-up tests: a stand-in stub of a
// chosen size, a text block, a settings block and some ZIP bytes, written to
// a scratch file that the platform seam reports as the running executable.
#pragma once

#include <string>
#include <vector>

#include "zsfx/blocks.h"

namespace fixture {

// The 66 texts, each "slot<N>" unless changed.
std::vector<std::string> defaultSlots();

// The first bytes of a local header: enough for the start-up's "PK" check.
zsfx::Bytes localHeaderStart();

struct SfxParts {
    size_t stubSize = 30000;
    std::vector<std::string> slots = defaultSlots();
    const uint32_t* checksumOverride = nullptr;
    zsfx::Settings settings;
    zsfx::Bytes archive = localHeaderStart();
    // Applied to the assembled file before it is written (damage it here).
    void (*edit)(zsfx::Bytes& file) = nullptr;
};

// Offsets of the pieces in the last file written.
struct Written {
    std::string path;
    zsfx::Bytes bytes;
    uint32_t textOffset;
    uint32_t settingsOffset;
    uint32_t archiveOffset;
};

// Writes the file as `name` in a scratch folder and makes it the module path.
Written writeSfx(const SfxParts& parts, const std::string& name = "setup.exe");

// A fresh scratch folder for this test.
std::string scratchDir();

}  // namespace fixture
