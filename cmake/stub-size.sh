#!/bin/sh
# Keeps a stub inside the text block's search window: at least 30000 bytes
# (padded with zeros), at most the window's last offset (a hard error):
# 62759 for the x86 stub, 70951 for the x64 one (src/startup/blockformat.h.in).
# usage: stub-size.sh STUB.exe MAX
set -eu
stub=$1
min=30000
max=$2
size=$(stat -c %s "$stub")
if [ "$size" -gt "$max" ]; then
  echo "error: $stub is $size bytes; a stub must be at most $max bytes" >&2
  rm -f "$stub"
  exit 1
fi
if [ "$size" -lt "$min" ]; then
  truncate -s "$min" "$stub"
fi
