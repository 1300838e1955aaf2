// Language files: the 66 texts of the stub, one named slot per line.
//
//   # comment                    (also blank lines)
//   @codepage 1252               (optional; the target ANSI code page, or
//                                 65001: the texts stay UTF-8)
//   txtExtractButton = &Extract
//   txtHelpText = First line\nSecond line
//
// The file is UTF-8. Escapes: \n a Windows line break (CR LF), \t a tab,
// \\ a backslash, \s a space (for leading or trailing blanks, which are
// otherwise trimmed). Every slot must appear exactly once.
#pragma once

#include <string>
#include <vector>

namespace zsfx {

// The code page that keeps a language's texts in UTF-8, for any script:
// a text that holds more than ASCII is stored as platform::TEXT_UTF8 and its
// UTF-8 bytes (the stub shows it through the wide calls whatever the
// machine's code page), an ASCII text as it is. The builder sets
// startup::B_UTF8_TEXTS for such a language.
constexpr int CODE_PAGE_UTF8 = 65001;

struct Language {
    int codePage = 1252;
    std::vector<std::string> slots;  // 66 texts in block order, in the code page
};

// Parses `content` (named `fileName` in messages). On failure returns false
// with `error` naming the line.
bool parseLanguage(const std::string& content, const std::string& fileName, Language& out,
                   std::string& error);

// The slot names in block order.
const std::vector<std::string>& slotNames();

// Converts UTF-8 text to the ANSI code page (CODE_PAGE_UTF8: to its marked
// form); false when a character has no form there or the UTF-8 is not
// well-formed.
bool toCodePage(const std::string& utf8, int codePage, std::string& out);
// The reverse, for showing stored texts on a UTF-8 terminal; a text marked
// as UTF-8 is UTF-8 whatever the code page.
bool fromCodePage(const std::string& ansi, int codePage, std::string& out);
// UTF-8 to and from UTF-16 (the resources' own text); false for text that
// is not valid in the source encoding.
bool toUtf16(const std::string& utf8, std::u16string& out);
bool fromUtf16(const std::u16string& utf16, std::string& out);
// True when a stored text is in its marked UTF-8 form.
bool isMarkedUtf8(const std::string& stored);

}  // namespace zsfx
