#!/usr/bin/env python3
"""The layer check over the real tree, and over small trees with a planted bad include."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else
                    pathlib.Path(__file__).resolve().parents[2])
SCRIPT = ROOT / "scripts" / "check_layers.py"


def run(root):
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True,
                          text=True)


class IncludeRules(unittest.TestCase):
    def test_the_tree_keeps_the_rules(self):
        result = run(ROOT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_planted_includes_are_found(self):
        cases = [
            # (file, include, expected message)
            ("disk/planted.cpp", "fat/fat_volume.h", "disk may not include fat/fat_volume.h"),
            ("fat/linux/planted.cpp", "ntfs/ntfs_engine.h",
             "fat may not include ntfs/ntfs_engine.h"),
            ("format/planted.h", "platform/machine.h",
             "format may not include platform/machine.h"),
            ("cli/planted.cpp", "ntfs/ntfs_save.h", "cli may not include ntfs/ntfs_save.h"),
        ]
        for path, include, message in cases:
            with self.subTest(path=path), tempfile.TemporaryDirectory() as tmp:
                tree = pathlib.Path(tmp)
                shutil.copy(ROOT / "README.md", tree / "README.md")
                for folder in ("format", "platform", "disk", "fat", "ntfs", "app", "cli"):
                    (tree / folder).mkdir()
                planted = tree / path
                planted.parent.mkdir(parents=True, exist_ok=True)
                planted.write_text(f'#include <vector>\n#include "{include}"\n')
                result = run(tree)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{path}:2: {message}", result.stdout)

    def test_allowed_includes_pass(self):
        with tempfile.TemporaryDirectory() as tmp:
            tree = pathlib.Path(tmp)
            shutil.copy(ROOT / "README.md", tree / "README.md")
            for folder in ("format", "disk", "app"):
                (tree / folder).mkdir()
            (tree / "app" / "a.cpp").write_text('#include "disk/x.h"\n#include "format/y.h"\n')
            (tree / "disk" / "b.cpp").write_text('#include "disk/z.h"\n#include "CLI/CLI.hpp"\n')
            result = run(tree)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_missing_rules_are_an_error(self):
        with tempfile.TemporaryDirectory() as tmp:
            (pathlib.Path(tmp) / "README.md").write_text("# no rules here\n")
            self.assertEqual(run(tmp).returncode, 2)


if __name__ == "__main__":
    unittest.main()
