// libFuzzer target: what zsfx reads from a file it is given. The input is
// the file, read by
//   - the directory view (readZipDirectory: zsfx extract, its --list and
//     zsfx build), whose memory is measured: at no moment may the blocks it
//     holds exceed a small multiple of the file's size (four times, plus
//     the engine's fixed buffers);
//   - zsfx inspect --texts (the text block's window, header, checksum and
//     texts, the settings block's fields, the archive's place);
//   - zsfx extract --list.
// Their printed output goes to /dev/null.
#include <sanitizer/allocator_interface.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "fuzz_support.h"
#include "zsfx/commands.h"
#include "zsfx/zipdir.h"

namespace {

// Live heap bytes while `tracking`, and their peak.
bool tracking = false;
int64_t live = 0;
int64_t peak = 0;

void onMalloc(const volatile void*, size_t size) {
    if (!tracking) return;
    live += int64_t(size);
    if (live > peak) peak = live;
}

void onFree(const volatile void* p) {
    if (tracking && p) live -= int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

// What the directory view may hold beyond four times the file: the engine's
// input buffer and name window, and the bookkeeping of an empty listing.
constexpr int64_t FIXED_ALLOWANCE = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    if (!freopen("/dev/null", "w", stdout)) fuzz::fail("cannot silence stdout");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::scratch() + "/input.exe";
    fuzz::writeFile(path, data, size);

    {
        zsfx::ZipDirectory dir;
        std::string error;
        live = peak = 0;
        tracking = true;
        zsfx::readZipDirectory(path, dir, error);
        tracking = false;
        if (peak > 4 * int64_t(size) + FIXED_ALLOWANCE)
            fuzz::fail("directory view held", std::to_string(peak) + " bytes for a file of " +
                                                   std::to_string(size));
    }

    std::string file = path, texts = "--texts", list = "--list";
    char* inspectArgs[] = {&file[0], &texts[0]};
    zsfx::cmdInspect(2, inspectArgs);
    char* listArgs[] = {&file[0], &list[0]};
    zsfx::cmdExtract(2, listArgs);
    return 0;
}
