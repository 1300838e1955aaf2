// Process entry of the stub.
//
// The stub has its own entry point instead of the compiler run time's
// start-up code: that code (argument vectors, TLS and pseudo-relocation
// support, atexit tables) costs several kilobytes, the stub needs none of
// it, and every byte counts while the text block must start before 62760.
// msvcrt.dll initialises itself when it is loaded, so its functions are
// ready here. The stub has no static constructors to run.
#include <stdlib.h>

#include "app/runflow.h"

extern "C" __attribute__((force_align_arg_pointer, noreturn)) void zsfxEntry() {
    exit(app::startFromCommandLine());
}
