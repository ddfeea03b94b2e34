#!/usr/bin/env python3
"""End-to-end tests of what becomes of an earlier output when orvane writes
a new one: links, permissions, owners, hard links and folders that may not
be written, and what an interruption (a signal, a file-size limit) leaves.

The permission cases run the program as user nobody, which needs root and
setpriv; they, the signals and the limits are POSIX cases, run natively.
The Windows build's counterparts live in tests/windows/.
"""

import os
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from orvane_harness import WINDOWS, command, mprt_file  # noqa: E402
from test_robustness import (EARLIER, GOOD_MPRT, GOOD_VORN, IS_ROOT, NOBODY, TIMEOUT,  # noqa: E402
                             RobustnessTestCase)

AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


def big_mprt(count):
    """`count` copies of one entry: an output of 176 bytes per entry."""
    entry = mprt_file([(b"crate_model", (1.0, 2.0, 3.0), (10.0, 20.0, 30.0), 1.0)])[12:]
    return b"mprt" + struct.pack("<II", 0, count) + entry * count


def posix_only(test):
    return unittest.skipIf(WINDOWS, "POSIX links, modes, owners, signals and limits; the Windows cases are in "
                           "tests/windows")(test)


class ReplacementTestCase(RobustnessTestCase):

    def mode(self, name):
        return stat.S_IMODE(os.stat(self.path(name)).st_mode)

    def require_nobody(self):
        if not IS_ROOT:
            self.skipTest("runs the program as user nobody, which needs root")
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv (util-linux) is missing")
        probe = subprocess.run(AS_NOBODY + ["test", "-x", command()[-1]])
        if probe.returncode != 0:
            self.skipTest("user nobody cannot run the program")
        os.chmod(self.dir, 0o755)

    def give_to_nobody(self, *names):
        for name in names:
            os.chown(self.path(name), NOBODY, NOBODY)


@posix_only
class Links(ReplacementTestCase):

    def test_link_is_followed_and_stays(self):
        os.mkdir(self.path("real"))
        self.write("real/target.vorn", EARLIER, 0o640)
        os.symlink("real/target.vorn", self.path("level_map.vorn"))
        # A dangling link: its target is created.
        os.symlink("real/new.vorn", self.path("fresh_map.vorn"))
        self.write("level.mprt", GOOD_MPRT)
        self.write("fresh.mprt", GOOD_MPRT)
        self.assert_batch(["level.mprt", "fresh.mprt"], [("level.mprt", True), ("fresh.mprt", True)])
        self.assertEqual(os.readlink(self.path("level_map.vorn")), "real/target.vorn")
        self.assertEqual(os.readlink(self.path("fresh_map.vorn")), "real/new.vorn")
        self.assertEqual(self.read("real/target.vorn"), GOOD_VORN)
        self.assertEqual(self.read("real/new.vorn"), GOOD_VORN)
        self.assertEqual(self.mode("real/target.vorn"), 0o640)
        self.assert_no_temporary_files()
        self.assertEqual(sorted(os.listdir(self.path("real"))), ["new.vorn", "target.vorn"])


@posix_only
class Permissions(ReplacementTestCase):

    def test_write_protected_output_is_refused(self):
        self.require_nobody()
        os.chmod(self.dir, 0o777)
        self.write("a.mprt", GOOD_MPRT)
        self.write("a_map.vorn", EARLIER, 0o444)
        self.write("b.mprt", GOOD_MPRT)
        self.give_to_nobody("a_map.vorn")
        self.assert_batch(["a.mprt", "b.mprt"], [("a.mprt", False), ("b.mprt", True)], prefix=AS_NOBODY)
        self.assertEqual(self.read("a_map.vorn"), EARLIER)
        self.assertEqual(self.mode("a_map.vorn"), 0o444)
        self.assertEqual(self.read("b_map.vorn"), GOOD_VORN)
        self.assert_no_temporary_files()

    def test_root_may_write_a_write_protected_output(self):
        if not IS_ROOT:
            self.skipTest("needs root")
        self.write("a.mprt", GOOD_MPRT)
        self.write("a_map.vorn", EARLIER, 0o444)
        self.assert_batch(["a.mprt"], [("a.mprt", True)])
        self.assertEqual(self.read("a_map.vorn"), GOOD_VORN)
        self.assertEqual(self.mode("a_map.vorn"), 0o444)

    def test_mode_owner_and_group_are_kept(self):
        # Root may give the new file the earlier file's owner; user nobody
        # replaces a file of its own. Both keep the mode.
        for runner, owner in ([], NOBODY), (AS_NOBODY, NOBODY):
            with self.subTest(runner=" ".join(runner) or "root"):
                if not IS_ROOT:
                    self.skipTest("needs root to hand the file to nobody")
                if runner:
                    self.require_nobody()
                    os.chmod(self.dir, 0o777)
                self.write("a.mprt", GOOD_MPRT)
                self.write("a_map.vorn", EARLIER, 0o640)
                os.chown(self.path("a_map.vorn"), owner, owner)
                self.assert_batch(["a.mprt"], [("a.mprt", True)], prefix=runner)
                st = os.stat(self.path("a_map.vorn"))
                self.assertEqual(self.read("a_map.vorn"), GOOD_VORN)
                self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
                self.assertEqual((st.st_uid, st.st_gid), (owner, owner))
                self.assert_no_temporary_files()

    def test_folder_that_may_not_be_written_gets_its_output_in_place(self):
        # No temporary file can go beside the output: a writable earlier
        # output is written in place, a new one cannot be made.
        self.require_nobody()
        os.mkdir(self.path("locked"))
        self.write("locked/a.mprt", GOOD_MPRT)
        self.write("locked/a_map.vorn", EARLIER + EARLIER * 20, 0o640)
        self.write("locked/b.mprt", GOOD_MPRT)
        self.give_to_nobody("locked/a_map.vorn")
        os.chmod(self.path("locked"), 0o755)
        self.assert_batch(["locked/a.mprt", "locked/b.mprt"], [("a.mprt", True), ("b.mprt", False)],
                          prefix=AS_NOBODY)
        self.assertEqual(self.read("locked/a_map.vorn"), GOOD_VORN)
        self.assertEqual(self.mode("locked/a_map.vorn"), 0o640)
        self.assertEqual(sorted(os.listdir(self.path("locked"))), ["a.mprt", "a_map.vorn", "b.mprt"])


@posix_only
class HardLinks(ReplacementTestCase):

    def test_every_name_of_the_output_sees_the_new_content(self):
        os.mkdir(self.path("game"))
        self.write("a.mprt", GOOD_MPRT)
        self.write("a_map.vorn", EARLIER)
        os.link(self.path("a_map.vorn"), self.path("game/level.vorn"))
        self.assert_batch(["a.mprt"], [("a.mprt", True)])
        self.assertEqual(self.read("a_map.vorn"), GOOD_VORN)
        self.assertEqual(self.read("game/level.vorn"), GOOD_VORN)
        self.assertTrue(os.path.samefile(self.path("a_map.vorn"), self.path("game/level.vorn")))
        self.assert_no_temporary_files()


def output_being_written(pid, directory):
    """Whether process `pid` holds open, for writing, a file of `directory`
    other than its inputs that already has some megabytes in it."""
    fd_dir = f"/proc/{pid}/fd"
    try:
        fds = os.listdir(fd_dir)
    except OSError:
        return False
    for fd in fds:
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
            if not target.startswith(directory + "/") or target.endswith(".mprt"):
                continue
            if os.stat(os.path.join(fd_dir, fd)).st_size > (4 << 20):
                return True
        except OSError:
            continue
    return False


@posix_only
class Interruptions(ReplacementTestCase):
    ENTRIES = 1_000_000  # an output of 176 MB, written over a few tenths of a second

    def start_big_conversion(self):
        self.write("big.mprt", big_mprt(self.ENTRIES))
        self.write("big_map.vorn", EARLIER, 0o640)
        # No core file from SIGQUIT in the folder under test.
        return self.start(["big.mprt"], preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))

    def interrupt_while_writing(self, signal_number):
        proc = self.start_big_conversion()
        deadline = time.monotonic() + TIMEOUT
        try:
            while not output_being_written(proc.pid, os.path.realpath(self.dir)):
                self.assertIsNone(proc.poll(), "the conversion ended before it could be interrupted")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.001)
            proc.send_signal(signal_number)
            proc.communicate(timeout=TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        return proc.returncode

    def test_signals_leave_the_earlier_output_and_nothing_else(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGKILL):
            with self.subTest(signal=signal.Signals(signal_number).name):
                code = self.interrupt_while_writing(signal_number)
                # The process ends as the signal ends it.
                self.assertEqual(code, -signal_number)
                self.assertEqual(self.read("big_map.vorn"), EARLIER)
                self.assertEqual(self.mode("big_map.vorn"), 0o640)
                self.assertEqual(sorted(os.listdir(self.dir)), ["big.mprt", "big_map.vorn"])

    def test_file_size_limit_fails_that_file_and_the_batch_goes_on(self):
        self.write("big.mprt", big_mprt(10_000))
        self.write("big_map.vorn", EARLIER)
        self.write("good.mprt", GOOD_MPRT)
        limit = 256 << 10  # the big output needs 1.7 MB
        self.assert_batch(["big.mprt", "good.mprt"], [("big.mprt", False), ("good.mprt", True)],
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        self.assertEqual(self.read("big_map.vorn"), EARLIER)
        self.assertEqual(self.read("good_map.vorn"), GOOD_VORN)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.mprt", "big_map.vorn", "good.mprt", "good_map.vorn"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
