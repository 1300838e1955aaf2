#!/usr/bin/env python3
"""Points a linked stub's import directory at its import descriptors.

usage: import-directory.py STUB.exe LINK.map

cmake/stub.ld places the import tables inside .text, where the linker does
not look for them when it fills the header's import directory (it looks for
a section named .idata). The linker script marks the descriptors with
__import_descriptors_start__ and __import_descriptors_end__; their addresses
come from the map. Refuses (exit 1) when the symbols are missing, the
directory is already set elsewhere, or the range does not hold descriptors
ending with an all-zero one.

cmake/stub.ld leaves out the import lookup tables (the linker's .idata$4):
a descriptor whose lookup-table address is zero has the loader read the
names from the import address table itself, which holds the same entries
until it is bound. Every Windows loader since the first takes this form;
it saves one pointer per import. Refuses when a descriptor still names a
lookup table or names no address table.
"""
import re
import struct
import sys

IMPORT_DIRECTORY = 1
DESCRIPTOR_SIZE = 20


def symbol(mapfile, name):
    # C symbols carry a leading underscore on i686 only.
    pattern = re.compile(r"^\s+0x([0-9a-f]+)\s+_?" + re.escape(name) + r"\s*=?")
    with open(mapfile, errors="replace") as f:
        for line in f:
            m = pattern.match(line)
            if m:
                return int(m.group(1), 16)
    sys.exit(f"error: {name} is not in {mapfile}")


def main():
    stub, mapfile = sys.argv[1:3]
    data = bytearray(open(stub, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    opt = pe + 24
    plus = struct.unpack_from("<H", data, opt)[0] == 0x20B
    image_base = struct.unpack_from("<Q" if plus else "<I", data, opt + (24 if plus else 28))[0]
    entry = opt + (112 if plus else 96) + 8 * IMPORT_DIRECTORY
    start = symbol(mapfile, "_import_descriptors_start__") - image_base
    end = symbol(mapfile, "_import_descriptors_end__") - image_base
    size = end - start
    if size <= 0 or size % DESCRIPTOR_SIZE:
        sys.exit(f"error: the import descriptors span {size} bytes")
    old = struct.unpack_from("<II", data, entry)
    if old != (0, 0) and old != (start, size):
        sys.exit(f"error: the import directory is already set to {old[0]:#x}+{old[1]:#x}")
    # The last descriptor must be all zero (found through the section table).
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    for i in range(count):
        s = opt + optional_size + 40 * i
        vsize, va, rsize, roff = struct.unpack_from("<IIII", data, s + 8)
        if va <= start and end <= va + min(vsize, rsize):
            last = roff + end - va - DESCRIPTOR_SIZE
            if any(data[last:last + DESCRIPTOR_SIZE]):
                sys.exit("error: the import descriptors do not end with a zero one")
            for at in range(roff + start - va, last, DESCRIPTOR_SIZE):
                lookup, _, _, name, address = struct.unpack_from("<5I", data, at)
                if lookup or not name or not address:
                    sys.exit(f"error: an import descriptor names a lookup table ({lookup:#x}) "
                             f"or lacks its name or address table")
            break
    else:
        sys.exit("error: the import descriptors lie outside every section")
    struct.pack_into("<II", data, entry, start, size)
    open(stub, "wb").write(data)


if __name__ == "__main__":
    main()
