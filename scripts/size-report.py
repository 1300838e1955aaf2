#!/usr/bin/env python3
"""What a built stub spends its bytes on.

usage: size-report.py STUB.exe LINK.map [--top N]

Reads the stub's PE headers (sections, imports) and the linker's map file
(every input section with its size and object) and prints:
  - the file size, the headroom left under the block search limit of the
    stub's architecture, and the room `zsfx build` has for resources;
  - each section's size in the file (raw, whole 512-byte blocks) and in
    memory (virtual), with its flags;
  - the imports, per DLL;
  - the bytes per source folder and per source file;
  - the largest functions and the largest data.
The map covers what the linker kept after --gc-sections; the names are
demangled with c++filt when it is installed.
"""
import collections
import os
import re
import shutil
import struct
import subprocess
import sys

# The text block must start at these offsets at the latest: the x86 stub's
# search window ends at 62759, the x64 stub's at 70951.
MAX_STUB_SIZE = {False: 62759, True: 70951}
FILE_BLOCK = 512       # PE file alignment: every section costs whole blocks

SCN_EXECUTE = 0x20000000
SCN_READ = 0x40000000
SCN_WRITE = 0x80000000
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
IMPORT_DIRECTORY = 1
RESOURCE_DIRECTORY = 2
RELOC_DIRECTORY = 5
RESOURCE_TYPES = {1: "cursor image", 3: "icon image", 5: "dialog", 12: "cursor group",
                  14: "icon group", 24: "manifest"}


class Pe:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "no PE signature"
        count, = struct.unpack_from("<H", data, pe + 6)
        optional_size, = struct.unpack_from("<H", data, pe + 20)
        opt = pe + 24
        magic, = struct.unpack_from("<H", data, opt)
        self.plus = magic == 0x20B
        self.dll_characteristics, = struct.unpack_from("<H", data, opt + 70)
        dirs = opt + (112 if self.plus else 96)
        self.directories = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(16)]
        self.headers_size, = struct.unpack_from("<I", data, opt + 60)
        self.sections = []
        table = opt + optional_size
        for i in range(count):
            s = table + 40 * i
            name = data[s:s + 8].rstrip(b"\0").decode()
            vsize, va, rsize, roff = struct.unpack_from("<IIII", data, s + 8)
            flags, = struct.unpack_from("<I", data, s + 36)
            self.sections.append((name, va, vsize, roff, rsize, flags))

    def offset(self, rva):
        for _, va, vsize, roff, rsize, _ in self.sections:
            if va <= rva < va + max(vsize, rsize):
                return roff + rva - va
        raise ValueError(f"rva {rva:#x} outside every section")

    def cstring(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode()

    def imports(self):
        """{dll: [function names]} from the import directory."""
        result = collections.OrderedDict()
        rva = self.directories[IMPORT_DIRECTORY][0]
        if not rva:
            return result
        at = self.offset(rva)
        thunk_size = 8 if self.plus else 4
        ordinal_flag = 1 << (thunk_size * 8 - 1)
        while True:
            lookup, _, _, name_rva, first_thunk = struct.unpack_from("<IIIII", self.data, at)
            if not name_rva:
                return result
            names = []
            t = self.offset(lookup or first_thunk)
            while True:
                entry, = struct.unpack_from("<Q" if self.plus else "<I", self.data, t)
                if not entry:
                    break
                names.append(f"#{entry & 0xFFFF}" if entry & ordinal_flag else self.cstring(entry + 2))
                t += thunk_size
            result[self.cstring(name_rva)] = names
            at += 20


    def resources(self):
        """[(type, name, bytes)] from the resource directory's three levels."""
        rva = self.directories[RESOURCE_DIRECTORY][0]
        if not rva:
            return []
        base = self.offset(rva)
        found = []

        def label(entry):
            if entry & 0x80000000:
                at = base + (entry & 0x7FFFFFFF)
                length, = struct.unpack_from("<H", self.data, at)
                return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            return entry

        def walk(at, path):
            named, numbered = struct.unpack_from("<HH", self.data, at + 12)
            for i in range(named + numbered):
                entry, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                if target & 0x80000000:
                    walk(base + (target & 0x7FFFFFFF), path + [label(entry)])
                else:
                    size, = struct.unpack_from("<I", self.data, base + target + 4)
                    found.append((path[0], path[1], size))

        walk(base, [])
        return found


def flag_text(flags):
    return "".join(c if flags & bit else "-" for c, bit in
                   (("r", SCN_READ), ("w", SCN_WRITE), ("x", SCN_EXECUTE)))


# An input section in the map: " .text$name 0xADDR 0xSIZE object", where a
# long name puts the address, size and object on the next line.
SECTION_LINE = re.compile(r"^ (\.[A-Za-z_.$0-9]+(?:\$\S*)?)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*))?$")
PLACEMENT_LINE = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def map_pieces(path):
    """(section kind, symbol part, size, object) for every kept input section."""
    pieces = []
    pending = None
    kept = False  # the sections --gc-sections discarded come first: skip them
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                kept = True
            if not kept:
                continue
            if pending:
                m = PLACEMENT_LINE.match(line)
                if m:
                    pieces.append((pending, int(m.group(2), 16), m.group(3)))
                pending = None
                continue
            m = SECTION_LINE.match(line)
            if not m:
                continue
            if m.group(2) is None:
                pending = m.group(1)
            else:
                pieces.append((m.group(1), int(m.group(3), 16), m.group(4)))
    result = []
    for name, size, obj in pieces:
        if size == 0 or int_address_missing(obj):
            continue
        kind, _, symbol = name.partition("$")
        if not symbol and kind.count(".") > 1:  # ELF-style .text.name
            kind, _, symbol = name[1:].partition(".")
            kind = "." + kind
        result.append((kind, symbol, size, obj.strip()))
    return result


def int_address_missing(obj):
    return obj.startswith("*") or obj.startswith("load address")


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def project_sources():
    """{file name: path under the repository} for every source under src/."""
    found = {}
    for folder, _, files in os.walk(os.path.join(ROOT, "src")):
        for f in files:
            found[f] = os.path.relpath(os.path.join(folder, f), ROOT)
    return found


SOURCES = project_sources()


def source_of(obj):
    """The project source an object came from, or the library it belongs to.
    CMake links the objects through an archive, so the map names only the
    file (objects.a(inflate.cpp.obj)); the file names under src/ are unique."""
    m = re.search(r"\(([^()]+?)\.obj\)$", obj) or re.search(r"/([^/()]+?)\.obj$", obj)
    if m and m.group(1) in SOURCES:
        return SOURCES[m.group(1)]
    m = re.search(r"([^/()]+\.rc)", obj)
    if m:
        return SOURCES.get(m.group(1), m.group(1))
    m = re.search(r"(lib[^/()]+)\.a\(", obj)
    return m.group(1) if m else os.path.basename(obj)


def folder_of(source):
    return os.path.dirname(source) or "(libraries: " + source + ")"


def demangle(names):
    if not names or not shutil.which("c++filt"):
        return {n: n for n in names}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    lines = out.split("\n")
    return {n: (lines[i] if i < len(lines) and lines[i] else n) for i, n in enumerate(names)}


def kind_of(section_kind):
    if section_kind.startswith(".idata"):
        return "imports"
    if section_kind.startswith(".text"):
        return "code"
    if section_kind.startswith(".bss"):
        return "bss"
    if section_kind.startswith((".rdata", ".data", ".tls")):
        return "data"
    return "other"


def report(stub, mapfile, top):
    data = open(stub, "rb").read()
    pe = Pe(data)
    size = len(data)
    name = os.path.basename(stub)
    limit = MAX_STUB_SIZE[pe.plus]
    print(f"== {name}: {size:,} bytes, {limit - size:,} left under {limit:,}")
    # What zsfx build may fill with an icon and version details: the resource
    # section grows in whole blocks up to the window's end.
    rsrc = [(vsize, rsize) for sname, _, vsize, _, rsize, _ in pe.sections if sname == ".rsrc"]
    if rsrc:
        vsize, rsize = rsrc[0]
        capacity = (limit - (size - rsize)) // FILE_BLOCK * FILE_BLOCK
        print(f"   resource room: {max(capacity - vsize, 0):,} bytes (zsfx inspect's 'room')")
    security = []
    security.append("ASLR" if pe.dll_characteristics & DLL_DYNAMIC_BASE else "no ASLR")
    security.append("DEP" if pe.dll_characteristics & DLL_NX_COMPAT else "no DEP")
    security.append("relocations" if pe.directories[RELOC_DIRECTORY][1] else "no relocations")
    print(f"   {', '.join(security)}")

    print(f"\n   {'section':<8} {'raw':>7} {'virtual':>8} {'slack':>6}  flags")
    print(f"   {'headers':<8} {pe.headers_size:>7,} {'':>8} {'':>6}")
    for sname, _, vsize, _, rsize, flags in pe.sections:
        slack = rsize - vsize if rsize > vsize else 0
        print(f"   {sname:<8} {rsize:>7,} {vsize:>8,} {slack:>6,}  {flag_text(flags)}")
    tail = size - max((roff + rsize for _, _, _, roff, rsize, _ in pe.sections), default=0)
    if tail:
        print(f"   {'padding':<8} {tail:>7,}")

    items = pe.resources()
    if items:
        kinds = collections.Counter()
        for kind, _, n in items:
            kinds[RESOURCE_TYPES.get(kind, str(kind))] += n
        rsrc_size = pe.directories[RESOURCE_DIRECTORY][1]
        parts = ", ".join(f"{k} {n:,}" for k, n in kinds.most_common())
        print(f"\n   resources: {parts}, directory {rsrc_size - sum(kinds.values()):,}")
        print("   " + ", ".join(f"{RESOURCE_TYPES.get(k, k)} {name} {n:,}" for k, name, n in items))

    imports = pe.imports()
    total = sum(len(v) for v in imports.values())
    print(f"\n   imports: {total} functions from {len(imports)} DLLs")
    for dll, names in imports.items():
        print(f"   {dll:<13} {len(names):>3}  {' '.join(sorted(names))}")

    if not mapfile or not os.path.exists(mapfile):
        print("\n   (no map file: no per-function breakdown)")
        return
    pieces = map_pieces(mapfile)
    folders = collections.Counter()
    sources = collections.Counter()
    import_bytes = 0
    for kind, _, psize, obj in pieces:
        source = source_of(obj)
        if kind_of(kind) == "imports":
            import_bytes += psize
            continue
        if kind_of(kind) == "other" and not source.endswith(".rc"):
            continue
        folders[(folder_of(source), kind_of(kind))] += psize
        sources[(source, kind_of(kind))] += psize

    print(f"\n   {'by folder':<38} {'code':>7} {'data':>7} {'bss':>7} {'rsrc':>7}")
    totals = collections.defaultdict(lambda: [0, 0, 0, 0])
    for (folder, kind), n in folders.items():
        totals[folder][("code", "data", "bss", "other").index(kind)] += n
    for folder, row in sorted(totals.items(), key=lambda kv: -sum(kv[1][:2]) - kv[1][3]):
        print(f"   {folder:<38}" + "".join(f" {n:>7,}" for n in row))
    print(f"   {'(import tables)':<38} {'':>7} {import_bytes:>7,}")

    print(f"\n   largest source files (code + data in the file)")
    per_source = collections.Counter()
    for (source, kind), n in sources.items():
        if kind != "bss":
            per_source[source] += n
    for source, n in per_source.most_common(top):
        print(f"   {n:>7,}  {source}")

    symbols = [(kind_of(k), s, n, source_of(o)) for k, s, n, o in pieces if s]
    names = demangle(sorted({s for _, s, _, _ in symbols}))
    chosen = sorted((p for p in symbols if p[0] == "code"), key=lambda p: -p[2])[:top]
    print("\n   largest functions")
    for _, s, n, source in chosen:
        print(f"   {n:>7,}  {names.get(s, s)[:70]}  ({source})")

    # Data: named pieces when the objects were built with -fdata-sections,
    # else each object's read-only and writable data as one piece.
    data = [(n, names.get(s, s) if s else k, source) for k, s, n, o in pieces
            for source in [source_of(o)] if kind_of(k) == "data" and not source.startswith("lib")]
    print("\n   largest data (read-only and initialised; .bss takes no file bytes)")
    for n, what, source in sorted(data, key=lambda d: -d[0])[:top]:
        print(f"   {n:>7,}  {what[:70]}  ({source})")


def main():
    args = sys.argv[1:]
    top = 15
    if "--top" in args:
        i = args.index("--top")
        top = int(args[i + 1])
        del args[i:i + 2]
    if len(args) not in (1, 2):
        sys.exit(__doc__)
    report(args[0], args[1] if len(args) > 1 else None, top)


if __name__ == "__main__":
    main()
