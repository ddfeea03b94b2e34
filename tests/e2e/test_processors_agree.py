#!/usr/bin/env python3
"""A build for another processor (64-bit ARM, big-endian s390x), run under
qemu-user, agrees with the native build byte for byte: orvane converts the
shared corpus and a 100,000-entry generated file to the same Vorn files and
prints the same lines (the elapsed time masked), and vorn-dump shows every
input and output the same way, as text and as JSON.

    ORVANE_EXE         the orvane of the other build (vorn-dump beside it)
    ORVANE_RUNNER      the emulator that runs it (qemu-s390x)
    ORVANE_NATIVE_EXE  the native orvane (vorn-dump and mprt-gen beside it);
                       skipped when not set
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from agreement_corpus import corpus, first_difference, masked
from orvane_harness import EXE, RUNNER, program_env

NATIVE = os.environ.get("ORVANE_NATIVE_EXE", "")
GENERATED = "generated 100000.mprt"


def beside(exe, name):
    return os.path.join(os.path.dirname(exe), name)


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, env=program_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)


@unittest.skipUnless(NATIVE and os.path.isfile(NATIVE),
                     "ORVANE_NATIVE_EXE is not set to the native orvane: build the release preset and set it "
                     "(scripts/test-all does both)")
class ProcessorsAgree(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="orvane-processors-")
        cls.native_dir = os.path.join(cls._tmp.name, "native")
        cls.other_dir = os.path.join(cls._tmp.name, "other")
        files = corpus()
        for d in (cls.native_dir, cls.other_dir):
            os.mkdir(d)
            for name, data in files.items():
                with open(os.path.join(d, name), "wb") as f:
                    f.write(data)
            subprocess.run([beside(NATIVE, "mprt-gen"), "--count", "100000", "--seed", "17", "-o",
                            os.path.join(d, GENERATED)], check=True, stdout=subprocess.DEVNULL, timeout=300)
        cls.inputs = sorted(files) + [GENERATED]
        args = ["--skip-pause"] + cls.inputs + ["missing.mprt", "ignored.txt"]
        cls.native = run([NATIVE] + args, cls.native_dir)
        cls.other = run(RUNNER + [EXE] + args, cls.other_dir)

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def outputs(self, folder):
        return sorted(name for name in os.listdir(folder) if name.endswith("_map.vorn"))

    def test_lines_agree(self):
        for result in (self.native, self.other):
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr, b"")
        self.assertEqual(masked(self.other.stdout), masked(self.native.stdout))

    def test_vorn_files_agree(self):
        names = self.outputs(self.native_dir)
        self.assertIn("generated 100000_map.vorn", names)
        self.assertIn("random_map.vorn", names)
        self.assertEqual(self.outputs(self.other_dir), names)
        for name in names:
            with self.subTest(output=name):
                with open(os.path.join(self.native_dir, name), "rb") as f:
                    native = f.read()
                with open(os.path.join(self.other_dir, name), "rb") as f:
                    other = f.read()
                # Compared as bytes, not with assertEqual's long diff.
                self.assertTrue(other == native, f"{len(other)} bytes, {len(native)} native, first difference "
                                                 f"at {first_difference(other, native)}")

    def test_vorn_dump_reads_them_back_alike(self):
        native_dump = beside(NATIVE, "vorn-dump")
        other_dump = beside(EXE, "vorn-dump")
        # Every file in the native folder: the inputs, good and broken, and
        # the outputs (the same bytes in both folders, checked above).
        for name in sorted(os.listdir(self.native_dir)):
            for form in ([], ["--json"]):
                with self.subTest(file=name, form=form):
                    native = run([native_dump] + form + [name], self.native_dir)
                    other = run(RUNNER + [other_dump] + form + [name], self.native_dir)
                    self.assertEqual((other.returncode, other.stderr), (native.returncode, native.stderr))
                    self.assertTrue(other.stdout == native.stdout,
                                    f"{len(other.stdout)} bytes, {len(native.stdout)} native, first difference "
                                    f"at {first_difference(other.stdout, native.stdout)}")
                    if name.endswith("_map.vorn"):
                        self.assertEqual(native.returncode, 0, native.stderr)


if __name__ == "__main__":
    if not (NATIVE and os.path.isfile(NATIVE)):
        # CTest reports the test as skipped on this line.
        print("SKIPPED: ORVANE_NATIVE_EXE does not name the native orvane; build the release preset and set it "
              "(scripts/test-all does both)")
    unittest.main()
