// The LZMA decoder's two stages in the engine: the member's compressed data
// from the input buffer, its output through flush_output (declared size,
// CRC-32, progress, the output file), and its results as the engine's.
#include <stdio.h>
#include <string.h>

#include "engine_state.h"
#include "hooks.h"
#include "lzma.h"
#include "platform/files.h"

namespace engine {
namespace {

EngineState& state_of(LzmaIo* io) { return *static_cast<EngineState*>(io->context); }

int lzma_refill(LzmaIo* io) { return next_chunk(state_of(io), io->in_next, io->in_avail); }

// Decoding stops once nothing more is written: after a cancel, or a failed
// write the user did not want to go on after. The member loop reads both
// states afterwards.
int lzma_flush(LzmaIo* io, const unsigned char* data, unsigned length) {
    EngineState& s = state_of(io);
    flush_output(s, data, length);
    return extractCancelled || s.disk_full_state > 1;
}

// Names the member and why it failed on the diagnostics stream (zsfx
// extract); the stub writes none.
void note(EngineState& s, const char* why) {
    if (!DIAGNOSTICS_WRITTEN || extractCancelled) return;
    char printable[2 * MEMBER_NAME_SIZE];
    char line[sizeof printable + 80];
    snprintf(line, sizeof line, "%s: %s\n", printable_name(s.central_names[s.current - s.members], printable),
             why);
    send_text(s, line, SINK_ERROR);
}

}  // namespace

int lzma_member(EngineState& s) {
    LzmaIo io = {};
    io.in_next = s.input_pos;
    io.in_avail = static_cast<size_t>(s.input_count > 0 ? s.input_count : 0);
    io.refill = lzma_refill;
    io.flush = lzma_flush;
    io.out_size = s.output_left;
    io.end_marker = (s.local.flags & zip::FLAG_LZMA_END_MARKER) != 0;
    io.context = &s;
    const int r = lzma_decode(&io);
    // Bytes taken ahead but not used go back to the buffer.
    s.input_pos = const_cast<unsigned char*>(io.in_next);
    s.input_count = static_cast<int>(io.in_avail);
    switch (r) {
    case LZMA_OK:
    case LZMA_STOPPED:  // the member loop reads why
        return ENGINE_OK;
    case LZMA_UNSUPPORTED:
        // Refused before any byte was written: the empty file just made is
        // not kept, and the member counts like one of an unknown method.
        restore_input(s);
        platform::closeFile(s.output_file);
        s.output_file = platform::NO_FILE;
        platform::deleteFile(s.output_path);
        note(s, "its LZMA dictionary is larger than 64 MiB");
        return ENGINE_UNSUPPORTED;
    case LZMA_NO_MEMORY:
        note(s, "out of memory in the decoder");
        return ENGINE_NO_MEMORY_DECODER;
    default:
        note(s, "damaged compressed data");
        return ENGINE_ERROR;
    }
}

}  // namespace engine
