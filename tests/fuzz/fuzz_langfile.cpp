// libFuzzer target: the language-file reader of zsfx build (UTF-8 lines,
// the @codepage directive, escapes, the 66 named texts, the conversion to
// the code page). Checked: an accepted file gives 66 texts and a positive
// code page; a refused one names the file and the line.
#include <stdint.h>

#include <string>

#include "fuzz_support.h"
#include "zsfx/langfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    zsfx::Language lang;
    std::string error;
    if (zsfx::parseLanguage(content, "fuzz.txt", lang, error)) {
        if (lang.slots.size() != zsfx::slotNames().size()) fuzz::fail("accepted without every text");
        if (lang.codePage <= 0) fuzz::fail("accepted with code page", std::to_string(lang.codePage));
    } else if (error.compare(0, 9, "fuzz.txt:") != 0) {
        fuzz::fail("refusal without the file's name:", error);
    }
    // The conversions on their own, both ways, in the code page of a
    // typical file.
    std::string converted;
    zsfx::toCodePage(content, 1252, converted);
    zsfx::fromCodePage(content, 1252, converted);
    return 0;
}
