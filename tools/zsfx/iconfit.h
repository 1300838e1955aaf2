// Fitting an author's icon into the room the stub leaves: the images of an
// .ico decoded to pixels, stored again in their smallest exact form (a PNG
// frame, or a palette bitmap when the picture has few colours and hard
// edges), the 16 and 32 px images made from a larger one when the icon
// lacks them, and the sizes kept smallest first.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "zsfx/exeresources.h"

namespace zsfx {

// An image's pixels: 8-bit red, green, blue and alpha, rows from the top.
struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Width in pixels as the .ico entry gives it (0 stands for 256).
int iconPixels(const IconImage& image);

// A bitmap image (1, 4, 8, 24 or 32 bits, with its AND mask) or a PNG
// image as pixels. False for anything it cannot read.
bool decodeIconImage(const IconImage& image, Rgba& out);

// `source` made `size` x `size` pixels, each the average of the area of the
// source it covers (alpha-weighted, so transparent pixels lend no colour).
Rgba scaleAreaAverage(const Rgba& source, int size);

// The image as a PNG frame (libpng, 8-bit RGBA).
bool encodePngImage(const Rgba& image, IconImage& out);
// The image as a palette bitmap with its AND mask, 4 bits a pixel for up to
// 16 colours, else 8 for up to 256; false when it cannot be exact (more
// colours, or alpha other than fully on or off).
bool encodePaletteImage(const Rgba& image, IconImage& out);

// One size an icon can keep, in its smallest form, with how it came about.
struct IconCandidate {
    IconImage image;
    int pixels = 0;
    std::string how;  // "PNG", "4-bit palette", "as in the file", "PNG made from the 256x256 image"
};

// One candidate per size of `images`, smallest size first: each size's
// deepest readable image in its smallest form (palette bitmaps and
// unreadable images as they are), and 16 and 32 px made from the next
// larger readable image when the icon has none.
std::vector<IconCandidate> iconCandidates(const std::vector<IconImage>& images);

// The icon's images as they are, with its 16 and 32 px images made (in
// their smallest form, behind the others) when it has none and a larger
// readable image to make them from.
std::vector<IconImage> withMadeSizes(const std::vector<IconImage>& images);

}  // namespace zsfx
