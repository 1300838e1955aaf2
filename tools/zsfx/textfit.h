// Whether a language's texts fit the fixed-size controls that show them:
// an estimate from the controls' widths and typical glyph widths of the
// dialogs' 8-point font, enough to catch a translation that is clearly too
// long (the screenshots of scripts/screenshots.sh are the real check).
#pragma once

#include <string>
#include <vector>

#include "zsfx/langfile.h"

namespace zsfx {

// One line per text that may be cut, naming the slot, its estimated width
// and the control's.
std::vector<std::string> textsThatMayNotFit(const Language& language);

// The estimated width of `text` (in the code page, or in its marked UTF-8
// form, counted by characters; '&' marks an accelerator and takes no room)
// in pixels at 96 DPI.
int estimatedWidth(const std::string& text);

}  // namespace zsfx
