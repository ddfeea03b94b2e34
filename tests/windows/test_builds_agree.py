#!/usr/bin/env python3
"""Both builds agree: the native orvane and orvane.exe under wine convert one
shared corpus to byte-identical Vorn files and print byte-identical console
output (the elapsed time masked), and vorn-dump and vorn-dump.exe write
byte-identical map pages (--html) and diffs (--diff, and --html of two files)
of its files. The corpus is in tests/e2e/agreement_corpus.py.

    ORVANE_NATIVE_EXE=build/release/orvane   (skipped when not set)
"""

import os
import shutil
import subprocess
import unittest

from wine_support import EXE, have_programs, run_windows, tool
from orvane_harness import ScratchTestCase, program_env
from agreement_corpus import corpus, first_difference, masked

NATIVE = os.environ.get("ORVANE_NATIVE_EXE", "")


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
            for form in (["--diff"], ["--diff", "--json"], ["--html"]):
                with self.subTest(old=old, new=new, form=form):
                    args = form + [old, new]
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


if __name__ == "__main__":
    if not (NATIVE and os.path.isfile(NATIVE)):
        # CTest reports the test as skipped on this line.
        print("SKIPPED: ORVANE_NATIVE_EXE does not name the native orvane; build the release preset and set it "
              "(scripts/test-all does both)")
    unittest.main()
