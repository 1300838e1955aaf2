/*
 * Builds the bytes of a self-extractor from four parts. The text block is a signature, a size and
 * a checksum followed by zero-terminated texts. The settings block is a signature, header fields
 * and length-prefixed texts followed by padding. A stub is checked so that its search window will
 * find the text block appended behind it, and assemble then concatenates stub, text block,
 * settings block and archive in that order. Both signatures are raised from the lowered copies the
 * format keeps. readFile and writeFile move whole files.
 */
#include "zsfx/blocks.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "startup/blockformat.h"
#include "startup/textblock.h"
#include "zip/format.h"

namespace zsfx {

namespace {

void putText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Works on a copy, so raiseSignature changes the returned bytes in place and leaves the shared
// lowered constant untouched.
Bytes raised(const unsigned char* lowered, int size) {
    Bytes sig(lowered, lowered + size);
    blockformat::raiseSignature(sig.data());
    return sig;
}

}  // namespace

// Nothing checks the bounds: `at` plus the field's width must lie inside `b`.
uint32_t getLE16(const Bytes& b, size_t at) { return zip::le16(&b[at]); }
uint32_t getLE32(const Bytes& b, size_t at) { return zip::le32(&b[at]); }
void putLE16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
// The low half goes first, so 0x12345678 appends the bytes 78 56 34 12.
void putLE32(Bytes& b, uint32_t v) {
    putLE16(b, v & 0xFFFF);
    putLE16(b, v >> 16);
}
void setLE16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void setLE32(Bytes& b, size_t at, uint32_t v) {
    setLE16(b, at, v & 0xFFFF);
    setLE16(b, at + 2, v >> 16);
}

Bytes textSignature() {
    return raised(blockformat::TEXT_SIGNATURE_LOWERED, sizeof blockformat::TEXT_SIGNATURE_LOWERED);
}
Bytes settingsSignature() {
    return raised(blockformat::SETTINGS_SIGNATURE_LOWERED,
                  sizeof blockformat::SETTINGS_SIGNATURE_LOWERED);
}

// Each slot is written with its terminating zero, so even empty texts add one byte each. The
// checksum covers only the body, while the size field counts header and body together; slots "ab"
// and "" give a 4-byte body and a size of TEXT_HEADER_SIZE + 4.
Bytes makeTextBlock(const std::vector<std::string>& slots, const uint32_t* checksumOverride) {
    Bytes body;
    for (const std::string& s : slots) {
        putText(body, s);
        body.push_back(0);
    }
    uint32_t checksum = checksumOverride
                            ? *checksumOverride
                            : text::textBlockChecksum(body.data(), static_cast<int>(body.size()));
    Bytes block = textSignature();
    // Resizing keeps the signature at the start and zero-fills the rest of the header before the
    // two fields are written over it.
    block.resize(blockformat::TEXT_HEADER_SIZE);
    setLE32(block, blockformat::TEXT_SIZE_AT, static_cast<uint32_t>(body.size() + blockformat::TEXT_HEADER_SIZE));
    setLE32(block, blockformat::TEXT_CHECKSUM_AT, checksum);
    block.insert(block.end(), body.begin(), body.end());
    return block;
}

bool makeSettingsBlock(const Settings& s, Bytes& out, std::string& error) {
    struct Limit {
        const char* name;
        const std::string* text;
        size_t max;
    };
    const Limit limits[] = {
        // 8-bit lengths for the first two, 16-bit for the others.
        {"title", &s.title, UINT8_MAX},           {"destination", &s.destination, UINT8_MAX},
        {"run command", &s.runCommand, UINT16_MAX}, {"start message", &s.startMessage, UINT16_MAX},
        {"about text", &s.aboutText, UINT16_MAX},   {"pane text", &s.paneText, UINT16_MAX},
    };
    // Every length is checked before any byte is built, so `out` is left untouched when a text is
    // too long.
    for (const Limit& l : limits) {
        if (l.text->size() > l.max) {
            error = std::string(l.name) + " is " + std::to_string(l.text->size()) +
                    " bytes; at most " + std::to_string(l.max) + " fit";
            return false;
        }
    }
    using namespace blockformat;
    Bytes b = settingsSignature();
    b.resize(SETTINGS_HEADER_SIZE);  // the length is set below, the reserved field stays 0
    setLE16(b, SETTINGS_VERSION_AT, s.version);
    b[SETTINGS_OPTION_A_AT] = s.optionA;
    b[SETTINGS_OPTION_B_AT] = s.optionB;
    // The field order is fixed: 8-bit lengths for title and destination, 16-bit lengths for the
    // rest, and the start message's type sits between its length and its text.
    b.push_back(static_cast<unsigned char>(s.title.size()));
    putText(b, s.title);
    b.push_back(static_cast<unsigned char>(s.destination.size()));
    putText(b, s.destination);
    putLE16(b, static_cast<uint32_t>(s.runCommand.size()));
    putText(b, s.runCommand);
    putLE16(b, static_cast<uint32_t>(s.startMessage.size()));
    putLE16(b, s.startMessageType);
    putText(b, s.startMessage);
    putLE16(b, static_cast<uint32_t>(s.aboutText.size()));
    putText(b, s.aboutText);
    putLE16(b, static_cast<uint32_t>(s.paneText.size()));
    putText(b, s.paneText);
    b.insert(b.end(), s.padding, 0);
    // This size counts the whole block, header and padding included, which is the same length the
    // field below stores.
    if (b.size() > UINT16_MAX) {
        error = "the settings block is " + std::to_string(b.size()) +
                " bytes; its length field holds at most " + std::to_string(UINT16_MAX);
        return false;
    }
    setLE16(b, SETTINGS_LENGTH_AT, static_cast<uint32_t>(b.size()));
    out = b;
    return true;
}

// The window defaults to the x86 one. Only a readable PE header whose machine is x86-64 widens it,
// and a stub too short to hold the pointer keeps the default.
SearchWindow stubSearchWindow(const Bytes& stub) {
    // The DOS header's pointer to the PE header, then "PE\0\0" and the machine.
    constexpr size_t PE_POINTER_AT = 0x3C;
    constexpr uint32_t PE_SIGNATURE = 0x00004550, MACHINE_X64 = 0x8664;
    SearchWindow w;
    w.start = blockformat::SEARCH_WINDOW_START;
    w.size = blockformat::SEARCH_WINDOW_SIZE_X86;
    if (stub.size() < PE_POINTER_AT + 4) return w;
    const uint32_t pe = getLE32(stub, PE_POINTER_AT);
    // The sum is taken in 64 bits, so a pointer near UINT32_MAX cannot wrap. Six bytes cover the
    // four signature bytes and the two machine bytes.
    if (uint64_t(pe) + 6 <= stub.size() && getLE32(stub, pe) == PE_SIGNATURE && getLE16(stub, pe + 4) == MACHINE_X64)
        w.size = blockformat::SEARCH_WINDOW_SIZE_X64;
    return w;
}

bool checkStubSize(const Bytes& stub, std::string& error) {
    const SearchWindow w = stubSearchWindow(stub);
    // The text block starts at offset stub.size(), which must lie from the window's start to its
    // last possible offset, both ends included.
    if (stub.size() >= w.start && stub.size() <= w.maxStubSize()) return true;
    error = "the stub is " + std::to_string(stub.size()) + " bytes; it must be " + std::to_string(w.start) + " to " +
            std::to_string(w.maxStubSize()) + " bytes";
    return false;
}

// Rebuilds what the stub searches: its bytes from the window's start, the text block behind them,
// and zeros up to the window's size. The block counts as found only when the first candidate is
// the block's own offset inside that window.
bool checkTextBlockIsFound(const Bytes& stub, const Bytes& textBlock, std::string& error) {
    const SearchWindow w = stubSearchWindow(stub);
    // Slicing from w.start needs a stub at least that long; checkStubSize then words the failure.
    if (stub.size() < w.start || stub.size() > w.maxStubSize()) return checkStubSize(stub, error);
    Bytes window(stub.begin() + w.start, stub.end());
    window.insert(window.end(), textBlock.begin(), textBlock.end());
    // This pads with zeros, or cuts off whatever would lie past the window's end.
    window.resize(w.size, 0);
    const Bytes signature = textSignature();
    const int found = text::findSignatureCandidate(window.data(), signature.data(), int(w.size));
    if (found == int(stub.size() - w.start)) return true;
    using namespace blockformat;
    error = "the stub's image holds, at offset " + std::to_string(SEARCH_WINDOW_START + uint32_t(found)) +
            ", bytes the self-extractor would take for its text block (which starts at " +
            std::to_string(stub.size()) + "); change the icon or texts that put them there";
    return false;
}

// The text block is not searched for here; checkTextBlockIsFound does that separately.
bool assemble(const Bytes& stub, const Bytes& textBlock, const Bytes& settingsBlock,
              const Bytes& archive, Bytes& out, std::string& error) {
    if (!checkStubSize(stub, error)) return false;
    if (archive.size() < 2 || archive[0] != 'P' || archive[1] != 'K') {
        error = "the archive does not start with a ZIP header";
        return false;
    }
    // The settings block's length counts up to the ZIP data, so the archive must follow it
    // directly.
    out = stub;
    out.insert(out.end(), textBlock.begin(), textBlock.end());
    out.insert(out.end(), settingsBlock.begin(), settingsBlock.end());
    out.insert(out.end(), archive.begin(), archive.end());
    return true;
}

bool readFile(const std::string& path, Bytes& out, uint64_t maxSize) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    struct stat st;
    // fstat runs on the open handle, so the checked file is the one that gets read.
    const int problem = fstat(fileno(f), &st) != 0 ? errno
                        : !S_ISREG(st.st_mode)     ? EINVAL
                        : uint64_t(st.st_size) > maxSize ? EFBIG
                                                   : 0;
    if (problem) {
        fclose(f);
        // errno is set after fclose, which could otherwise overwrite it.
        errno = problem;
        return false;
    }
    out.clear();
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    // fread returns 0 both at the end of the file and on an error; ferror tells the two apart.
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::string readProblem(const std::string& path) {
    // errno is read first, before stat can change it.
    const int problem = errno;
    struct stat st;
    // EINVAL is put into words only when a fresh stat still shows something other than a regular
    // file; otherwise strerror describes it.
    if (problem == EINVAL && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file (a device, a pipe or a socket)";
    if (problem == EFBIG) return "it is larger than such a file can be";
    return strerror(problem);
}

bool writeFile(const std::string& path, const Bytes& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // The file is always closed. A write error that appears only when buffers are flushed shows up
    // in fclose's result, so both results must succeed.
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

}  // namespace zsfx
