#!/usr/bin/env python3
"""orvane.exe in a real wine console: a private tmux server gives wine a
terminal, and console_probe.exe runs orvane in that console and reports the
console's state afterwards. Checks the window title, the true-colour lines,
the colour table read back, and the key wait: a letter or an arrow sent with
tmux send-keys ends it; Shift, Ctrl, Alt and the lock keys alone do not.

A terminal cannot send a lone Shift (no byte sequence means "Shift pressed"),
so tmux cannot either; the probe puts those key events straight into the
console input with WriteConsoleInputW while orvane waits."""

import os
import shutil
import time
import unittest

from tmux_console import TmuxConsole
from wine_support import EXE, RUNNER, have_programs, tool, windows_path
from orvane_harness import ScratchTestCase, mprt_file

PALETTE = [0x003644F3, 0x00D49B27, 0x0085D500, 0x000098FF, 0x0000F6F4, 0x00D000FF, 0x00232323, 0x00FFFFFF]


@unittest.skipUnless(shutil.which("tmux"), "needs tmux")
@unittest.skipUnless(have_programs("console_probe.exe"), "needs orvane.exe, console_probe.exe and scripts/wine-run")
class WineConsole(ScratchTestCase):
    scratch_prefix = "orvane-wcon-"

    def setUp(self):
        super().setUp()
        self.console = TmuxConsole(self.dir, "probe")
        self.report = os.path.join(self.dir, "report.txt")
        self.signal = os.path.join(self.dir, "go")
        self.write("a.mprt", mprt_file([(b"rock", (1.0, 2.0, 3.0), (90.0, 0.0, 0.0), 2.0)]))

    def tearDown(self):
        self.console.close()

    def start(self, *probe_args, orvane_args=()):
        program = [RUNNER, tool("console_probe.exe"), windows_path(self.report)] + list(probe_args) + \
                  [windows_path(EXE)] + list(orvane_args) + ["a.mprt"]
        self.console.start(program, self.dir)

    def wait_for_prompt(self):
        self.console.wait_for("the key prompt", lambda: "Press any key to continue..." in self.console.screen())

    def finish(self):
        """Waits for the probe to end and returns its report."""
        self.assertEqual(self.console.exit_status(), "0", self.console.screen())
        with open(self.report, encoding="utf-8") as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)

    def test_title_true_colour_lines_and_modifier_keys(self):
        self.start("--inject-after", windows_path(self.signal))
        self.wait_for_prompt()
        self.assertEqual(self.console.pane("#{pane_title}"), "Orvane")

        # The lines reached the terminal in true colour: the label block in
        # Blue on Gray, the progress name in Green.
        coloured = self.console.screen(escapes=True)
        self.assertRegex(coloured, r"\x1b\[[0-9;]*38;2;39;155;212[0-9;]*m")
        self.assertRegex(coloured, r"\x1b\[[0-9;]*48;2;35;35;35[0-9;]*m")
        self.assertRegex(coloured, r"\x1b\[[0-9;]*38;2;0;213;133[0-9;]*m\"a\.mprt\"")
        self.assertNotRegex(coloured, r"38;5;\d+m")
        text = self.console.screen()
        for expected in ("Received 1 files/folders to convert", "Found 1 MPRT files", '\u2022 Converting "a.mprt"',
                         "Finished converting in "):
            self.assertIn(expected, text)

        # Shift, Ctrl, Caps Lock, Num Lock, Scroll Lock and Alt, each pressed
        # and released: orvane reads them all and goes on waiting.
        open(self.signal, "w").close()
        time.sleep(3)
        self.assertEqual(self.console.pane("#{pane_dead}"), "0")
        self.console.press_until_the_end("Left")
        report = self.finish()
        self.assertEqual(report["injected"], "12")
        self.assertEqual(report["unread"], "0", "orvane did not read the modifier keys")
        self.assertEqual(report["running_after_modifiers"], "yes", "a modifier key alone ended the wait")
        self.assertEqual(report["exit_code"], "0")
        self.assertEqual(report["title"], "Orvane")
        # Writing the colour table back left the window where it was.
        self.assertEqual(report["window_after"], report["window_before"])
        self.assertEqual(int(report["output_mode"]) & 0x4, 0x4)

    def test_colour_table_read_back(self):
        self.start(orvane_args=["--skip-pause"])
        report = self.finish()
        self.assertEqual(report["exit_code"], "0")
        if report["colour_table_kept"] != "yes":
            self.skipTest("this console keeps no colour table (wine's terminal console reports zeros from "
                          "GetConsoleScreenBufferInfoEx), so orvane's palette cannot be read back here")
        # Entries 0 to 7 hold the program's colours; 8 to 15 keep what was there.
        colours = [int(report[f"color{i}"], 16) for i in range(16)]
        self.assertEqual([f"{c:08X}" for c in colours[:8]], [f"{c:08X}" for c in PALETTE])
        self.assertEqual(colours[8:], [0x00F0F0F0 + i for i in range(8, 16)])
        self.assertEqual(report["window_after"], report["window_before"])

    def test_a_letter_ends_the_wait(self):
        self.start()
        self.wait_for_prompt()
        time.sleep(1)
        self.assertEqual(self.console.pane("#{pane_dead}"), "0", "the wait ended without a key")
        self.console.press_until_the_end("x")
        report = self.finish()
        self.assertEqual(report["exit_code"], "0")
        # The key was consumed, not echoed after the prompt.
        lines = [line for line in self.console.screen().splitlines() if line.strip() and "Pane is dead" not in line]
        last = lines[-1]
        self.assertTrue(last.rstrip().endswith("Press any key to continue..."), last)


if __name__ == "__main__":
    unittest.main()
