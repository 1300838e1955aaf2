#!/usr/bin/python3
# Reads a Windows executable with Debian's pefile (an outside reader, for the
# tests only) and prints, as one JSON object, what the tests compare: its
# warnings, the checksum, the sections' and data directories' consistency,
# the main icon group's images, the version information, the manifest's
# execution level, the base relocations and the imports.
#
#   pe_oracle.py FILE [IMAGE_END]
#
# IMAGE_END: where the image ends in the file (a self-extractor carries its
# blocks and archive behind it); default: the file's end.
import hashlib
import json
import re
import sys

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def align(value, step):
    return (value + step - 1) // step * step


def consistency(pe, image_end):
    """Every way the headers can disagree with each other and the file."""
    problems = []
    opt = pe.OPTIONAL_HEADER
    falign, valign = opt.FileAlignment, opt.SectionAlignment
    sections = pe.sections
    raw_at = opt.SizeOfHeaders
    for i, s in enumerate(sections):
        name = s.Name.rstrip(b"\0").decode()
        if s.SizeOfRawData % falign:
            problems.append(f"{name}: raw size {s.SizeOfRawData} not a multiple of {falign}")
        if s.SizeOfRawData and s.PointerToRawData != align(raw_at, falign):
            problems.append(f"{name}: raw data at {s.PointerToRawData}, expected {align(raw_at, falign)}")
        if s.SizeOfRawData:
            raw_at = s.PointerToRawData + s.SizeOfRawData
        if s.VirtualAddress % valign:
            problems.append(f"{name}: address {s.VirtualAddress:#x} not aligned to {valign:#x}")
        if i + 1 < len(sections):
            following = sections[i + 1].VirtualAddress
            end = align(s.VirtualAddress + max(s.Misc_VirtualSize, 1), valign)
            if following != end:
                problems.append(f"{name}: ends at {end:#x} in memory, the next section starts at {following:#x}")
    last = sections[-1]
    if opt.SizeOfImage != align(last.VirtualAddress + last.Misc_VirtualSize, valign):
        problems.append(f"SizeOfImage {opt.SizeOfImage:#x} does not end the last section")
    if raw_at != image_end:
        problems.append(f"the sections end at {raw_at}, the image at {image_end}")
    for index, d in enumerate(opt.DATA_DIRECTORY):
        if not d.VirtualAddress or index == 4:  # 4: the signature, a file offset
            continue
        holder = [s for s in sections
                  if s.VirtualAddress <= d.VirtualAddress < s.VirtualAddress + s.Misc_VirtualSize]
        if not holder:
            problems.append(f"directory {index} at {d.VirtualAddress:#x} lies in no section")
        elif d.VirtualAddress + d.Size > holder[0].VirtualAddress + holder[0].Misc_VirtualSize:
            problems.append(f"directory {index} runs past its section")
    rsrc = opt.DATA_DIRECTORY[2]
    holder = [s for s in sections if s.VirtualAddress == rsrc.VirtualAddress]
    if holder and holder[0].Misc_VirtualSize != rsrc.Size:
        problems.append(f"resource directory size {rsrc.Size} differs from its section's {holder[0].Misc_VirtualSize}")
    return problems


def resource_leaves(pe):
    """(type, name, language, bytes) of every leaf; names as text, numbers as numbers."""
    leaves = []
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return leaves
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        tname = str(t.name) if t.name is not None else t.id
        for n in t.directory.entries:
            nname = str(n.name) if n.name is not None else n.id
            for lang in n.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                leaves.append((tname, nname, lang.id, data))
    return leaves


def order_problems(pe):
    """Named entries before numbered ones, each ascending, at every level."""
    problems = []

    def check(directory, where):
        named = [e for e in directory.entries if e.name is not None]
        numbered = [e for e in directory.entries if e.name is None]
        if directory.entries != named + numbered:
            problems.append(f"{where}: numbered entries before named ones")
        names = [str(e.name) for e in named]
        ids = [e.id for e in numbered]
        if names != sorted(names) or ids != sorted(ids):
            problems.append(f"{where}: entries out of order")
        for e in directory.entries:
            if hasattr(e, "directory"):
                check(e.directory, f"{where}/{e.name if e.name is not None else e.id}")

    if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        check(pe.DIRECTORY_ENTRY_RESOURCE, "")
    return problems


def main_icon(leaves):
    groups = [leaf for leaf in leaves if leaf[0] == RT_GROUP_ICON]
    # Named first, then numbered, each ascending: the group Windows shows.
    groups.sort(key=lambda g: (0, g[1], 0) if isinstance(g[1], str) else (1, "", g[1]))
    if not groups:
        return None
    name, data = groups[0][1], groups[0][3]
    count = int.from_bytes(data[4:6], "little")
    images = []
    for i in range(count):
        e = data[6 + 14 * i: 6 + 14 * (i + 1)]
        number = int.from_bytes(e[12:14], "little")
        image = [leaf[3] for leaf in leaves if leaf[0] == RT_ICON and leaf[1] == number]
        images.append({"width": e[0], "height": e[1], "bitCount": int.from_bytes(e[6:8], "little"),
                       "size": int.from_bytes(e[8:12], "little"),
                       "data": image[0].hex() if len(image) == 1 else None})
    return {"name": name, "images": images}


def version(pe):
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return None
    fixed = pe.VS_FIXEDFILEINFO[0]
    strings, translations = {}, []
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    for k, v in table.entries.items():
                        strings[table.LangID.decode() + "/" + k.decode()] = v.decode()
            if entry.Key == b"VarFileInfo":
                for var in entry.Var:
                    # pefile gives each as "0x0409 0x04b0": language, code page.
                    for pair in var.entry.values():
                        language, code_page = (int(x, 16) for x in pair.split())
                        translations.append(f"{language:04X}{code_page:04X}")
    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    return {"fileVersion": dotted(fixed.FileVersionMS, fixed.FileVersionLS),
            "productVersion": dotted(fixed.ProductVersionMS, fixed.ProductVersionLS),
            "signature": fixed.Signature, "strings": strings, "translations": translations}


def relocations(pe):
    targets = []
    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        targets += [(e.rva, e.type) for e in block.entries]
    return targets


def main():
    path = sys.argv[1]
    data = open(path, "rb").read()
    image_end = int(sys.argv[2]) if len(sys.argv) > 2 else len(data)
    pe = pefile.PE(data=data)
    leaves = resource_leaves(pe)
    manifests = [leaf[3].decode("utf-8", "replace") for leaf in leaves if leaf[0] == RT_MANIFEST]
    level = None
    if manifests:
        m = re.search(r"requestedExecutionLevel[^>]*\slevel\s*=\s*[\"']([^\"']*)", manifests[0])
        level = m.group(1) if m else None
    imports = [(d.dll.decode(), [i.name.decode() if i.name else i.ordinal for i in d.imports])
               for d in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    print(json.dumps({
        "warnings": pe.get_warnings(),
        "checksumField": pe.OPTIONAL_HEADER.CheckSum,
        "checksumComputed": pe.generate_checksum(),
        "checksumVerifies": pe.verify_checksum(),
        "problems": consistency(pe, image_end) + order_problems(pe),
        "sections": [s.Name.rstrip(b"\0").decode() for s in pe.sections],
        "mainIcon": main_icon(leaves),
        "version": version(pe),
        "manifestCount": len(manifests),
        "manifest": manifests[0] if manifests else None,
        "elevation": level,
        "relocations": relocations(pe),
        "imports": imports,
        "resourceTypes": sorted({str(leaf[0]) for leaf in leaves}),
        "leaves": {f"{t}/{n}/{lang}": hashlib.sha256(data).hexdigest() for t, n, lang, data in leaves},
    }))


main()
