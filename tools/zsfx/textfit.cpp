// Estimated text widths against the fixed-size controls (see textfit.h).
#include "zsfx/textfit.h"

#include <string.h>

#include "startup/textblock.h"

namespace zsfx {
namespace {

// A control that shows one text on one line, and its width in pixels as the
// dialogs lay it out at 96 DPI; `inset` is taken by a check box's or radio
// button's mark or a button's border.
struct FixedControl {
    int slot;  // text::Slot index
    int width;
    int inset;
};
// The main dialog's labels, buttons and overwrite choice, and the progress
// dialog's lines, buttons and check box (the widths wine lays them out at).
constexpr FixedControl FIXED_CONTROLS[] = {
    {text::txtDestinationLabel, 252, 0},  {text::txtFileListLabel, 329, 0},
    {text::txtOverwriteGroup, 338, 16},   {text::txtOverwriteAsk, 105, 16},
    {text::txtOverwriteSkip, 105, 16},    {text::txtOverwriteAll, 105, 16},
    {text::txtExtractButton, 82, 8},      {text::txtCancelButton, 82, 8},
    {text::txtAboutButton, 82, 8},        {text::txtHelpButton, 82, 8},
    {text::txtYesButton, 88, 8},          {text::txtNoButton, 88, 8},
    {text::txtFileExistsQuestion, 329, 0}, {text::txtExtractingLabel, 329, 0},
    {text::txtApplyToAllCheck, 247, 16},  {text::txtProgressBrandLabel, 67, 0},
    {text::txtLinkText, 441, 0},
};

// Glyph widths of the dialog font in tenths of a pixel, by class of
// character; measured against wine's rendering (its font runs wider than
// Windows' own, so a text that fits there fits on Windows).
constexpr int NARROW = 27;  // i j l '
constexpr int THIN = 41;    // blank and punctuation, f t r I
constexpr int WIDE = 110;   // m w M W
constexpr int UPPER = 82;
constexpr int OTHER = 68;   // lower-case letters, digits, accented letters

int glyphWidth(unsigned char c) {
    if (strchr("ijl'", c)) return NARROW;
    if (strchr(" .,:;!|Iftr()[]-", c)) return THIN;
    if (strchr("mwMW", c)) return WIDE;
    if (c >= 'A' && c <= 'Z') return UPPER;
    return OTHER;
}

// Characters past ASCII in a UTF-8 text, by code point: the capitals of the
// Greek and Cyrillic alphabets as Latin capitals, the scripts from the CJK
// radicals on (ideographs, kana, Hangul, full-width forms) as the widest
// Latin letters, everything else as a lower-case letter.
constexpr uint32_t GREEK_CAPITALS_FIRST = 0x391, GREEK_CAPITALS_LAST = 0x3A9;
constexpr uint32_t CYRILLIC_CAPITALS_FIRST = 0x400, CYRILLIC_CAPITALS_LAST = 0x42F;
constexpr uint32_t FULL_WIDTH_FIRST = 0x2E80;

int codePointWidth(uint32_t code) {
    if (code < 0x80) return glyphWidth(static_cast<unsigned char>(code));
    if ((code >= GREEK_CAPITALS_FIRST && code <= GREEK_CAPITALS_LAST) ||
        (code >= CYRILLIC_CAPITALS_FIRST && code <= CYRILLIC_CAPITALS_LAST))
        return UPPER;
    return code >= FULL_WIDTH_FIRST ? WIDE : OTHER;
}

// The code point whose UTF-8 form starts at text[i] (well-formed: the
// builder checked it); `i` moves past it.
uint32_t nextCodePoint(const std::string& text, size_t& i) {
    uint32_t code = static_cast<unsigned char>(text[i++]);
    if (code < 0x80) return code;
    const int more = (code >= 0xC0) + (code >= 0xE0) + (code >= 0xF0);
    code &= 0x3Fu >> more;
    for (int k = 0; k < more && i < text.size(); ++k) code = code << 6 | (static_cast<unsigned char>(text[i++]) & 0x3Fu);
    return code;
}

}  // namespace

int estimatedWidth(const std::string& textValue) {
    // A marked text is UTF-8 behind its mark: one glyph per character, not per byte.
    const bool utf8 = isMarkedUtf8(textValue);
    int tenths = 0;
    for (size_t i = utf8 ? 1 : 0; i < textValue.size();) {
        if (textValue[i] == '&' && i + 1 < textValue.size() && textValue[i + 1] != '&') {  // accelerator mark
            ++i;
            continue;
        }
        tenths += utf8 ? codePointWidth(nextCodePoint(textValue, i))
                       : glyphWidth(static_cast<unsigned char>(textValue[i++]));
    }
    return (tenths + 9) / 10;
}

std::vector<std::string> textsThatMayNotFit(const Language& language) {
    std::vector<std::string> out;
    for (const FixedControl& f : FIXED_CONTROLS) {
        const int width = estimatedWidth(language.slots[size_t(f.slot)]);
        const int room = f.width - f.inset;
        if (width > room)
            out.push_back(slotNames()[size_t(f.slot)] + " is about " + std::to_string(width) +
                          " pixels wide; its control shows " + std::to_string(room) + ", so it may be cut");
    }
    return out;
}

}  // namespace zsfx
