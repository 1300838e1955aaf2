// Helpers shared by the libFuzzer targets: a scratch folder per process,
// emptied after every input, the walk that checks what an input left on
// disk, and the cut of one input into several texts.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fuzz {

// Stops the target with a message; libFuzzer keeps the input as a finding.
[[noreturn]] inline void fail(const char* what, const std::string& detail = "") {
    fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
    abort();
}

inline int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700);  // read-only files and folders must go too
    remove(path);
    return 0;
}

// Removes `path` and everything below it.
inline void removeTree(const std::string& path) {
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The process's scratch folder under /tmp, made on first use and removed
// when the process ends.
inline const std::string& scratch() {
    static std::string base;
    if (base.empty()) {
        char tmpl[] = "/tmp/zsfx-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) fail("cannot make the scratch folder");
        base = tmpl;
        atexit([] { removeTree(base); });
    }
    return base;
}

// Writes `size` bytes to `path`.
inline void writeFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) fail("cannot write", path);
    if (size && fwrite(data, 1, size, f) != size) fail("short write", path);
    fclose(f);
}

// The names in folder `path` (without "." and "..").
inline std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Fails unless folder `path` holds exactly the names in `allowed` (or fewer):
// anything else was written where nothing may be.
inline void expectOnly(const std::string& path, const std::vector<std::string>& allowed) {
    for (const std::string& name : listFolder(path)) {
        bool ok = false;
        for (const std::string& a : allowed) ok = ok || a == name;
        if (!ok) fail("written outside the destination:", path + "/" + name);
    }
}

struct TreeEntry {
    std::string relative;  // below the walked folder, '/' between components
    bool folder;
    int64_t size;
};

// Every file and folder below `root`, depth first.
inline void walkTree(const std::string& root, const std::string& relative, std::vector<TreeEntry>& out) {
    for (const std::string& name : listFolder(root + relative)) {
        const std::string rel = relative + "/" + name;
        struct stat st;
        if (lstat((root + rel).c_str(), &st) != 0) continue;
        out.push_back({rel.substr(1), S_ISDIR(st.st_mode), int64_t(st.st_size)});
        if (S_ISDIR(st.st_mode)) walkTree(root, rel, out);
    }
}

// Cuts `data` into `count` texts at each zero byte; missing ones are empty,
// the last one takes the rest (its zero bytes end it as a C string would).
inline std::vector<std::string> splitTexts(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> parts(count);
    size_t part = 0;
    for (size_t i = 0; i < size && part < count; ++i) {
        if (data[i] == 0) {
            ++part;
            continue;
        }
        parts[part] += static_cast<char>(data[i]);
    }
    return parts;
}

}  // namespace fuzz
