#!/usr/bin/env python3
"""Mutation test over the fixture images: damaged real volumes through the real program.

Each mutation copies one fixture image (FAT12, FAT16, FAT32, a partitioned disk, NTFS, the
FAT and NTFS mail volumes),
overwrites a few fields of one of its structures (boot sector, FAT, folder entries, MFT
record, run list, index buffer, partition table) with seeded random values, and runs

    ferromax-cli --no-devices undelete IMAGE --json --out DEST
    ferromax-cli --no-devices --image IMAGE disks --json
    ferromax-cli --no-devices mail IMAGE --store 2 --out DEST

under a time limit and a memory limit. It fails on a crash (a signal, an exit code other
than 0 or 1, a sanitizer report), a hang, a memory blow-up, any change to the image, or a
file made outside DEST. A failing image is kept with a note of its patches in the work
folder's failures/ for the lead to replay.

    python3 tests/mutate_images.py --cli build/bin/ferromax-cli --seed 1 --count 200

Mutation N of seed S is the same on every machine: --seed S --only N replays it.
"""
import argparse
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "support"))
from fixture_cache import TOP, fixture  # noqa: E402

SECTOR = 512
IMAGES = [("fat12_floppy", "volume.img"), ("fat16", "volume.img"), ("fat32", "volume.img"),
          ("fat_partitioned", "disk.img"), ("ntfs_basic", "image.ntfs"),
          ("machine_disks", "mbr.img"), ("mail_fat", "volume.img"), ("mail_ntfs", "image.ntfs")]
# Exit codes of a sanitizer report (set below), told apart from the program's own 0 and 1.
SANITIZER_EXIT = 86


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def fat_areas(img, start):
    """Structures of the FAT volume whose boot sector is at sector start."""
    base = start * SECTOR
    bs = img[base:base + SECTOR]
    per_sector, spc, reserved, fats = u16(bs, 11), bs[13], u16(bs, 14), bs[16]
    root_entries, fat16_size = u16(bs, 17), u16(bs, 22)
    total = u16(bs, 19) or u32(bs, 32)
    fat_size = fat16_size or u32(bs, 36)
    if per_sector != SECTOR or spc == 0 or fats == 0 or fat_size == 0:
        return {"boot sector": [(base, SECTOR)]}
    fat_start = base + reserved * SECTOR
    root_start = fat_start + fats * fat_size * SECTOR
    data_start = root_start + (root_entries * 32 + SECTOR - 1) // SECTOR * SECTOR
    end = min(len(img), base + total * SECTOR)
    # Folder entries: the fixed root folder, and every data cluster that starts with the
    # "." entry of a folder (FAT32 keeps its root in such a cluster too, without the ".").
    folders = [(root_start, data_start - root_start)] if root_entries else []
    cluster = spc * SECTOR
    for at in range(data_start, end, cluster):
        if img[at:at + 11] == b".          " or (not root_entries and at == data_start):
            folders.append((at, cluster))
    return {"boot sector": [(base, 90)],
            "FAT": [(fat_start, min(fats * fat_size * SECTOR, 64 * SECTOR))],
            "folder entries": folders or [(base, SECTOR)]}


def ntfs_areas(img, start):
    """Structures of the NTFS volume whose boot sector is at sector start."""
    base = start * SECTOR
    bs = img[base:base + SECTOR]
    cluster = bs[13] * SECTOR
    records, runs = [], []
    for at in range(base, len(img), 1024):
        if img[at:at + 4] != b"FILE":
            continue
        records.append((at, 1024))
        # The run lists of the record's non-resident attributes.
        pos = at + u16(img, at + 20)
        while pos + 16 <= at + 1024:
            kind, length = u32(img, pos), u32(img, pos + 4)
            if kind == 0xFFFFFFFF or length < 16 or pos + length > at + 1024:
                break
            if img[pos + 8] == 1 and length > 64:
                mapping = u16(img, pos + 32)
                if 0 < mapping < length:
                    runs.append((pos + mapping, length - mapping))
            pos += length
    index = [(at, 4096) for at in range(base, len(img), max(cluster, SECTOR))
             if img[at:at + 4] == b"INDX"]
    return {"boot sector": [(base, 90)], "MFT record": records,
            "run list": runs or records, "index buffer": index or records}


EXTENDED_TYPES = (0x05, 0x0F, 0x85)


def entries(img, sector):
    """(type, first sector, sector count) of the four entries of the table at sector."""
    at = sector * SECTOR + 446
    return [(img[at + 16 * i + 4], u32(img, at + 16 * i + 8), u32(img, at + 16 * i + 12))
            for i in range(4)]


def partition_layout(img):
    """(sectors holding a partition table, first sectors of the volumes), empty when sector
    0 is no partition table: the MBR's primaries and the logical drives of its EBR chain."""
    if img[510:512] != b"\x55\xaa" or img[3:11] in (b"NTFS    ",) or img[54:59] == b"FAT12" \
            or img[54:59] == b"FAT16" or img[82:87] == b"FAT32":
        return [], []
    tables, starts = [0], []
    for kind, first, count in entries(img, 0):
        if kind == 0 or count == 0:
            continue
        if kind not in EXTENDED_TYPES:
            starts.append(first)
            continue
        ebr = first
        while len(tables) < 16 and 0 < ebr and (ebr + 1) * SECTOR <= len(img) and ebr not in tables:
            tables.append(ebr)
            (kind0, first0, _), (kind1, first1, _) = entries(img, ebr)[:2]
            if kind0:
                starts.append(ebr + first0)
            if kind1 not in EXTENDED_TYPES:
                break
            ebr = first + first1
    return tables, starts


def areas_of(img):
    tables, starts = partition_layout(img)
    found = {}
    if tables:
        found["partition table"] = [(t * SECTOR + 446, 64) for t in tables]
    for start in starts or [0]:
        if start * SECTOR + SECTOR > len(img):
            continue
        is_ntfs = img[start * SECTOR + 3:start * SECTOR + 11] == b"NTFS    "
        for name, spans in (ntfs_areas if is_ntfs else fat_areas)(img, start).items():
            found.setdefault(name, []).extend(spans)
    return found


def mutate(img, rng):
    """Patches one structure of img in place; returns a description of every patch."""
    areas = areas_of(img)
    kind = rng.choice(sorted(areas))
    at, length = rng.choice(areas[kind])
    notes = [f"{kind} at byte {at} ({length} bytes)"]
    for _ in range(rng.randint(1, 8)):
        width = rng.choice([1, 1, 2, 4, 8])
        if length < width:
            continue
        offset = at + rng.randrange(length - width + 1)
        value = rng.choice([0, (1 << (8 * width)) - 1, 1 << (8 * width - 1),
                            rng.getrandbits(8 * width), rng.getrandbits(8 * width) >> 4,
                            (int.from_bytes(img[offset:offset + width], "little") +
                             rng.choice([-1, 1, 2, 16])) % (1 << (8 * width))])
        img[offset:offset + width] = value.to_bytes(width, "little")
        notes.append(f"  byte {offset}: {width} bytes = {value:#x}")
    return notes


def limit_memory(mem_mb, sanitized):
    def apply():
        os.setsid()
        if not sanitized:
            limit = mem_mb << 20
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def run(cmd, timeout, mem_mb, sanitized, cwd):
    """(problem or None, exit code) of one run of the program."""
    env = dict(os.environ)
    # A sanitized program enforces the memory limit itself (it reserves far more address
    # space than it uses, so an address-space limit cannot be set on it).
    env["ASAN_OPTIONS"] = (f"exitcode={SANITIZER_EXIT}:hard_rss_limit_mb={mem_mb}:"
                           "detect_leaks=1:allocator_may_return_null=0")
    env["UBSAN_OPTIONS"] = f"halt_on_error=1:exitcode={SANITIZER_EXIT}:print_stacktrace=1"
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, preexec_fn=limit_memory(mem_mb, sanitized))
    try:
        _, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return f"no end within {timeout} s", None
    rc = proc.returncode
    tail = err.decode(errors="replace")[-2000:].strip()
    tail = "\n" + tail if tail else ""
    if rc < 0:
        return f"killed by signal {-rc} ({signal.Signals(-rc).name}){tail}", rc
    if rc not in (0, 1):
        return f"exit code {rc}{tail}", rc
    return None, rc


def outside_files(sandbox, out):
    """Paths in sandbox other than the destination chain and what lies below it, and
    symbolic links inside the destination."""
    bad = []
    chain = {sandbox, os.path.dirname(os.path.dirname(out)), os.path.dirname(out), out}
    for folder, dirs, files in os.walk(sandbox):
        for name in dirs + files:
            p = os.path.join(folder, name)
            if p in chain:
                continue
            if not p.startswith(out + os.sep) or os.path.islink(p):
                bad.append(p)
    return bad


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--cli", required=True, help="the ferromax-cli program")
    ap.add_argument("--fixtures", default=os.path.join(TOP, "build/fixtures"),
                    help="fixture cache (made from tests/fixtures/ when missing)")
    ap.add_argument("--work", default=os.path.join(TOP, "build/scratch/mutation"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--only", type=int, help="run mutation N only")
    ap.add_argument("--timeout", type=float, default=20, help="seconds per run")
    ap.add_argument("--mem-mb", type=int, default=2048, help="memory limit per run (MiB)")
    ap.add_argument("--sanitized", action="store_true",
                    help="the program is built with AddressSanitizer")
    args = ap.parse_args()
    # The program runs inside the sandbox folder.
    args.cli = os.path.abspath(args.cli)

    sources = [os.path.join(fixture(args.fixtures, recipe), name) for recipe, name in IMAGES]
    originals = {}
    failures_dir = os.path.join(args.work, "failures")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(failures_dir)
    numbers = [args.only] if args.only is not None else range(args.count)
    failures, codes, started = 0, {}, time.monotonic()
    for n in numbers:
        rng = random.Random(f"{args.seed}:{n}")
        source = sources[n % len(sources)]
        if source not in originals:
            with open(source, "rb") as f:
                originals[source] = f.read()
        img = bytearray(originals[source])
        notes = mutate(img, rng)
        sandbox = os.path.join(args.work, "run")
        shutil.rmtree(sandbox, ignore_errors=True)
        out = os.path.join(sandbox, "a", "b", "out")
        os.makedirs(out)
        image = os.path.join(args.work, "image" + os.path.splitext(source)[1])
        with open(image, "wb") as f:
            f.write(img)
        problems = []
        for command, cmd in (
                ("undelete", [args.cli, "--no-devices", "undelete", image, "--json", "--out", out]),
                ("disks", [args.cli, "--no-devices", "--image", image, "disks", "--json"]),
                # The mailbox search, and the messages of the second store exported.
                ("mail", [args.cli, "--no-devices", "mail", image, "--store", "2", "--out", out])):
            problem, rc = run(cmd, args.timeout, args.mem_mb, args.sanitized, sandbox)
            codes[rc] = codes.get(rc, 0) + 1
            if problem:
                problems.append(f"{command}: {problem}")
        with open(image, "rb") as f:
            if f.read() != img:
                problems.append("the image was changed")
        problems += [f"made outside the destination: {p}" for p in outside_files(sandbox, out)]
        if problems:
            failures += 1
            name = f"seed{args.seed}-{n}-{os.path.basename(os.path.dirname(source))}"
            with open(os.path.join(failures_dir, name + ".txt"), "w") as f:
                f.write("\n".join(notes + problems) + "\n")
            with open(os.path.join(failures_dir, name + ".img"), "wb") as f:
                f.write(img)
            print(f"FAIL {name}: " + "; ".join(notes[:1] + problems), flush=True)
    elapsed = time.monotonic() - started
    print(f"{len(numbers)} mutations (seed {args.seed}) in {elapsed:.0f} s; exit codes "
          f"{dict(sorted(codes.items(), key=lambda kv: str(kv[0])))}; {failures} failed"
          + (f", kept in {failures_dir}" if failures else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
