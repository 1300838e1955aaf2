// libFuzzer target: a whole archive (anything in front of it included) is
// extracted by the engine into a scratch folder. Catches crashes, reads and
// writes out of bounds, undefined behaviour and endless loops on damaged
// archives (truncations, lying sizes and offsets, overlapping entries, bad
// Deflate data, names that try to leave the destination), and checks after
// every input that
//   - the result is one of the engine's documented codes,
//   - nothing was written outside the destination (it lies two folders
//     below the scratch folder, so that "../" and "../../" would show),
//   - no file is longer than the largest uncompressed size that any central
//     header in the input declares, and all of them together no longer than
//     the sum of those sizes (the engine only writes members the directory
//     declares, and never past a member's declared size),
// and empties the destination again.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_engine.h"
#include "fuzz_support.h"
#include "zip/format.h"

namespace {

struct Declared {
    uint64_t largest = 0;
    uint64_t total = 0;
};

// Every central header the engine could read lies somewhere in the input,
// whatever the end record claims: each place that holds a central header's
// signature and a whole fixed part counts with its uncompressed size.
Declared declaredSizes(const uint8_t* data, size_t size) {
    Declared d;
    const uint32_t central = zip::signatureWord(zip::CENTRAL_SIGNATURE_LOWERED);
    for (size_t i = 0; i + zip::central::SIZE <= size; ++i) {
        if (zip::le32(data + i) != central) continue;
        const uint32_t n = zip::le32(data + i + zip::central::UNCOMPRESSED_SIZE);
        if (n > d.largest) d.largest = n;
        d.total += n;
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string base = fuzz::scratch();
    const std::string jail = base + "/jail";
    const std::string archive = base + "/input.zip";
    const std::string dest = jail + "/out";
    mkdir(jail.c_str(), 0700);
    fuzz::writeFile(archive, data, size);

    const int r = fuzz::extractAll(archive, dest);
    if (!strcmp(zsfx::resultName(r), "unknown")) fuzz::fail("undocumented result", std::to_string(r));

    fuzz::expectOnly(base, {"input.zip", "jail"});
    fuzz::expectOnly(jail, {"out"});
    const Declared declared = declaredSizes(data, size);
    std::vector<fuzz::TreeEntry> tree;
    fuzz::walkTree(dest, "", tree);
    uint64_t written = 0;
    for (const fuzz::TreeEntry& e : tree) {
        if (e.folder) continue;
        if (uint64_t(e.size) > declared.largest)
            fuzz::fail("file longer than any declared size:", e.relative + " " + std::to_string(e.size));
        written += uint64_t(e.size);
    }
    if (written > declared.total) fuzz::fail("more written than declared:", std::to_string(written));
    fuzz::removeTree(jail);
    return 0;
}
