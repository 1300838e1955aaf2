// The stub's command-line switches.
#pragma once

#include <stddef.h>

#include "base/text.h"
#include "startup/options.h"

namespace startup {

// The token list holds this many tokens; the switches of a tail that would
// give more are applied up to the 50th and the rest are dropped (the /#
// switch still re-joins the whole rest of the tail as its value).
constexpr int MAX_TOKENS = 50;
// Longest value that /d and /p store (their buffers hold one more byte).
constexpr int MAX_SWITCH_VALUE = 255;
// Size of the usage box's text buffer; a longer text is cut.
constexpr int MESSAGE_BUFFER_SIZE = 2048;

// Characters that introduce a switch.
constexpr bool isSwitchChar(char c) { return c == '/' || c == '-' || c == '\\'; }

// Splits `tail` in place into at most MAX_TOKENS tokens: a new token starts
// at every space followed by a switch character. Returns the token count
// (at least 1: the empty tail gives one empty token).
int tokenizeTail(char* tail, char* tokens[MAX_TOKENS]);
// Undoes the cuts from `token` up to `tailEnd` (the tail's original end), so
// that the token runs to the end of the tail.
void rejoinFrom(char* token, const char* tailEnd);

// Applies the switches of `tail` to `o`. Returns 1, or 0 when the run must
// end (usage box shown, or out of memory).
int parseCommandLine(char* tail, SfxOptions& o);

// The usage text for an executable at `modulePath`, formatted into `out`
// (`size` bytes; a longer text is cut). Returns the length written.
size_t formatUsage(const char* modulePath, char* out, size_t size);

}  // namespace startup
