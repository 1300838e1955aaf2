// libFuzzer target: the destination tokens and the text replacement under
// them. The input holds, cut at zero bytes:
//   1. the author's default destination (at most 255 characters, as the
//      settings block and /d store it),
//   2. the text of every registry value the fakes hold (the program-files
//      folder and three references' values),
//   3. the text of the Windows, system, fonts, desktop and documents folders,
//   4. the current folder,
//   5. to 7. a text, a token and a replacement for replaceAllNoCase, whose
//      capacity and merge flag come from the input's last byte.
// The registry and the system folders are the in-memory fakes of the host
// build; the temporary folder is a folder of the scratch folder (the one
// place %TEMP-UNIQUE% makes a folder), emptied after every input.
//
// Checked: the expansion stays within its 256-byte buffer (a heap block of
// that size) and 255 characters; replaceAllNoCase gives what a plain
// reference gives: the replaced text when it fits, else the size it needs
// with the text unchanged.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "install/destination.h"
#include "base/text.h"
#include "platform/registry_host.h"
#include "platform/shell_host.h"
#include "platform/system_folders_host.h"

namespace {

bool startsNoCase(const std::string& text, size_t at, const std::string& token) {
    if (text.size() - at < token.size()) return false;
    for (size_t i = 0; i < token.size(); ++i)
        if (toupper(static_cast<unsigned char>(text[at + i])) != toupper(static_cast<unsigned char>(token[i])))
            return false;
    return true;
}

// replaceAllNoCase written the plain way: the result text.
std::string replaced(const std::string& text, const std::string& token, const std::string& by, bool merge) {
    if (token.empty()) return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (startsNoCase(text, i, token)) {
            const size_t after = i + token.size();
            const bool dropLast = merge && !by.empty() && after < text.size() && text[after] == by.back();
            out += dropLast ? by.substr(0, by.size() - 1) : by;
            i = after;
        } else {
            out += text[i++];
        }
    }
    return out;
}

void checkReplace(const std::string& text, const std::string& token, const std::string& by, uint8_t control) {
    const size_t capacity = text.size() + 1 + (control >> 1);
    const bool merge = control & 1;
    char* buffer = static_cast<char*>(malloc(capacity));
    memcpy(buffer, text.c_str(), text.size() + 1);
    const int r = base::replaceAllNoCase(buffer, token.c_str(), by.c_str(), capacity, merge);
    const std::string expected = replaced(text, token, by, merge);
    if (r == base::REPLACE_DONE) {
        if (buffer != expected) fuzz::fail("replaceAllNoCase: wrong text", buffer);
    } else {
        if (size_t(r) != expected.size() + 1 || size_t(r) <= capacity)
            fuzz::fail("replaceAllNoCase: wrong size", std::to_string(r));
        if (buffer != text) fuzz::fail("replaceAllNoCase: text changed although it did not fit");
    }
    free(buffer);
}

void setUpFolders(const std::string& folder, const std::string& value, const std::string& current) {
    using namespace platform;
    host::resetSystemFolders();
    // The scratch folder's own (the host reads its backslashes as '/').
    host::setSystemFolder(FOLDER_TEMP, fuzz::scratch() + "\\temp\\");
    host::setSystemFolder(FOLDER_WINDOWS, folder);
    host::setSystemFolder(FOLDER_SYSTEM, folder + "\\system32");
    host::setSystemFolder(FOLDER_FONTS, folder);
    host::setSystemFolder(FOLDER_DESKTOP, folder);
    host::setSystemFolder(FOLDER_DOCUMENTS, folder);
    host::setFreshNameSeed(7);
    host::clearRegistry();
    host::setRegistryValue(ROOT_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                           "ProgramFilesDir", value);
    host::setRegistryValue(ROOT_CURRENT_USER, "Software\\Vendor", "Path", value);
    host::setRegistryValue(ROOT_LOCAL_MACHINE, "Software\\Vendor", "", value);
    host::setRegistryValue(ROOT_USERS, "Key", "Value", value);
    host::setCurrentFolder(current);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<std::string> parts = fuzz::splitTexts(data, size - 1, 7);
    setUpFolders(parts[2], parts[1], parts[3]);
    const std::string temp = fuzz::scratch() + "/temp";
    mkdir(temp.c_str(), 0700);

    char* destination = static_cast<char*>(malloc(install::EXPANDED_SIZE));
    base::copyBounded(destination, parts[0].c_str(), install::EXPANDED_SIZE);
    install::expandDestination(destination);
    if (strlen(destination) >= install::EXPANDED_SIZE) fuzz::fail("destination too long");
    free(destination);
    fuzz::removeTree(temp);
    fuzz::expectOnly(fuzz::scratch(), {});

    checkReplace(parts[4], parts[5], parts[6], data[size - 1]);
    return 0;
}
