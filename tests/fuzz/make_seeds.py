#!/usr/bin/env python3
"""Cuts the seeds of the whole-volume fuzz targets from the fixture images.

The whole-volume targets read a disk of sector records (tests/fuzz/fuzz_disk.h): a 4-byte
little-endian sector number, then the sector's 512 bytes. A seed is the sectors of a fixture
image that matter to the engines, so it stays small while the volume keeps its real layout.

    python3 tests/fuzz/make_seeds.py [--fixtures DIR] [--corpus DIR]

DIR is a fixture cache laid out as the test suite keeps it (DIR/<recipe>/ and a
DIR/<recipe>.done stamp); recipes missing there are run from tests/fixtures/. The seeds are
written into the corpus folder of each target (tests/fuzz/corpus/ by default). The tools stamp
times and volume ids into the images, so a new cut differs from the committed seeds in those
bytes only.
"""
import argparse
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from fixture_cache import TOP, fixture  # noqa: E402

SECTOR = 512
# The NTFS seeds keep the records below this number in their short form: the system files,
# the root and the first user files.
HEAD_RECORDS = 128
# Data sectors added to the NTFS save seed, in disk order, at most.
SAVE_DATA_SECTORS = 1024


def records(image, sectors):
    """The sector records of the given sector numbers (zero sectors left out)."""
    out = bytearray()
    for s in sorted(set(sectors)):
        data = image[s * SECTOR:(s + 1) * SECTOR]
        if len(data) == SECTOR and any(data):
            out += struct.pack("<I", s) + data
    return bytes(out)


def nonzero(image):
    """Sectors that hold something: neither all zeros nor all 0xFF (mkntfs fills the log
    file, which the engines never read, with 0xFF)."""
    blank = (bytes(SECTOR), b"\xff" * SECTOR)
    return [s for s in range(len(image) // SECTOR) if image[s * SECTOR:(s + 1) * SECTOR] not in blank]


def ntfs_parts(image):
    """Sectors of the boot sectors, of each MFT record by number, and of the index buffers."""
    spc = image[13]
    total = struct.unpack_from("<Q", image, 0x28)[0]
    boot = [0, min(total, len(image) // SECTOR - 1)]
    by_record = {}
    for at in range(0, len(image), 1024):
        if image[at:at + 4] == b"FILE":
            number = struct.unpack_from("<I", image, at + 0x2C)[0]
            by_record.setdefault(number, []).extend([at // SECTOR, at // SECTOR + 1])
    index = []
    for at in range(0, len(image), spc * SECTOR):
        if image[at:at + 4] == b"INDX":
            index.extend(range(at // SECTOR, at // SECTOR + 4096 // SECTOR))
    return boot, by_record, index


def write(corpus, target, name, data, raw=False):
    """Writes a seed: sector records, or (raw) plain bytes."""
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    size = f"{len(data)} bytes" if raw else f"{len(data) // (SECTOR + 4)} sectors"
    print(f"{target}/{name}: {size}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fixtures", default=os.path.join(TOP, "build/fixtures"))
    ap.add_argument("--corpus", default=os.path.join(HERE, "corpus"))
    args = ap.parse_args()

    # FAT: every sector that is not zero (boot sectors, FATs, folders and file data).
    fat_images = {"fat12_floppy": "volume.img", "fat16": "volume.img", "fat32": "volume.img",
                  "fat_partitioned": "disk.img"}
    for recipe, file in fat_images.items():
        with open(os.path.join(fixture(args.fixtures, recipe), file), "rb") as f:
            image = f.read()
        write(args.corpus, "fat_save_fuzzer", recipe, records(image, nonzero(image)))

    with open(os.path.join(fixture(args.fixtures, "ntfs_basic"), "image.ntfs"), "rb") as f:
        image = f.read()
    boot, by_record, index = ntfs_parts(image)
    head = boot + index + [s for n, ss in by_record.items() if n < HEAD_RECORDS for s in ss]
    every = boot + index + [s for ss in by_record.values() for s in ss]
    metadata = set(every)
    data = [s for s in nonzero(image) if s not in metadata][:SAVE_DATA_SECTORS]
    write(args.corpus, "ntfs_volume_fuzzer", "ntfs_basic_head", records(image, head))
    write(args.corpus, "ntfs_volume_fuzzer", "ntfs_basic_mft", records(image, every))
    write(args.corpus, "ntfs_save_fuzzer", "ntfs_basic_head", records(image, head))
    write(args.corpus, "ntfs_save_fuzzer", "ntfs_basic_head_data", records(image, head + data))
    # A disk with an MBR and an EBR chain whose logical drives hold FAT12 and NTFS volumes
    # (and primaries holding FAT16 and FAT32): every target opens its partitions.
    with open(os.path.join(fixture(args.fixtures, "machine_disks"), "mbr.img"), "rb") as f:
        image = f.read()
    disk = records(image, nonzero(image))
    for target in ("fat_save_fuzzer", "ntfs_volume_fuzzer", "ntfs_save_fuzzer"):
        write(args.corpus, target, "machine_mbr", disk)

    # The searches' recognisers: the boot sectors of each file system, a FAT directory
    # cluster's first sector and an MFT record; the searches themselves: the first 512
    # sectors of volumes (boot sector, FATs or MFT, folders) as a small disk.
    volumes = {"fat12_floppy": "volume.img", "fat16": "volume.img", "fat32": "volume.img",
               "ntfs_basic": "image.ntfs"}
    for recipe, file in volumes.items():
        with open(os.path.join(fixture(args.fixtures, recipe), file), "rb") as f:
            image = f.read()
        write(args.corpus, "scan_recognise_fuzzer", recipe + "_boot", image[:SECTOR], raw=True)
        write(args.corpus, "scan_search_fuzzer", recipe + "_head", image[:512 * SECTOR], raw=True)
        for at in range(0, len(image), SECTOR):
            if image[at:at + 11] == b".          " and image[at + 32:at + 43] == b"..         ":
                write(args.corpus, "scan_recognise_fuzzer", recipe + "_folder",
                      image[at:at + SECTOR], raw=True)
                break
    return 0


if __name__ == "__main__":
    sys.exit(main())
