// zsfx test (and zsfx extract --test): every member of a self-extractor or a
// ZIP file decoded as the stub would extract it, into a CRC-only sink,
// without writing anything. Info-ZIP's unzip -t complains about the stub in
// front of the archive; this check reads the archive where a run finds it.
#include <stdio.h>
#include <string.h>

#include <string>

#include "startup/blockformat.h"
#include "zsfx/archivecheck.h"
#include "zsfx/commands.h"

namespace zsfx {
namespace {

constexpr char USAGE[] =
    "usage: zsfx test FILE [-p PASSWORD]\n"
    "\n"
    "Checks every member of a self-extractor (or any ZIP file) as the stub would\n"
    "extract it, writing nothing: each member is deciphered and decoded, and its\n"
    "size and CRC-32 compared with the archive's directory.\n"
    "  -p PASSWORD  password of encrypted members (default: the stub's built-in one)\n"
    "\n"
    "Names each member that fails; exits with 0 when every member is good, 1 when\n"
    "one is not (or cannot be checked for want of its password), 2 for a usage mistake.\n";

enum TestStatus : int { TEST_GOOD = 0, TEST_FAILED = 1, TEST_USAGE = 2 };

}  // namespace

int testArchive(const std::string& file, const std::string& password) {
    ArchiveCheck check;
    std::string error;
    if (!checkArchive(file, password, check, error)) {
        fprintf(stderr, "zsfx test: %s: %s\n", file.c_str(), error.c_str());
        return TEST_FAILED;
    }
    size_t failed = 0;
    for (const MemberResult& m : check.members) {
        if (m.verdict == MemberVerdict::Good) continue;
        ++failed;
        fprintf(stderr, "zsfx test: %s: %s (%s)\n", m.name.c_str(), verdictText(m.verdict), m.detail.c_str());
    }
    if (failed == 0) {
        printf("%s: %zu members, all good\n", file.c_str(), check.members.size());
        return TEST_GOOD;
    }
    printf("%s: %zu of %zu members failed%s\n", file.c_str(), failed, check.members.size(),
           check.count(MemberVerdict::NotChecked) ? " (give the password with -p)" : "");
    return TEST_FAILED;
}

int cmdTest(int argc, char** argv) {
    std::string file, password = blockformat::DEFAULT_PASSWORD;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return fputs(USAGE, stdout), TEST_GOOD;
        if (a == "-p" && i + 1 < argc) {
            password = argv[++i];
        } else if (file.empty() && !a.empty() && a[0] != '-') {
            file = a;
        } else {
            fprintf(stderr, "zsfx test: unexpected argument '%s' (see zsfx test --help)\n", a.c_str());
            return TEST_USAGE;
        }
    }
    if (file.empty()) {
        fputs("zsfx test: no file given (see zsfx test --help)\n", stderr);
        return TEST_USAGE;
    }
    return testArchive(file, password);
}

}  // namespace zsfx
