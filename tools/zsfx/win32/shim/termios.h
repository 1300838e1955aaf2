// The terminal's echo switch for the Windows build of zsfx: the console's
// echo mode behind the POSIX names the password prompt uses.
#pragma once

typedef unsigned tcflag_t;
struct termios {
    tcflag_t c_lflag;
};
#define ECHO 0x8u
#define TCSANOW 0

int tcgetattr(int fd, struct termios* t);
int tcsetattr(int fd, int when, const struct termios* t);
