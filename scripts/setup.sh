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
check osslsigncode osslsigncode
check xxd xxd
check python3 python3
have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev)
have_pkg googletest || need+=(googletest)
have_pkg zlib1g-dev || need+=(zlib1g-dev)
have_pkg fonts-dejavu-core || need+=(fonts-dejavu-core)

if ((${#need[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${need[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
SUDO=
[[ $(id -u) -eq 0 ]] || SUDO=sudo
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
