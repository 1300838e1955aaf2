#!/usr/bin/env bash
# dist.sh [OUT]: the release archives, from what the build put in build/bin:
#   zsfx-VERSION-linux-x86_64.tar.gz   bin/zsfx
#   zsfx-VERSION-windows-x64.zip       bin/zsfx.exe
# each with share/zsfx/ (both stubs and the language files) laid out as
# `make install` lays them out, so the tool finds its stubs beside it; the
# README, the licence when the project has one, and the licences of the
# libraries linked into the tool (Debian's copyright files). OUT defaults to
# build/dist. The same build gives the same archive bytes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${ZSFX_BIN_DIR:-$root/build/bin}
out=${1:-$root/build/dist}
version=$(head -n1 "$root/VERSION")
# Every file of a release carries the time of the last commit (or, outside
# a checkout, of the VERSION file).
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || stat -c %Y "$root/VERSION")}

for f in zsfx zsfx.exe zsfx-stub-x86.exe zsfx-stub-x64.exe; do
  [[ -f $bin/$f ]] || { echo "dist: $bin/$f is missing (make build first)" >&2; exit 1; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# lay_out DIR TOOL NAME: the installed layout in DIR, TOOL as bin/NAME.
lay_out() {
  local dir=$1 tool=$2 name=$3
  install -d "$dir/bin" "$dir/share/zsfx/lang" "$dir/licenses"
  install -m 755 "$tool" "$dir/bin/$name"
  install -m 644 "$bin/zsfx-stub-x86.exe" "$bin/zsfx-stub-x64.exe" "$dir/share/zsfx/"
  install -m 644 "$root"/lang/*.txt "$dir/share/zsfx/lang/"
  install -m 644 "$root/README.md" "$dir/"
  for licence in LICENSE LICENSE.txt COPYING; do
    [[ -f $root/$licence ]] && install -m 644 "$root/$licence" "$dir/"
  done
  # The libraries linked into the tool, with their licences as Debian
  # ships them.
  local package
  for package in libdeflate-dev liblzma-dev libpng-dev zlib1g-dev libtomlplusplus-dev nlohmann-json3-dev; do
    [[ -f /usr/share/doc/$package/copyright ]] &&
      install -m 644 "/usr/share/doc/$package/copyright" "$dir/licenses/${package%-dev}.txt"
  done
  find "$dir" -exec touch -h -d "@$stamp" {} +
}

linux=zsfx-$version-linux-x86_64
lay_out "$stage/$linux" "$bin/zsfx" zsfx
strip "$stage/$linux/bin/zsfx"
touch -d "@$stamp" "$stage/$linux/bin/zsfx"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -cf - "$linux" |
  gzip -9n >"$out/$linux.tar.gz"

windows=zsfx-$version-windows-x64
lay_out "$stage/$windows" "$bin/zsfx.exe" zsfx.exe
rm -f "$out/$windows.zip"
(cd "$stage" && find "$windows" -print | LC_ALL=C sort | zip -X -q -9 "$out/$windows.zip" -@)

echo "dist: $out/$linux.tar.gz"
echo "dist: $out/$windows.zip"
