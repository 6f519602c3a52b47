#!/usr/bin/env bash
# Makes demo/demo-disk.img: a 4 MiB FAT16 volume with a few folders and files, some of them
# deleted (mdel, mdeltree), for the README's demo command. Needs dosfstools and mtools.
# Everything is pinned (volume id, times, contents), so the image comes out the same each time.
set -euo pipefail
export LC_ALL=C TZ=UTC MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=1262304000
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
img=${1:-$here/demo-disk.img}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -f "$img"
mkfs.fat -C -F 16 -s 1 -i 2003DE30 -n DEMO "$img" 4096 >/dev/null
text() {  # text SEED LINES: a small pinned text file
  awk -v seed="$1" -v n="$2" 'BEGIN { srand(seed); for (i = 1; i <= n; i++) printf "%04d %s\n", i, "The quick brown fox " int(rand() * 1e6) }'
}
text 1 40 > "$work/readme.txt"
text 2 300 > "$work/Quarterly Report 2003.doc"
text 3 120 > "$work/budget.xls"
text 4 80 > "$work/holiday-notes.txt"
text 5 500 > "$work/Family Photo Album.bmp"
text 6 60 > "$work/letter.txt"
text 7 200 > "$work/draft.txt"
find "$work" -exec touch -d '2003-05-17 13:45:08' {} +

m="-i $img"
mcopy $m "$work/readme.txt" ::README.TXT
mmd $m ::Documents ::Documents/Old ::Pictures ::Trash
mcopy $m "$work/Quarterly Report 2003.doc" "::Documents/Quarterly Report 2003.doc"
mcopy $m "$work/budget.xls" ::Documents/BUDGET.XLS
mcopy $m "$work/letter.txt" ::Documents/Old/LETTER.TXT
mcopy $m "$work/Family Photo Album.bmp" "::Pictures/Family Photo Album.bmp"
mcopy $m "$work/holiday-notes.txt" ::Pictures/holiday-notes.txt
mcopy $m "$work/draft.txt" ::Trash/DRAFT.TXT
# The deletions the demo brings back.
mdel $m "::Documents/Quarterly Report 2003.doc" ::Documents/BUDGET.XLS
mdel $m "::Pictures/Family Photo Album.bmp"
mdeltree $m ::Trash
echo "made $img"
