# Helpers of the user-interface wine tests (test_ui_*.sh), on top of lib.sh.

# first_window TEXT CAPTION: the first recorded dump of the main dialog (a
# window with that caption holding the run check box 1007) in a transcript.
first_window() {
  awk -v cap="caption=\"$2\"" '
    /^window / { inside = index($0, cap) > 0; block = $0 "\n"; next }
    inside && /^end / { if (block ~ /control id=1007 /) { printf "%s", block; exit } inside = 0; next }
    inside { block = block $0 "\n" }' <<<"$1"
}

# window_with TEXT CAPTION ID: the first dump of a window with that caption
# that holds control ID.
window_with() {
  awk -v cap="caption=\"$2\"" -v ctl="control id=$3 " '
    /^window / { inside = index($0, cap) > 0; block = $0 "\n"; next }
    inside && /^end / { if (index(block, ctl)) { printf "%s", block; exit } inside = 0; next }
    inside { block = block $0 "\n" }' <<<"$1"
}

# last_window_with TEXT CAPTION ID: the last such dump.
last_window_with() {
  awk -v cap="caption=\"$2\"" -v ctl="control id=$3 " '
    /^window / { inside = index($0, cap) > 0; block = $0 "\n"; next }
    inside && /^end / { if (index(block, ctl)) found = block; inside = 0; next }
    inside { block = block $0 "\n" }
    END { printf "%s", found }' <<<"$1"
}

# control_line TEXT ID: the line of control ID in a window dump.
control_line() { grep -m1 -F "  control id=$2 " <<<"$1"; }

# expect_control TEXT ID FIELD...: each FIELD (such as visible=1 or
# text="...") appears in the line of control ID.
expect_control() {
  local text=$1 id=$2 line field
  shift 2
  line=$(control_line "$text" "$id")
  if [[ -z $line ]]; then
    CHECKS=$((CHECKS + 1))
    _rig_fail "control $id not found"
    _rig_show_text "$text"
    return
  fi
  for field in "$@"; do expect_contains "$line" "$field" "control $id"; done
}

# rect_of TEXT ID: "x,y,w,h" of control ID (client coordinates).
rect_of() { control_line "$1" "$2" | sed -n 's/.* rect=\([-0-9]*,[-0-9]*,[0-9]*,[0-9]*\).*/\1/p'; }
rect_top() { local r; r=$(rect_of "$1" "$2"); IFS=, read -r _ y _ _ <<<"$r"; echo "$y"; }
rect_bottom() { local r; r=$(rect_of "$1" "$2"); IFS=, read -r _ y _ h <<<"$r"; echo $((y + h)); }

# expect_true VALUE WHAT: VALUE (an arithmetic result) is 1.
expect_true() {
  CHECKS=$((CHECKS + 1))
  [[ $1 == 1 ]] || _rig_fail "$2"
}

# files_in DIR: the files below DIR, relative and sorted, one per line.
files_in() { (cd "$1" 2>/dev/null && find . -type f | sed 's|^\./||' | sort); }

# encrypted_zip OUT.zip DIR PASSWORD FILE...: FILEs of DIR encrypted with
# PASSWORD; with PLAIN_FIRST="A B ..." set, the files A, B ... of DIR come
# first, unencrypted. Traditional encryption checks a password by one byte,
# so one wrong password in 256 passes the check and fails later on the CRC;
# the archive is made again until the built-in password and the wrong ones
# the tests type ("wrong", "no") are all rejected by the check byte, for
# every encrypted member.
encrypted_zip() {
  local out=$1 dir=$2 password=$3 tries
  shift 3
  for tries in $(seq 1 50); do
    rm -f "$out"
    # shellcheck disable=SC2086
    [[ -z ${PLAIN_FIRST:-} ]] || (cd "$dir" && zip -q -X "$out" $PLAIN_FIRST) || _rig_die "zip failed"
    (cd "$dir" && zip -q -X -P "$password" "$out" "$@") || _rig_die "zip failed"
    local rejected=1 p
    for p in "" wrong no; do
      rm -rf "$T/enc-check"
      local said
      said=$("$ZSFX_BIN_DIR/zsfx" extract "$out" -d "$T/enc-check" ${p:+-p "$p"} </dev/null 2>&1)
      [[ $(grep -c "no password fitted" <<<"$said") == "$#" ]] || rejected=0
    done
    ((rejected)) && return 0
  done
  _rig_die "could not make $out with check bytes that reject the wrong passwords"
}

# run_steps TITLE: driver steps for one run from the main dialog (the window
# of that caption holding the run check box 1007): Extract once, OK on every
# message box of that caption, and Close once the dialog is usable again
# (its failed state; during the run Close is disabled and left alone).
# Sets STEPS.
run_steps() {
  STEPS=(--on "$1" --with 1007 --press 1
         --on "$1" --with 1007 --press 2 --times 0
         --on "$1" --without 1007 --without 401 --press 1 --times 0)
}

# expect_no_box TEXT: no message box with a text was recorded. (The rig takes
# every dialog with a static of id 0xFFFF for a message box; the stub's own
# dialogs have such statics without text.)
expect_no_box() {
  local boxes
  boxes=$(grep -E '^  message caption=.* text="[^"]' <<<"$1")
  CHECKS=$((CHECKS + 1))
  if [[ -n $boxes ]]; then
    _rig_fail "no message box expected" "found: $boxes"
  fi
}

# expect_taken_back DIR NEW [LEFT]: a run into DIR/NEW was taken back: the
# folder NEW is gone and the files below DIR are LEFT (files_in form; none
# by default).
expect_taken_back() {
  expect_eq "$(files_in "$1")" "${3:-}" "the files left"
  CHECKS=$((CHECKS + 1))
  [[ ! -e $1/$2 ]] || _rig_fail "the folders the run made are still there"
}

# add_long_run ZIP FOLDER: appends to ZIP (made if missing) LONG_RUN_MEMBERS
# members FOLDER/f000.bin ... of LONG_RUN_MEMBER_BYTES zeros each, some 40 KB
# each in the archive. Gigabytes written keep the progress dialog up for
# seconds however quickly the stub works, long enough for a press during the
# run; few members keep the main dialog's list short, which the driver reads
# item by item (each read waits for the stub's next look at its messages).
# The tests give the driver --layout-settle 200, so that it records the
# progress dialog, whose bar keeps moving, soon after it appears.
LONG_RUN_MEMBERS=64
LONG_RUN_MEMBER_BYTES=$((40 << 20))
add_long_run() {
  python3 - "$1" "$2" "$LONG_RUN_MEMBERS" "$LONG_RUN_MEMBER_BYTES" <<'EOF' || _rig_die "python3 zipfile failed"
import sys, zipfile, zlib
out, folder, count, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
zeros = bytes(size)
packer = zlib.compressobj(9, zlib.DEFLATED, -15)
packed = packer.compress(zeros) + packer.flush()

class Packed:
    # Every member holds the same zeros, so their deflate stream is made
    # once: zipfile hands its compressor each member's data in one call.
    def compress(self, data):
        assert len(data) == size
        return b""

    def flush(self):
        return packed

zipfile._get_compressor = lambda *args, **kwargs: Packed()
with zipfile.ZipFile(out, "a", zipfile.ZIP_DEFLATED) as z:
    for i in range(count):
        z.writestr("%s/f%03d.bin" % (folder, i), zeros)
EOF
}
