#!/bin/sh
# Keeps a stub inside the text block's search window: at least 30000 bytes
# (padded with zeros), at most 62759 (a hard error).
set -eu
stub=$1
min=30000
max=62759
size=$(stat -c %s "$stub")
if [ "$size" -gt "$max" ]; then
  echo "error: $stub is $size bytes; a stub must be at most $max bytes" >&2
  rm -f "$stub"
  exit 1
fi
if [ "$size" -lt "$min" ]; then
  truncate -s "$min" "$stub"
fi
