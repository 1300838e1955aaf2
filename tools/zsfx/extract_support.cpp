// Running the extraction engine from Linux code (see extract_support.h).
#include "zsfx/extract_support.h"

#include <stdio.h>
#include <string.h>

#include "engine/engine.h"
#include "zsfx/member_list.h"

namespace zsfx {

int runEngine(const ExtractSetup& setup) {
    // engine_begin runs only when the setup asks for a fresh engine; otherwise the engine's
    // earlier state carries over except for the fields set below.
    if (setup.freshEngine) engine::engine_begin();
    engine::hooks = setup.hooks;
    // The member-list hooks fill in the engine's hooks only when the setup supplies no
    // listFindPrefix.
    if (!engine::hooks.listFindPrefix) zsfx::memberlist::installHooks(engine::hooks);
    engine::selectionList = setup.selection;

    // The destination is copied into the engine's fixed buffer, truncated to the buffer's size if
    // needed.
    snprintf(engine::destinationDir, sizeof engine::destinationDir, "%s", setup.destination.c_str());
    engine::set_first_password(setup.password.c_str());
    engine::extractCancelled = 0;
    engine::extractedByteCount = 0;
    engine::totalUncompressedSize = setup.totalSize;

    engine::RunRequest request;
    request.destination = engine::destinationDir;
    // This points into setup's string, so setup must outlive the engine_run call.
    request.archive = setup.archive.c_str();
    // Never maps to skip and Always to all; any other choice asks.
    request.overwrite = setup.overwriteMode == OverwriteChoice::Never    ? engine::OVERWRITE_SKIP
                        : setup.overwriteMode == OverwriteChoice::Always ? engine::OVERWRITE_ALL
                                                                         : engine::OVERWRITE_ASK;
    // Without a selection list, every member is extracted.
    request.all_members = setup.selection ? 0 : 1;
    return engine::engine_run(request);
}

const char* resultName(int code) {
    struct Name {
        int code;
        const char* name;
    };
    // The three out-of-memory codes share a single name.
    static constexpr Name NAMES[] = {
        {engine::ENGINE_OK, "ENGINE_OK"},
        {engine::ENGINE_WARNING, "ENGINE_WARNING"},
        {engine::ENGINE_ERROR, "ENGINE_ERROR"},
        {engine::ENGINE_BAD_ARCHIVE, "ENGINE_BAD_ARCHIVE"},
        {engine::ENGINE_NO_MEMORY, "ENGINE_NO_MEMORY"},
        {engine::ENGINE_NO_MEMORY_PASSWORD, "ENGINE_NO_MEMORY"},
        {engine::ENGINE_NO_MEMORY_DECODER, "ENGINE_NO_MEMORY"},
        {engine::ENGINE_NO_ARCHIVE, "ENGINE_NO_ARCHIVE"},
        {engine::ENGINE_NO_PATH_MEMORY, "ENGINE_NO_PATH_MEMORY"},
        {engine::ENGINE_NOTHING_FOUND, "ENGINE_NOTHING_FOUND"},
        {engine::ENGINE_DISK, "ENGINE_DISK"},
        {engine::ENGINE_EOF, "ENGINE_EOF"},
        {engine::ENGINE_UNSUPPORTED, "ENGINE_UNSUPPORTED"},
        {engine::ENGINE_BAD_PASSWORD, "ENGINE_BAD_PASSWORD"},
    };
    for (const Name& n : NAMES)
        if (n.code == code) return n.name;
    return "unknown";
}

const char* methodName(unsigned method) {
    // The text for an unnamed method is written into this static buffer, so each call overwrites
    // the text returned by the call before.
    static char buffer[24];
    if (method == 0) return "stored";
    if (method == 8) return "deflated";
    if (method == 14) return "lzma";
    snprintf(buffer, sizeof buffer, "method %u", method);
    return buffer;
}

}  // namespace zsfx
