// libFuzzer target: the builder's reader and rewriter of a stub's PE
// resources, on any bytes as the stub (zsfx inspect reads the front of any
// file this way). Checked: a reading never runs past the input; a rewrite
// that succeeds stays within the size it was given, parses again, carries
// the elevation and version asked for, and its checksum is its own.
#include <stdint.h>

#include <string>

#include "fuzz_support.h"
#include "zsfx/exeresources.h"
#include "zsfx/peimage.h"

namespace {
constexpr uint32_t MAX_SIZE = 62759;  // the stub's largest size
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zsfx::Bytes stub(data, data + size);
    zsfx::ExeResourceReport report;
    std::string error;
    zsfx::readExeResources(stub, MAX_SIZE, report, error);

    zsfx::ExeChoices choices;
    choices.versionStrings = {{"FileVersion", "1.2.3.4"}, {"CompanyName", "Fuzz"}};
    choices.elevation = "highestAvailable";
    zsfx::Bytes out;
    if (!zsfx::applyExeChoices(stub, choices, MAX_SIZE, out, error)) return 0;
    if (out.size() > MAX_SIZE && out.size() > stub.size()) fuzz::fail("grew past the limit", std::to_string(out.size()));
    zsfx::ExeResourceReport back;
    if (!zsfx::readExeResources(out, MAX_SIZE, back, error)) fuzz::fail("the rewrite does not read back:", error);
    if (back.elevation != "highestAvailable") fuzz::fail("elevation lost:", back.elevation);
    if (!back.hasVersion || back.fileVersion != 0x0001000200030004ull) fuzz::fail("version lost");
    zsfx::pe::Image image;
    if (!zsfx::pe::parseImage(out, image, error)) fuzz::fail("the rewrite does not parse:", error);
    const uint32_t at = zsfx::pe::checksumOffset(image);
    const uint32_t stored = uint32_t(out[at]) | uint32_t(out[at + 1]) << 8 | uint32_t(out[at + 2]) << 16 |
                            uint32_t(out[at + 3]) << 24;
    if (stored != zsfx::pe::imageChecksum(out, at)) fuzz::fail("checksum not the file's own");
    return 0;
}
