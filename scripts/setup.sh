#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Does nothing when
# everything is already present, so it is safe to call from every make target.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# command-or-file -> package
check() {
  local probe=$1 pkg=$2
  if [[ $probe == /* ]]; then [[ -e $probe ]] || need+=("$pkg")
  else have_cmd "$probe" || need+=("$pkg"); fi
}

check cmake cmake
check make make
check g++ g++
check i686-w64-mingw32-g++-posix g++-mingw-w64-i686
check x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64
check /usr/lib/wine/wine64 wine64
check Xvfb xvfb
check xdotool xdotool
check /usr/bin/import imagemagick
check clang clang
check zip zip
check 7z p7zip-full
check osslsigncode osslsigncode
check xxd xxd
check python3 python3
# Independent PE readers, used by the tests only: they read back the icon,
# version and manifest resources the builder writes.
check wrestool icoutils
have_pkg python3-pefile || need+=(python3-pefile)
have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev)
have_pkg googletest || need+=(googletest)
have_pkg zlib1g-dev || need+=(zlib1g-dev)
have_pkg fonts-dejavu-core || need+=(fonts-dejavu-core)
# Libraries of the zsfx tool only (never linked into the stub): compression
# (libdeflate, also the bench's second reference decoder; liblzma, also the
# LZMA decoder's reference in the tests, the fuzzer and the bench), the build's
# config file, inspect's JSON output, the PNG frames of an author's icon.
have_pkg libdeflate-dev || need+=(libdeflate-dev)
have_pkg liblzma-dev || need+=(liblzma-dev)
have_pkg libpng-dev || need+=(libpng-dev)
have_pkg libtomlplusplus-dev || need+=(libtomlplusplus-dev)
have_pkg nlohmann-json3-dev || need+=(nlohmann-json3-dev)
# zlib for Windows x86_64: the wine bench's reference extractor only.
have_pkg libz-mingw-w64-dev || need+=(libz-mingw-w64-dev)

# The product is the 32-bit stub: Debian's 32-bit wine runs it, under the
# user-mode emulator of the release's backports suite (scripts/with-i386.sh).
# The release's own emulator works too but takes minutes to start each
# program, because it ignores MAP_FIXED_NOREPLACE.
need_i386=()
[[ -e /usr/lib/wine/wine ]] || need_i386+=(wine32:i386)
qemu_version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
if [[ ! -x /usr/bin/qemu-i386 ]] || ! dpkg --compare-versions "${qemu_version:-0}" ge 1:10; then
  need_i386+=(qemu-user/"$(. /etc/os-release && echo "$VERSION_CODENAME")"-backports)
fi

if ((${#need[@]} + ${#need_i386[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${need[*]} ${need_i386[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
SUDO=
[[ $(id -u) -eq 0 ]] || SUDO=sudo
if ((${#need_i386[@]})); then
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  # The backports suite as an apt source: the first entry of the machine's
  # own Debian source with the suite changed, so no host name is written here.
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  backports=/etc/apt/sources.list.d/zsfx-backports.sources
  if ! grep -rqs -- "$codename-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    own=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | xargs -r grep -l '^Suites:.*\b'"$codename"'\b' | head -n1)
    if [[ -n $own ]]; then
      awk 'BEGIN { RS = ""; ORS = "\n\n" } NR == 1' "$own" |
        sed -E "s/^Suites:.*/Suites: $codename-backports/" | $SUDO tee "$backports" >/dev/null
    else
      line=$(grep -hE "^deb .* $codename( |$)" /etc/apt/sources.list | head -n1)
      [[ -n $line ]] || { echo "setup: no Debian apt source to derive backports from" >&2; exit 1; }
      echo "$line" | sed -E "s/ $codename( |$)/ $codename-backports\1/" |
        $SUDO tee /etc/apt/sources.list.d/zsfx-backports.list >/dev/null
    fi
  fi
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" "${need_i386[@]}" >/dev/null
