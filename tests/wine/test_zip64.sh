#!/usr/bin/env bash
# ZIP64 under the real stub: an archive of more than 65,535 members (its
# count only in the ZIP64 end record) extracts every member, byte for byte;
# an ordinary archive whose names and last comment hold the ZIP64
# signatures, up to a whole fake ZIP64 end record and locator right in
# front of the end record, extracts as the ordinary archive it is.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="ZIP64"

begin_case "70,000 members: /u extracts every one"
# 70 folders of 1,000 empty files, and one file with data, zipped by
# Python's zipfile (which writes ZIP64 records past 65,535 members).
python3 - "$T/src" "$T/many.zip" <<'PY'
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_DEFLATED) as z:
    for i in range(70000):
        name = "d%02d/e%05d.txt" % (i // 1000, i)
        os.makedirs(os.path.join(src, os.path.dirname(name)), exist_ok=True)
        open(os.path.join(src, name), "wb").close()
        z.writestr(name, b"")
    data = b"the last member, with data\r\n" * 300
    with open(os.path.join(src, "last.txt"), "wb") as f:
        f.write(data)
    z.writestr("last.txt", data)
PY
[[ -f $T/many.zip ]] || _rig_die "python3 could not make the archive"
build_sfx "$T/many.exe" --zip "$T/many.zip" --title "$TITLE"
run_driver --timeout 1500000 -- "$T/many.exe" /u /d "$(to_win "$T/many")"
expect_exit_code 0
expect_eq "$(cd "$T/many" && find . -type f | wc -l)" "70001" "files written"
expect_eq "$(cd "$T/many" && find . -type f -size +0 -printf '%P\n')" "last.txt" "only last.txt holds data"
cmp -s "$T/src/last.txt" "$T/many/last.txt" || _rig_fail "last.txt differs from its source"
expect_eq "$(cd "$T/many" && find . -type f -printf '%P\n' | sort | md5sum)" \
  "$(cd "$T/src" && find . -type f -printf '%P\n' | sort | md5sum)" "the names written"

begin_case "PK\\6\\6 and PK\\6\\7 in names and a fake ZIP64 end record: an ordinary archive"
python3 - "$T/signatures.zip" <<'PY'
import sys, zipfile
def le(v, n): return v.to_bytes(n, "little")
# A ZIP64 end record and its locator that name the comment they stand in,
# as the last central header's comment: they end right where a real
# locator would stand, in front of the end record.
record = (b"PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(7, 8) + le(7, 8) +
          le(1000, 8) + le(0, 8))
locator = b"PK\x06\x07" + le(0, 4) + le(0, 8) + le(1, 4)
with zipfile.ZipFile(sys.argv[1], "w", compression=zipfile.ZIP_DEFLATED) as z:
    z.writestr("PK\x06\x06name.txt", b"first " * 50)
    z.writestr("dir/PK\x06\x07.txt", b"second")
    last = zipfile.ZipInfo("last.txt")
    last.comment = record + locator
    z.writestr(last, b"third")
PY
build_sfx "$T/signatures.exe" --zip "$T/signatures.zip" --title "$TITLE"
run_driver --timeout 60000 -- "$T/signatures.exe" /u /d "$(to_win "$T/signatures")"
expect_exit_code 0
# Names keep no control bytes on disk.
expect_eq "$(cd "$T/signatures" && find . -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')" \
  "PKname.txt dir/PK.txt last.txt " "files written"
expect_eq "$(cat "$T/signatures/last.txt")" "third" "last.txt"
expect_eq "$(cat "$T/signatures/dir/PK.txt")" "second" "dir/PK.txt"

finish
