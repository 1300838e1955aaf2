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

// Prepares the engine once per process (clears its state). Returns 1.
int engine_begin(const char* archiveName, const char* title);
// Counterpart of engine_begin; returns 1.
int engine_end(const char* archiveName, const char* title);

}  // namespace engine
