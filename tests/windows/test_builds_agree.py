#!/usr/bin/env python3
"""Both builds agree: the native orvane and orvane.exe under wine convert one
shared corpus to byte-identical Vorn files and print byte-identical console
output (the elapsed time masked), and vorn-dump and vorn-dump.exe write
byte-identical map pages (--html) and diffs (--diff) of its files. The corpus holds the shipped example,
awkward angles (right angles, huge, tiny, negative zero), NaN and infinite
values, long and non-ASCII names, many random bit patterns, and broken files.

    ORVANE_NATIVE_EXE=build/release/orvane   (skipped when not set)
"""

import os
import random
import shutil
import struct
import subprocess
import unittest

from wine_support import EXE, HERE, have_programs, run_windows, tool
from orvane_harness import DURATION, ScratchTestCase, mprt_file, program_env

NATIVE = os.environ.get("ORVANE_NATIVE_EXE", "")
EXAMPLE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples", "example.mprt")


def f32_bits(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


INF = float("inf")
NAN = float("nan")
MAX = f32_bits(0x7F7FFFFF)
TINY = f32_bits(0x00000001)

RIGHT_ANGLES = [0.0, -0.0, 90.0, 180.0, 270.0, 360.0, -90.0, 45.0, 30.0, 60.0, 720.0, -1080.0]
HARD_ANGLES = [1e7, 1.5e7, 16777216.0, 123456.789, 1e20, 3e30, MAX, -MAX, TINY, -TINY, 1e-30, 0.1, 359.99997]


def corpus():
    """File name -> bytes."""
    rng = random.Random(20261222)
    files = {}
    entries = []
    for a in RIGHT_ANGLES:
        for b in (0.0, 90.0, -45.0):
            entries.append((b"right", (a, b, -a), (a, b, a + b), 1.0))
    files["right angles.mprt"] = mprt_file(entries)

    entries = [(b"hard", (x, -x, 0.5), (x, x * 0.5, -x), 1.0) for x in HARD_ANGLES]
    files["hard angles.mprt"] = mprt_file(entries)

    # NaN with a payload and a sign, infinities: whatever the bits, both
    # builds must compute the same ones.
    specials = [NAN, -NAN, f32_bits(0x7FC12345), f32_bits(0xFF800001), INF, -INF]
    entries = [(b"special", (s, 1.0, s), (s, 0.0, 0.0), s) for s in specials]
    entries += [(b"special", (0.0, 0.0, 0.0), (0.0, s, 0.0), 1.0) for s in specials]
    entries += [(b"special", (0.0, 0.0, 0.0), (0.0, 0.0, s), -s) for s in specials]
    files["nan and inf.mprt"] = mprt_file(entries)

    names = ["x" * 4000, "caf\u00e9/cr\u00e8me br\u00fbl\u00e9e", "\u5730\u56f3/\u6a21\u578b", "\U0001F3D4\ufe0f peak",
             "\u03a3\u0399\u03a3\u03a5\u03a6\u039f\u03a3", "a/b/c/d/e/f", "space at end "]
    files["names.mprt"] = mprt_file([(n.encode(), (1.0, 2.0, 3.0), (10.0, 20.0, 30.0), 2.0) for n in names])

    # Random bit patterns over the whole float range, and ordinary angles.
    entries = []
    for i in range(20000):
        if i % 2:
            angles = tuple(f32_bits(rng.getrandbits(32)) for _ in range(3))
        else:
            angles = tuple(struct.unpack("<f", struct.pack("<f", rng.uniform(-720.0, 720.0)))[0] for _ in range(3))
        position = tuple(f32_bits(rng.getrandbits(32)) for _ in range(3))
        entries.append((b"model%d" % (i % 97), position, angles, f32_bits(rng.getrandbits(32))))
    files["random.mprt"] = mprt_file(entries)

    files["empty.mprt"] = mprt_file([])
    files["\u00e9t\u00e9 \u5730\u56f3.mprt"] = mprt_file([(b"rock", (1.0, 2.0, 3.0), (90.0, 0.0, 0.0), 2.0)])
    files["bad magic.mprt"] = b"MPRT" + mprt_file([])[4:]
    files["truncated.mprt"] = files["names.mprt"][:-5]
    files["bad utf8.mprt"] = mprt_file([(b"\xff\xfe", (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0)])
    if os.path.isfile(EXAMPLE):
        with open(EXAMPLE, "rb") as f:
            files["example.mprt"] = f.read()
    return files


def masked(stdout):
    return DURATION.sub("Finished converting in <elapsed>", stdout.decode("utf-8"))


@unittest.skipUnless(NATIVE and os.path.isfile(NATIVE),
                     "ORVANE_NATIVE_EXE is not set to the native orvane: build the release preset and set it "
                     "(scripts/test-all does both)")
@unittest.skipUnless(have_programs("vorn-dump.exe"),
                     "needs ORVANE_EXE (orvane.exe, vorn-dump.exe beside it) and ORVANE_RUNNER (scripts/wine-run)")
class BuildsAgree(ScratchTestCase):
    scratch_prefix = "orvane-agree-"

    @classmethod
    def setUpClass(cls):
        cls.files = corpus()
        cls.names = sorted(cls.files) + ["missing.mprt", "ignored.txt"]

    def setUp(self):
        super().setUp()
        self.native_dir = self.path("native")
        self.windows_dir = self.path("windows")
        for d in ("native", "windows"):
            for name, data in self.files.items():
                self.write(os.path.join(d, name), data)

    def run_native(self, args, env_overrides):
        return subprocess.run([NATIVE] + args, cwd=self.native_dir, env=program_env(env_overrides),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)

    def outputs(self, folder):
        result = {}
        for name in sorted(os.listdir(folder)):
            if name not in self.files:
                with open(os.path.join(folder, name), "rb") as f:
                    result[name] = f.read()
        return result

    def check_run(self, args, env_overrides):
        native = self.run_native(args, env_overrides)
        windows = run_windows(EXE, args, self.windows_dir, env_overrides=env_overrides)
        for result in (native, windows):
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr, b"")
            self.assertNotIn(b"\r", result.stdout)
        self.assertEqual(masked(windows.stdout), masked(native.stdout))
        return native

    def test_vorn_files_and_console_bytes_agree(self):
        native = self.check_run(["--skip-pause"] + self.names, {})
        self.assertIn(b"\x1b[38;5;", native.stdout)
        native_outputs = self.outputs(self.native_dir)
        windows_outputs = self.outputs(self.windows_dir)
        self.assertEqual(sorted(windows_outputs), sorted(native_outputs))
        # Every good file was converted, on both sides.
        self.assertIn("random_map.vorn", native_outputs)
        self.assertIn("nan and inf_map.vorn", native_outputs)
        for name, data in native_outputs.items():
            with self.subTest(output=name):
                # Compared as bytes, not with assertEqual's long diff.
                self.assertTrue(windows_outputs[name] == data,
                                f"{name}: {len(windows_outputs[name])} bytes from Windows, {len(data)} native, "
                                f"first difference at {first_difference(windows_outputs[name], data)}")

    def test_map_pages_agree(self):
        sources = ["example.mprt", "names.mprt", "nan and inf.mprt", "random.mprt", "empty.mprt",
                   "\u00e9t\u00e9 \u5730\u56f3.mprt"]
        # The Vorn files are the native build's; that both builds write the
        # same ones is checked above.
        self.run_native(["--skip-pause"] + sources, {})
        vorn_files = [name[:-len(".mprt")] + "_map.vorn" for name in sources]
        for name in vorn_files:
            shutil.copy(os.path.join(self.native_dir, name), os.path.join(self.windows_dir, name))
        native_dump = os.path.join(os.path.dirname(NATIVE), "vorn-dump")
        for name in sources + vorn_files + ["truncated.mprt", "bad magic.mprt", "missing.mprt"]:
            with self.subTest(file=name):
                native = subprocess.run([native_dump, "--html", name], cwd=self.native_dir, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=300)
                windows = run_windows(tool("vorn-dump.exe"), ["--html", name], self.windows_dir)
                self.assertEqual(windows.returncode, native.returncode)
                # The system's own text for a missing file differs; the
                # reasons that vorn-dump words itself do not.
                if name != "missing.mprt":
                    self.assertEqual(windows.stderr, native.stderr)
                self.assertTrue(windows.stdout == native.stdout,
                                f"{len(windows.stdout)} bytes from Windows, {len(native.stdout)} native, "
                                f"first difference at {first_difference(windows.stdout, native.stdout)}")
                if native.returncode == 0:
                    self.assertTrue(native.stdout.startswith(b"<!DOCTYPE html>"))
                else:
                    self.assertEqual(native.stdout, b"")

    def test_diffs_agree(self):
        # Pairs of maps that differ in every way the corpus allows, a map
        # against its own Vorn file, and unreadable files.
        self.run_native(["--skip-pause", "random.mprt", "nan and inf.mprt"], {})
        for name in ("random_map.vorn", "nan and inf_map.vorn"):
            shutil.copy(os.path.join(self.native_dir, name), os.path.join(self.windows_dir, name))
        # (OLD, NEW, exit status)
        pairs = [("right angles.mprt", "hard angles.mprt", 1), ("random.mprt", "nan and inf_map.vorn", 1),
                 ("nan and inf.mprt", "nan and inf_map.vorn", 0), ("random_map.vorn", "random.mprt", 0),
                 ("names.mprt", "\u00e9t\u00e9 \u5730\u56f3.mprt", 1), ("empty.mprt", "names.mprt", 1),
                 ("truncated.mprt", "names.mprt", 2), ("names.mprt", "bad magic.mprt", 2)]
        native_dump = os.path.join(os.path.dirname(NATIVE), "vorn-dump")
        for old, new, status in pairs:
            for form in ([], ["--json"]):
                with self.subTest(old=old, new=new, form=form):
                    args = ["--diff"] + form + [old, new]
                    native = subprocess.run([native_dump] + args, cwd=self.native_dir, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, timeout=300)
                    windows = run_windows(tool("vorn-dump.exe"), args, self.windows_dir)
                    self.assertEqual((windows.returncode, windows.stderr), (native.returncode, native.stderr))
                    self.assertTrue(windows.stdout == native.stdout,
                                    f"{len(windows.stdout)} bytes from Windows, {len(native.stdout)} native, "
                                    f"first difference at {first_difference(windows.stdout, native.stdout)}")
                    self.assertEqual(native.returncode, status, native.stderr)

    def test_plain_output_and_prompt_agree(self):
        self.check_run(self.names[:3], {"NO_COLOR": ""})
        self.check_run([], {"TERM": "dumb"})


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


if __name__ == "__main__":
    if not (NATIVE and os.path.isfile(NATIVE)):
        # CTest reports the test as skipped on this line.
        print("SKIPPED: ORVANE_NATIVE_EXE does not name the native orvane; build the release preset and set it "
              "(scripts/test-all does both)")
    unittest.main()
