#!/usr/bin/env python3
"""What orvane.exe under wine does to an earlier output: a read-only one is
refused, a hidden one keeps its attribute, one that another program holds
open (sharing writing) is written in place, one written in place on a full
disk keeps its content, and a conversion ended from
outside while it writes (killed, or Ctrl+C in its console) leaves the
earlier output and no temporary file.

Wine shows a file without write permission as read-only, and ends a process
for TerminateProcess by killing its Unix process, which the test does
itself. Wine shows no Windows symbolic links and replaces read-only files
when run as root, so the program checks the attribute itself; links are
covered by the unit tests where the system makes them."""

import os
import shlex
import shutil
import signal
import subprocess
import time
import unittest

from wine_support import EXE, RUNNER, TIMEOUT, have_programs, run_windows, tool, windows_path
from orvane_harness import INDEXED, ScratchTestCase, mprt_file, normalised_output
from test_wine_e2e import batch

EARLIER = b"an earlier output that must survive"
GOOD_MPRT = mprt_file([(b"rock", (1.0, 2.0, 3.0), (0.0, 0.0, 0.0), 2.0)])


def big_mprt(count):
    entry = mprt_file([(b"crate_model", (1.0, 2.0, 3.0), (10.0, 20.0, 30.0), 1.0)])[12:]
    return mprt_file([], count=count) + entry * count


def descendants(root):
    """The ids of every process below `root`."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(name))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class WineTestCase(ScratchTestCase):
    scratch_prefix = "orvane-wine-replace-"
    file_mode = 0o644

    def temporary_files(self):
        return [n for n in os.listdir(self.dir) if n.startswith(".orvane") or n.endswith(".tmp")]

    def wait_for_temporary_file(self, proc=None):
        """Until the output's temporary file holds a few megabytes."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            names = [n for n in self.temporary_files() if n != "tmux.sock"]
            try:
                if names and os.path.getsize(self.path(names[0])) > (4 << 20):
                    return
            except OSError:
                pass
            if proc is not None:
                self.assertIsNone(proc.poll(), "the conversion ended before it could be interrupted")
            self.assertLess(time.monotonic(), deadline, "no temporary file appeared")
            time.sleep(0.002)


@unittest.skipUnless(have_programs(), "needs ORVANE_EXE (orvane.exe) and ORVANE_RUNNER (scripts/wine-run)")
class WineOutputReplacement(WineTestCase):

    def test_read_only_output_is_refused(self):
        self.write("a.mprt", GOOD_MPRT)
        self.write("a_map.vorn", EARLIER, 0o444)
        self.write("b.mprt", GOOD_MPRT)
        result = run_windows(EXE, ["--skip-pause", "a.mprt", "b.mprt"], self.dir)
        self.assertEqual(normalised_output(result.stdout),
                         batch(INDEXED, 2, ["a.mprt", "b.mprt"], failures=["a.mprt"]))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.read("a_map.vorn"), EARLIER)
        self.assertEqual(os.stat(self.path("a_map.vorn")).st_mode & 0o777, 0o444)
        self.assertTrue(self.read("b_map.vorn").startswith(b"vorn"))
        self.assertEqual(self.temporary_files(), [])

    def test_hidden_output_keeps_its_attribute(self):
        # wine keeps the DOS attributes in this extended attribute of the
        # Linux file; a new file renamed over the output would have none.
        self.write("a.mprt", GOOD_MPRT)
        self.write("a_map.vorn", EARLIER)
        try:
            os.setxattr(self.path("a_map.vorn"), "user.DOSATTRIB", b"0x2")
        except OSError as e:
            self.skipTest(f"no user extended attributes here: {e}")
        result = run_windows(EXE, ["--skip-pause", "a.mprt"], self.dir)
        self.assertEqual(normalised_output(result.stdout), batch(INDEXED, 1, ["a.mprt"]))
        self.assertTrue(self.read("a_map.vorn").startswith(b"vorn"))
        self.assertEqual(os.getxattr(self.path("a_map.vorn"), "user.DOSATTRIB"), b"0x2")
        self.assertEqual(self.temporary_files(), [])

    @unittest.skipUnless(have_programs("hold_open.exe"), "needs hold_open.exe beside orvane.exe")
    def test_output_held_open_by_a_program_that_shares_writing_is_written_in_place(self):
        self.write("a.mprt", GOOD_MPRT)
        self.write("a_map.vorn", EARLIER * 100)
        holder = subprocess.Popen([RUNNER, tool("hold_open.exe"), windows_path(self.path("a_map.vorn")),
                                   windows_path(self.path("held"))], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + TIMEOUT
            while not os.path.exists(self.path("held")):
                self.assertIsNone(holder.poll(), "hold_open.exe could not open the output")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
            result = run_windows(EXE, ["--skip-pause", "a.mprt"], self.dir)
        finally:
            holder.communicate(timeout=TIMEOUT)
        self.assertEqual(normalised_output(result.stdout), batch(INDEXED, 1, ["a.mprt"]))
        data = self.read("a_map.vorn")
        self.assertTrue(data.startswith(b"vorn"))
        self.assertLess(len(data), len(EARLIER * 100))  # the length was set to the new content's
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.mprt", "a_map.vorn", "held"])

    def test_output_in_place_on_a_full_disk_keeps_its_earlier_content(self):
        # wine reserves no space, so the free space decides before the
        # first byte of the hard-linked output changes.
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        small = self.path("small")
        os.mkdir(small)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0777", "tmpfs", small],
                           capture_output=True)
        if r.returncode != 0:
            self.skipTest("this sandbox cannot mount a tmpfs: " + r.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", small], check=True)
        entries = [(b"crate_%04d" % i, (float(i), 0.0, 0.0), (0.0, 0.0, 0.0), 1.0) for i in range(2000)]
        self.write("small/big.mprt", mprt_file(entries))  # an output of about 300 KiB
        self.write("small/big_map.vorn", EARLIER)
        os.link(self.path("small/big_map.vorn"), self.path("small/other_name.vorn"))
        result = run_windows(EXE, ["--skip-pause", "small\\big.mprt"], self.dir)
        self.assertEqual(normalised_output(result.stdout),
                         batch(INDEXED, 1, ["big.mprt"], failures=["big.mprt"]))
        for name in ("big_map.vorn", "other_name.vorn"):
            self.assertEqual(self.read("small/" + name), EARLIER)
        self.assertEqual(sorted(os.listdir(small)), ["big.mprt", "big_map.vorn", "other_name.vorn"])

    def kill_windows_program(self, proc):
        """Ends the program's own wine process as TerminateProcess would (the
        launcher and timeout above it only mention it)."""
        killed = []
        for pid in descendants(proc.pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    program = f.read().split(b"\0")[0]
                if program.endswith(os.path.basename(EXE).encode()):
                    os.kill(pid, signal.SIGKILL)
                    killed.append(pid)
            except OSError:
                pass
        self.assertNotEqual(killed, [])
        proc.wait(TIMEOUT)

    def wait_until_temporary_files_go(self):
        # The wine server closes the dead process's files a moment later.
        deadline = time.monotonic() + 10
        while self.temporary_files() and time.monotonic() < deadline:
            time.sleep(0.05)

    @unittest.skipUnless(have_programs("hold_open.exe"), "needs hold_open.exe beside orvane.exe")
    def test_process_ended_while_its_rename_waits_leaves_nothing(self):
        # Another program takes hold of the output after it was looked at, so
        # the rename waits for it; the temporary file keeps its deletion mark
        # while it waits, and ending the process then takes it away.
        self.write("big.mprt", big_mprt(1_000_000))
        self.write("big_map.vorn", EARLIER)
        proc = subprocess.Popen([RUNNER, EXE, "--skip-pause", "big.mprt"], cwd=self.dir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        holder = None
        try:
            self.wait_for_temporary_file(proc)
            holder = subprocess.Popen([RUNNER, tool("hold_open.exe"), windows_path(self.path("big_map.vorn")),
                                       windows_path(self.path("held"))], stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + TIMEOUT
            while not os.path.exists(self.path("held")):
                self.assertIsNone(holder.poll(), "hold_open.exe could not open the output")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.01)
            # Written in full and waiting: the temporary file stops growing.
            temporary = self.path(self.temporary_files()[0])
            size = -1
            while os.path.getsize(temporary) != size or size < (100 << 20):
                self.assertIsNone(proc.poll(), "the conversion ended before its rename waited")
                self.assertLess(time.monotonic(), deadline)
                size = os.path.getsize(temporary)
                time.sleep(0.05)
            self.kill_windows_program(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if holder is not None:
                holder.communicate(timeout=TIMEOUT)
        self.wait_until_temporary_files_go()
        self.assertEqual(self.temporary_files(), [])
        self.assertEqual(self.read("big_map.vorn"), EARLIER)

    def test_process_ended_while_writing_leaves_nothing(self):
        self.write("big.mprt", big_mprt(1_000_000))  # 176 MB of output
        self.write("big_map.vorn", EARLIER)
        proc = subprocess.Popen([RUNNER, EXE, "--skip-pause", "big.mprt"], cwd=self.dir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_for_temporary_file(proc)
            self.kill_windows_program(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.wait_until_temporary_files_go()
        self.assertEqual(self.temporary_files(), [])
        self.assertEqual(self.read("big_map.vorn"), EARLIER)


@unittest.skipUnless(shutil.which("tmux"), "needs tmux")
@unittest.skipUnless(have_programs(), "needs ORVANE_EXE (orvane.exe) and ORVANE_RUNNER (scripts/wine-run)")
class WineConsoleInterruption(WineTestCase):
    """Ctrl+C typed into a real wine console (a private tmux server)."""

    def test_ctrl_c_while_writing_leaves_nothing(self):
        self.write("big.mprt", big_mprt(1_000_000))
        self.write("big_map.vorn", EARLIER)
        socket = os.path.join(self.dir, "tmux.sock")
        tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
        # As in test_wine_console.py: wine starts once the pane has its size.
        wait_for_size = 'n=0; while [ "$(stty size)" != "50 200" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done'
        shell = f"{wait_for_size}; cd {shlex.quote(self.dir)} && exec {shlex.join([RUNNER, EXE, 'big.mprt'])}"
        subprocess.run(tmux + ["new-session", "-d", "-x", "200", "-y", "50", "-s", "t", "sh", "-c", shell],
                       check=True, timeout=30)
        try:
            self.wait_for_temporary_file()
            subprocess.run(tmux + ["send-keys", "-t", "t", "C-c"], check=True, timeout=30)
            # The session ends with the program; the wine server closes the
            # program's files a moment later.
            deadline = time.monotonic() + TIMEOUT
            while self.temporary_files() and time.monotonic() < deadline:
                if subprocess.run(tmux + ["has-session", "-t", "t"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=30).returncode != 0:
                    deadline = min(deadline, time.monotonic() + 5)
                time.sleep(0.05)
        finally:
            subprocess.run(tmux + ["kill-server"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        self.assertEqual(self.temporary_files(), [])
        self.assertEqual(self.read("big_map.vorn"), EARLIER)


if __name__ == "__main__":
    unittest.main(verbosity=2)
