// libFuzzer target: the settings block. The input is a file from the
// settings block on (so the block's own signature and length decide), read
// by the stub's reader as the run flow calls it; the same bytes also go to
// the field locator that zsfx inspect shares, whose fields must lie inside
// the block's own length.
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "fuzz_startup.h"
#include "fuzz_support.h"
#include "platform/host.h"
#include "startup/blockformat.h"
#include "startup/options.h"
#include "startup/textblock.h"
#include "zip/format.h"

namespace {

void checkField(const uint8_t* block, uint32_t length, const startup::SettingsField& f, const char* name) {
    if (f.length == 0) return;
    if (f.data < block + blockformat::SETTINGS_HEADER_SIZE || f.data + f.length > block + length)
        fuzz::fail("settings field outside the block:", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The locator is handed the block with the length the block claims,
    // never more than the bytes there are.
    if (size >= blockformat::SETTINGS_HEADER_SIZE) {
        const uint32_t claimed = zip::le16(data + blockformat::SETTINGS_LENGTH_AT);
        const uint32_t length = claimed < size ? claimed : uint32_t(size);
        startup::SettingsLayout l;
        if (startup::locateSettingsFields(data, length, l)) {
            checkField(data, length, l.title, "title");
            checkField(data, length, l.destination, "destination");
            checkField(data, length, l.runCommand, "run command");
            checkField(data, length, l.startMessage, "start message");
            checkField(data, length, l.aboutText, "about text");
            checkField(data, length, l.paneText, "pane text");
        }
    }

    const std::string path = fuzz::scratch() + "/setup.exe";
    fuzz::writeFile(path, data, size);
    platform::host::setModulePath(path);
    text::settingsOffset = 0;
    fuzz::readSettings(size);
    platform::host::clearShownBoxes();
    remove(path.c_str());
    return 0;
}
