// The POSIX file and process calls zsfx is written against, for the Windows
// build of the tool (zsfx.exe). The compiler includes this header in front of
// every source of that build, so the tool, the engine's host seams and the
// builder keep one text for both systems.
//
// Paths stay what they are everywhere in the tool: UTF-8 text, '/' or '\'
// between components. Each call below turns its path into UTF-16 once, for
// the wide Windows call, with the "\\?\" form when the path is longer than
// the classic 260-character limit; nothing goes through the ANSI code page.
// Files are always opened as binary, so the bytes written are Linux's.
#pragma once

#if defined(_WIN32) && defined(__cplusplus)

#include <direct.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <limits.h>
#include <pthread_time.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
// The C++ forms of the C headers undefine the C library's macros of their
// names: they come first, so that the names below stay redirected.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>

// Buffers the tool sizes by PATH_MAX hold long paths, as on Linux.
#undef PATH_MAX
#define PATH_MAX 4096

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef S_IFLNK
#define S_IFLNK 0xA000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#endif
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef UTIME_OMIT
#define UTIME_NOW ((1l << 30) - 1l)
#define UTIME_OMIT ((1l << 30) - 2l)
#endif

#include <wchar.h>

// A file's status as the tool reads it: the POSIX fields it uses, and the
// Windows attributes behind them. As in POSIX, the record and the call share
// their name (`struct stat` and `stat()`).
struct zsfx_stat {
    dev_t st_dev;      // the volume's serial number
    uint64_t st_ino;   // the file's index on its volume
    unsigned st_mode;  // S_IFDIR, S_IFREG or S_IFLNK, and the permission bits
    int64_t st_size;
    struct timespec st_mtim, st_atim, st_ctim;
    unsigned st_attributes;  // the FILE_ATTRIBUTE_ values
};
int zsfx_stat(const char* path, struct zsfx_stat* st);
int zsfx_lstat(const char* path, struct zsfx_stat* st);
int zsfx_fstat(int fd, struct zsfx_stat* st);

int zsfx_open(const char* path, int flags, int mode = 0666);
FILE* zsfx_fopen(const char* path, const char* mode);
int zsfx_access(const char* path, int mode);
int zsfx_unlink(const char* path);
int zsfx_rename(const char* from, const char* to);
int zsfx_mkdir(const char* path, int mode = 0777);
int zsfx_rmdir(const char* path);
int zsfx_chmod(const char* path, int mode);
char* zsfx_realpath(const char* path, char* resolved);
ssize_t zsfx_readlink(const char* path, char* buffer, size_t size);
char* zsfx_getcwd(char* buffer, size_t size);
int zsfx_mkstemp(char* pattern);
ssize_t zsfx_pread(int fd, void* buffer, size_t n, int64_t offset);
ssize_t zsfx_pwrite(int fd, const void* data, size_t n, int64_t offset);
int zsfx_fsync(int fd);
int zsfx_futimens(int fd, const struct timespec times[2]);
int zsfx_fchmod(int fd, int mode);

// A folder being listed; names come back as UTF-8.
struct zsfx_dirent {
    char d_name[1024];
};
struct zsfx_DIR;
zsfx_DIR* zsfx_opendir(const char* path);
zsfx_dirent* zsfx_readdir(zsfx_DIR* folder);
int zsfx_closedir(zsfx_DIR* folder);

// The POSIX signal action, on the run-time library's signal().
struct zsfx_sigaction {
    void (*sa_handler)(int);
    int sa_flags;
    _sigset_t sa_mask;
};
int zsfx_sigaction(int signal, const struct zsfx_sigaction* action, struct zsfx_sigaction* old);

// The Unicode upper case the builder folds names with (a locale of its own
// on Linux; the system's file-name case on Windows).
typedef void* locale_t;
#define LC_CTYPE_MASK 1
locale_t zsfx_newlocale(int mask, const char* name, locale_t base);
wint_t zsfx_towupper_l(wint_t c, locale_t locale);
#define newlocale zsfx_newlocale
#define towupper_l zsfx_towupper_l

// mingw's own names for some of these are macros already.
#undef stat
#undef lstat
#undef fstat
#undef open
#undef fopen
#undef access
#undef unlink
#undef rename
#undef mkdir
#undef rmdir
#undef chmod
#undef getcwd
#define stat zsfx_stat
#define lstat zsfx_lstat
#define fstat zsfx_fstat
#define open zsfx_open
#define fopen zsfx_fopen
#define access zsfx_access
#define unlink zsfx_unlink
#define rename zsfx_rename
#define mkdir zsfx_mkdir
#define rmdir zsfx_rmdir
#define chmod zsfx_chmod
#define realpath zsfx_realpath
#define readlink zsfx_readlink
#define getcwd zsfx_getcwd
#define mkstemp zsfx_mkstemp
#define pread zsfx_pread
#define pwrite zsfx_pwrite
#define fsync zsfx_fsync
#define futimens zsfx_futimens
#define fchmod zsfx_fchmod
#define dirent zsfx_dirent
#define DIR zsfx_DIR
#define opendir zsfx_opendir
#define readdir zsfx_readdir
#define closedir zsfx_closedir
#define sigaction zsfx_sigaction

#endif
