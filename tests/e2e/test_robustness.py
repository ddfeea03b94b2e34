#!/usr/bin/env python3
"""End-to-end robustness tests: real faults around a batch. For each one the
file concerned gets its failure line, the batch goes on with the next file,
an earlier output stays as it was and no temporary file is left behind.

Under wine the program still sees the FIFOs, devices and mounts that the
test makes, so those tests run there too. The ones that need another user
or an rlimit on the program's own process are skipped there, with the
reason, and so are the tests that need root when not run as root, and the
memory limits for a sanitizer build (ORVANE_SANITIZED=1), whose shadow
memory does not fit an address-space limit.
"""

import errno
import os
import resource
import shutil
import stat
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from orvane_harness import (PLAIN, WINDOWS, ScratchTestCase, banner, command, converting, failed, found, mprt_file,
                            normalised_output, received, summary, vorn_scene)

TIMEOUT = 60
SANITIZED = os.environ.get("ORVANE_SANITIZED") == "1"
IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
NOBODY = 65534

ROCK = (b"rock", (1.0, 2.0, 3.0), (0.0, 0.0, 0.0), 2.0)
GOOD_MPRT = mprt_file([ROCK])
GOOD_VORN = vorn_scene([("rock/rock_LOD0.vorn", ROCK[1], (0.0, 0.0, 0.0, 1.0), 2.0)])
EARLIER = b"an earlier output that must survive"


def plain_env():
    env = dict(os.environ)
    env["NO_COLOR"] = "1"
    env.pop("TERM", None)
    return env


def expected(n_args, lines_per_file):
    """The whole plain output of a batch with --skip-pause: `lines_per_file`
    is a list of (display name, converted?)."""
    out = banner(PLAIN) + received(PLAIN, n_args) + found(PLAIN, len(lines_per_file))
    for name, ok in lines_per_file:
        out += converting(PLAIN, name)
        if not ok:
            out += failed(PLAIN, name)
    return out + summary(PLAIN)


class RobustnessTestCase(ScratchTestCase):
    scratch_prefix = "orvane-robust-"
    file_mode = 0o644  # readable by the other user some tests run the program as

    def start(self, args, prefix=(), preexec_fn=None):
        return subprocess.Popen(list(prefix) + command("--skip-pause", *args), cwd=self.dir, env=plain_env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=preexec_fn)

    def run_batch(self, args, prefix=(), preexec_fn=None):
        proc = self.start(args, prefix, preexec_fn)
        try:
            out, err = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail(f"orvane hung on {args}")
        return proc.returncode, normalised_output(out), err

    def assert_batch(self, args, lines_per_file, prefix=(), preexec_fn=None):
        code, out, err = self.run_batch(args, prefix, preexec_fn)
        self.assertEqual(out, expected(len(args), lines_per_file))
        self.assertEqual(err, b"")
        self.assertEqual(code, 0)

    def assert_no_temporary_files(self, directory=None):
        names = os.listdir(directory or self.dir)
        self.assertEqual([n for n in names if n.startswith(".orvane") or n.endswith(".tmp")], [], names)


def posix_only(test):
    return unittest.skipIf(WINDOWS, "wine cannot run as another user (its prefix is the caller's) nor under "
                           "an address-space limit (it reserves large areas at start)")(test)


@posix_only
class UnwritableOutputDirectory(RobustnessTestCase):

    def setUp(self):
        super().setUp()
        if not IS_ROOT:
            self.skipTest("runs the program as user nobody, which needs root")
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv (util-linux) is missing")
        exe = command()[-1]
        probe = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "test",
                                "-x", exe])
        if probe.returncode != 0:
            self.skipTest(f"user nobody cannot run {exe}")
        os.chmod(self.dir, 0o755)

    def test_failure_line_then_the_next_file_converts(self):
        locked = self.path("locked")
        open_dir = self.path("open")
        os.mkdir(locked)
        os.mkdir(open_dir)
        with open(os.path.join(locked, "a.mprt"), "wb") as f:
            f.write(GOOD_MPRT)
        with open(os.path.join(locked, "a_map.vorn"), "wb") as f:
            f.write(EARLIER)
        with open(os.path.join(open_dir, "b.mprt"), "wb") as f:
            f.write(GOOD_MPRT)
        os.chmod(locked, 0o555)
        os.chmod(open_dir, 0o777)
        for name in ("a.mprt", "a_map.vorn"):
            os.chmod(os.path.join(locked, name), 0o644)
        os.chmod(os.path.join(open_dir, "b.mprt"), 0o644)

        self.assert_batch(["locked/a.mprt", "open/b.mprt"], [("a.mprt", False), ("b.mprt", True)],
                          prefix=["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"])
        with open(os.path.join(locked, "a_map.vorn"), "rb") as f:
            self.assertEqual(f.read(), EARLIER)
        with open(os.path.join(open_dir, "b_map.vorn"), "rb") as f:
            self.assertEqual(f.read(), GOOD_VORN)
        self.assertEqual(sorted(os.listdir(locked)), ["a.mprt", "a_map.vorn"])
        self.assert_no_temporary_files(open_dir)


class FullDisk(RobustnessTestCase):
    """A tmpfs of the test's own that the output does not fit on."""

    def setUp(self):
        super().setUp()
        # Under wine the program sees the mount through the Z: drive, so this
        # runs there too; only the mount itself needs root.
        if not IS_ROOT or shutil.which("mount") is None:
            self.skipTest("mounting a small tmpfs needs root")
        self.mnt = self.path("small")
        os.mkdir(self.mnt)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0777", "tmpfs", self.mnt],
                           capture_output=True)
        if r.returncode != 0:
            self.skipTest("this sandbox cannot mount a tmpfs: " + r.stderr.decode(errors="replace").strip())

    def tearDown(self):
        if hasattr(self, "mnt") and os.path.ismount(self.mnt):
            subprocess.run(["umount", self.mnt], check=True)
        super().tearDown()

    def test_output_that_does_not_fit_fails_and_leaves_nothing(self):
        # 2000 entries: about 70 KiB of input, about 300 KiB of output.
        entries = [(b"crate_%04d" % i, (float(i), 0.0, 0.0), (0.0, 0.0, 0.0), 1.0) for i in range(2000)]
        with open(os.path.join(self.mnt, "big.mprt"), "wb") as f:
            f.write(mprt_file(entries))
        with open(os.path.join(self.mnt, "big_map.vorn"), "wb") as f:
            f.write(EARLIER)
        self.write("good.mprt", GOOD_MPRT)

        self.assert_batch(["small/big.mprt", "good.mprt"], [("big.mprt", False), ("good.mprt", True)])
        with open(os.path.join(self.mnt, "big_map.vorn"), "rb") as f:
            self.assertEqual(f.read(), EARLIER)
        self.assertEqual(sorted(os.listdir(self.mnt)), ["big.mprt", "big_map.vorn"])
        self.assertEqual(self.read("good_map.vorn"), GOOD_VORN)

    def test_small_output_still_fits(self):
        with open(os.path.join(self.mnt, "a.mprt"), "wb") as f:
            f.write(GOOD_MPRT)
        self.assert_batch(["small/a.mprt"], [("a.mprt", True)])
        with open(os.path.join(self.mnt, "a_map.vorn"), "rb") as f:
            self.assertEqual(f.read(), GOOD_VORN)


@unittest.skipIf(WINDOWS, "a POSIX link to a device has no Windows counterpart")
class OutputNameIsALinkToDevFull(RobustnessTestCase):

    def test_device_behind_the_link_is_refused_and_untouched(self):
        # The link is followed as create-or-truncate would, but a device is
        # no file to replace: the file fails, and the link and the device
        # stay as they were.
        self.write("a.mprt", GOOD_MPRT)
        self.write("b.mprt", GOOD_MPRT)
        os.symlink("/dev/full", self.path("a_map.vorn"))
        self.assert_batch(["a.mprt", "b.mprt"], [("a.mprt", False), ("b.mprt", True)])
        self.assertEqual(os.readlink(self.path("a_map.vorn")), "/dev/full")
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/full").st_mode))
        self.assertEqual(self.read("b_map.vorn"), GOOD_VORN)
        self.assert_no_temporary_files()
        self.assertEqual([n for n in os.listdir("/dev") if n.startswith(".orvane")], [])


class SpecialInputs(RobustnessTestCase):

    def test_fifo_without_a_writer_fails_at_once(self):
        os.mkfifo(self.path("pipe.mprt"))
        self.write("good.mprt", GOOD_MPRT)
        self.assert_batch(["pipe.mprt", "good.mprt"], [("pipe.mprt", False), ("good.mprt", True)])
        self.assertFalse(os.path.lexists(self.path("pipe_map.vorn")))
        self.assertEqual(self.read("good_map.vorn"), GOOD_VORN)

    def test_fifo_with_a_writer_converts_what_it_delivers(self):
        os.mkfifo(self.path("pipe.mprt"))
        # Opening read-write never blocks; the data waits in the pipe, and the
        # writer stays open while the program reads, as a file being written.
        fd = os.open(self.path("pipe.mprt"), os.O_RDWR)
        try:
            os.write(fd, GOOD_MPRT)
            self.assert_batch(["pipe.mprt"], [("pipe.mprt", True)])
        finally:
            os.close(fd)
        self.assertEqual(self.read("pipe_map.vorn"), GOOD_VORN)

    def test_fifo_whose_writer_stops_early_fails(self):
        os.mkfifo(self.path("pipe.mprt"))
        self.write("good.mprt", GOOD_MPRT)
        proc = self.start(["pipe.mprt", "good.mprt"])
        # Keep trying to open the write end until the program has the pipe
        # open for reading, then hand it half a file and close.
        deadline = time.monotonic() + TIMEOUT
        fd = None
        while fd is None:
            try:
                fd = os.open(self.path("pipe.mprt"), os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO or time.monotonic() > deadline or proc.poll() is not None:
                    break
                time.sleep(0.01)
        if fd is not None:
            os.write(fd, GOOD_MPRT[:20])
            os.close(fd)
        out, err = proc.communicate(timeout=TIMEOUT)
        self.assertEqual(normalised_output(out),
                         expected(2, [("pipe.mprt", False), ("good.mprt", True)]))
        self.assertEqual(err, b"")
        self.assertFalse(os.path.lexists(self.path("pipe_map.vorn")))

    def test_devices_behind_mprt_names_fail(self):
        for device in ("/dev/zero", "/dev/null", "/dev/urandom"):
            os.symlink(device, self.path(os.path.basename(device) + ".mprt"))
        self.write("good.mprt", GOOD_MPRT)
        self.assert_batch(["zero.mprt", "null.mprt", "urandom.mprt", "good.mprt"],
                          [("zero.mprt", False), ("null.mprt", False), ("urandom.mprt", False),
                           ("good.mprt", True)])
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["good.mprt", "good_map.vorn", "null.mprt", "urandom.mprt", "zero.mprt"])

    def test_input_removed_while_the_batch_runs(self):
        # A FIFO holds the batch at its first file until the second file is
        # deleted; the deleted file then fails and the third still converts.
        os.mkfifo(self.path("gate.mprt"))
        self.write("victim.mprt", GOOD_MPRT)
        self.write("victim_map.vorn", EARLIER)
        self.write("last.mprt", GOOD_MPRT)
        gate = os.open(self.path("gate.mprt"), os.O_RDWR)
        try:
            proc = self.start(["gate.mprt", "victim.mprt", "last.mprt"])
            first_lines = b""
            wanted = converting(PLAIN, "gate.mprt").encode()
            deadline = time.monotonic() + TIMEOUT
            while wanted not in first_lines and time.monotonic() < deadline:
                chunk = os.read(proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                first_lines += chunk
            self.assertIn(wanted, first_lines)
            os.remove(self.path("victim.mprt"))
            os.write(gate, GOOD_MPRT)
            rest, err = proc.communicate(timeout=TIMEOUT)
        finally:
            os.close(gate)
        self.assertEqual(normalised_output(first_lines + rest),
                         expected(3, [("gate.mprt", True), ("victim.mprt", False), ("last.mprt", True)]))
        self.assertEqual(err, b"")
        self.assertEqual(self.read("victim_map.vorn"), EARLIER)
        self.assertEqual(self.read("last_map.vorn"), GOOD_VORN)
        self.assertEqual(self.read("gate_map.vorn"), GOOD_VORN)


def feed(fd, head, chunk):
    """Writes `head`, then `chunk` over and over, to `fd` until the pipe has
    no reader left; then closes it."""
    try:
        os.write(fd, head)
        while True:
            os.write(fd, chunk)
    except OSError:
        pass
    finally:
        os.close(fd)


@posix_only
@unittest.skipIf(SANITIZED, "a sanitizer's shadow memory does not fit under an address-space limit")
class Memory(RobustnessTestCase):
    LIMIT = 512 << 20  # bytes of address space for the program

    def limit_memory(self):
        resource.setrlimit(resource.RLIMIT_AS, (self.LIMIT, self.LIMIT))

    def run_with_endless_fifo(self, name, head, chunk, args):
        """Runs the batch on `args` while a thread feeds the FIFO `name`
        without end. The test holds a reader of its own (never read from) so
        that the feeder can start before the program opens the pipe; closing
        it afterwards ends the feeder."""
        path = self.path(name)
        os.mkfifo(path)
        holder = os.open(path, os.O_RDWR)
        feeder = threading.Thread(target=feed, args=(os.open(path, os.O_WRONLY), head, chunk), daemon=True)
        feeder.start()
        try:
            return self.run_batch(args, preexec_fn=self.limit_memory)
        finally:
            os.close(holder)
            feeder.join(TIMEOUT)

    def test_endless_name_is_out_of_memory_and_the_batch_goes_on(self):
        # A name that never reaches its zero byte: the name buffer grows until
        # memory runs out, which fails this file only.
        self.write("good.mprt", GOOD_MPRT)
        code, out, err = self.run_with_endless_fifo("huge.mprt", mprt_file([], count=1), b"n" * (1 << 20),
                                                    ["huge.mprt", "good.mprt"])
        self.assertEqual(out, expected(2, [("huge.mprt", False), ("good.mprt", True)]))
        self.assertEqual(err, b"")
        self.assertEqual(code, 0)
        self.assertEqual(self.read("good_map.vorn"), GOOD_VORN)
        self.assertFalse(os.path.lexists(self.path("huge_map.vorn")))

    def test_long_name_in_a_regular_file_is_out_of_memory(self):
        # The same with a real file of 300 MB whose name has no end before
        # the file does: failing for memory or for the end of the file are
        # both a failure line, and the limit must not crash the program.
        with open(self.path("long.mprt"), "wb") as f:
            f.write(mprt_file([], count=1))
            block = b"x" * (1 << 20)
            for _ in range(300):
                f.write(block)
        self.write("good.mprt", GOOD_MPRT)
        self.assert_batch(["long.mprt", "good.mprt"], [("long.mprt", False), ("good.mprt", True)],
                          preexec_fn=self.limit_memory)
        self.assertEqual(self.read("good_map.vorn"), GOOD_VORN)

    def test_a_big_file_leaves_no_memory_behind_for_the_next(self):
        # Each converts on its own under this limit, and so must both in one
        # batch: the memory of the 3,000,000 entries and their tree goes back
        # before the 300 MiB name is read.
        entry = (b"tree_oak_large_01", (1.0, 2.0, 3.0), (0.0, 0.0, 0.0), 2.0)
        count = 3_000_000
        with open(self.path("big.mprt"), "wb") as f:
            f.write(mprt_file([entry] * 1000, count=count)[:12])
            block = mprt_file([entry] * 1000)[12:]
            for _ in range(count // 1000):
                f.write(block)
        name_size = 300 << 20
        with open(self.path("longname.mprt"), "wb") as f:
            f.write(mprt_file([], count=1))
            block = b"x" * (1 << 20)
            for _ in range(name_size >> 20):
                f.write(block)
            f.write(mprt_file([(b"", entry[1], entry[2], entry[3])])[12:])

        limit = 2300 << 20

        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        self.assert_batch(["big.mprt", "longname.mprt"], [("big.mprt", True), ("longname.mprt", True)],
                          preexec_fn=limit_memory)
        one = vorn_scene([(entry[0].decode() + "/" + entry[0].decode() + "_LOD0.vorn", entry[1],
                           (0.0, 0.0, 0.0, 1.0), entry[3])])
        self.assertEqual(os.path.getsize(self.path("big_map.vorn")), 40 + count * (len(one) - 40))
        # One model path of the name twice, "/" and "_LOD0.vorn".
        self.assertEqual(os.path.getsize(self.path("longname_map.vorn")),
                         len(one) + 2 * (name_size - len(entry[0])))
        with open(self.path("longname_map.vorn"), "rb") as f:
            f.seek(-(name_size + 11), os.SEEK_END)
            self.assertEqual(f.read(), b"x" * name_size + b"_LOD0.vorn\0")

    def test_memory_exhausted_elsewhere_is_a_fatal_stop(self):
        # Endless entries with empty names: the list of entries outgrows the
        # limit, which is no reader error but the fatal stop.
        entry = mprt_file([(b"", (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0)])[12:]
        self.write("good.mprt", GOOD_MPRT)
        code, out, err = self.run_with_endless_fifo("many.mprt", mprt_file([], count=0xFFFFFFFF),
                                                    entry * 4096, ["many.mprt", "good.mprt"])
        self.assertIn(b"out of memory", err)
        self.assertNotEqual(code, 0)
        self.assertTrue(out.endswith(converting(PLAIN, "many.mprt")), out)
        self.assertFalse(os.path.lexists(self.path("good_map.vorn")))
        self.assertFalse(os.path.lexists(self.path("many_map.vorn")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
