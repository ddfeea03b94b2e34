#!/usr/bin/env python3
"""End-to-end tests of what becomes of an earlier output when orvane writes
a new one: links, permissions, owners, hard links and folders that may not
be written, ACLs, extended attributes, attribute flags, bind mounts, outputs
that are inputs, links planted in shared folders, two runs at once, and what
a full disk, a file-size limit or an interruption (a signal) leaves.

The cases of other users run the program as user nobody or as a user id
without an account (VICTIM), which needs root and setpriv; they, the
signals and the limits are POSIX cases, run natively. The Windows build's
counterparts live in tests/windows/.
"""

import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from orvane_harness import WINDOWS, command, mprt_file, normalised_output  # noqa: E402
from test_robustness import (EARLIER, GOOD_MPRT, GOOD_VORN, IS_ROOT, NOBODY, TIMEOUT,  # noqa: E402
                             RobustnessTestCase, expected)

VICTIM = 64000  # a user id without an account: the owner of files in shared folders


def as_user(uid):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]


AS_NOBODY = as_user(NOBODY)
AS_VICTIM = as_user(VICTIM)


def big_mprt(count):
    """`count` copies of one entry: an output of 176 bytes per entry."""
    entry = mprt_file([(b"crate_model", (1.0, 2.0, 3.0), (10.0, 20.0, 30.0), 1.0)])[12:]
    return mprt_file([], count=count) + entry * count


def posix_only(test):
    return unittest.skipIf(WINDOWS, "POSIX links, modes, owners, signals and limits; the Windows cases are in "
                           "tests/windows")(test)


class ReplacementTestCase(RobustnessTestCase):

    def mode(self, name):
        return stat.S_IMODE(os.stat(self.path(name)).st_mode)

    def require_nobody(self):
        if not IS_ROOT:
            self.skipTest("runs the program as another user, which needs root")
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv (util-linux) is missing")
        for prefix in AS_NOBODY, AS_VICTIM:
            probe = subprocess.run(prefix + ["test", "-x", command()[-1]])
            if probe.returncode != 0:
                self.skipTest("other users cannot run the program")
        os.chmod(self.dir, 0o755)

    def require_root(self, why):
        if not IS_ROOT:
            self.skipTest(why + " needs root")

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


@posix_only
class OutputsThatAreInputs(ReplacementTestCase):

    def test_an_output_leading_to_an_input_is_refused_and_nothing_changes(self):
        for name in ("a", "b", "c", "d"):
            self.write(name + ".mprt", GOOD_MPRT)
        os.symlink("a.mprt", self.path("a_map.vorn"))  # the input itself, through a symbolic link
        os.link(self.path("b.mprt"), self.path("b_map.vorn"))  # the input itself, through a hard link
        os.symlink("d.mprt", self.path("c_map.vorn"))  # another input of the batch
        self.assert_batch(["a.mprt", "b.mprt", "c.mprt", "d.mprt"],
                          [("a.mprt", False), ("b.mprt", False), ("c.mprt", False), ("d.mprt", True)])
        for name in ("a", "b", "c", "d"):
            self.assertEqual(self.read(name + ".mprt"), GOOD_MPRT)
        self.assertEqual(os.readlink(self.path("a_map.vorn")), "a.mprt")
        self.assertEqual(self.read("d_map.vorn"), GOOD_VORN)
        self.assert_no_temporary_files()


@posix_only
class SharedFolders(ReplacementTestCase):
    """A sticky, world-writable folder (as /tmp) where other users may put
    whatever they like, whatever fs.protected_symlinks says."""

    def setUp(self):
        super().setUp()
        self.require_nobody()
        self.shared = self.path("shared")
        os.mkdir(self.shared)
        os.chmod(self.shared, 0o1777)
        self.home = self.path("home")
        os.mkdir(self.home)
        os.chown(self.home, VICTIM, VICTIM)

    def own(self, name, data, uid=VICTIM, mode=0o644):
        self.write(name, data, mode)
        os.chown(self.path(name), uid, uid)

    def plant(self, target, name, uid):
        os.symlink(target, self.path(name))
        os.lchown(self.path(name), uid, uid)

    def test_links_planted_by_another_user_are_not_followed(self):
        self.own("home/precious.txt", b"precious")
        for name in ("level", "fresh", "mine"):
            self.own(f"shared/{name}.mprt", GOOD_MPRT)
        self.plant(os.path.join(self.home, "precious.txt"), "shared/level_map.vorn", NOBODY)
        self.plant(os.path.join(self.home, "created.vorn"), "shared/fresh_map.vorn", NOBODY)  # dangling
        self.plant(os.path.join(self.home, "mine.vorn"), "shared/mine_map.vorn", VICTIM)  # the user's own
        self.assert_batch(["shared/level.mprt", "shared/fresh.mprt", "shared/mine.mprt"],
                          [("level.mprt", False), ("fresh.mprt", False), ("mine.mprt", True)], prefix=AS_VICTIM)
        self.assertEqual(self.read("home/precious.txt"), b"precious")
        self.assertEqual(sorted(os.listdir(self.home)), ["mine.vorn", "precious.txt"])
        self.assertEqual(self.read("home/mine.vorn"), GOOD_VORN)

    def test_another_users_output_that_may_be_written_is_written_in_place(self):
        # The folder refuses a rename over another user's file; writing over
        # it, as truncation did, is allowed, and owner and mode stay.
        self.own("shared/a.mprt", GOOD_MPRT, NOBODY)
        self.own("shared/a_map.vorn", EARLIER, VICTIM, 0o666)
        self.assert_batch(["shared/a.mprt"], [("a.mprt", True)], prefix=AS_NOBODY)
        st = os.stat(self.path("shared/a_map.vorn"))
        self.assertEqual(self.read("shared/a_map.vorn"), GOOD_VORN)
        self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (VICTIM, 0o666))
        self.assert_no_temporary_files(self.shared)


@posix_only
class WhatTheEarlierOutputCarries(ReplacementTestCase):
    """Everything on the earlier file stays, as when it was truncated."""

    def test_another_users_output_keeps_its_owner(self):
        self.require_nobody()
        os.chmod(self.dir, 0o777)
        self.write("a.mprt", GOOD_MPRT)
        self.write("a_map.vorn", EARLIER, 0o666)
        os.chown(self.path("a_map.vorn"), VICTIM, VICTIM)
        self.assert_batch(["a.mprt"], [("a.mprt", True)], prefix=AS_NOBODY)
        st = os.stat(self.path("a_map.vorn"))
        self.assertEqual(self.read("a_map.vorn"), GOOD_VORN)
        self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (VICTIM, VICTIM, 0o666))

    def test_acl_extended_attributes_and_attribute_flags_stay(self):
        self.write("a.mprt", GOOD_MPRT)
        self.write("acl_map.vorn", EARLIER, 0o640)
        self.write("xattr_map.vorn", EARLIER)
        self.write("flags_map.vorn", EARLIER)
        for name in ("acl", "xattr", "flags"):
            shutil.copy(self.path("a.mprt"), self.path(name + ".mprt"))
        if shutil.which("setfacl") is None or shutil.which("chattr") is None:
            self.skipTest("needs setfacl (acl) and chattr (e2fsprogs)")
        if subprocess.run(["setfacl", "-m", f"u:{VICTIM}:rw", self.path("acl_map.vorn")]).returncode != 0:
            self.skipTest("this file system has no ACLs")
        try:
            os.setxattr(self.path("xattr_map.vorn"), "user.origin", b"level editor")
        except OSError as e:
            self.skipTest(f"this file system has no user extended attributes: {e}")
        if subprocess.run(["chattr", "+d", self.path("flags_map.vorn")], capture_output=True).returncode != 0:
            self.skipTest("this file system has no attribute flags")
        acl_before = subprocess.run(["getfacl", "-c", self.path("acl_map.vorn")], capture_output=True).stdout
        mode_before = self.mode("acl_map.vorn")

        self.assert_batch(["acl.mprt", "xattr.mprt", "flags.mprt"],
                          [("acl.mprt", True), ("xattr.mprt", True), ("flags.mprt", True)])
        for name in ("acl", "xattr", "flags"):
            self.assertEqual(self.read(name + "_map.vorn"), GOOD_VORN)
        # The ACL's entry stays, and its mask never lands in the group bits.
        self.assertEqual(subprocess.run(["getfacl", "-c", self.path("acl_map.vorn")], capture_output=True).stdout,
                         acl_before)
        self.assertEqual(self.mode("acl_map.vorn"), mode_before)
        self.assertEqual(os.getxattr(self.path("xattr_map.vorn"), "user.origin"), b"level editor")
        flags = subprocess.run(["lsattr", "-d", self.path("flags_map.vorn")], capture_output=True, text=True).stdout
        self.assertIn("d", flags.split()[0])
        self.assert_no_temporary_files()

    def test_bind_mounted_output_is_written_in_place(self):
        self.require_root("a bind mount")
        self.write("a.mprt", GOOD_MPRT)
        self.write("a_map.vorn", EARLIER)
        self.write("elsewhere.vorn", EARLIER)
        r = subprocess.run(["mount", "--bind", self.path("elsewhere.vorn"), self.path("a_map.vorn")],
                           capture_output=True)
        if r.returncode != 0:
            self.skipTest("this sandbox cannot bind-mount: " + r.stderr.decode(errors="replace").strip())
        try:
            self.assert_batch(["a.mprt"], [("a.mprt", True)])
            with open("/proc/self/mountinfo") as f:
                self.assertIn(os.path.realpath(self.path("a_map.vorn")), f.read())
            self.assertEqual(self.read("a_map.vorn"), GOOD_VORN)
        finally:
            subprocess.run(["umount", self.path("a_map.vorn")], check=True)
        self.assertEqual(self.read("elsewhere.vorn"), GOOD_VORN)
        self.assert_no_temporary_files()


class SmallDisk:
    """A tmpfs of the test's own, of `size` bytes."""

    def __init__(self, test, path, size):
        test.require_root("mounting a tmpfs")
        os.mkdir(path)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0777", "tmpfs", path],
                           capture_output=True)
        if r.returncode != 0:
            test.skipTest("this sandbox cannot mount a tmpfs: " + r.stderr.decode(errors="replace").strip())
        test.mounts.append(path)


@posix_only
class InPlaceFailures(ReplacementTestCase):
    """An output written in place (here: one with a second name) keeps its
    earlier content when the new one cannot fit: the space is reserved
    before the first byte changes."""

    ENTRIES = [(b"crate_%04d" % i, (float(i), 0.0, 0.0), (0.0, 0.0, 0.0), 1.0) for i in range(2000)]

    def setUp(self):
        super().setUp()
        self.mounts = []

    def tearDown(self):
        for path in self.mounts:
            subprocess.run(["umount", path], check=True)
        super().tearDown()

    def check_earlier_output_intact(self, folder):
        for name in ("big_map.vorn", "other_name.vorn"):
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), EARLIER)
        self.assertEqual(sorted(os.listdir(folder)), ["big.mprt", "big_map.vorn", "other_name.vorn"])

    def prepare(self, folder):
        with open(os.path.join(folder, "big.mprt"), "wb") as f:
            f.write(mprt_file(self.ENTRIES))  # an output of about 300 KiB
        with open(os.path.join(folder, "big_map.vorn"), "wb") as f:
            f.write(EARLIER)
        os.link(os.path.join(folder, "big_map.vorn"), os.path.join(folder, "other_name.vorn"))

    def test_full_disk(self):
        small = self.path("small")
        SmallDisk(self, small, "256k")
        self.prepare(small)
        self.write("good.mprt", GOOD_MPRT)
        self.assert_batch(["small/big.mprt", "good.mprt"], [("big.mprt", False), ("good.mprt", True)])
        self.check_earlier_output_intact(small)

    def test_file_size_limit(self):
        os.mkdir(self.path("game"))
        self.prepare(self.path("game"))
        limit = 128 << 10
        self.assert_batch(["game/big.mprt"], [("big.mprt", False)],
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        self.check_earlier_output_intact(self.path("game"))


@posix_only
class SwappedInFifo(ReplacementTestCase):

    def test_a_fifo_swapped_in_for_the_output_never_holds_the_program_up(self):
        # Whoever may rename in the folder swaps a FIFO and the hard-linked
        # output (written in place) back and forth while orvane runs: every
        # run ends, converted or failed, and never writes into the FIFO.
        self.write("a.mprt", GOOD_MPRT)
        self.write("keep.vorn", EARLIER)
        stop = threading.Event()

        def swap():
            n = 0
            while not stop.is_set():
                n += 1
                fifo, link = self.path(f"fifo{n}"), self.path(f"link{n}")
                os.mkfifo(fifo)
                os.replace(fifo, self.path("a_map.vorn"))
                os.link(self.path("keep.vorn"), link)
                os.replace(link, self.path("a_map.vorn"))

        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            for _ in range(300):
                proc = self.start(["a.mprt"])
                try:
                    out, _ = proc.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.communicate()
                    self.fail("orvane blocked on a FIFO swapped in for its output")
                self.assertEqual(proc.returncode, 0)
        finally:
            stop.set()
            swapper.join()
        self.assertIn(self.read("keep.vorn"), (EARLIER, GOOD_VORN))
        self.assert_no_temporary_files()


@posix_only
class SwappedFolder(ReplacementTestCase):

    def test_a_folder_swapped_while_the_output_is_written_changes_nothing_outside_it(self):
        # Stopped at the moment it writes, the program finds its output's
        # folder renamed and a link to another folder in its place: the
        # output still lands in the folder it looked at, and the other
        # folder's file of that name stays as it was.
        for earlier in (False, True):
            with self.subTest(earlier_output=earlier):
                for name in ("maps", "looked_at", "private"):
                    shutil.rmtree(self.path(name), ignore_errors=True)
                    if os.path.islink(self.path(name)):
                        os.remove(self.path(name))
                os.mkdir(self.path("maps"))
                os.mkdir(self.path("private"))
                self.write("maps/x.mprt", big_mprt(Interruptions.ENTRIES))
                self.write("private/x_map.vorn", EARLIER)
                if earlier:
                    self.write("maps/x_map.vorn", EARLIER)
                proc = self.start(["maps/x.mprt"])
                try:
                    deadline = time.monotonic() + TIMEOUT
                    while not output_being_written(proc.pid, os.path.realpath(self.dir)):
                        self.assertIsNone(proc.poll(), "the conversion ended before the folder could be swapped")
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.001)
                    proc.send_signal(signal.SIGSTOP)
                    os.rename(self.path("maps"), self.path("looked_at"))
                    os.symlink("private", self.path("maps"))
                    proc.send_signal(signal.SIGCONT)
                    out, _ = proc.communicate(timeout=TIMEOUT)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.communicate()
                self.assertEqual(normalised_output(out), expected(1, [("x.mprt", True)]))
                self.assertEqual(self.read("private/x_map.vorn"), EARLIER)
                self.assertEqual(os.listdir(self.path("private")), ["x_map.vorn"])
                self.assertGreater(os.path.getsize(self.path("looked_at/x_map.vorn")), 176 * Interruptions.ENTRIES)
                self.assertEqual(sorted(os.listdir(self.path("looked_at"))), ["x.mprt", "x_map.vorn"])


@posix_only
class TwoRunsAtOnce(ReplacementTestCase):

    def test_two_runs_writing_one_output_in_place_take_turns(self):
        # The first run writes a big output in place; a second run of the
        # same input, changed meanwhile, waits for it and then writes its own.
        os.mkdir(self.path("expected"))
        second = mprt_file([(b"barrel", (5.0, 6.0, 7.0), (1.0, 2.0, 3.0), 0.5)] * 3000)
        with open(self.path("expected/big.mprt"), "wb") as f:
            f.write(second)
        self.assert_batch(["expected/big.mprt"], [("big.mprt", True)])
        self.write("big.mprt", big_mprt(600_000))
        self.write("big_map.vorn", EARLIER)
        os.link(self.path("big_map.vorn"), self.path("other_name.vorn"))

        first = self.start(["big.mprt"])
        try:
            deadline = time.monotonic() + TIMEOUT
            while not output_being_written(first.pid, os.path.realpath(self.dir)):
                self.assertIsNone(first.poll(), "the first run ended before the second began")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.001)
            self.write("big.mprt.new", second)
            os.replace(self.path("big.mprt.new"), self.path("big.mprt"))
            second_run = self.start(["big.mprt"])
            out2, _ = second_run.communicate(timeout=TIMEOUT)
            out1, _ = first.communicate(timeout=TIMEOUT)
        finally:
            for proc in (first,):
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
        self.assertEqual(normalised_output(out1), expected(1, [("big.mprt", True)]))
        self.assertEqual(normalised_output(out2), expected(1, [("big.mprt", True)]))
        self.assertEqual(self.read("big_map.vorn"), self.read("expected/big_map.vorn"))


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

    def start_big_conversion(self, prefix=()):
        self.write("big.mprt", big_mprt(self.ENTRIES))
        self.write("big_map.vorn", EARLIER, 0o640)
        # No core file from SIGQUIT in the folder under test.
        return self.start(["big.mprt"], prefix=prefix,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))

    def interrupt_while_writing(self, signal_number, prefix=()):
        proc = self.start_big_conversion(prefix)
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

    def test_every_ending_signal_removes_a_named_temporary_file(self):
        # Without /proc (here: an empty one in a mount namespace of the
        # test's own) an unnamed file could never be named, so the new
        # content goes to a named temporary file, which each signal whose
        # default action ends the process must take away.
        self.require_root("a mount namespace")
        if shutil.which("unshare") is None:
            self.skipTest("unshare (util-linux) is missing")
        probe = subprocess.run(["unshare", "-m", "sh", "-c", "mount -t tmpfs none /proc"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("this sandbox cannot make a mount namespace: " + probe.stderr.decode(errors="replace"))
        without_proc = ["unshare", "-m", "sh", "-c", 'mount -t tmpfs none /proc && exec "$0" "$@"']
        for signal_number in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
                              signal.SIGXCPU, signal.SIGPWR, signal.SIGTERM):
            with self.subTest(signal=signal.Signals(signal_number).name):
                for name in os.listdir(self.dir):  # what an earlier case left, so that each case counts alone
                    if name.startswith(".orvane"):
                        os.remove(self.path(name))
                code = self.interrupt_while_writing(signal_number, prefix=without_proc)
                self.assertEqual(code, -signal_number)
                self.assertEqual(self.read("big_map.vorn"), EARLIER)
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
