#!/usr/bin/env python3
"""orvane in a real terminal: a private tmux server runs it under `script`,
which records every byte the program writes. Checks the true-colour lines,
the window title and that the final wait lasts until a key arrives."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from orvane_harness import (COLORS, PLAIN, TRUE_COLOR, WINDOWS, ScratchTestCase, banner, command, converting, found, mprt_file, prompt, received, vorn_scene,
                            warning)

POLL_SECONDS = 0.05
WAIT_SECONDS = 60


@unittest.skipUnless(shutil.which("tmux") and shutil.which("script"), "needs tmux and script")
class Terminal(ScratchTestCase):
    scratch_prefix = "orvane-tty-"

    def setUp(self):
        super().setUp()
        # A private server on a socket of our own, never the user's.
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.log = os.path.join(self.dir, "typescript")
        self.status_file = os.path.join(self.dir, "exit-status")
        # Read when the private server starts: the pane outlives the program
        # from the first moment, so its screen can be read however fast it
        # ends.
        self.config = os.path.join(self.dir, "tmux.conf")
        with open(self.config, "w") as f:
            f.write("set -g remain-on-exit on\n")

    def tearDown(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", self.config] + list(args), check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30).stdout.decode()

    def pane(self, fmt):
        return self.tmux("display-message", "-p", "-t", "orvane", fmt).strip()

    def start(self, *args):
        program = shlex.join(command(*args))
        env = "env -u NO_COLOR TERM=xterm-256color"
        # script gives the program the pane's terminal and records its output.
        shell = f"cd {shlex.quote(self.dir)} && script -q -f -e -c {shlex.quote(env + ' ' + program)} " \
                f"{shlex.quote(self.log)}; echo $? > {shlex.quote(self.status_file)}"
        self.tmux("new-session", "-d", "-x", "200", "-y", "50", "-s", "orvane", "sh", "-c", shell)

    def wait_until(self, condition, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(POLL_SECONDS)
        self.fail(f"timed out waiting for {what}; screen:\n" + self.tmux("capture-pane", "-p", "-t", "orvane"))

    def exit_status(self):
        """The program's exit status once it has ended, else None. The pane's
        shell writes it to a file: tmux itself now and then marks a pane dead
        without ever learning its status."""
        try:
            with open(self.status_file) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        return text.strip() if text.endswith("\n") else None

    def dead(self):
        return self.exit_status() is not None

    def recorded(self):
        """What the program wrote, without the footer that script adds."""
        with open(self.log, "rb") as f:
            text = f.read().decode("utf-8").replace("\r\n", "\n")
        return re.sub(r"\n?Script done on [^\n]*\n?$", "", text)

    def send_key_until_ended(self):
        """Presses x until the program ends. The prompt reaches the screen a
        moment before the program discards earlier input and starts reading
        keys (a press in between is dropped, as keys typed before the prompt
        are), and a loaded machine or wine's console can stretch that moment,
        so a few presses are allowed."""
        for _ in range(5):
            self.tmux("send-keys", "-t", "orvane", "x")
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                if self.dead():
                    return
                time.sleep(POLL_SECONDS)
        self.fail("orvane did not end after a key; screen:\n" + self.screen())

    def screen_shows_prompt(self):
        return "Press any key to continue..." in self.tmux("capture-pane", "-p", "-t", "orvane")

    def screen(self, colours=False):
        # From the start of the history: a line may have scrolled out of view.
        args = ["capture-pane", "-p", "-J", "-S", "-", "-t", "orvane"] + (["-e"] if colours else [])
        return self.tmux(*args)

    def assert_screen_lines(self, expected):
        """The screen's text, line by line, against the plain form of the
        expected lines (the terminal shows what the escape sequences drew)."""
        shown = [row.rstrip() for row in self.screen().split("\n")]
        wanted = [row.rstrip() for row in expected.rstrip("\n").split("\n")]
        if WINDOWS:
            # wine's console breaks long lines at its own width, so only the
            # text in order is compared there, white space aside.
            flat_shown = re.sub(r"\s+", "", "".join(shown))
            flat_wanted = re.sub(r"\s+", "", "".join(wanted))
            self.assertEqual(flat_shown[:len(flat_wanted)], flat_wanted)
        else:
            self.assertEqual(shown[:len(wanted)], wanted)

    def assert_true_colours_shown(self, *names):
        screen = self.screen(colours=True)
        for name in names:
            _, (r, g, b) = COLORS[name]
            self.assertIn(f"38;2;{r};{g};{b}m", screen, name)
        self.assertIn("48;2;35;35;35m", screen, "grey label background")

    def test_true_colour_title_and_key_wait(self):
        self.write("level.mprt", mprt_file([(b"rock", (1.0, 2.0, 3.0), (0.0, 0.0, 0.0), 1.0)]))
        self.start("level.mprt")
        self.wait_until(self.screen_shows_prompt, "the key prompt")
        self.assertEqual(self.pane("#{pane_title}"), "Orvane")
        p = PLAIN
        self.assert_screen_lines(banner(p) + received(p, 1) + found(p, 1) + converting(p, "level.mprt"))
        self.assert_true_colours_shown("Blue", "White", "Pink", "Green")

        # It keeps waiting: still alive a moment after the prompt.
        time.sleep(0.5)
        self.assertFalse(self.dead(), "orvane ended before any key")
        self.send_key_until_ended()
        self.assertEqual(self.exit_status(), "0")

        if not WINDOWS:
            # Natively the terminal receives the program's own bytes. (The
            # Windows console under wine redraws the screen in its own way.)
            m = TRUE_COLOR
            out = self.recorded()
            body = out[out.index(banner(m)[:10]):]
            expected_head = banner(m) + received(m, 1) + found(m, 1) + converting(m, "level.mprt")
            self.assertEqual(body[:len(expected_head)], expected_head)
            self.assertIn("Finished converting in ", body)
            self.assertTrue(body.endswith(prompt(m)), repr(body[-200:]))
        self.assertEqual(self.read("level_map.vorn"), vorn_scene([("rock/rock_LOD0.vorn", (1.0, 2.0, 3.0), (0.0, 0.0, 0.0, 1.0), 1.0)]))

    def test_skip_pause_ends_without_a_key(self):
        self.start("--skip-pause")
        self.wait_until(self.dead, "orvane to end by itself")
        self.assertEqual(self.exit_status(), "0")
        p = PLAIN
        self.assert_screen_lines(banner(p) + warning(p))
        self.assertNotIn("Press any key", self.screen())
        self.assert_true_colours_shown("White", "Orange")
        if not WINDOWS:
            m = TRUE_COLOR
            out = self.recorded()
            self.assertTrue(out.endswith(banner(m) + warning(m)), repr(out[-200:]))


if __name__ == "__main__":
    for variable in ("ORVANE_EXE", "ORVANE_AUTHOR_NAME", "ORVANE_AUTHOR_URL"):
        if variable not in os.environ:
            sys.exit(f"{variable} must be set (CTest sets it)")
    unittest.main()
