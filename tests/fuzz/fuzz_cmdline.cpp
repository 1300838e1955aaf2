// libFuzzer target: the command line. The input holds, cut at zero bytes,
// the command tail, the author's run command, the program's path and the
// text that every slot holds. The tail is tokenized and its switches applied
// to an options record; the usage text is formatted from the path and the
// slots into a buffer whose size the input's last byte picks.
//
// Checked: the result is 0 or 1; /d and /p never store more than 255
// characters; the run command stays one terminated text; the usage text
// stays inside its buffer, terminated; at most one message box.
// Every buffer is a heap block of its exact size, so AddressSanitizer sees
// any byte written past it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "fuzz_support.h"
#include "platform/host.h"
#include "startup/cmdline.h"
#include "startup/options.h"
#include "startup/textblock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t usageSize = data[size - 1];
    const std::vector<std::string> parts = fuzz::splitTexts(data, size - 1, 4);
    const std::string& tail = parts[0];
    const std::string& run = parts[1];
    const std::string& path = parts[2];
    const std::string& slotText = parts[3];

    startup::SfxOptions* o = static_cast<startup::SfxOptions*>(calloc(1, sizeof(startup::SfxOptions)));
    o->runCommand = strdup(run.c_str());
    char* line = strdup(tail.c_str());
    for (char*& slot : text::slots) slot = strdup(slotText.c_str());
    platform::host::setModulePath(path);
    platform::host::clearShownBoxes();

    const int r = startup::parseCommandLine(line, *o);
    if (r != 0 && r != 1) fuzz::fail("result", std::to_string(r));
    if (platform::host::shownBoxes().size() > 1) fuzz::fail("more than one box");
    if (strlen(o->destination) > size_t(startup::MAX_SWITCH_VALUE)) fuzz::fail("/d too long");
    if (!memchr(engine::passwordBuffer, 0, size_t(startup::MAX_SWITCH_VALUE) + 1)) fuzz::fail("/p too long");
    if (strlen(o->runCommand) > run.size() + tail.size() + 1) fuzz::fail("run command grew past its parts");

    if (usageSize > 0) {
        char* usage = static_cast<char*>(malloc(usageSize));
        const size_t n = startup::formatUsage(path.c_str(), usage, usageSize);
        if (n >= usageSize || strlen(usage) != n) fuzz::fail("usage text outside its buffer");
        free(usage);
    }

    text::freeTextSlots();
    free(line);
    free(o->runCommand);
    free(o);
    platform::host::clearShownBoxes();
    return 0;
}
