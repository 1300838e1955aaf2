// libFuzzer target: the start-up readers over a whole self-extractor file,
// as the stub reads its own: the text block's search window, header, size,
// checksum and 66 strings, then, when the text block loads, the settings
// block behind it.
//
// The input is everything from file offset 30000 on (the stub's image in
// front is zeros: the search starts behind it). The first input byte picks
// the file's name: odd gives "~test.exe", whose zero checksum is excused, so
// the fuzzer reaches the parser without forging checksums.
//
// Checked: the readers' results are their documented ones; a loaded text
// block fills all 66 slots and puts the settings block inside the file; a
// loaded settings block leaves terminated texts within their fields and puts
// the ZIP data inside the file; at most one message box per reader.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/host.h"
#include "fuzz_startup.h"
#include "startup/textblock.h"

namespace {

constexpr size_t STUB_SIZE = 30000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string path = fuzz::scratch() + ((data[0] & 1) ? "/~test.exe" : "/setup.exe");
    std::vector<uint8_t> file(STUB_SIZE, 0);
    file.insert(file.end(), data + 1, data + size);
    fuzz::writeFile(path, file.data(), file.size());
    platform::host::setModulePath(path);
    platform::host::clearShownBoxes();

    const int r = text::loadTextBlock();
    if (r != 0 && r != 1) fuzz::fail("text block: result", std::to_string(r));
    if (platform::host::shownBoxes().size() != (r == 1 ? 0u : 1u)) fuzz::fail("text block: boxes");
    if (r == 1) {
        for (char* slot : text::slots)
            if (!slot) fuzz::fail("text block: empty slot after a load");
        if (text::settingsOffset > file.size()) fuzz::fail("text block: settings outside the file");
        fuzz::readSettings(file.size());
    }
    text::freeTextSlots();
    platform::host::clearShownBoxes();
    remove(path.c_str());
    return 0;
}
