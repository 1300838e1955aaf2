#!/usr/bin/env bash
# wine.sh PROGRAM [ARGS...]: runs a Windows program (32- or 64-bit) under
# Debian's wine64 loader. The loader hands 32-bit programs to the 32-bit wine,
# which runs under qemu-i386 (scripts/with-i386.sh).
exec "$(dirname "${BASH_SOURCE[0]}")/with-i386.sh" /usr/lib/wine/wine64 "$@"
