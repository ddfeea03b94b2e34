"""scripts/check-layers passes on the tree and fails on each kind of include
that breaks the layers, in a copy of the tree's sources."""
import os
import shutil
import subprocess
import sys
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

from orvane_harness import ScratchTestCase  # noqa: E402

CHECK = os.path.join(SOURCE, "scripts", "check-layers")
FOLDERS = ["skald-base", "skald-vorn", "skald-console", "skald-command-line", "src", "tests/support"]


class CheckLayersTest(ScratchTestCase):
    scratch_prefix = "orvane-layers-"

    def setUp(self):
        super().setUp()
        self.root = self.dir
        for folder in FOLDERS:
            shutil.copytree(os.path.join(SOURCE, folder), os.path.join(self.root, folder),
                            ignore=shutil.ignore_patterns("build"))

    def run_check(self):
        return subprocess.run([sys.executable, CHECK, self.root], capture_output=True, text=True)

    def add_include(self, path, header):
        full = os.path.join(self.root, path)
        with open(full, encoding="utf-8") as f:
            text = f.read()
        with open(full, "w", encoding="utf-8") as f:
            f.write(f'#include "{header}"\n' + text)

    def test_the_tree_passes(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_breach_fails(self):
        cases = [
            # (file, include, what the message names)
            ("skald-vorn/src/vorn_writer.cpp", "batch.hpp", "not below it"),  # up
            ("skald-vorn/src/vorn_writer.cpp", "skald/console.hpp", "not below it"),  # beside
            ("src/dump/forms/text_dump.cpp", "driver.hpp", "not below it"),  # beside, at the top
            ("src/dump/forms/text_dump.cpp", "sincos.hpp", "private header"),
            ("src/main/batch.cpp", "html_dump.hpp", "not below it"),  # a header of a library's subfolder
            ("skald-vorn/src/vorn_writer.cpp", "system_files.hpp", "private header"),
            ("src/mprt/convert.cpp", "scratch_dir.hpp", "test support"),
        ]
        for path, header, message in cases:
            with self.subTest(path=path, header=header):
                self.setUp()
                self.add_include(path, header)
                result = self.run_check()
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(header, result.stderr)
                self.assertIn(message, result.stderr)

    def test_unit_tests_may_use_the_support_and_the_sine(self):
        self.add_include("src/mprt/convert_test.cpp", "mprt_builder.hpp")
        self.add_include("src/dump/map/html_dump_test.cpp", "sincos.hpp")
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
