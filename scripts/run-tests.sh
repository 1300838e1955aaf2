#!/usr/bin/env bash
# Runs every test: the host tests, the host tests once more under ASan and
# UBSan, a short run of every fuzz target over its seeds (about 2 s each,
# FUZZ_SMOKE_SECONDS), then the wine tests of the real stub with a private
# Xvfb and prefix.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/wine-env.sh

status=0
echo "== host tests"
(cd build/host && ctest -LE wine --output-on-failure -j"$(nproc)") || status=1

echo "== host tests under ASan/UBSan"
make --no-print-directory sanitize || status=1

echo "== fuzz targets, a short run of each"
bash scripts/fuzz.sh smoke || status=1

echo "== wine tests"
wine_start || exit 1
trap wine_stop EXIT
(cd build/host && ctest -L wine --output-on-failure) || status=1
exit $status
