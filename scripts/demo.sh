#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the bundled demo disk image.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
bash scripts/setup.sh
build=${FERROMAX_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target ferromax-cli
image=demo/demo-disk.img
if [ ! -f "$image" ]; then
  echo "demo: $image is missing" >&2
  exit 1
fi
cli="$build/bin/ferromax-cli"
"$cli" --no-devices --image "$image" disks
# Undelete: list every file and folder of the demo volume, live and deleted, and save the
# deleted ones (with their folders) below the build folder.
out="$build/demo-out"
rm -rf "$out"
echo
echo "== ferromax-cli undelete $image --deleted-only --out $out"
"$cli" --no-devices undelete "$image" --deleted-only --out "$out"
echo
echo "== recovered files"
(cd "$out" && find . -type f | sort | sed 's|^\./||')
# With a display, the window opens on the same image (FERROMAX_NO_GUI=1 skips it).
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${FERROMAX_NO_GUI:-}" ] &&
   cmake --build "$build" -j"$(nproc)" --target ferromax >/dev/null 2>&1; then
  echo
  echo "== opening the window: $build/bin/ferromax --no-devices --image $image"
  "$build/bin/ferromax" --no-devices --image "$image"
fi
