#!/usr/bin/env python3
"""Fits a linked stub's headers into fewer file blocks when they can.

usage: compact-headers.py STUB.exe

The linker writes a 64-byte DOS program between the DOS header and the PE
header. Nothing runs it (the stub is a Windows program), and on i686 it is
exactly what makes the headers spill into a second 512-byte block: the PE
header moves up to follow the DOS header, the block the headers no longer
need is cut from the file, and every section's file offset moves down by
the same amount. Section addresses in memory, and so the image itself, do
not change. A file whose headers would not shrink by a block is left as it
is (x86_64, with its larger optional header). Refuses (exit 1) anything that
does not look like the stub the linker wrote: no certificate, no debug data,
no section data inside the headers.
"""
import struct
import sys

DOS_HEADER_SIZE = 64
CERTIFICATE_DIRECTORY = 4
DEBUG_DIRECTORY = 6


def main():
    path = sys.argv[1]
    data = bytearray(open(path, "rb").read())
    if data[:2] != b"MZ":
        sys.exit("error: no DOS header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("error: no PE header")
    sections, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    opt = pe + 24
    plus = struct.unpack_from("<H", data, opt)[0] == 0x20B
    file_alignment, = struct.unpack_from("<I", data, opt + 36)
    headers_size, = struct.unpack_from("<I", data, opt + 60)
    directories = opt + (112 if plus else 96)
    for index in (CERTIFICATE_DIRECTORY, DEBUG_DIRECTORY):
        if struct.unpack_from("<II", data, directories + 8 * index) != (0, 0):
            sys.exit(f"error: data directory {index} is set; its file offsets would move")

    table = opt + optional_size
    headers_end = table + 40 * sections
    moved_end = headers_end - (pe - DOS_HEADER_SIZE)
    new_size = -(-moved_end // file_alignment) * file_alignment
    if pe < DOS_HEADER_SIZE or new_size >= headers_size:
        return  # nothing to gain
    delta = headers_size - new_size

    for i in range(sections):
        s = table + 40 * i
        raw_size, raw_offset = struct.unpack_from("<II", data, s + 16)
        if raw_size and raw_offset < headers_size:
            sys.exit("error: a section's data lies inside the headers")

    out = bytearray(data[:DOS_HEADER_SIZE])
    struct.pack_into("<I", out, 0x3C, DOS_HEADER_SIZE)
    out += data[pe:headers_end]
    out += bytes(new_size - len(out))
    out += data[headers_size:]
    opt_new = opt - (pe - DOS_HEADER_SIZE)
    struct.pack_into("<I", out, opt_new + 60, new_size)
    table_new = table - (pe - DOS_HEADER_SIZE)
    for i in range(sections):
        s = table_new + 40 * i
        raw_size, raw_offset = struct.unpack_from("<II", out, s + 16)
        if raw_size:
            struct.pack_into("<I", out, s + 20, raw_offset - delta)
    open(path, "wb").write(out)


if __name__ == "__main__":
    main()
