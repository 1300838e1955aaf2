// Everything the extraction engine needs from the user interface, and the
// values the two share. The Win32 dialogs fill these hooks in the stub; the
// host tests and the zsfx tool fill them with their own stand-ins.
//
// The engine calls only through this header: it never includes a UI header.
#pragma once

#include <stdint.h>

namespace engine {

// One of the main dialog's member lists (the selection list or the full
// list). On Windows it wraps a list-box window; on the host it is a MemberList
// object (tools/zsfx/member_list.h) that behaves like a sorted list box.
using ListHandle = void*;

// Marks a password answer may start with instead of a password.
constexpr unsigned char PASSWORD_CANCEL_MARK = 0xAC;  // stop asking for this run
constexpr unsigned char PASSWORD_SKIP_MARK = 0xAD;    // skip this member only

// Sizes of the buffers shared with the user interface.
constexpr int DESTINATION_DIR_SIZE = 260;
constexpr int PASSWORD_BUFFER_SIZE = 260;
constexpr int PASSWORD_ANSWER_SIZE = 81;  // at most 80 characters and a NUL

// What logCreated records.
enum CreatedKind : int { CREATED_FOLDER = 0, CREATED_FILE = 1 };

struct Hooks {
    // Handed back as the first argument of every question, report and
    // record below: the front end's own state for the run (the dialogs'
    // progress dialog), so that no hook has to find it elsewhere.
    void* context;
    // Before an existing file is replaced (ask mode). Non-zero: replace it.
    int (*askOverwrite)(void* context, const char* outputPath);
    // After every output block, once extractedByteCount has grown.
    // Non-zero: the user cancelled the run.
    int (*reportProgress)(void* context, const char* outputPath);
    // Fills `answer` (PASSWORD_ANSWER_SIZE bytes) with a typed password, or
    // with a text starting with PASSWORD_CANCEL_MARK or PASSWORD_SKIP_MARK.
    void (*askPassword)(void* context, char* answer, const char* memberName);

    // Member lists, with list-box semantics: listFindPrefix returns the index
    // of the first item that begins with `prefix` (letter case ignored), or -1.
    // The list handle is their context.
    int (*listFindPrefix)(ListHandle list, const char* prefix);
    int (*listIsSelected)(ListHandle list, int index);
    void (*listDelete)(ListHandle list, int index);

    // Records what the run makes, for taking it back: a folder just before
    // it is made, a file once it has been written (or was being written
    // when the run was cancelled), each by its path on disk (a marked path
    // for a UTF-8 name, platform/files.h).
    void (*logCreated)(void* context, const char* path, CreatedKind kind);
};

// The hooks in force. Every pointer must be set before engine_run, except
// askOverwrite and askPassword: null means nobody to ask, and the engine
// keeps the existing file or skips the encrypted member.
extern Hooks hooks;

// The main dialog's selection list (only read when a run extracts the
// selected members rather than all).
extern ListHandle selectionList;

// Values owned by the user interface and read or changed by the engine.
extern char destinationDir[DESTINATION_DIR_SIZE];
extern volatile int extractCancelled;
// Bytes written in this run, and the listed members' total: 64-bit, as a
// ZIP64 member alone may pass 4 GiB.
extern uint64_t extractedByteCount;
extern uint64_t totalUncompressedSize;
// A counter's address as one opaque value, so that an update reaches both
// halves through it: on x86 every absolute address in the code is a
// relocation, and a 64-bit update naming the counter names it twice.
inline uint64_t* counterAt(uint64_t& counter) {
    uint64_t* at = &counter;
    __asm__("" : "+r"(at));
    return at;
}

}  // namespace engine
