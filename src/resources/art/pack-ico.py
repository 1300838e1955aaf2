#!/usr/bin/env python3
"""Packs the drawings of make-art.sh into icon files, and the hand cursor.

usage: pack-ico.py WORKDIR OUTDIR

Each icon image is a palette bitmap with a 1-bit transparency mask: 4 bits
a pixel when the drawing has at most 16 colours (make-art.sh keeps them so),
else 8, and the palette holds only the colours used, so the file stays
small. Every Windows reads these; 32-bit images with alpha would cost about
2 KB more in the stub for softer edges. The cursor is a 32x32 monochrome hand
whose fingertip (5,0) is the hot spot.
"""
import struct
import sys

HAND = [
    "     ##            ",
    "    #..#           ",
    "    #..#           ",
    "    #..#           ",
    "    #..#           ",
    "    #..###         ",
    "    #..#..###      ",
    "    #..#..#..##    ",
    "    #..#..#..#.#   ",
    " ## #........#..#  ",
    "#..##...........#  ",
    "#...#...........#  ",
    " #..............#  ",
    "  #.............#  ",
    "  #............#   ",
    "   #...........#   ",
    "   #..........#    ",
    "    #.........#    ",
    "    #.........#    ",
    "    ###########    ",
]
HOT_SPOT = (5, 0)


def read_rgba(path, size):
    data = open(path, "rb").read()
    assert len(data) == size * size * 4, path
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


def row_bytes(bits_per_row):
    return (bits_per_row + 31) // 32 * 4


def mask_rows(size, transparent):
    """1-bit mask, bottom row first: 1 where the screen shows through."""
    out = bytearray()
    for y in reversed(range(size)):
        row = bytearray(row_bytes(size))
        for x in range(size):
            if transparent(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return out


def info_header(size, bits, colours):
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, colours, 0)


def palette_image(pixels, size):
    """(bits per pixel, BITMAPINFOHEADER + palette + pixels + mask)."""
    # Index 0 is black and fills every transparent pixel: where the mask lets
    # the screen through, the colour image is XORed onto it, so it must be 0.
    colours = [(0, 0, 0)]
    index = {(0, 0, 0): 0}
    for (r, g, b, a) in pixels:
        if a >= 128 and (r, g, b) not in index:
            index[(r, g, b)] = len(colours)
            colours.append((r, g, b))
    assert len(colours) <= 256
    bits = 4 if len(colours) <= 16 else 8
    per_byte = 8 // bits
    body = info_header(size, bits, len(colours))
    body += b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in colours)
    for y in reversed(range(size)):
        row = bytearray(row_bytes(size * bits))
        for x in range(size):
            r, g, b, a = pixels[y * size + x]
            value = index[(r, g, b)] if a >= 128 else 0
            shift = (per_byte - 1 - x % per_byte) * bits
            row[x // per_byte] |= value << shift
        body += row
    body += mask_rows(size, lambda x, y: pixels[y * size + x][3] < 128)
    return bits, bytes(body)


def icon_file(images):
    """images: list of (size, bits, body)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, body in images:
        colour_count = 1 << bits if bits < 8 else 0  # 0: 256 or more
        out += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, bits, len(body), offset)
        offset += len(body)
    return out + b"".join(body for _, _, body in images)


def cursor_file():
    size = 32
    def at(x, y):
        return HAND[y][x] if y < len(HAND) and x < len(HAND[y]) else " "
    body = info_header(size, 1, 2) + struct.pack("BBBBBBBB", 0, 0, 0, 0, 255, 255, 255, 0)
    for y in reversed(range(size)):  # colour bits: 1 for white
        row = bytearray(row_bytes(size))
        for x in range(size):
            if at(x, y) == ".":
                row[x // 8] |= 0x80 >> (x % 8)
        body += row
    body += mask_rows(size, lambda x, y: at(x, y) == " ")
    out = struct.pack("<HHH", 0, 2, 1)
    out += struct.pack("<BBBBHHII", size, size, 2, 0, HOT_SPOT[0], HOT_SPOT[1], len(body), 22)
    return out + body


# The images of each icon: the archive icon is also the program's icon, which
# the shell shows at 16x16 too; the password icon only fills its dialog.
ICONS = (("mnicon.ico", (("mn16", 16), ("mn32", 32))),
         ("pwd.ico", (("pw32", 32),)))


def main():
    work, out = sys.argv[1], sys.argv[2]
    for name, drawings in ICONS:
        images = []
        for stem, size in drawings:
            bits, body = palette_image(read_rgba(f"{work}/{stem}.rgba", size), size)
            images.append((size, bits, body))
        data = icon_file(images)
        open(f"{out}/{name}", "wb").write(data)
        print(f"{name}: {len(data)} bytes")
    data = cursor_file()
    open(f"{out}/urlhand.cur", "wb").write(data)
    print(f"urlhand.cur: {len(data)} bytes")


if __name__ == "__main__":
    main()
