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

}  // namespace

int estimatedWidth(const std::string& textValue) {
    int tenths = 0;
    for (size_t i = 0; i < textValue.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(textValue[i]);
        if (c == '&' && i + 1 < textValue.size() && textValue[i + 1] != '&') continue;  // accelerator mark
        tenths += glyphWidth(c);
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
