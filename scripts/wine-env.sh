# Sourced by scripts and wine tests: a private wine prefix in the build tree
# and an Xvfb display, started on first use and reused while they live.
#   wine_start   prepares both (idempotent)
#   wine_stop    stops the Xvfb that wine_start started
#   WINE         runs a Windows program, 32- or 64-bit (scripts/wine.sh: the
#                32-bit ones run under the emulator of scripts/with-i386.sh)
_zsfx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
: "${ZSFX_BUILD_DIR:=$_zsfx_root/build}"
export WINEPREFIX="$ZSFX_BUILD_DIR/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE="$_zsfx_root/scripts/wine.sh"
_zsfx_display_file="$ZSFX_BUILD_DIR/xvfb.display"

wine_start() {
  mkdir -p "$ZSFX_BUILD_DIR"
  if [[ -f $_zsfx_display_file ]]; then
    read -r disp pid <"$_zsfx_display_file"
    if kill -0 "$pid" 2>/dev/null; then export DISPLAY=$disp; _wine_prefix_ready; return; fi
  fi
  local n
  for n in $(seq 91 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    local pid=$!
    local i
    for i in $(seq 1 50); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo ":$n $pid" >"$_zsfx_display_file"
      export DISPLAY=":$n"
      _wine_prefix_ready
      return
    fi
  done
  echo "wine-env: could not start Xvfb" >&2
  return 1
}

_wine_prefix_ready() {
  # A prefix made before 32-bit programs ran here lacks their half: make it anew.
  if [[ ! -f $WINEPREFIX/.zsfx-ready-wow64 ]]; then
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1 || true
    # No window manager under Xvfb: let wine draw the frames itself.
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d Y /f >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
    touch "$WINEPREFIX/.zsfx-ready-wow64"
  fi
}

wine_stop() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  if [[ -f $_zsfx_display_file ]]; then
    read -r disp pid <"$_zsfx_display_file"
    kill "$pid" 2>/dev/null || true
    rm -f "$_zsfx_display_file"
  fi
}
