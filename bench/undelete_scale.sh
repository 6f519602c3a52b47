#!/usr/bin/env bash
# Undelete at scale: for each bench volume, `ferromax-cli undelete --json` next to sleuthkit's
# `fls -r -d -p` and to a raw read of the volume's metadata, with the read calls and the peak
# resident memory of our run against its budget of 64 MiB + 200 bytes per file.
#
# Usage: bench/undelete_scale.sh CACHE [VOLUME...]
#   CACHE    folder that keeps the volumes between runs (a few GiB; never in git)
#   VOLUME   any of ntfs_2g fat32_2g ntfs_1m fat32_1m ntfs_600k (default: the first four),
#            or the name of a volume already kept in CACHE/<name>/ (image.ntfs for a name
#            that starts with ntfs_, else image.fat32, and a "made" file)
#   FERROMAX_CLI   the program measured (default: build/bin/ferromax-cli of this tree)
#
# The volumes are made once, by real tools, and kept in CACHE/<volume>/ (a "made" file
# holds the seconds it took):
#   ntfs_2g    2 GiB NTFS, 50 folders of 2,020 files (101,078 entries): ntfs_tree.sh
#   fat32_2g   2 GiB FAT32, 200 folders of 250 files (50,205 entries): make_fat32_tree.sh
#   ntfs_1m    4 GiB NTFS, 500 folders of 2,020 files (about 1,010,000 entries): ntfs_tree.sh
#   ntfs_600k  the same with 300 folders (606,328 entries)
#   fat32_1m   4 GiB FAT32, 1,000 folders of 1,000 files (1,001,005 entries): fat32_1m.sh
# Time to make them here, on 2 cores shared with four builds: fat32_1m 8 minutes (mtools),
# fat32_2g 6 minutes (mdel of single names is slow), ntfs_2g 4 minutes; through ntfs-3g the
# million-file NTFS volume slowed from 27 to 8 folders a minute as the machine got busier:
# 300 folders took 28 minutes and their deletions 3.5 more (ntfs_600k, 31 minutes). Another
# time, on a machine as busy, ntfs_1m took 27 minutes (1,638 s). The 4 GiB size of the large
# volumes keeps them below the scan's item budget (one item per 2 KiB of the volume).
#
# Each timed command runs once with a cold page cache (the caches are dropped before it;
# where that is not permitted, it runs once to warm the cache and is then timed warm, and
# the table says "warm"). Columns:
#   files      entries of the volume, live and deleted (lines of `fls -r -p`): the N of the
#              memory budget
#   undelete   seconds of `ferromax-cli --no-devices undelete --json IMAGE > /dev/null`
#              (its exit code after a slash when it is not 0)
#   fls        seconds of `fls -r -d -p IMAGE > /dev/null`
#   raw        seconds to read the metadata once, in 4 MiB preads of the byte ranges that
#              hold it: NTFS the whole $MFT (its runs, from `istat IMAGE 0`); FAT the first
#              FAT plus the clusters of every folder, live and deleted (a walk of the folder
#              tree in python). The ranges are gathered once beforehand, not timed.
#   /fls /raw  the undelete time over those two
#   pread read the calls of our run (`strace -f -c`, a separate untimed run)
#   rss MiB    our peak resident memory (`/usr/bin/time -f %M`), and the budget
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
CACHE=$(mkdir -p "$1" && cd "$1" && pwd)
shift
volumes=("$@")
[ ${#volumes[@]} -gt 0 ] || volumes=(ntfs_2g fat32_2g ntfs_1m fat32_1m)
CLI=${FERROMAX_CLI:-$here/../build/bin/ferromax-cli}
[ -x "$CLI" ] || { echo "no program at $CLI (set FERROMAX_CLI)" >&2; exit 2; }
for tool in fls istat fsstat sort strace /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/packages/bench.txt)" >&2; exit 2; }
done

cold=cold
if ! (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then cold=warm; fi

# Empties the page cache, or warms it by running the command once when that is not allowed.
prepare() {
    if [ "$cold" = cold ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    else
        "$@" >/dev/null 2>&1 || true
    fi
}

# Prints "seconds peak_kib exit_code" of the command, its output discarded.
measure() {
    prepare "$@"
    local stats rc=0
    stats=$(mktemp)
    /usr/bin/time -o "$stats" -f '%e %M' "$@" >/dev/null 2>/dev/null || rc=$?
    echo "$(tail -n 1 "$stats") $rc"
    rm -f "$stats"
}

# The image of a volume, made first when the cache does not hold it.
image_of() {
    local name=$1 dir=$CACHE/$1 image start
    case $name in
        ntfs_*) image=$dir/image.ntfs ;;
        *) image=$dir/image.fat32 ;;
    esac
    if [ ! -f "$dir/made" ]; then
        mkdir -p "$dir"
        echo "making $image (once) ..." >&2
        start=$(date +%s)
        case $name in
            ntfs_2g) nice bash "$here/fixtures/ntfs_tree.sh" "$dir" 2G 50 ;;
            ntfs_1m) nice bash "$here/fixtures/ntfs_tree.sh" "$dir" 4G 500 ;;
            ntfs_600k) nice bash "$here/fixtures/ntfs_tree.sh" "$dir" 4G 300 ;;
            fat32_2g) nice bash "$here/make_fat32_tree.sh" "$image" 2G 200 ;;
            fat32_1m) nice bash "$here/fixtures/fat32_1m.sh" "$dir" 4G 1000 ;;
            *) echo "unknown volume $name" >&2; exit 2 ;;
        esac >&2
        echo $(($(date +%s) - start)) >"$dir/made"
    fi
    echo "$image"
}

# Prints "offset length" lines, in bytes, of the units that hold the metadata of a FAT32
# volume: its first FAT, and the clusters of every folder reachable from the root (a live
# folder along its chain; a deleted one its first cluster, when the FAT says it is free).
# One pass over the folders: an istat per folder costs minutes on a million-file volume.
FAT_UNITS='
import struct, sys
image = open(sys.argv[1], "rb")
boot = image.read(512)
bps, spc, reserved, fats = struct.unpack_from("<HBHB", boot, 11)
fat_sectors, root = struct.unpack_from("<I", boot, 36)[0], struct.unpack_from("<I", boot, 44)[0]
cluster_bytes = bps * spc
data = (reserved + fats * fat_sectors) * bps
image.seek(reserved * bps)
fat = image.read(fat_sectors * bps)
count = len(fat) // 4
entry = lambda c: struct.unpack_from("<I", fat, 4 * c)[0] & 0x0FFFFFFF
print(reserved * bps, fat_sectors * bps)
seen, todo = set(), [(root, True)]
while todo:
    cluster, live = todo.pop()
    chain = []
    while 2 <= cluster < count and cluster not in seen:
        seen.add(cluster)
        chain.append(cluster)
        if not live:
            break
        cluster = entry(cluster)
    for c in chain:
        print(data + (c - 2) * cluster_bytes, cluster_bytes)
        image.seek(data + (c - 2) * cluster_bytes)
        block = image.read(cluster_bytes)
        for at in range(0, len(block) - 31, 32):
            e = block[at:at + 32]
            if e[0] == 0:
                break
            if e[11] == 0x0F or not e[11] & 0x10 or e[0] == 0x2E:
                continue
            first = struct.unpack_from("<H", e, 20)[0] << 16 | struct.unpack_from("<H", e, 26)[0]
            deleted = e[0] == 0xE5
            if 2 <= first < count and (not deleted or entry(first) == 0):
                todo.append((first, not deleted))
'

# Writes "offset length" lines, in bytes, of the metadata of the image (see raw above),
# adjacent ones joined.
metadata_ranges() {
    local image=$1 cluster
    if fsstat "$image" | grep -q 'File System Type: NTFS'; then
        cluster=$(fsstat "$image" | awk '/^Cluster Size:/ {print $3}')
        istat "$image" 0 | awk -v unit="$cluster" '
            /^Type: \$DATA/ {on = 1; next}
            /^Type:/ || /^$/ {on = 0}
            on {for (i = 1; i <= NF; i++) printf "%.0f %d\n", $i * unit, unit}'
    else
        python3 -c "$FAT_UNITS" "$image"
    fi | sort -n -u | awk '
        NR > 1 && $1 == start + len {len += $2; next}
        NR > 1 {printf "%.0f %.0f\n", start, len}
        {start = $1; len = $2}
        END {if (NR) printf "%.0f %.0f\n", start, len}'
}

# Reads the ranges listed in the file argv[2] from the image argv[1] in preads of 4 MiB.
READ_RANGES='
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
with open(sys.argv[2]) as ranges:
    for line in ranges:
        offset, length = map(int, line.split())
        while length > 0:
            got = len(os.pread(fd, min(length, 4 << 20), offset))
            if got == 0:
                break
            offset += got
            length -= got
'


# Prints "pread read" calls of the command under strace.
count_reads() {
    local log
    log=$(mktemp)
    strace -f -c -o "$log" -e trace=pread64,read "$@" >/dev/null 2>&1 || true
    awk '$NF == "pread64" {p = $4} $NF == "read" {r = $4} END {print p + 0, r + 0}' "$log"
    rm -f "$log"
}

printf '%-9s %9s %10s %8s %6s %7s %6s %8s %6s %8s %8s  %s\n' volume files undelete fls /fls \
    raw /raw pread read 'rss MiB' budget cache
for name in "${volumes[@]}"; do
    image=$(image_of "$name")
    dir=$(dirname "$image")
    [ -f "$dir/files" ] || fls -r -p "$image" | wc -l >"$dir/files"
    [ -f "$dir/ranges" ] || metadata_ranges "$image" >"$dir/ranges"
    files=$(cat "$dir/files")
    read -r ours_s ours_kib ours_rc < <(measure "$CLI" --no-devices undelete --json "$image")
    read -r fls_s _ _ < <(measure fls -r -d -p "$image")
    read -r raw_s _ _ < <(measure python3 -c "$READ_RANGES" "$image" "$dir/ranges")
    read -r preads reads < <(count_reads "$CLI" --no-devices undelete --json "$image")
    [ "$ours_rc" = 0 ] || ours_s="$ours_s/$ours_rc"
    awk -v n="$name" -v files="$files" -v ours="$ours_s" -v fls="$fls_s" -v raw="$raw_s" \
        -v preads="$preads" -v reads="$reads" -v kib="$ours_kib" -v cache="$cold" 'BEGIN {
        t = ours + 0
        budget = 64 + 200 * files / 1048576
        to_fls = fls > 0 ? t / fls : 0
        to_raw = raw > 0 ? t / raw : 0
        over = kib / 1024 <= budget ? "" : ", over budget"
        printf "%-9s %9d %10s %8.2f %6.2f %7.2f %6.2f %8d %6d %8.1f %8.1f  %s\n", n, files, ours,
            fls, to_fls, raw, to_raw, preads, reads, kib / 1024, budget, cache over
    }'
done
