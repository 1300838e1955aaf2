// The extraction engine's entry points and result codes.
#pragma once

namespace engine {

// Result codes of engine_run. The user interface maps each to one message.
enum Result : int {
    ENGINE_OK = 0,
    ENGINE_WARNING = 1,
    ENGINE_ERROR = 2,
    ENGINE_BAD_ARCHIVE = 3,
    ENGINE_NO_MEMORY = 4,           // run buffers or CRC table
    ENGINE_NO_MEMORY_PASSWORD = 5,  // password buffer
    ENGINE_NO_MEMORY_DECODER = 6,   // Deflate decoder
    ENGINE_NO_ARCHIVE = 9,
    ENGINE_NO_PATH_MEMORY = 10,
    ENGINE_NOTHING_FOUND = 11,
    ENGINE_DISK = 50,
    ENGINE_EOF = 51,
    ENGINE_UNSUPPORTED = 81,
    ENGINE_BAD_PASSWORD = 82,
};

// What the user interface sets before each run. The engine never changes
// these, and nothing resets them between runs of one process.
struct RunOptions {
    const char* dest_folder;           // forward slashes; empty or null: current folder
    int overwrite_never;               // 1 when the run keeps existing files
    int overwrite_always;              // increased when the run replaces without asking
    int quiet_level;                   // increased before every run
    int extract_all;                   // 1: every member; 0: the selected ones
    const char* archive_path;          // the file to open (own_module_path())
    const char* archive_display_name;  // for the missing-archive diagnostic
};

// The options of the engine's one state record.
RunOptions& run_options();

// Runs one extraction with the options in force; returns a Result.
int engine_run();

// The running module's file name, in the engine's name buffer.
const char* own_module_path();

// Prepares the engine once per process (clears its state). Returns 1.
int engine_begin(const char* archiveName, const char* title);
// Counterpart of engine_begin; returns 1.
int engine_end(const char* archiveName, const char* title);

}  // namespace engine
