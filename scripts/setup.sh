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
# zlib for Windows x86_64: zsfx.exe's stream Deflate, and the wine bench's
# reference extractor. The other libraries of zsfx.exe are built from
# Debian's source packages below (apt-get source needs dpkg-dev).
have_pkg libz-mingw-w64-dev || need+=(libz-mingw-w64-dev)
have_pkg dpkg-dev || need+=(dpkg-dev)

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

SUDO=
[[ $(id -u) -eq 0 ]] || SUDO=sudo
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

# own_source_entry SUITES TYPES: the first entry of the machine's own Debian
# source with its suites (and types) changed, so no host name is written
# here; a one-line entry for a machine that still lists its sources in
# /etc/apt/sources.list.
own_source_entry() {
  local suites=$1 types=$2 name=$3
  local own
  own=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | xargs -r grep -l '^Suites:.*\b'"$codename"'\b' | head -n1)
  if [[ -n $own ]]; then
    awk 'BEGIN { RS = ""; ORS = "\n\n" } NR == 1' "$own" |
      sed -E "s/^Suites:.*/Suites: $suites/; s/^Types:.*/Types: $types/" |
      $SUDO tee "/etc/apt/sources.list.d/$name.sources" >/dev/null
  else
    local line
    line=$(grep -hE "^deb .* $codename( |$)" /etc/apt/sources.list | head -n1)
    [[ -n $line ]] || { echo "setup: no Debian apt source to derive $name from" >&2; exit 1; }
    echo "$line" | sed -E "s/^deb /$types /; s/ $codename( |$)/ $suites\1/" |
      $SUDO tee "/etc/apt/sources.list.d/$name.list" >/dev/null
  fi
}

# ---- libraries of zsfx.exe -------------------------------------------------
# libdeflate, liblzma and libpng are not packaged for mingw: they are built,
# static, from Debian's source packages into the build tree, once. A second
# build finds them there; `make clean` removes them with the rest.
deps=${ZSFX_DEPS_PREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/deps/x86_64-w64-mingw32}
mingw_libraries_present() {
  [[ -f $deps/lib/libdeflate.a && -f $deps/lib/liblzma.a && -f $deps/lib/libpng.a ]]
}

build_mingw_libraries() {
  local root src toolchain
  root=$(cd "$(dirname "$0")/.." && pwd)
  toolchain=$root/cmake/mingw-x86_64-tool.cmake
  src=$deps.src
  rm -rf "$src"
  mkdir -p "$src" "$deps/lib" "$deps/include"
  if ! apt-get source --print-uris libdeflate >/dev/null 2>&1; then
    own_source_entry "$codename $codename-updates" deb-src zsfx-source
    $SUDO apt-get update -qq
  fi
  echo "setup: building libdeflate, liblzma and libpng for mingw from Debian's sources" >&2
  (cd "$src" && apt-get source -qq libdeflate xz-utils libpng1.6 >/dev/null 2>&1) ||
    { echo "setup: apt-get source failed" >&2; exit 1; }
  local jobs
  jobs=$(nproc)
  # libdeflate: its own Makefile, which knows mingw.
  make -C "$src"/libdeflate-*/ -j"$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
    CFLAGS=-O2 libdeflatestatic.lib >/dev/null
  cp "$src"/libdeflate-*/libdeflatestatic.lib "$deps/lib/libdeflate.a"
  cp "$src"/libdeflate-*/libdeflate.h "$deps/include/"
  # liblzma: the library target of xz's CMake build, nothing of the programs.
  cmake -S "$src"/xz-utils-*/ -B "$src/xz-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$src/xz-build" -j"$jobs" --target liblzma >/dev/null 2>&1
  cp "$src/xz-build/liblzma.a" "$deps/lib/"
  cp -r "$src"/xz-utils-*/src/liblzma/api/lzma.h "$src"/xz-utils-*/src/liblzma/api/lzma "$deps/include/"
  # libpng: its static library on Debian's mingw zlib.
  cmake -S "$src"/libpng1.6-*/ -B "$src/png-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >/dev/null
  cmake --build "$src/png-build" -j"$jobs" --target png_static >/dev/null 2>&1
  cp "$src/png-build/libpng16.a" "$deps/lib/libpng.a"
  cp "$src"/libpng1.6-*/png.h "$src"/libpng1.6-*/pngconf.h "$src/png-build/pnglibconf.h" "$deps/include/"
  rm -rf "$src"
}

if ((${#need[@]} + ${#need_i386[@]} == 0)); then
  mingw_libraries_present || build_mingw_libraries
  exit 0
fi

echo "setup: installing ${need[*]} ${need_i386[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ((${#need_i386[@]})); then
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  # The backports suite as an apt source.
  if ! grep -rqs -- "$codename-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    own_source_entry "$codename-backports" deb zsfx-backports
  fi
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" "${need_i386[@]}" >/dev/null
mingw_libraries_present || build_mingw_libraries
