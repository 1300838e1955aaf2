#!/usr/bin/env bash
# A folder packed by zsfx build (no ZIP made beforehand) extracts under wine
# into the same tree: nested folders, an empty folder, a read-only file, an
# incompressible and a zero-byte file; the main dialog lists its members;
# an encrypted build extracts without a question; a signed self-extractor
# verifies and still extracts.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="Build Test"
ZSFX="$ZSFX_BIN_DIR/zsfx"

SRC=$T/src
mkdir -p "$SRC/bin/data/deep" "$SRC/empty"
printf 'Read me first.\r\n' >"$SRC/readme.txt"
seq 1 4000 >"$SRC/bin/data/numbers.txt"
printf 'deep\n' >"$SRC/bin/data/deep/nested.txt"
head -c 50000 /dev/urandom >"$SRC/bin/noise.bin"
: >"$SRC/zero.txt"
printf 'do not change\n' >"$SRC/locked.txt"
chmod 444 "$SRC/locked.txt"
touch -d '2011-02-03 04:05:06' "$SRC/readme.txt"

# pack OUT.exe [options...]: zsfx build of $SRC on $STUB.
pack() {
  local out=$1
  shift
  "$ZSFX" build "$SRC" -o "$out" --stub "$STUB" --title "$TITLE" --no-done-message "$@" >>"$T/build.log" 2>&1 ||
    _rig_die "zsfx build failed: $*"
}

# expect_tree DIR: DIR holds $SRC's files byte for byte, the empty folder,
# and the read-only file read-only.
expect_tree() {
  expect_eq "$(files_in "$1")" "$(files_in "$SRC")" "files written"
  CHECKS=$((CHECKS + 1))
  diff -r "$SRC" "$1" >"$T/diff.txt" 2>&1 || _rig_fail "the tree differs: $(head -c 400 "$T/diff.txt")"
  CHECKS=$((CHECKS + 1))
  [[ -d $1/empty ]] || _rig_fail "the empty folder was not made"
  CHECKS=$((CHECKS + 1))
  [[ $(stat -c %a "$1/locked.txt") != *[2367]* ]] ||
    _rig_fail "locked.txt is not read-only ($(stat -c %a "$1/locked.txt"))"
  expect_eq "$(stat -c %Y "$1/readme.txt")" "$(stat -c %Y "$SRC/readme.txt")" "readme.txt's time"
}

begin_case "/s /d writes the packed folder's tree"
pack "$T/a.exe"
run_driver --timeout 30000 -- "$T/a.exe" /s /d "$(to_win "$T/out1")"
expect_exit_code 0
expect_tree "$T/out1"

begin_case "the main dialog lists the members and Extract writes them"
run_driver --on "$TITLE" --press 1 --times 0 -- "$T/a.exe" /d "$(to_win "$T/out2")"
expect_exit_code 0
expect_contains "$TRANSCRIPT" "bin/data/deep/nested.txt" "the member list"
expect_tree "$T/out2"

begin_case "--encrypt: the built-in password opens every member, no question"
pack "$T/e.exe" --encrypt
run_driver --timeout 30000 -- "$T/e.exe" /s /d "$(to_win "$T/out3")"
expect_exit_code 0
expect_tree "$T/out3"

# expect_signed_and_extracting EXE CERT OUT: the signature of EXE verifies
# against CERT, and EXE still writes the packed tree into OUT.
expect_signed_and_extracting() {
  CHECKS=$((CHECKS + 1))
  osslsigncode verify -CAfile "$2" -in "$1" >"$T/verify.log" 2>&1 ||
    _rig_fail "the signature does not verify: $(tail -n 5 "$T/verify.log")"
  run_driver --timeout 30000 -- "$1" /s /d "$(to_win "$3")"
  expect_exit_code 0
  expect_tree "$3"
}

begin_case "signed with osslsigncode: the signature verifies, the files still extract"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zorvane test signer" \
  -keyout "$T/key.pem" -out "$T/cert.pem" >"$T/openssl.log" 2>&1 || _rig_die "openssl failed"
osslsigncode sign -certs "$T/cert.pem" -key "$T/key.pem" -n "$TITLE" -in "$T/a.exe" -out "$T/signed.exe" \
  >"$T/sign.log" 2>&1 || _rig_die "osslsigncode sign failed: $(cat "$T/sign.log")"
expect_signed_and_extracting "$T/signed.exe" "$T/cert.pem" "$T/out4"

begin_case "signed by zsfx build itself, its key behind a password file: verifies and extracts"
printf 'Key password\n' >"$T/pass.txt"
openssl req -x509 -newkey rsa:2048 -passout file:"$T/pass.txt" -days 2 -subj "/CN=Zorvane test signer" \
  -keyout "$T/key-locked.pem" -out "$T/cert2.pem" >"$T/openssl2.log" 2>&1 || _rig_die "openssl failed"
pack "$T/self-signed.exe" --sign-cert "$T/cert2.pem" --sign-key "$T/key-locked.pem" --sign-pass-file "$T/pass.txt"
expect_signed_and_extracting "$T/self-signed.exe" "$T/cert2.pem" "$T/out5"

finish
