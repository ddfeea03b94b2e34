#!/usr/bin/env python3
"""scripts/wine-run and the prefix it is given: it removes only a prefix that
it began itself and left half-made, never a directory it did not make (with
stand-ins for wineboot and wineserver, so no real prefix is made); and the
programs it starts in the build tree's prefix have a fixed address layout."""

import os
import subprocess
import time
import unittest

from wine_support import RUNNER, TIMEOUT, have_programs, tool, windows_path
from orvane_harness import ScratchTestCase

ADDR_NO_RANDOMIZE = 0x0040000
SHARED_USER_DATA = 0x7FFE0000

# wineboot fails at once: every run ends after the prefix has been prepared,
# before any program would start.
FAKE_WINEBOOT = "#!/bin/sh\nexit 1\n"
FAKE_WINESERVER = "#!/bin/sh\nexit 0\n"


@unittest.skipUnless(RUNNER and os.path.isfile(RUNNER), "ORVANE_RUNNER must name scripts/wine-run")
class WineRunPrefix(ScratchTestCase):
    scratch_prefix = "orvane-wine-run-"

    def setUp(self):
        super().setUp()
        for name, text in (("wineboot", FAKE_WINEBOOT), ("wineserver", FAKE_WINESERVER)):
            self.write(os.path.join("bin", name), text.encode(), mode=0o755)
        self.env = dict(os.environ, PATH=str(self.path("bin")) + os.pathsep + os.environ["PATH"])
        self.prefix = os.path.join(self.dir, "prefix")

    def run_wine_run(self):
        env = dict(self.env, ORVANE_WINEPREFIX=self.prefix)
        return subprocess.run([RUNNER, "program.exe"], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def write_in_prefix(self, name, text="keep me"):
        path = os.path.join(self.prefix, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_a_directory_it_did_not_make_is_refused_and_kept(self):
        # Someone's own wine prefix, named by mistake.
        os.makedirs(os.path.join(self.prefix, "drive_c"))
        registry = self.write_in_prefix("system.reg")
        result = self.run_wine_run()
        self.assertEqual(result.returncode, 125, result.stderr)
        self.assertIn(b"was not made by wine-run", result.stderr)
        self.assertEqual(sorted(os.listdir(self.prefix)), ["drive_c", "system.reg"])
        with open(registry) as f:
            self.assertEqual(f.read(), "keep me")

    def test_a_half_made_prefix_of_its_own_is_made_again(self):
        os.makedirs(self.prefix)
        self.write_in_prefix(".orvane-made", "")
        stale = self.write_in_prefix("half-written.reg")
        result = self.run_wine_run()
        self.assertIn(b"wineboot -i failed", result.stderr)
        self.assertFalse(os.path.exists(stale))
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, ".orvane-made")))

    def test_an_empty_or_missing_directory_is_made_into_a_prefix(self):
        for make_empty in (True, False):
            with self.subTest(empty_directory=make_empty):
                if make_empty:
                    os.makedirs(self.prefix)
                result = self.run_wine_run()
                self.assertIn(b"wineboot -i failed", result.stderr)
                self.assertTrue(os.path.isfile(os.path.join(self.prefix, ".orvane-made")))
                subprocess.run(["rm", "-rf", self.prefix], check=True)


def can_fix_layout():
    return subprocess.run(["setarch", "-R", "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


@unittest.skipUnless(have_programs("hold_open.exe") and can_fix_layout(),
                     "needs hold_open.exe beside orvane.exe, and setarch -R")
class WineRunLayout(ScratchTestCase):
    scratch_prefix = "orvane-wine-layout-"

    def wine_processes(self, marker):
        """The processes whose command line holds `marker`: the program's own,
        with wine's loader as its executable."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmdline = f.read()
                if marker in cmdline and os.readlink(f"/proc/{pid}/exe").endswith("wine64"):
                    found.append(pid)
            except OSError:
                pass  # ended meanwhile, or not ours
        return found

    def test_the_loaders_heap_stays_clear_of_the_shared_user_data(self):
        # Left at random, the loader's heap can land on the page wine maps
        # for every Windows program, which then never starts.
        self.write("held", b"")
        ready = windows_path(self.path("ready"))
        holder = subprocess.Popen([RUNNER, tool("hold_open.exe"), windows_path(self.path("held")), ready],
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + TIMEOUT
            while not os.path.exists(self.path("ready")):
                self.assertIsNone(holder.poll(), "hold_open.exe did not start")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
            pids = self.wine_processes(os.fsencode(ready))
            self.assertEqual(len(pids), 1, pids)
            with open(f"/proc/{pids[0]}/personality") as f:
                self.assertTrue(int(f.read(), 16) & ADDR_NO_RANDOMIZE)
            with open(f"/proc/{pids[0]}/maps") as f:
                heaps = [line.split()[0] for line in f if line.rstrip().endswith("[heap]")]
            self.assertTrue(heaps)
            for heap in heaps:
                self.assertLess(int(heap.split("-")[1], 16), SHARED_USER_DATA, heap)
        finally:
            holder.communicate(timeout=TIMEOUT)
        self.assertEqual(holder.returncode, 0)


if __name__ == "__main__":
    unittest.main()
