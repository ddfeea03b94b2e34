#!/usr/bin/env python3
"""vorn-dump.exe started as Explorer starts it, with files dropped on its
icon: in a console of its own (wine in a private tmux server gives it one,
as Explorer does), it writes each map page beside its file, opens it in the
browser and waits for a key. Started from a prompt (cmd.exe in the same
console) or with its output redirected, it prints the dump as before.

The browser is a stand-in registered for .html files in a wine prefix of
this test's own: cmd.exe writing the path it is given to a file named after
it (PAGE.opened), so that every call of the shell's open shows up beside the
page. (One shared file would lose calls: cmd.exe instances that append to it
at once refuse each other.)"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from tmux_console import TmuxConsole
from wine_support import RUNNER, have_programs, run_windows, tool, windows_path
from orvane_harness import ScratchTestCase, mprt_file, vorn_scene


# The stand-in browser: records the path it is given beside the page.
RECORDING_BROWSER = "C:\\windows\\system32\\cmd.exe /c echo %1> %1.opened"


@unittest.skipUnless(shutil.which("tmux"), "needs tmux")
@unittest.skipUnless(have_programs("vorn-dump.exe"), "needs vorn-dump.exe and scripts/wine-run")
class DroppedOnVornDump(ScratchTestCase):
    scratch_prefix = "orvane-wdrop-files-"

    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="orvane-wdrop-")
        cls.prefix = os.path.join(cls._tmp.name, "prefix")
        # wine-run makes the prefix on this first use.
        cls.set_registry(r"HKLM\Software\Classes\.html", "OrvaneTest.Page")
        cls.set_browser(RECORDING_BROWSER)

    @classmethod
    def set_registry(cls, key, value):
        result = cls.wine("reg", "add", key, "/ve", "/d", value, "/f")
        if result.returncode != 0:
            raise RuntimeError(f"reg add {key} failed: {result.stderr!r}")

    @classmethod
    def set_browser(cls, command):
        """Makes `command` what the shell runs to open a page."""
        cls.set_registry(r"HKLM\Software\Classes\OrvaneTest.Page\shell\open\command", command)

    @classmethod
    def tearDownClass(cls):
        env = dict(os.environ, WINEPREFIX=cls.prefix)
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        cls._tmp.cleanup()

    @classmethod
    def wine(cls, program, *args, cwd=None):
        return run_windows(program, args, cwd or cls._tmp.name, env_overrides={"ORVANE_WINEPREFIX": cls.prefix})

    def setUp(self):
        super().setUp()
        self.console = TmuxConsole(self.dir, "drop")
        rock = (b"rock", (1.0, 2.0, 3.0), (90.0, 0.0, 0.0), 2.0)
        tree = (b"trees/oak", (-4.0, 0.5, 8.0), (0.0, 45.0, 0.0), 1.5)
        self.write("level.mprt", mprt_file([rock, tree]))
        self.write("level.vorn", vorn_scene([("rock/rock_LOD0.vorn", (1.0, 2.0, 3.0), (0.0, 0.0, 0.0, 1.0), 2.0)]))
        self.write("level_map.vorn", vorn_scene([("oak/oak_LOD0.vorn", (5.0, 6.0, 7.0), (0.0, 0.0, 0.0, 1.0), 1.0)]))
        self.write("bad.vorn", b"vorn\2" + bytes(11))
        self.write("notes.txt", b"not a map\n")

    def tearDown(self):
        self.console.close()

    def start(self, program):
        self.console.start([RUNNER] + program, self.dir, {"ORVANE_WINEPREFIX": self.prefix})

    def opened_pages(self):
        """The pages that the browser was asked to open, as it was given them."""
        opened = []
        for name in sorted(os.listdir(self.dir)):
            if name.endswith(".opened"):
                with open(os.path.join(self.dir, name), encoding="utf-8") as f:
                    opened.append(f.read().strip().strip('"'))
        return opened

    def test_dropped_files_get_their_pages_opened_and_a_key_wait(self):
        # Explorer hands over full paths, in the order of the selection.
        names = ["level.mprt", "level.vorn", "level_map.vorn", "bad.vorn", "notes.txt"]
        dropped = [windows_path(os.path.join(self.dir, name)) for name in names]
        self.start([tool("vorn-dump.exe")] + dropped)
        self.console.wait_for("the key prompt", lambda: "Press any key to continue..." in self.console.screen())
        self.assertEqual(self.console.pane("#{pane_title}"), "vorn-dump")

        pages = ["level.mprt.html", "level.vorn.html", "level_map.vorn.html"]
        # The browser was asked to open each page by its full path.
        expected_pages = sorted(windows_path(os.path.join(self.dir, page)) for page in pages)
        # cmd.exe creates its file before it writes the path into it.
        self.console.wait_for("the browser calls",
                              lambda: len(opened := self.opened_pages()) >= len(pages) and all(opened))
        self.assertEqual(self.opened_pages(), expected_pages)

        text = self.console.screen()
        for line in ('\u2022 Wrote and opened "level.mprt.html"', '\u2022 Wrote and opened "level.vorn.html"',
                     '\u2022 Wrote and opened "level_map.vorn.html"',
                     '\u2022 Failed to read "bad.vorn": not a valid Vorn file: offset 0x4: version 2 is not supported',
                     '\u2022 Skipped "notes.txt": only .vorn and .mprt files have a map'):
            self.assertIn(line, text)
        self.assertNotIn("vorn-dump: ", text)

        # The window stays until a key is pressed.
        time.sleep(1)
        self.assertEqual(self.console.pane("#{pane_dead}"), "0", "the wait ended without a key")
        self.console.press_until_the_end("x")
        self.assertEqual(self.console.exit_status(), "1", "bad.vorn got no page")

        # Each page beside its file, byte for byte what --html writes for the
        # same argument (run once the dropped run has ended, so that no two
        # programs share the wine prefix).
        for page, argument in zip(pages, dropped):
            html = self.wine(tool("vorn-dump.exe"), "--html", argument)
            self.assertEqual(html.returncode, 0, (html.stderr, html.stdout[:200]))
            self.assertEqual(self.read(page), html.stdout, page)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "bad.vorn.html")))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "notes.txt.html")))

    def drop(self, names):
        """Drops the files `names` of the folder on vorn-dump.exe; returns
        the window's text and the exit status once a key has ended it."""
        self.start([tool("vorn-dump.exe")] + [windows_path(os.path.join(self.dir, name)) for name in names])
        self.console.wait_for("the key prompt", lambda: "Press any key to continue..." in self.console.screen())
        text = self.console.screen()
        self.console.press_until_the_end("x")
        return text, self.console.exit_status()

    def drop_with_browser(self, browser):
        """Drops level.vorn with `browser` as the page's program; returns the
        reason its line gives for not opening the page."""
        self.set_browser(browser)
        try:
            text, status = self.drop(["level.vorn"])
        finally:
            self.set_browser(RECORDING_BROWSER)
        self.assertEqual(status, "0", text)
        # The window wraps lines at its width: its lines joined are the
        # program's lines, each ending where the next label starts.
        joined = "".join(text.splitlines())
        start = '[Warning]           : \u2022 Wrote "level.vorn.html" but could not open it: '
        self.assertTrue(joined.startswith(start), text)
        reason = joined[len(start):joined.index("[User Input]")]
        # The page is written all the same.
        html = self.wine(tool("vorn-dump.exe"), "--html", windows_path(os.path.join(self.dir, "level.vorn")))
        self.assertEqual(self.read("level.vorn.html"), html.stdout)
        return reason

    def test_a_browser_that_fails_at_once_leaves_the_page_not_opened(self):
        self.assertEqual(self.drop_with_browser("C:\\windows\\system32\\cmd.exe /c exit 3"),
                         "its program failed (exit status 3)")

    def test_a_browser_that_is_not_there_is_named_in_the_systems_words(self):
        # wine sets no error code for it; the shell's own result still says
        # what went wrong.
        reason = self.drop_with_browser("C:\\no such folder\\browser.exe %1")
        self.assertTrue(reason and not reason.startswith("Success"), reason)

    def test_a_page_that_is_a_link_to_a_dropped_file_is_refused(self):
        # level.mprt's page is a hard link of it, level.vorn's one of another
        # dropped file: both inputs stay whole, and the third gets its page.
        os.link(os.path.join(self.dir, "level.mprt"), os.path.join(self.dir, "level.mprt.html"))
        os.link(os.path.join(self.dir, "level_map.vorn"), os.path.join(self.dir, "level.vorn.html"))
        before = {name: self.read(name) for name in ("level.mprt", "level_map.vorn")}
        text, status = self.drop(["level.mprt", "level.vorn", "level_map.vorn"])
        self.assertEqual(status, "1", text)
        for page in ("level.mprt.html", "level.vorn.html"):
            self.assertIn(f'\u2022 Failed to write "{page}": it is a dropped file under another name, left as it was',
                          "".join(text.splitlines()))
        self.assertIn('\u2022 Wrote and opened "level_map.vorn.html"', text)
        for name, data in before.items():
            self.assertEqual(self.read(name), data, name)
        self.assertTrue(os.path.samefile(os.path.join(self.dir, "level.mprt"),
                                         os.path.join(self.dir, "level.mprt.html")))
        self.assertTrue(os.path.samefile(os.path.join(self.dir, "level_map.vorn"),
                                         os.path.join(self.dir, "level.vorn.html")))
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if ".tmp" in n), [])

    def test_from_a_prompt_it_prints_the_dump(self):
        # cmd.exe shares its console with what it starts, as a prompt does.
        self.start(["cmd", "/c", windows_path(tool("vorn-dump.exe")), "level.vorn", "level.mprt"])
        self.assertEqual(self.console.exit_status(), "0", self.console.screen())
        text = self.console.screen()
        self.assertIn("level.vorn: Vorn file, 1 root", text)
        self.assertIn("level.mprt: MPRT file, 2 entries", text)
        self.assertIn('"p" s = "rock/rock_LOD0.vorn"', text)
        self.assertNotIn("Press any key", text)
        self.assertEqual(sorted(f for f in os.listdir(self.dir) if f.endswith(".html")), [])
        self.assertEqual(self.opened_pages(), [])

        # With its output redirected it dumps too, whatever its console.
        piped = self.wine(tool("vorn-dump.exe"), "level.vorn", cwd=self.dir)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertTrue(piped.stdout.startswith(b"level.vorn: Vorn file, 1 root\n"), piped.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "level.vorn.html")))


if __name__ == "__main__":
    unittest.main()
