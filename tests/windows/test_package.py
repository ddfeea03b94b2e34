#!/usr/bin/env python3
"""Checks the Windows zip: exactly orvane.exe, vorn-dump.exe and USAGE.txt at
its top, identical to the build's files, and the packed programs run from a
bare folder of their own."""

import os
import subprocess
import tempfile
import unittest
import zipfile

PACKAGE = os.environ.get("ORVANE_PACKAGE", "")
EXE = os.environ.get("ORVANE_EXE", "")
DUMP_EXE = os.path.join(os.path.dirname(EXE), "vorn-dump.exe")
USAGE = os.environ.get("ORVANE_USAGE", "")
RUNNER = os.environ.get("ORVANE_RUNNER", "")


@unittest.skipUnless(PACKAGE and os.path.isfile(PACKAGE), "ORVANE_PACKAGE must name the built zip")
class Package(unittest.TestCase):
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
        with tempfile.TemporaryDirectory(prefix="orvane-zip-") as folder:
            with zipfile.ZipFile(PACKAGE) as z:
                z.extractall(folder)
            result = subprocess.run([RUNNER, os.path.join(folder, "orvane.exe"), "--skip-pause"], cwd=folder,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            result = subprocess.run([RUNNER, os.path.join(folder, "vorn-dump.exe"), "--version"], cwd=folder,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(b"vorn-dump", result.stdout)
            self.assertEqual(sorted(os.listdir(folder)), ["USAGE.txt", "orvane.exe", "vorn-dump.exe"])


if __name__ == "__main__":
    unittest.main()
