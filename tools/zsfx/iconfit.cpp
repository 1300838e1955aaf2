// Decoding, scaling and re-encoding of icon images (see iconfit.h). PNG
// goes through libpng's simplified interface; bitmaps are read and written
// here (BITMAPINFOHEADER, the XOR image bottom-up, then the 1-bit AND mask).
#include "zsfx/iconfit.h"

#include <png.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>

namespace zsfx {
namespace {

// The length of the BITMAPINFOHEADER. decodeBitmap accepts only a header whose own size field
// holds exactly this value, and the palette always starts right after it.
constexpr uint32_t BITMAP_HEADER_SIZE = 40;
// The eight-byte PNG signature. isPng compares it with the start of an image's data to choose the
// PNG path over the bitmap path.
constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// BITMAPINFOHEADER fields used here.
constexpr size_t BMP_WIDTH_AT = 4, BMP_HEIGHT_AT = 8, BMP_BITS_AT = 14, BMP_COMPRESSION_AT = 16,
                 BMP_COLORS_USED_AT = 32;
// The sizes every icon keeps when it can: the file list and the window
// title (16), the desktop and the main dialog (32).
constexpr int MADE_SIZES[] = {16, 32};
// The largest width or height accepted when decoding. It is also the size iconPixels reports for a
// directory width of 0.
constexpr int LARGEST_ICON = 256;

bool isPng(const Bytes& data) {
    return data.size() >= sizeof PNG_SIGNATURE && !memcmp(data.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE);
}

// Row length in bytes of a bitmap `width` pixels wide at `bits` a pixel.
size_t stride(int width, int bits) { return size_t((width * bits + 31) / 32 * 4); }

// Rejects an image above 256 px before allocating its pixel buffer. It frees the png_image only on
// the failure paths, because a successful finish_read releases it itself.
bool decodePng(const Bytes& data, Rgba& out) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
    image.format = PNG_FORMAT_RGBA;
    if (image.width == 0 || image.height == 0 || image.width > LARGEST_ICON || image.height > LARGEST_ICON) {
        png_image_free(&image);
        return false;
    }
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool decodeBitmap(const Bytes& b, Rgba& out) {
    // Only the 40-byte header form is read. Other header sizes, and compressed bitmaps, come back
    // false.
    if (b.size() < BITMAP_HEADER_SIZE || getLE32(b, 0) != BITMAP_HEADER_SIZE) return false;
    const int32_t width = int32_t(getLE32(b, BMP_WIDTH_AT)), height2 = int32_t(getLE32(b, BMP_HEIGHT_AT));
    const int bits = int(getLE16(b, BMP_BITS_AT));
    if (getLE32(b, BMP_COMPRESSION_AT) != 0) return false;
    // The header height covers the XOR image and the AND mask together, so it must be even. For
    // example, a 32×32 icon stores 64.
    if (width <= 0 || width > LARGEST_ICON || height2 <= 0 || height2 % 2 || height2 / 2 > LARGEST_ICON) return false;
    const int height = height2 / 2;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    size_t colors = 0;
    if (bits <= 8) {
        colors = getLE32(b, BMP_COLORS_USED_AT);
        // A colours-used value of 0, or one above what the depth can index, means the full table.
        // For example, an 8-bit image with 0 gets 256 entries, which is 1024 palette bytes.
        if (colors == 0 || colors > (1u << bits)) colors = size_t(1) << bits;
    }
    const size_t paletteAt = BITMAP_HEADER_SIZE, xorAt = paletteAt + 4 * colors;
    const size_t xorStride = stride(width, bits), andStride = stride(width, 1);
    const size_t andAt = xorAt + xorStride * size_t(height);
    // Checks the whole image fits before reading any pixel. For example, at 32×32 and 4 bits, XOR
    // rows take 16 bytes and AND rows take 4, so 40 + 64 + 512 + 128 = 744 bytes are needed.
    if (andAt + andStride * size_t(height) > b.size()) return false;
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * size_t(height) * 4, 0);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Both the XOR image and the AND mask are stored bottom-up, so output row y reads stored
        // row height-1-y.
        const size_t row = xorAt + xorStride * size_t(height - 1 - y);
        const size_t maskRow = andAt + andStride * size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &out.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // A set AND bit means transparent. The most significant bit is the leftmost pixel of
            // each byte.
            const bool transparent = (b[maskRow + size_t(x) / 8] >> (7 - x % 8)) & 1;
            if (bits >= 24) {
                const size_t at = row + size_t(x) * size_t(bits / 8);
                // Stored bytes are blue, green, red, and they are swapped here into RGBA order.
                p[0] = b[at + 2], p[1] = b[at + 1], p[2] = b[at];
                p[3] = bits == 32 ? b[at + 3] : (transparent ? 0 : 255);
                anyAlpha |= bits == 32 && b[at + 3] != 0;
            } else {
                const size_t bit = size_t(x) * size_t(bits);
                // Picks `bits` bits counting from the high end of the byte. For example, at 4
                // bits, x = 3 gives bit 12, so byte 1, shift 8-4-4 = 0, which is its low nibble.
                const size_t index = (b[row + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index past the declared palette would read outside it, so the image is
                // refused.
                if (index >= colors) return false;
                const size_t at = paletteAt + 4 * index;
                p[0] = b[at + 2], p[1] = b[at + 1], p[2] = b[at];
                p[3] = transparent ? 0 : 255;
            }
        }
    }
    // A 32-bit image whose alpha is all zero is of the older kind: its AND
    // mask says what is transparent.
    if (bits == 32 && !anyAlpha)
        for (int y = 0; y < height; ++y) {
            // This second pass overwrites the zero alphas taken from the pixels with the mask's
            // opaque or transparent values.
            const size_t maskRow = andAt + andStride * size_t(height - 1 - y);
            for (int x = 0; x < width; ++x)
                out.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3] =
                    (b[maskRow + size_t(x) / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        }
    return true;
}

// For example, 256 gives "256x256", used in the "made from the 256x256 image" note.
std::string sizeName(int pixels) { return std::to_string(pixels) + "x" + std::to_string(pixels); }

// Smallest exact form of a readable image: PNG, or a palette when that is
// smaller.
IconCandidate smallestForm(const Rgba& pixels, int size, const std::string& madeFrom) {
    // Tries both encodings and keeps the palette only when it is strictly smaller. A tie, or a
    // palette that cannot be exact, takes PNG.
    IconCandidate c;
    c.pixels = size;
    IconImage png, palette;
    const bool havePng = encodePngImage(pixels, png), havePalette = encodePaletteImage(pixels, palette);
    if (havePalette && (!havePng || palette.data.size() < png.data.size())) {
        c.image = std::move(palette);
        c.how = std::to_string(c.image.bitCount) + "-bit palette";
    } else {
        c.image = std::move(png);
        c.how = "PNG";
    }
    // Appended only for made sizes, so that the note records the source size.
    if (!madeFrom.empty()) c.how += " made from the " + madeFrom + " image";
    return c;
}

}  // namespace

// An .ico directory stores 256 as 0, so a zero width is read as 256.
int iconPixels(const IconImage& image) { return image.width ? image.width : LARGEST_ICON; }

bool decodeIconImage(const IconImage& image, Rgba& out) {
    // Reset first, so that a failed decode leaves no size from an earlier image.
    out = Rgba();
    return isPng(image.data) ? decodePng(image.data, out) : decodeBitmap(image.data, out);
}

Rgba scaleAreaAverage(const Rgba& source, int size) {
    Rgba out;
    out.width = out.height = size;
    out.pixels.assign(size_t(size) * size_t(size) * 4, 0);
    // The source pixels per output pixel. For example, from 48 to 32 it is 1.5, so output x = 1
    // covers [1.5, 3): half of source pixel 1 and all of pixel 2, with weights 0.5 and 1.
    const double sx = double(source.width) / size, sy = double(source.height) / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The source area [x0, x1) x [y0, y1), pixels on its edges
            // counted by the part of them it covers.
            const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
            double sum[4] = {0, 0, 0, 0}, area = 0;
            for (int v = int(y0); v < source.height && v < y1; ++v) {
                const double h = std::min(y1, double(v + 1)) - std::max(y0, double(v));
                for (int u = int(x0); u < source.width && u < x1; ++u) {
                    const double w = (std::min(x1, double(u + 1)) - std::max(x0, double(u))) * h;
                    const uint8_t* p = &source.pixels[(size_t(v) * size_t(source.width) + size_t(u)) * 4];
                    // Colour is weighted by alpha times coverage, so a transparent pixel adds area
                    // but no colour.
                    const double alpha = p[3] * w;
                    for (int i = 0; i < 3; ++i) sum[i] += p[i] * alpha;
                    sum[3] += alpha;
                    area += w;
                }
            }
            uint8_t* q = &out.pixels[(size_t(y) * size_t(size) + size_t(x)) * 4];
            // An output pixel covering only transparent source stays all zero, meaning transparent
            // black.
            if (area <= 0 || sum[3] <= 0) continue;
            // Colour is the alpha-weighted mean, and alpha is the coverage-weighted mean. Adding
            // 0.5 rounds to the nearest value.
            for (int i = 0; i < 3; ++i) q[i] = uint8_t(std::min(255.0, sum[i] / sum[3] + 0.5));
            q[3] = uint8_t(std::min(255.0, sum[3] / area + 0.5));
        }
    return out;
}

bool encodePngImage(const Rgba& pixels, IconImage& out) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(pixels.width);
    image.height = png_uint_32(pixels.height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // First asks libpng for the encoded size, then writes into a buffer of that size. The buffer
    // is trimmed to the size actually written.
    if (!png_image_write_get_memory_size(image, size, 0, pixels.pixels.data(), 0, nullptr)) return false;
    Bytes data(size);
    if (!png_image_write_to_memory(&image, data.data(), &size, 0, pixels.pixels.data(), 0, nullptr)) return false;
    data.resize(size);
    out = IconImage();
    // Keeps the low byte, so 256 becomes 0, the directory's form that iconPixels reads back as
    // 256.
    out.width = uint8_t(pixels.width & 0xFF);
    out.height = uint8_t(pixels.height & 0xFF);
    out.planes = 1;
    out.bitCount = 32;
    out.data = std::move(data);
    return true;
}

bool encodePaletteImage(const Rgba& pixels, IconImage& out) {
    // The colours of the opaque pixels; a transparent pixel's XOR colour is
    // black, so that the AND mask alone decides what shows.
    std::map<uint32_t, size_t> index;
    std::vector<uint32_t> palette;
    const size_t count = size_t(pixels.width) * size_t(pixels.height);
    // Every transparent pixel maps to colour 0, so all of them share one palette entry, whatever
    // their RGB holds.
    auto colourOf = [&](size_t i) -> uint32_t {
        const uint8_t* p = &pixels.pixels[i * 4];
        return p[3] ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2] : 0;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t alpha = pixels.pixels[i * 4 + 3];
        // Partial alpha cannot be shown by an on/off mask, so the palette form is refused.
        if (alpha != 0 && alpha != 255) return false;
        const uint32_t c = colourOf(i);
        if (!index.count(c)) {
            // A 257th distinct colour does not fit an 8-bit palette.
            if (palette.size() == 256) return false;
            index[c] = palette.size();
            palette.push_back(c);
        }
    }
    const int bits = palette.size() <= 16 ? 4 : 8;
    const size_t xorStride = stride(pixels.width, bits), andStride = stride(pixels.width, 1);
    Bytes b;
    // The header size, the width, and the doubled height, matching what decodeBitmap expects.
    for (uint32_t v : {BITMAP_HEADER_SIZE, uint32_t(pixels.width), uint32_t(2 * pixels.height)}) putLE32(b, v);
    putLE16(b, 1);
    putLE16(b, uint32_t(bits));
    // Compression 0, the XOR-plus-AND data size, zero resolutions, the palette length as colours
    // used, and no important-colour count.
    for (uint32_t v : {0u, uint32_t((xorStride + andStride) * size_t(pixels.height)), 0u, 0u,
                       uint32_t(palette.size()), 0u})
        putLE32(b, v);
    // Little-endian 0x00RRGGBB lays down the bytes blue, green, red, 0.
    for (uint32_t c : palette) putLE32(b, c);  // blue, green, red, 0
    const size_t xorAt = b.size(), andAt = xorAt + xorStride * size_t(pixels.height);
    // Zero-filled so pixels can be OR-ed in. A zero mask bit leaves a pixel opaque.
    b.resize(andAt + andStride * size_t(pixels.height), 0);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const size_t i = size_t(y) * size_t(pixels.width) + size_t(x);
            const size_t row = size_t(pixels.height - 1 - y);
            const size_t bit = size_t(x) * size_t(bits);
            b[xorAt + row * xorStride + bit / 8] |= uint8_t(index[colourOf(i)] << (8 - bits - bit % 8));
            if (pixels.pixels[i * 4 + 3] == 0) b[andAt + row * andStride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        }
    out = IconImage();
    out.width = uint8_t(pixels.width & 0xFF);
    out.height = uint8_t(pixels.height & 0xFF);
    // Only the 4-bit form records a colour count here. The 8-bit form leaves it 0.
    out.colorCount = bits == 4 ? 16 : 0;
    out.planes = 1;
    out.bitCount = uint16_t(bits);
    out.data = std::move(b);
    return true;
}

std::vector<IconImage> withMadeSizes(const std::vector<IconImage>& images) {
    std::vector<IconImage> all = images;
    std::map<int, Rgba> readable;
    std::set<int> sizes;
    for (const IconImage& image : images) {
        // Records every size, readable or not, so an existing but unreadable 16 or 32 px image is
        // not replaced by a made one.
        sizes.insert(iconPixels(image));
        Rgba pixels;
        if (decodeIconImage(image, pixels) && pixels.width == iconPixels(image) && pixels.height == pixels.width)
            readable[pixels.width] = std::move(pixels);
    }
    for (int size : MADE_SIZES) {
        if (sizes.count(size)) continue;
        // Finds the smallest readable size strictly above the wanted one. For example, with {48,
        // 256} readable, 16 is made from 48.
        const auto larger = readable.upper_bound(size);
        if (larger == readable.end()) continue;
        all.push_back(smallestForm(scaleAreaAverage(larger->second, size), size, "").image);
    }
    return all;
}

std::vector<IconCandidate> iconCandidates(const std::vector<IconImage>& images) {
    // Each size's deepest image (a PNG counts as 32-bit; a bitmap as its
    // header says, whatever the directory entry claims).
    std::map<int, const IconImage*> best;
    auto depth = [](const IconImage& i) {
        return isPng(i.data) ? 32 : i.data.size() >= BITMAP_HEADER_SIZE ? int(getLE16(i.data, BMP_BITS_AT)) : 0;
    };
    for (const IconImage& image : images) {
        // The map entry is created null on first sight of a size. Equal depths keep the image met
        // first.
        const IconImage*& b = best[iconPixels(image)];
        if (!b || depth(image) > depth(*b)) b = &image;
    }
    std::map<int, IconCandidate> out;
    std::map<int, Rgba> readable;
    for (const auto& [size, image] : best) {
        Rgba pixels;
        // An image counts as readable only if its decoded pixels are square and match its
        // directory size.
        const bool read = decodeIconImage(*image, pixels) && pixels.width == size && pixels.height == size;
        IconCandidate kept;
        kept.image = *image;
        kept.pixels = size;
        kept.how = "as in the file";
        // Palette images are small and exact already; 24- and 32-bit
        // bitmaps and PNG frames take their smallest form.
        if (read && depth(*image) > 8) {
            IconCandidate smaller = smallestForm(pixels, size, "");
            // The re-encoded form replaces the original only when strictly smaller.
            if (smaller.image.data.size() < kept.image.data.size()) kept = std::move(smaller);
        }
        out[size] = std::move(kept);
        if (read) readable[size] = std::move(pixels);
    }
    for (int size : MADE_SIZES) {
        if (out.count(size)) continue;
        // Made sizes come only from the chosen images that were read. The entries for sizes that
        // were not read stay as in the file.
        const auto larger = readable.upper_bound(size);
        if (larger == readable.end()) continue;
        out[size] = smallestForm(scaleAreaAverage(larger->second, size), size, sizeName(larger->first));
    }
    std::vector<IconCandidate> list;
    // The map iterates in ascending size, which gives the smallest-first order.
    for (auto& [size, c] : out) list.push_back(std::move(c));
    return list;
}

}  // namespace zsfx
