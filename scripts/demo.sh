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
