/*
 * Turns a language file into the stub's texts, and converts text between UTF-8, Windows code pages
 * and UTF-16, using iconv for everything except the UTF-8 check. parseLanguage reads the file line
 * by line, unescapes each `name = text`, and checks its %s count against how the slot is used. It
 * records the line that gave each slot. Every text is converted with toCodePage only after the
 * whole file has been read, so an @codepage line applies to all slots wherever it stands. Slot
 * names and their order come from textslots.def through slotNames, and that order is the order of
 * Language::slots.
 */
#include "zsfx/langfile.h"

#include <errno.h>
#include <iconv.h>

#include <map>
#include <sstream>

#include "engine/engine.h"
#include "platform/files.h"
#include "startup/textblock.h"

namespace zsfx {

const std::vector<std::string>& slotNames() {
    // The list is built from textslots.def on the first call and then kept, so every caller sees
    // the same order that indexes Language::slots.
    static const std::vector<std::string> names = {
#define TEXT_SLOT(name) #name,
#include "base/textslots.def"
#undef TEXT_SLOT
    };
    return names;
}

namespace {

// Converts between two iconv encodings; false when a character has no form
// in the target (or the encodings are unknown).
bool convert(const std::string& text, const char* from, const char* to, std::string& out) {
    // An encoding iconv does not know fails here, and the conversion returns false without
    // touching `out`.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    // iconv takes a non-const input pointer, so the text is copied first.
    std::string in = text;
    char* inPtr = in.data();
    size_t inLeft = in.size();
    bool ok = true;
    while (inLeft > 0) {
        char buffer[256];
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // iconv advances inPtr and outPtr past what it converted. This round's bytes are appended
        // before the result is checked, so output from a round that stopped on E2BIG (buffer full)
        // is kept, and the loop resumes with an empty buffer.
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr);
        // Any other failure ends the conversion with false, such as a character with no form in
        // the target (EILSEQ) or a sequence cut off at the end of the input (EINVAL). `out` then
        // holds only the part converted before it.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

}  // namespace

// A stored text counts as UTF-8 only when its first byte is the platform::TEXT_UTF8 mark; an empty
// text is never marked.
bool isMarkedUtf8(const std::string& stored) { return !stored.empty() && stored[0] == platform::TEXT_UTF8; }

bool toCodePage(const std::string& utf8, int codePage, std::string& out) {
    // The stub switches between ANSI and UTF-8 at the mark bytes: a text
    // holding one would be read wrongly in any code page.
    for (char c : utf8)
        if (platform::isTextMark(static_cast<unsigned char>(c))) return false;
    // Any code page except CODE_PAGE_UTF8 is handed to iconv as "CP" followed by its number, so
    // 1252 becomes "CP1252".
    if (codePage != CODE_PAGE_UTF8) return convert(utf8, "UTF-8", ("CP" + std::to_string(codePage)).c_str(), out);
    // For CODE_PAGE_UTF8 the bytes are kept, and engine::check_utf8 only classifies them.
    // Malformed input is refused, and a text reported as UTF8_WIDE gets the TEXT_UTF8 mark in
    // front so isMarkedUtf8 and fromCodePage can recognise it.
    const int kind = engine::check_utf8(reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    if (kind == engine::UTF8_INVALID) return false;
    out = kind == engine::UTF8_WIDE ? std::string(1, platform::TEXT_UTF8) + utf8 : utf8;
    return true;
}

bool fromCodePage(const std::string& ansi, int codePage, std::string& out) {
    // A marked text is UTF-8 after its first byte whatever `codePage` says, so only the mark is
    // dropped.
    if (isMarkedUtf8(ansi)) {
        out = ansi.substr(1);
        return true;
    }
    return convert(ansi, ("CP" + std::to_string(codePage)).c_str(), "UTF-8", out);
}

bool toUtf16(const std::string& utf8, std::u16string& out) {
    std::string bytes;
    if (!convert(utf8, "UTF-8", "UTF-16LE", bytes)) return false;
    out.clear();
    // iconv gives UTF-16LE as byte pairs, and each pair, low byte first, becomes one char16_t: the
    // bytes 0x41 0x00 give u'A'.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += char16_t(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    return true;
}

bool fromUtf16(const std::u16string& utf16, std::string& out) {
    std::string bytes;
    // Each unit is split back into its low byte and then its high byte, the UTF-16LE layout iconv
    // is told to read.
    for (char16_t c : utf16) bytes += char(c & 0xFF), bytes += char(c >> 8);
    return convert(bytes, "UTF-16LE", "UTF-8", out);
}

namespace {

// Only spaces, tabs and carriage returns are stripped; the CR covers files with Windows line ends.
// For example, "  ab \r" gives "ab", and a line of blanks gives "".
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Escapes are read left to right, so a doubled backslash followed by n gives a backslash and an n,
// not a line break. On a bad escape the function returns false with `problem` set and `out`
// holding the text up to that point.
bool unescape(const std::string& raw, std::string& out, std::string& problem) {
    out.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == raw.size()) {
            problem = "a backslash ends the line (write \\\\ for a backslash)";
            return false;
        }
        switch (raw[i]) {
        case 'n': out += "\r\n"; break;
        case 't': out += '\t'; break;
        case 's': out += ' '; break;
        case '\\': out += '\\'; break;
        default:
            problem = std::string("unknown escape \\") + raw[i];
            return false;
        }
    }
    return true;
}

// The texts the stub uses as printf formats, and the number of %s each
// takes; every other text is shown as it is and takes none.
struct FormatSlot {
    const char* name;
    int strings;
};
// Only these slots are counted as formats; every other slot must hold no %s at all.
constexpr FormatSlot FORMAT_SLOTS[] = {
    {"txtArchiverButtonFormat", 1},   // the archiver's display name
    {"txtPasswordCaptionFormat", 1},  // the member's name
};

// The %s a text holds; false (with `problem`) when it holds another
// conversion where the stub formats it, which would read a missing argument.
bool countStrings(const std::string& text, bool format, int& strings, std::string& problem) {
    // A %s or %% pair is stepped over as a whole, so "%%s" is a literal percent sign followed by
    // an s and counts 0.
    strings = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        char next = text[i + 1];
        if (next == 's') ++strings;
        // In a text that is not a format, other conversions such as "%d" pass because the text is
        // shown unformatted. Its %s are still counted, and parseLanguage then requires that count
        // to be 0.
        if (format && next != 's' && next != '%') {
            problem = std::string("'%") + next + "' is not a conversion this text may hold (only %s, and %% for a percent sign)";
            return false;
        }
        if (next == 's' || next == '%') ++i;
    }
    return true;
}

// Sets `format` and returns the slot's %s count from FORMAT_SLOTS; a slot not listed there is not
// a format and wants 0.
int expectedStrings(const std::string& slot, bool& format) {
    for (const FormatSlot& f : FORMAT_SLOTS)
        if (slot == f.name) return format = true, f.strings;
    format = false;
    return 0;
}

}  // namespace

bool parseLanguage(const std::string& content, const std::string& fileName, Language& out,
                   std::string& error) {
    // Maps each slot name to its position in slotNames, which is also its index in `utf8`,
    // `definedAt` and out.slots.
    std::map<std::string, int> index;
    for (size_t i = 0; i < slotNames().size(); ++i) index[slotNames()[i]] = static_cast<int>(i);
    std::vector<std::string> utf8(slotNames().size());
    // Holds the line that gave each slot; 0 means not yet given, which cannot clash because lines
    // count from 1.
    std::vector<int> definedAt(slotNames().size(), 0);
    // Resetting `out` restores the default code page 1252 for a file with no @codepage line.
    out = Language{};

    std::istringstream in(content);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        error = fileName + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = trim(line);
        // Comments are recognised only after trimming, so an indented '#' line is a comment too,
        // while a '#' after '=' belongs to the text.
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '@') {
            std::istringstream d(t.substr(1));
            std::string key;
            int value = 0;
            // Any directive other than codepage, or a missing or non-positive number, fails. A
            // later @codepage line overrides an earlier one.
            if (!(d >> key) || key != "codepage" || !(d >> value) || value <= 0)
                return fail("expected '@codepage NUMBER'");
            out.codePage = value;
            continue;
        }
        // The first '=' splits the name from the text, so the text itself may hold '='.
        size_t eq = t.find('=');
        if (eq == std::string::npos) return fail("expected 'name = text'");
        std::string name = trim(t.substr(0, eq));
        auto it = index.find(name);
        if (it == index.end()) return fail("unknown slot '" + name + "'");
        if (definedAt[it->second])
            return fail("slot '" + name + "' already given on line " + std::to_string(definedAt[it->second]));
        std::string problem;
        if (!unescape(trim(t.substr(eq + 1)), utf8[it->second], problem)) return fail(problem);
        bool format = false;
        const int wanted = expectedStrings(name, format);
        int strings = 0;
        if (!countStrings(utf8[it->second], format, strings, problem)) return fail(problem);
        // For example, "txtPasswordCaptionFormat = Password for %s" counts 1 and passes; the same
        // slot without %s fails with 0 where 1 is wanted.
        if (strings != wanted)
            return fail("'" + name + "' holds " + std::to_string(strings) + " %s; it must hold " +
                        std::to_string(wanted) + (format ? " (the stub fills it in)" : " (it is shown as it is)"));
        definedAt[it->second] = lineNo;
    }
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (!definedAt[i]) {
            // A missing slot has no line, so the message is built here without `fail` and carries
            // no line number.
            lineNo = 0;
            error = fileName + ": slot '" + slotNames()[i] + "' is missing";
            return false;
        }
    }
    out.slots.resize(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Conversion runs only now, with the last code page the file set. lineNo takes the slot's
        // own line so that `fail` reports where the text was given.
        lineNo = definedAt[i];
        // This check gives a mark byte its own message; toCodePage would refuse the same bytes
        // only as not fitting the code page.
        for (char c : utf8[i])
            if (platform::isTextMark(static_cast<unsigned char>(c)))
                return fail("the text of '" + slotNames()[i] + "' holds the control byte 0x0" + std::to_string(int(c)) +
                            ", which the self-extractor reserves");
        if (!toCodePage(utf8[i], out.codePage, out.slots[i]))
            return fail("the text of '" + slotNames()[i] +
                        (out.codePage == CODE_PAGE_UTF8 ? "' is not well-formed UTF-8"
                                                        : "' does not fit code page " + std::to_string(out.codePage)));
    }
    return true;
}

}  // namespace zsfx
