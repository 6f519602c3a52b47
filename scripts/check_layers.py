#!/usr/bin/env python3
"""Checks the include lines of the tree against the layer rules of README.md.

The rules are the ```layers block of the README's layout section: one line per folder,
"folder : allowed folders". A source file in a listed folder (and its subfolders) may include
"x/..." headers only when x is the folder itself or is on its line. Folders not listed
(tests, bench) are not checked. Exit 0 when every include keeps the rules, 1 with one line per
broken rule ("ui/session.cpp:12: ui may not include fat/fat_volume.h"), 2 when the rules
cannot be read.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"')
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".c"}


def read_rules(readme):
    text = readme.read_text(encoding="utf-8")
    block = re.search(r"```layers\n(.*?)```", text, re.S)
    if not block:
        raise ValueError(f"{readme}: no ```layers block")
    rules = {}
    for line in block.group(1).splitlines():
        if not line.strip():
            continue
        folder, _, allowed = line.partition(":")
        rules[folder.strip()] = set(allowed.split())
    return rules


def check(root):
    rules = read_rules(root / "README.md")
    problems = []
    for folder, allowed in sorted(rules.items()):
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace")
                                          .splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                # Only folders of the tree count; "CLI/CLI.hpp" and the like are libraries.
                if target == folder or target in allowed or not (root / target).is_dir():
                    continue
                rel = path.relative_to(root)
                header = line.split('"')[1]
                problems.append(f"{rel}:{number}: {folder} may not include {header}")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent)
    try:
        problems = check(root)
    except (OSError, ValueError) as error:
        print(f"check_layers: {error}", file=sys.stderr)
        return 2
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
