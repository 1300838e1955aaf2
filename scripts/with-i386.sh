#!/usr/bin/env bash
# with-i386.sh COMMAND [ARGS...]: runs COMMAND with 32-bit x86 ELF programs
# (Debian's 32-bit wine loader) handed to the user-mode emulator qemu-i386.
#
# The kernel of these machines refuses 32-bit programs, and a binfmt_misc
# handler registered for the whole machine would change how every other
# program there runs. So the handler lives in a binfmt_misc instance of a new
# user and mount namespace (each user namespace has its own since Linux 6.7):
# it serves COMMAND and its children only and is gone when they end.
set -euo pipefail

QEMU_I386=/usr/bin/qemu-i386

if [[ ${_ZSFX_IN_I386_NAMESPACE:-0} != 1 ]]; then
  export _ZSFX_IN_I386_NAMESPACE=1
  exec unshare --user --map-root-user --mount bash "${BASH_SOURCE[0]}" "$@"
fi
unset _ZSFX_IN_I386_NAMESPACE

# The instance is mounted on a folder of our own inside the new mount
# namespace; the folder stays (empty) and is reused by later runs.
mnt="${TMPDIR:-/tmp}/zsfx-binfmt-$(id -u)"
mkdir -p "$mnt"
mount -t binfmt_misc binfmt_misc "$mnt"
# i386 ELF executables (e_ident class 1, data 1, e_type 2 or 3, e_machine 3).
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# P: keep argv[0]; O: hand the open file over; F: resolve the emulator now.
printf ':zsfx-i386:M::%s:%s:%s:POF' "$magic" "$mask" "$QEMU_I386" >"$mnt/register"
exec "$@"
