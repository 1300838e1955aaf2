// The file system's kind for the Windows build of zsfx, as the engine's host
// seam asks for it: the FAT family answers with Linux's MSDOS magic.
#pragma once

struct statfs {
    long f_type;
};
int statfs(const char* path, struct statfs* out);

#define _PC_NAME_MAX 3
long pathconf(const char* path, int name);
