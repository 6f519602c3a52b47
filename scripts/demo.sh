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
# The window on the same image (FERROMAX_NO_GUI=1 skips it): opened with a display, else
# drawn off screen into a picture.
if [ -z "${FERROMAX_NO_GUI:-}" ] &&
   cmake --build "$build" -j"$(nproc)" --target ferromax >/dev/null 2>&1; then
  echo
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "== opening the window: $build/bin/ferromax --no-devices --image $image"
    "$build/bin/ferromax" --no-devices --image "$image"
  else
    echo "== no display: the window drawn into $build/ferromax-window.png"
    QT_QPA_PLATFORM=offscreen "$build/bin/ferromax" --no-devices --image "$image" \
      --screenshot "$build/ferromax-window.png" 2>/dev/null
  fi
fi
