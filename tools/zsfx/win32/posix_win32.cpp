// The POSIX calls of posix.h and the shim headers, on the wide Windows calls.
// Every path arrives as UTF-8 and is handed on in UTF-16; names the system
// gives back leave as UTF-8 with '/' between components.
#include <windows.h>
#include <winioctl.h>

#include <string>

#include "iconv.h"
#include "fnmatch.h"
#include "sys/statfs.h"
#include "termios.h"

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
#undef realpath
#undef readlink
#undef getcwd
#undef mkstemp
#undef pread
#undef pwrite
#undef fsync
#undef futimens
#undef fchmod
#undef dirent
#undef DIR
#undef opendir
#undef readdir
#undef closedir
#undef sigaction
#undef newlocale
#undef towupper_l

namespace {

// UTF-8 to UTF-16 in two passes: the first call returns the length needed, the second fills the
// buffer. Empty input returns early without calling the system, and a failed conversion (n of 0)
// yields an empty string.
std::wstring widen(const char* text, size_t length) {
    if (length == 0) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, int(length), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, int(length), &out[0], n);
    return out;
}

// The inverse of widen, UTF-16 to UTF-8, sized and filled the same way, with an empty result on
// failure.
std::string narrow(const wchar_t* text, size_t length) {
    if (length == 0) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(length), &out[0], n, nullptr, nullptr);
    return out;
}

// The classic limit: a longer path needs the "\\?\" form, which takes only
// a full path with backslashes.
constexpr size_t CLASSIC_PATH_LIMIT = MAX_PATH - 12;  // a folder's path leaves room for an 8.3 name

bool isLongForm(const std::wstring& p) { return p.compare(0, 4, L"\\\\?\\") == 0; }

// The UTF-16 path for a wide file call.
std::wstring systemPath(const char* path) {
    // Slashes become backslashes first, because the long form takes only backslashes. A path under
    // the limit goes on as it is, relative or not. A longer one is made full by GetFullPathNameW,
    // whose first call sizes the buffer and second fills it, and then gets the prefix.
    std::wstring w = widen(path, strlen(path));
    for (wchar_t& c : w)
        if (c == L'/') c = L'\\';
    if (w.size() < CLASSIC_PATH_LIMIT || isLongForm(w)) return w;
    const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    // When no full path can be computed, the converted path is handed on unchanged.
    if (n == 0) return w;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
    full.resize(got);
    // A UNC path loses its two leading backslashes behind the UNC form: \\server\share\a becomes
    // \\?\UNC\server\share\a.
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A path the system gave back, as the tool writes paths.
std::string toolPath(std::wstring w) {
    // Undoes systemPath's prefixes, turning \\?\UNC\server\x back into \\server\x and \\?\C:\x
    // into C:\x, before the backslashes become '/'.
    if (w.compare(0, 8, L"\\\\?\\UNC\\") == 0) w = L"\\\\" + w.substr(8);
    else if (isLongForm(w)) w = w.substr(4);
    for (wchar_t& c : w)
        if (c == L'\\') c = L'/';
    return narrow(w.c_str(), w.size());
}

// Sets errno and returns -1, the POSIX failure convention. Callers that must return a null pointer
// use it with the comma operator.
int failWith(int error) {
    errno = error;
    return -1;
}

// errno for the thread's last system error.
int systemError() {
    // Turns the Windows codes the wrapped calls produce into the nearest errno, so callers testing
    // ENOENT, EEXIST or ENOTEMPTY see the POSIX values. Any unlisted code becomes EIO.
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
    }
}

int64_t fromFileTime(const FILETIME& f, long* nanoseconds) {
    // FILETIME counts 100-nanosecond ticks. Subtracting the constant moves the count to the Unix
    // epoch.
    const int64_t ticks = int64_t(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) - 116444736000000000LL;
    int64_t seconds = ticks / 10000000, rest = ticks % 10000000;
    // Division truncates toward zero, so a time before the epoch leaves a negative remainder.
    // Borrowing a second keeps nanoseconds in 0..999999999: ticks of -5 give seconds -1, rest
    // 9999995, nanoseconds 999999500.
    if (rest < 0) rest += 10000000, --seconds;
    *nanoseconds = long(rest * 100);
    return seconds;
}

FILETIME toFileTime(const struct timespec& t) {
    // The inverse of fromFileTime. Nanoseconds below 100 are dropped, so 250 ns becomes 2 ticks.
    const uint64_t ticks = uint64_t(int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100 + 116444736000000000LL);
    FILETIME f;
    f.dwLowDateTime = DWORD(ticks);
    f.dwHighDateTime = DWORD(ticks >> 32);
    return f;
}

// Symbolic links and junctions both count as links. Any other reparse tag is reported as a plain
// file or folder.
bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// The status of an open handle. The permissions are what a Linux checkout
// of the same files usually has (the owner reads and writes, all read; a
// folder is entered by all): Windows keeps no such bits, and the builder
// stores them in the archive, where a build on Windows must match a build
// of the same tree on Linux. Read-only takes the owner's write away.
int statusOf(HANDLE h, struct zsfx_stat* st, bool asLink) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return failWith(systemError());
    memset(st, 0, sizeof *st);
    st->st_dev = info.dwVolumeSerialNumber;
    st->st_ino = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    st->st_attributes = info.dwFileAttributes;
    const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    bool link = false;
    // The tag is read only for lstat. stat opens the handle through the link, so it describes the
    // target.
    if (asLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO tag;
        link = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
               isLinkTag(tag.ReparseTag);
    }
    // Links get 0777, folders 0755 and files 0644, whatever the file's security says.
    st->st_mode = link ? S_IFLNK | 0777 : folder ? S_IFDIR | 0755 : S_IFREG | 0644;
    // All three write bits go: 0644 becomes 0444 and 0755 becomes 0555.
    if (!link && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) st->st_mode &= ~0222u;
    // A folder reports size 0.
    st->st_size = folder ? 0 : int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    st->st_mtim.tv_sec = fromFileTime(info.ftLastWriteTime, &st->st_mtim.tv_nsec);
    st->st_atim.tv_sec = fromFileTime(info.ftLastAccessTime, &st->st_atim.tv_nsec);
    // st_ctim carries the creation time.
    st->st_ctim.tv_sec = fromFileTime(info.ftCreationTime, &st->st_ctim.tv_nsec);
    return 0;
}

int statusOfPath(const char* path, struct zsfx_stat* st, bool asLink) {
    // Backup semantics lets a folder be opened at all; opening the reparse point itself gives
    // lstat the link, not its target. Only attributes are asked for, with full sharing, so files
    // other programs hold open can still be examined.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (asLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE h = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failWith(systemError());
    const int r = statusOf(h, st, asLink);
    CloseHandle(h);
    return r;
}

// The run-time library's descriptor as a Windows handle; an unknown descriptor gives
// INVALID_HANDLE_VALUE.
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

int zsfx_stat(const char* path, struct zsfx_stat* st) { return statusOfPath(path, st, false); }
int zsfx_lstat(const char* path, struct zsfx_stat* st) { return statusOfPath(path, st, true); }
int zsfx_fstat(int fd, struct zsfx_stat* st) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return failWith(EBADF);
    // A pipe or console has no file information: a character device then.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        memset(st, 0, sizeof *st);
        // Only the type is set; size and times stay zero.
        st->st_mode = GetFileType(h) == FILE_TYPE_PIPE ? S_IFIFO : S_IFCHR;
        return 0;
    }
    return statusOf(h, st, false);
}

int zsfx_open(const char* path, int flags, int mode) {
    // The devices Linux programs name for "nothing".
    if (!strcmp(path, "/dev/null")) return _wopen(L"NUL", flags | O_BINARY, mode);
    // O_BINARY is always added, so bytes pass without CR/LF translation. Only the owner read and
    // write bits reach the run-time library: 0644 gives _S_IREAD | _S_IWRITE, 0444 only _S_IREAD,
    // which creates a read-only file.
    return _wopen(systemPath(path).c_str(), flags | O_BINARY, mode & (_S_IREAD | _S_IWRITE));
}

FILE* zsfx_fopen(const char* path, const char* mode) {
    std::string m = mode;
    // 'b' is appended when missing, so "w" becomes "wb".
    if (m.find('b') == std::string::npos) m += 'b';
    return _wfopen(systemPath(path).c_str(), widen(m.c_str(), m.size()).c_str());
}

int zsfx_access(const char* path, int mode) {
    // Windows has no execute permission to ask about: what exists may run.
    // Reading is asked by opening for it, which the file's security decides.
    const std::wstring p = systemPath(path);
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failWith(systemError());
    // A folder's read-only attribute is not taken as refusing W_OK.
    if ((mode & W_OK) && (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return failWith(EACCES);
    if ((mode & R_OK) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Opening for reading and closing at once lets the file's security answer R_OK.
        HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return failWith(systemError());
        CloseHandle(h);
    }
    return 0;
}

int zsfx_unlink(const char* path) {
    const std::wstring p = systemPath(path);
    if (DeleteFileW(p.c_str())) return 0;
    // POSIX removes a file whatever its own permissions say.
    const DWORD attributes = GetFileAttributesW(p.c_str());
    // Clears read-only and retries the delete once. If that fails, errno comes from the last
    // failing call.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(p.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) && DeleteFileW(p.c_str()))
        return 0;
    return failWith(systemError());
}

int zsfx_rename(const char* from, const char* to) {
    // As POSIX rename: a file already at `to` is replaced in the same step.
    if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    return failWith(systemError());
}

// The mode is ignored; the folder gets the default security of a null security descriptor.
int zsfx_mkdir(const char* path, int) {
    if (CreateDirectoryW(systemPath(path).c_str(), nullptr)) return 0;
    return failWith(systemError());
}

int zsfx_rmdir(const char* path) {
    if (RemoveDirectoryW(systemPath(path).c_str())) return 0;
    return failWith(systemError());
}

// A mode without 0200 makes the file read-only; the execute bits are dropped.
int zsfx_chmod(const char* path, int mode) { return _wchmod(systemPath(path).c_str(), mode & (_S_IREAD | _S_IWRITE)); }

char* zsfx_realpath(const char* path, char* resolved) {
    // The final path of the object itself, links followed, as realpath.
    HANDLE h = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // failWith sets errno and the comma operator then returns nullptr.
    if (h == INVALID_HANDLE_VALUE) return failWith(systemError()), nullptr;
    // 32768 wide characters hold the longest path the long form allows.
    std::wstring w(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(h, &w[0], DWORD(w.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    // A result at least as large as the buffer means it was too small.
    if (n == 0 || n >= w.size()) return failWith(systemError()), nullptr;
    w.resize(n);
    const std::string p = toolPath(w);
    // resolved is taken to hold PATH_MAX (4096) bytes, the path plus its terminator.
    if (p.size() >= PATH_MAX) return failWith(ENAMETOOLONG), nullptr;
    memcpy(resolved, p.c_str(), p.size() + 1);
    return resolved;
}

ssize_t zsfx_readlink(const char* path, char* buffer, size_t size) {
    std::string target;
    if (!strcmp(path, "/proc/self/exe")) {
        // The running program, where Linux names it by this link.
        std::wstring w(32768, L'\0');
        const DWORD n = GetModuleFileNameW(nullptr, &w[0], DWORD(w.size()));
        if (n == 0 || n >= w.size()) return failWith(systemError());
        w.resize(n);
        target = toolPath(w);
    } else {
        HANDLE h = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return failWith(systemError());
        // A buffer of the largest size reparse data can have, so one call reads it all.
        std::string data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
        DWORD got = 0;
        const bool read = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, &data[0], DWORD(data.size()),
                                          &got, nullptr);
        CloseHandle(h);
        if (!read) return failWith(EINVAL);
        // The reparse data's layout (winnt.h's REPARSE_DATA_BUFFER, which
        // mingw leaves out): tag, lengths, then the names' offsets in bytes
        // into the path buffer, a link's flags before its buffer.
        const unsigned char* b = reinterpret_cast<const unsigned char*>(data.data());
        // Little-endian reads at byte offsets, whatever the buffer's alignment.
        auto u16 = [&](size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
        auto u32 = [&](size_t at) { return DWORD(u16(at) | u16(at + 2) << 16); };
        const DWORD tag = u32(0);
        size_t buffer0;
        // The path buffer starts at byte 20 for a symbolic link, behind its 4-byte flags, and at
        // byte 16 for a junction.
        if (tag == IO_REPARSE_TAG_SYMLINK) buffer0 = 20;
        else if (tag == IO_REPARSE_TAG_MOUNT_POINT) buffer0 = 16;
        else return failWith(EINVAL);
        // The print name where there is one, else the substitute name.
        size_t at = u16(12), length = u16(14);
        // Offsets 12 and 14 hold the print name's offset and byte length, 8 and 10 the substitute
        // name's.
        if (length == 0) at = u16(8), length = u16(10);
        // A name reaching past the bytes returned is EINVAL.
        if (buffer0 + at + length > got) return failWith(EINVAL);
        std::wstring w(reinterpret_cast<const wchar_t*>(b + buffer0 + at), length / 2);
        if (w.compare(0, 4, L"\\??\\") == 0) w = L"\\\\?\\" + w.substr(4);
        target = toolPath(w);
    }
    // As with readlink, the result is cut to the buffer and no terminator is written; a count
    // equal to size may mean a cut name.
    const size_t n = target.size() < size ? target.size() : size;
    memcpy(buffer, target.data(), n);
    return ssize_t(n);
}

char* zsfx_getcwd(char* buffer, size_t size) {
    std::wstring w(32768, L'\0');
    const DWORD n = GetCurrentDirectoryW(DWORD(w.size()), &w[0]);
    if (n == 0 || n >= w.size()) return failWith(systemError()), nullptr;
    w.resize(n);
    const std::string p = toolPath(w);
    // ERANGE when the path and its terminator do not fit, as getcwd reports it.
    if (p.size() >= size) return failWith(ERANGE), nullptr;
    memcpy(buffer, p.c_str(), p.size() + 1);
    return buffer;
}

int zsfx_mkstemp(char* pattern) {
    const size_t length = strlen(pattern);
    // As mkstemp, only six trailing X's are replaced; any other pattern is EINVAL.
    if (length < 6 || strcmp(pattern + length - 6, "XXXXXX")) return failWith(EINVAL);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Mixing the tick count with the process id keeps two processes starting together apart.
    uint64_t seed = GetTickCount64() ^ (uint64_t(GetCurrentProcessId()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = length - 6; i < length; ++i) {
            // One linear congruential step per character; its upper bits choose among the 62
            // letters and digits.
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            pattern[i] = letters[(seed >> 33) % (sizeof letters - 1)];
        }
        // O_CREAT | O_EXCL fails with EEXIST when the name exists, so the file returned is always
        // newly created. Up to 100 names are tried.
        const int fd = _wopen(systemPath(pattern).c_str(), O_RDWR | O_CREAT | O_EXCL | O_BINARY,
                              _S_IREAD | _S_IWRITE);
        // Any error other than EEXIST returns at once, with errno as _wopen set it.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return failWith(EEXIST);
}

ssize_t zsfx_pread(int fd, void* buffer, size_t n, int64_t offset) {
    OVERLAPPED at{};
    // The offset travels in the OVERLAPPED structure, split into its low and high 32 bits.
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    DWORD got = 0;
    if (ReadFile(handleOf(fd), buffer, DWORD(n), &got, &at)) return ssize_t(got);
    // Reading at or past the end fails with ERROR_HANDLE_EOF, which pread reports as 0 bytes read.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : failWith(systemError());
}

ssize_t zsfx_pwrite(int fd, const void* data, size_t n, int64_t offset) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    DWORD put = 0;
    if (WriteFile(handleOf(fd), data, DWORD(n), &put, &at)) return ssize_t(put);
    return failWith(systemError());
}

// _commit writes the descriptor's file through to disk.
int zsfx_fsync(int fd) { return _commit(fd); }

int zsfx_futimens(int fd, const struct timespec times[2]) {
    FILETIME accessed = toFileTime(times[0]), modified = toFileTime(times[1]);
    // UTIME_OMIT keeps a time by passing null for it. The creation time is never touched.
    const bool keepAccess = times[0].tv_nsec == UTIME_OMIT, keepModified = times[1].tv_nsec == UTIME_OMIT;
    if (SetFileTime(handleOf(fd), nullptr, keepAccess ? nullptr : &accessed, keepModified ? nullptr : &modified))
        return 0;
    return failWith(systemError());
}

int zsfx_fchmod(int fd, int mode) {
    // Only the owner's write permission has a Windows form: read-only.
    FILE_BASIC_INFO info;
    HANDLE h = handleOf(fd);
    // The current attributes are read so that only the read-only bit changes.
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return failWith(systemError());
    if (mode & S_IWUSR) info.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    else info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    // A file whose only attribute was read-only would be left with none, so it gets
    // FILE_ATTRIBUTE_NORMAL.
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) return failWith(systemError());
    return 0;
}

struct zsfx_DIR {
    HANDLE find;
    WIN32_FIND_DATAW data;
    bool pending;  // `data` holds an entry not yet returned
    // The entry readdir returns; each call overwrites it, as POSIX readdir does.
    zsfx_dirent entry;
};

zsfx_DIR* zsfx_opendir(const char* path) {
    std::wstring pattern = systemPath(path);
    // The backslash is added only when missing, so both C:/dir and C:/dir/ give the pattern
    // C:\dir\*.
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    zsfx_DIR* d = new zsfx_DIR{};
    // The first search already fetches an entry, kept pending so the first readdir returns it.
    d->find = FindFirstFileW(pattern.c_str(), &d->data);
    if (d->find == INVALID_HANDLE_VALUE) {
        // The error is read before delete and errno set after it, so freeing the record cannot
        // overwrite either.
        const int error = systemError();
        delete d;
        errno = error;
        return nullptr;
    }
    d->pending = true;
    return d;
}

zsfx_dirent* zsfx_readdir(zsfx_DIR* d) {
    // Null at the end of the listing, or when the search fails.
    if (!d->pending && !FindNextFileW(d->find, &d->data)) return nullptr;
    d->pending = false;
    const std::string name = narrow(d->data.cFileName, wcslen(d->data.cFileName));
    // A name longer than d_name is cut to 1023 bytes, leaving room for the terminator.
    const size_t n = name.size() < sizeof d->entry.d_name ? name.size() : sizeof d->entry.d_name - 1;
    memcpy(d->entry.d_name, name.data(), n);
    d->entry.d_name[n] = '\0';
    return &d->entry;
}

int zsfx_closedir(zsfx_DIR* d) {
    FindClose(d->find);
    delete d;
    return 0;
}

int zsfx_sigaction(int signal, const struct zsfx_sigaction* action, struct zsfx_sigaction* old) {
    // Only the signals the run-time library knows (Ctrl-C among them).
    if (signal != SIGINT && signal != SIGTERM && signal != SIGABRT) return 0;
    // sa_flags and sa_mask have no form here; a null action restores the default handler.
    auto previous = ::signal(signal, action ? action->sa_handler : SIG_DFL);
    if (old) {
        memset(old, 0, sizeof *old);
        old->sa_handler = previous;
    }
    return previous == SIG_ERR ? -1 : 0;
}

// ---- locales ---------------------------------------------------------------------

locale_t zsfx_newlocale(int, const char*, locale_t) {
    // A single static object serves as every locale handle; zsfx_towupper_l never reads it.
    static int unicode;
    return &unicode;
}

wint_t zsfx_towupper_l(wint_t c, locale_t) {
    // The system's own upper case, which is what its file names fold by.
    wchar_t unit = wchar_t(c), upper = unit;
    // Upper-cases one UTF-16 unit with the invariant locale; when the mapping fails, c comes back
    // unchanged.
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &upper, 1) != 1) return c;
    return wint_t(upper);
}

// ---- fnmatch.h ------------------------------------------------------------------

int fnmatch(const char* pattern, const char* name, int) {
    // '*' any run of bytes, '?' any one, "[...]" a set ('!' or '^' first
    // negates, a-z ranges), '\' quotes the next byte.
    const char* p = pattern;
    const char* n = name;
    const char* starP = nullptr;
    const char* starN = nullptr;
    // Walks the name one byte at a time. On a mismatch after a '*', the star takes one more byte
    // and the pattern restarts behind it; only the last star is retried. For *.txt against a.txt,
    // '.' fails at 'a', so the star takes 'a' and ".txt" matches the rest.
    while (*n) {
        bool matched = false;
        if (*p == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (*p == '?') {
            matched = true;
            ++p;
        } else if (*p == '[') {
            const char* q = p + 1;
            const bool negate = *q == '!' || *q == '^';
            if (negate) ++q;
            bool in = false;
            bool first = true;
            // The first byte of the set may be ']' itself, taken as a member.
            while (*q && (first || *q != ']')) {
                first = false;
                unsigned char lo = static_cast<unsigned char>(*q), hi = lo;
                // A '-' just before ']' is a member, not a range: [a-] matches 'a' or '-'.
                if (q[1] == '-' && q[2] && q[2] != ']') {
                    hi = static_cast<unsigned char>(q[2]);
                    q += 2;
                }
                const unsigned char c = static_cast<unsigned char>(*n);
                if (c >= lo && c <= hi) in = true;
                ++q;
            }
            // A set with no closing ']' leaves matched false, so it never matches.
            if (*q == ']') {
                matched = in != negate;
                p = q + 1;
            }
        } else {
            // A backslash matches its next byte literally, and a trailing backslash matches
            // itself. The pattern's end (0) matches nothing.
            const char want = *p == '\\' && p[1] ? p[1] : *p;
            if (want && want == *n) {
                matched = true;
                p += *p == '\\' && p[1] ? 2 : 1;
            }
        }
        if (matched) {
            ++n;
        } else if (starP) {
            p = starP;
            n = ++starN;
        } else {
            // A mismatch with no earlier star ends the match.
            return FNM_NOMATCH;
        }
    }
    while (*p == '*') ++p;
    // The name is used up, so the match holds only if the pattern is too, once any trailing stars
    // are skipped.
    return *p ? FNM_NOMATCH : 0;
}

// ---- termios.h ------------------------------------------------------------------

int tcgetattr(int fd, struct termios* t) {
    DWORD mode;
    if (!GetConsoleMode(handleOf(fd), &mode)) return failWith(ENOTTY);
    // Only echo is mapped: ENABLE_ECHO_INPUT becomes ECHO, and every other c_lflag bit reads as 0.
    t->c_lflag = (mode & ENABLE_ECHO_INPUT) ? ECHO : 0;
    return 0;
}

int tcsetattr(int fd, int, const struct termios* t) {
    DWORD mode;
    HANDLE h = handleOf(fd);
    if (!GetConsoleMode(h, &mode)) return failWith(ENOTTY);
    // Only the echo bit changes; every other console mode bit is kept.
    mode = (t->c_lflag & ECHO) ? mode | ENABLE_ECHO_INPUT : mode & ~DWORD(ENABLE_ECHO_INPUT);
    return SetConsoleMode(h, mode) ? 0 : failWith(EIO);
}

// ---- iconv.h --------------------------------------------------------------------

struct zsfx_iconv {
    UINT from, to;        // code pages; UTF16 for UTF-16LE
    bool converted;       // `pending` holds the current input's conversion
    std::string pending;  // converted bytes, handed out as the output has room
    size_t handedOut;
};

namespace {

// Windows' code page number for UTF-16LE.
constexpr UINT UTF16 = 1200;

UINT codePageNamed(const char* name) {
    if (!_stricmp(name, "UTF-8")) return CP_UTF8;
    if (!_stricmp(name, "UTF-16LE")) return UTF16;
    // "CPnnnn" names a numeric code page, accepted only when all that follows is digits and the
    // system has the page. CP1252 gives 1252, CP12x gives 0.
    if (!_strnicmp(name, "CP", 2) && name[2]) {
        char* end = nullptr;
        const unsigned long page = strtoul(name + 2, &end, 10);
        if (*end == '\0' && IsValidCodePage(UINT(page))) return UINT(page);
    }
    return 0;
}

}  // namespace

iconv_t iconv_open(const char* to, const char* from) {
    const UINT t = codePageNamed(to), f = codePageNamed(from);
    // (iconv_t)-1 with EINVAL is iconv_open's failure result.
    if (!t || !f) return errno = EINVAL, reinterpret_cast<iconv_t>(-1);
    return new zsfx_iconv{f, t, false, std::string(), 0};
}

int iconv_close(iconv_t cd) {
    delete cd;
    return 0;
}

namespace {

// The whole input in the target encoding; false for a character that has
// no form in it (or input that is not valid in the source).
bool convertAll(const zsfx_iconv& cd, const char* in, size_t length, std::string& bytes) {
    std::wstring wide;
    if (cd.from == UTF16) {
        // UTF-16LE input is read straight into wchar_t units, and an odd trailing byte is dropped.
        wide.assign(reinterpret_cast<const wchar_t*>(in), length / 2);
    } else if (length > 0) {
        // Invalid input fails the conversion rather than becoming replacement characters.
        const int n = MultiByteToWideChar(cd.from, MB_ERR_INVALID_CHARS, in, int(length), nullptr, 0);
        if (n <= 0) return false;
        wide.resize(size_t(n));
        MultiByteToWideChar(cd.from, MB_ERR_INVALID_CHARS, in, int(length), &wide[0], n);
    }
    if (cd.to == UTF16) {
        bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
        return true;
    }
    bytes.clear();
    if (wide.empty()) return true;
    BOOL lost = FALSE;
    const bool utf8 = cd.to == CP_UTF8;
    // For a code page, no best-fit look-alikes and the lost flag turn a character it lacks into a
    // failure. UTF-8 can encode every character, and the call takes neither option for it.
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(cd.to, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                      utf8 ? nullptr : &lost);
    if (n <= 0 || lost) return false;
    bytes.resize(size_t(n));
    WideCharToMultiByte(cd.to, flags, wide.data(), int(wide.size()), &bytes[0], n, nullptr, nullptr);
    return true;
}

}  // namespace

size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft) {
    // The whole input at once (the language files are small); while the
    // output has no room for all of it, E2BIG with the input unconsumed, as
    // iconv reports a full output.
    if (!cd->converted) {
        // The first call converts the whole input into pending. A call after E2BIG only hands out
        // more of it and does not read the input again.
        if (!convertAll(*cd, *in, *inLeft, cd->pending)) return errno = EILSEQ, size_t(-1);
        cd->converted = true;
        cd->handedOut = 0;
    }
    const size_t rest = cd->pending.size() - cd->handedOut;
    // Copies what fits. With 10 converted bytes and 4 free, 4 go out now with E2BIG, and the other
    // 6 on the next call.
    const size_t n = rest < *outLeft ? rest : *outLeft;
    memcpy(*out, cd->pending.data() + cd->handedOut, n);
    *out += n;
    *outLeft -= n;
    cd->handedOut += n;
    if (cd->handedOut < cd->pending.size()) return errno = E2BIG, size_t(-1);
    // All of it handed out, so the state resets and the whole input is marked consumed in one
    // step.
    cd->converted = false;
    cd->pending.clear();
    *in += *inLeft;
    *inLeft = 0;
    return 0;
}

// ---- sys/statfs.h ---------------------------------------------------------------

int statfs(const char* path, struct statfs* out) {
    wchar_t root[MAX_PATH + 1];
    // The mount point holding the path, such as C:\, which GetVolumeInformationW needs.
    if (!GetVolumePathNameW(systemPath(path).c_str(), root, MAX_PATH)) return failWith(systemError());
    wchar_t fs[32] = {};
    if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fs, 32)) return failWith(systemError());
    constexpr long MSDOS_MAGIC = 0x4d44;  // Linux's number for FAT, which stores local times
    // Only FAT file systems are told apart; every other type reports f_type 0.
    out->f_type = (!_wcsnicmp(fs, L"FAT", 3) || !_wcsnicmp(fs, L"VFAT", 4)) ? MSDOS_MAGIC : 0;
    return 0;
}

// Only _PC_NAME_MAX is answered, with 255; any other name gives -1.
long pathconf(const char*, int name) { return name == _PC_NAME_MAX ? 255 : -1; }
