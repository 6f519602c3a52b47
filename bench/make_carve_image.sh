#!/usr/bin/env bash
# Makes the raw image of carve_bench: 2 GiB of 4 KiB clusters holding thousands of typed
# files among seeded random filler. The files are made once by the real tools (the carving
# fixtures' recipe: ImageMagick, exiftool, sox, ffmpeg, ghostscript, zip, LibreOffice),
# four sets of differing pictures and sounds, then copied over and over at cluster
# boundaries with 0 to 3 filler clusters between them and filler after each file's end.
# Writes IMAGE, IMAGE.files/ (the distinct files) and IMAGE.layout (name tag knowable
# cluster size per placed copy).
# Usage: make_carve_image.sh IMAGE [MiB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/fixtures/carve_common.sh"
img=$1
mib=${2:-2048}
files=$img.files
rm -rf "$files" && mkdir -p "$files"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$files/files.list"
for seed in 1 2 3 4; do
  # LibreOffice once: its documents differ little from set to set and it is slow to start.
  CARVE_OFFICE=$([ "$seed" = 1 ] && echo 1 || echo "") make_carve_files "$work/set$seed/files" "$seed"
  while read -r name tag knowable; do
    cp "$work/set$seed/files/$name" "$files/s${seed}_$name"
    echo "s${seed}_$name $tag $knowable" >> "$files/files.list"
  done < "$work/set$seed/files.list"
done
python3 - "$img" "$files" "$mib" <<'PY'
import os, random, sys
image, folder, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
cluster, total = 4096, mib << 20
rng = random.Random(2048)
rows = [l.split() for l in open(os.path.join(folder, 'files.list')) if l.strip()]
data = {name: open(os.path.join(folder, name), 'rb').read() for name, _, _ in rows}
layout = []
with open(image, 'wb') as out:
    out.write(rng.randbytes(cluster))
    c, i = 1, 0
    while True:
        name, tag, knowable = rows[rng.randrange(len(rows))]
        d = data[name]
        used = -(-len(d) // cluster)
        gap = rng.randint(0, 3)
        if (c + used + gap + 1) * cluster > total:
            break
        out.write(d + rng.randbytes(used * cluster - len(d)) + rng.randbytes(gap * cluster))
        layout.append(f"{name} {tag} {knowable} {c} {len(d)}")
        c += used + gap
    out.write(rng.randbytes(total - c * cluster))
open(image + '.layout', 'w').write("\n".join(layout) + "\n")
print(f"{len(layout)} files placed")
PY
