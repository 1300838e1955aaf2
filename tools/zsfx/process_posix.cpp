// Starting a program on Linux (see process.h).
#include "zsfx/process.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zsfx {

// execvp needs writable char pointers, so argv points into copies of the arguments, ending with
// the null entry it requires.
int runQuietly(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return PROGRAM_FAILED;
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 1);
        execvp(argv[0], argv.data());
        // Reached only when execvp failed. _exit skips atexit handlers and the stdio buffers fork
        // copied.
        _exit(PROGRAM_NOT_FOUND);
    }
    int status = 0;
    // A wait cut short by a signal is retried; any other error gives PROGRAM_FAILED.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return PROGRAM_FAILED;
    }
    // A child ended by a signal also counts as PROGRAM_FAILED.
    return WIFEXITED(status) ? WEXITSTATUS(status) : PROGRAM_FAILED;
}

}  // namespace zsfx
