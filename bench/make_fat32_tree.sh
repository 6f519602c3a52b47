#!/usr/bin/env bash
# Makes the FAT32 image of fat_scan_bench: 256 MiB, 512-byte clusters, 120 folders of 250
# small files each (30,000 files) copied in with mtools, then the last sixth of the folders
# and every tenth file of the others removed, so the scan finds live and deleted entries
# alike. bench/undelete_scale.sh makes its 2 GiB image of 50,000 files with SIZE 2G and
# FOLDERS 200.
# Usage: make_fat32_tree.sh IMAGE [SIZE] [FOLDERS]   (defaults 256M and 120)
set -euo pipefail
export LC_ALL=C TZ=UTC MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=1262304000
img=$1
size=${2:-256M}
folders=${3:-120}
kept=$((folders - folders / 6))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
awk -v root="$work/tree" -v folders="$folders" 'BEGIN {
  for (d = 1; d <= folders; d++) {
    dir = root "/folder" d
    system("mkdir -p \"" dir "\"")
    for (f = 1; f <= 250; f++) {
      name = dir "/document number " f ".txt"
      for (l = 0; l < (f % 7) + 1; l++) print "folder " d " file " f " line " l > name
      close(name)
    }
  }
}'
rm -f "$img.tmp"
truncate -s "$size" "$img.tmp"
mkfs.fat -F 32 -s 1 -i 0BE7C400 -n BENCH "$img.tmp" >/dev/null
mcopy -s -i "$img.tmp" "$work/tree"/* ::
for d in $(seq $((kept + 1)) "$folders"); do mdeltree -i "$img.tmp" "::folder$d"; done
for d in $(seq 1 "$kept"); do
  args=()
  for f in $(seq 10 10 250); do args+=("::folder$d/document number $f.txt"); done
  mdel -i "$img.tmp" "${args[@]}"
done
mv "$img.tmp" "$img"
