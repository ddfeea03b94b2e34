#!/usr/bin/env python3
"""Checks the Windows zip: exactly orvane.exe, vorn-dump.exe and USAGE.txt at
its top, identical to the build's files, and the packed programs run from a
bare folder of their own."""

import os
import unittest
import zipfile

from wine_support import EXE, RUNNER, run_windows, tool
from orvane_harness import ScratchTestCase

PACKAGE = os.environ.get("ORVANE_PACKAGE", "")
DUMP_EXE = tool("vorn-dump.exe")
USAGE = os.environ.get("ORVANE_USAGE", "")


@unittest.skipUnless(PACKAGE and os.path.isfile(PACKAGE), "ORVANE_PACKAGE must name the built zip")
class Package(ScratchTestCase):
    scratch_prefix = "orvane-zip-"

    def test_holds_the_program_and_its_usage_text(self):
        with zipfile.ZipFile(PACKAGE) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(sorted(z.namelist()), ["USAGE.txt", "orvane.exe", "vorn-dump.exe"])
            with open(EXE, "rb") as f:
                self.assertEqual(z.read("orvane.exe"), f.read())
            with open(DUMP_EXE, "rb") as f:
                self.assertEqual(z.read("vorn-dump.exe"), f.read())
            with open(USAGE, "rb") as f:
                self.assertEqual(z.read("USAGE.txt"), f.read())
            usage = z.read("USAGE.txt").decode("utf-8")
            self.assertIn("--skip-pause", usage)
            self.assertIn("1.0.0", usage)

    def test_unpacked_program_runs_alone(self):
        if not RUNNER:
            self.skipTest("ORVANE_RUNNER not set")
        with zipfile.ZipFile(PACKAGE) as z:
            z.extractall(self.dir)
        result = run_windows(self.path("orvane.exe"), ["--skip-pause"], self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run_windows(self.path("vorn-dump.exe"), ["--version"], self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"vorn-dump", result.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["USAGE.txt", "orvane.exe", "vorn-dump.exe"])


if __name__ == "__main__":
    unittest.main()
