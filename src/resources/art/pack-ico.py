#!/usr/bin/env python3
"""Packs the drawings of make-art.sh into icon files, and the hand cursor.

usage: pack-ico.py WORKDIR OUTDIR

Icons get four images each: 16x16 and 32x32 as 8-bit palette images (the
palette holds only the colours used, so the file stays small) with a 1-bit
transparency mask, and as 32-bit images with alpha, stored PNG-compressed
(a quarter of the size of the bitmap form; systems that cannot read them
take the palette images). The cursor is a 32x32
monochrome hand whose fingertip (5,0) is the hot spot.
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
    colours = []
    index = {}
    for (r, g, b, a) in pixels:
        if a >= 128 and (r, g, b) not in index:
            index[(r, g, b)] = len(colours)
            colours.append((r, g, b))
    if not colours:
        colours.append((0, 0, 0))
    assert len(colours) <= 256
    body = info_header(size, 8, len(colours))
    body += b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in colours)
    for y in reversed(range(size)):
        row = bytearray(row_bytes(size * 8))
        for x in range(size):
            r, g, b, a = pixels[y * size + x]
            row[x] = index[(r, g, b)] if a >= 128 else 0
        body += row
    body += mask_rows(size, lambda x, y: pixels[y * size + x][3] < 128)
    return body


def icon_file(images):
    """images: list of (size, bits, body)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, body in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, bits, len(body), offset)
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


def main():
    work, out = sys.argv[1], sys.argv[2]
    for stem, name in (("mn", "mnicon.ico"), ("pw", "pwd.ico")):
        images = []
        for size in (16, 32):
            pal = read_rgba(f"{work}/{stem}{size}.pal.rgba", size)
            images.append((size, 8, palette_image(pal, size)))
        for size in (16, 32):
            images.append((size, 32, open(f"{work}/{stem}{size}.min.png", "rb").read()))
        data = icon_file(images)
        open(f"{out}/{name}", "wb").write(data)
        print(f"{name}: {len(data)} bytes")
    data = cursor_file()
    open(f"{out}/urlhand.cur", "wb").write(data)
    print(f"urlhand.cur: {len(data)} bytes")


if __name__ == "__main__":
    main()
