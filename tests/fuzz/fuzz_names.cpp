// libFuzzer target: name mapping. The input's texts, cut at zero bytes, are
// the names of up to four stored members of a sound archive (the same name
// in the central and the local header), made by the test ZIP writer and
// extracted by the engine into a scratch folder. The input's first byte
// picks the host that made the archive (MS-DOS names are converted from the
// OEM code page) and whether the members are folders' attributes.
//
// Checked after every input: nothing lies outside the destination, and no
// file or folder below it has a name Windows would take for something else:
// no empty, "." or ".." component, no device base name (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, whatever follows the first dot and blanks in front of it),
// no trailing dot or blank, no control character and none of :<>?"*|\.
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_support.h"
#include "support/zip_writer.h"

namespace {

bool isDevice(const std::string& component) {
    size_t base = component.find('.');
    if (base == std::string::npos) base = component.size();
    while (base > 0 && component[base - 1] == ' ') --base;
    std::string b;
    for (size_t i = 0; i < base; ++i) b += char(tolower(static_cast<unsigned char>(component[i])));
    if (b == "con" || b == "prn" || b == "aux" || b == "nul") return true;
    return b.size() == 4 && (b.compare(0, 3, "com") == 0 || b.compare(0, 3, "lpt") == 0) && b[3] >= '1' &&
           b[3] <= '9';
}

void checkComponent(const std::string& c, const std::string& path) {
    if (c.empty() || c == "." || c == "..") fuzz::fail("empty or dot component:", path);
    if (isDevice(c)) fuzz::fail("device name:", path);
    if (c.back() == '.' || c.back() == ' ') fuzz::fail("trailing dot or blank:", path);
    for (unsigned char ch : c)
        if (ch < 32 || strchr(":<>?\"*|\\", ch)) fuzz::fail("forbidden character:", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const std::vector<std::string> names = fuzz::splitTexts(data + 1, size - 1, 4);
    zipw::Archive a;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        zipw::Member m = zipw::stored(name.substr(0, 0xFFFF), "data");
        m.hostMade = (control & 1) ? zipw::HOST_MSDOS : (control & 2) ? zipw::HOST_NTFS : zipw::HOST_UNIX;
        m.versionMade = (control & 4) ? 50 : 20;
        if (control & 8) m.externalAttributes = 0x10;  // an MS-DOS folder
        a.members.push_back(m);
    }
    if (a.members.empty()) return 0;

    const std::string base = fuzz::scratch();
    const std::string jail = base + "/jail";
    const std::string archive = base + "/names.zip";
    const std::string dest = jail + "/out";
    mkdir(jail.c_str(), 0700);
    const std::string bytes = zipw::build(a);
    fuzz::writeFile(archive, bytes.data(), bytes.size());

    fuzz::extractAll(archive, dest);

    fuzz::expectOnly(base, {"names.zip", "jail"});
    fuzz::expectOnly(jail, {"out"});
    std::vector<fuzz::TreeEntry> tree;
    fuzz::walkTree(dest, "", tree);
    for (const fuzz::TreeEntry& e : tree) {
        const std::string& path = e.relative;
        const size_t slash = path.rfind('/');
        checkComponent(slash == std::string::npos ? path : path.substr(slash + 1), path);
    }
    fuzz::removeTree(jail);
    return 0;
}
