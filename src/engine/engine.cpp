// Engine state, entry and the values shared with the user interface.
#include "engine.h"

#include "hooks.h"
#include "platform/platform.h"

namespace engine {

Hooks hooks = {};
ListHandle selectionList = nullptr;
char destinationDir[DESTINATION_DIR_SIZE];
char sharedTextBuffer[SHARED_TEXT_SIZE];
char passwordBuffer[PASSWORD_BUFFER_SIZE];
volatile int extractCancelled;
uint32_t extractedByteCount;
uint32_t totalUncompressedSize;

namespace {
RunOptions g_options;
char g_member_name[260];
}  // namespace

RunOptions& run_options() { return g_options; }

int engine_run() { return ENGINE_NOTHING_FOUND; }

const char* own_module_path() {
    platform::modulePath(g_member_name, sizeof g_member_name);
    return g_member_name;
}

int engine_begin(const char*, const char*) { return 1; }
int engine_end(const char*, const char*) { return 1; }

}  // namespace engine
