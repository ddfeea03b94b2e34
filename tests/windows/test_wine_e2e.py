#!/usr/bin/env python3
"""orvane.exe under wine on real files: names with spaces and letters
outside ASCII, drive-letter, forward-slash and relative paths, folders named
*.mprt, failing files, and the end of a run with and without --skip-pause.
Standard output is a pipe: redirected output, so the lines carry 256-colour
escape sequences and end in a bare "\\n"."""

import fcntl
import os
import subprocess
import unittest

from wine_support import EXE, RUNNER, have_programs, run_windows, tool, windows_path, wine_prefix
from orvane_harness import (INDEXED, PLAIN, ScratchTestCase, banner, converting, failed, found, mprt_file, normalised_output,
                            prompt, received, summary, vorn_scene)

ROCK = (b"rock", (1.0, 2.0, 3.0), (0.0, 0.0, 0.0), 2.0)
TREE = ("b\u00e4ume/eiche gro\u00df".encode(), (-4.5, 0.25, 1000.0), (0.0, 0.0, 0.0), 0.5)
SCENE_MPRT = mprt_file([ROCK, TREE])
SCENE_VORN = vorn_scene([
    ("rock/rock_LOD0.vorn", ROCK[1], (0.0, 0.0, 0.0, 1.0), 2.0),
    ("b\u00e4ume/eiche gro\u00df/b\u00e4ume/eiche gro\u00df_LOD0.vorn", TREE[1], (0.0, 0.0, 0.0, 1.0), 0.5),
])


def batch(mode, count, names, failures=()):
    """The lines of a run with --skip-pause that converts `names` in order."""
    out = banner(mode) + received(mode, count) + found(mode, len(names))
    for name in names:
        out += converting(mode, name)
        if name in failures:
            out += failed(mode, name)
    return out + summary(mode)


@unittest.skipUnless(have_programs(), "needs ORVANE_EXE (orvane.exe) and ORVANE_RUNNER (scripts/wine-run)")
class WineFiles(ScratchTestCase):
    scratch_prefix = "orvane-wine-e2e-"

    def put(self, relative, data=SCENE_MPRT):
        return self.write(relative, data)

    def orvane(self, *args, cwd=None, stdin=subprocess.DEVNULL, env=None):
        result = run_windows(EXE, list(args), cwd or self.dir, stdin=stdin, env_overrides=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        # Nothing may turn the program's "\n" into "\r\n" on the way out.
        self.assertNotIn(b"\r", result.stdout)
        return normalised_output(result.stdout)

    def test_spaces_and_letters_outside_ascii(self):
        self.put("sc\u00e8nes \u00e0 voir/niveau \u00e9t\u00e9 1.mprt")
        self.put("\u5730\u56f3/\u5730\u56f3 2.mprt")
        out = self.orvane("--skip-pause", "sc\u00e8nes \u00e0 voir\\niveau \u00e9t\u00e9 1.mprt",
                          windows_path(os.path.join(self.dir, "\u5730\u56f3", "\u5730\u56f3 2.mprt")))
        self.assertEqual(out, batch(INDEXED, 2, ["niveau \u00e9t\u00e9 1.mprt", "\u5730\u56f3 2.mprt"]))
        self.assertEqual(self.read("sc\u00e8nes \u00e0 voir/niveau \u00e9t\u00e9 1_map.vorn"), SCENE_VORN)
        self.assertEqual(self.read("\u5730\u56f3/\u5730\u56f3 2_map.vorn"), SCENE_VORN)

    def test_drive_letter_paths(self):
        # D: is this test's directory: a drive of our own in our own prefix.
        self.orvane("--skip-pause")  # makes sure the prefix exists
        drive = os.path.join(wine_prefix(), "dosdevices", "d:")
        self.put("level1.mprt")
        self.put("scenes/level2.mprt")
        self.put("level3.mprt")
        self.put("deep/er/level4.mprt")
        # Runs of this test at the same time take turns with the drive.
        with open(wine_prefix() + ".drive-d.lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.lexists(drive):
                os.remove(drive)
            os.symlink(self.dir, drive)
            try:
                out = self.orvane("--skip-pause", "D:\\level1.mprt", "D:/scenes/level2.mprt", "D:level3.mprt",
                                  "d:\\deep\\.\\er\\..\\er\\level4.mprt", cwd="/")
            finally:
                os.remove(drive)
        names = ["level1.mprt", "level2.mprt", "level3.mprt", "level4.mprt"]
        self.assertEqual(out, batch(INDEXED, 4, names))
        for name in ("level1", "scenes/level2", "level3", "deep/er/level4"):
            self.assertEqual(self.read(name + "_map.vorn"), SCENE_VORN, name)

    def test_relative_paths(self):
        self.put("work/a.mprt")
        self.put("work/sub/b.mprt")
        self.put("other/c.mprt")
        out = self.orvane("--skip-pause", "a.mprt", "sub\\b.mprt", ".\\sub\\..\\sub/b.mprt", "..\\other\\c.mprt",
                          cwd=os.path.join(self.dir, "work"))
        self.assertEqual(out, batch(INDEXED, 4, ["a.mprt", "b.mprt", "b.mprt", "c.mprt"]))
        for name in ("work/a", "work/sub/b", "other/c"):
            self.assertEqual(self.read(name + "_map.vorn"), SCENE_VORN, name)

    def test_a_trailing_dot_component_names_the_file_before_it(self):
        # "w\foo.mprt\." is the file w\foo.mprt: shown by that name, and its
        # output goes beside it.
        self.put("w/foo.mprt")
        out = self.orvane("--skip-pause", "w\\foo.mprt\\.", "w/foo.mprt/.")
        self.assertEqual(out, batch(INDEXED, 2, ["foo.mprt", "foo.mprt"]))
        self.assertEqual(self.read("w/foo_map.vorn"), SCENE_VORN)
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "w"))), ["foo.mprt", "foo_map.vorn"])

    def test_bidirectional_controls_in_names_are_shown_as_replacement(self):
        name = "lanif\u202egpj\u2066\u2028.mprt"
        self.put(name)
        out = self.orvane("--skip-pause", name)
        self.assertEqual(out, batch(INDEXED, 1, ["lanif\ufffdgpj\ufffd\ufffd.mprt"]))
        self.assertEqual(self.read("lanif\u202egpj\u2066\u2028_map.vorn"), SCENE_VORN)

    def test_folders_named_mprt_are_skipped(self):
        self.put("folder.mprt/inner.mprt")
        self.put("real.mprt")
        out = self.orvane("--skip-pause", "folder.mprt", "folder.mprt\\", "real.mprt")
        self.assertEqual(out, batch(INDEXED, 3, ["real.mprt"]))
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "folder.mprt"))), ["inner.mprt"])

    def test_failures_are_reported_and_the_batch_goes_on(self):
        self.put("good.mprt")
        self.put("bad magic.mprt", b"MPRT" + SCENE_MPRT[4:])
        self.put("short.mprt", SCENE_MPRT[:-3])
        self.put("taken.mprt")
        os.mkdir(os.path.join(self.dir, "taken_map.vorn"))
        # A failed conversion leaves an earlier output as it was.
        self.put("short_map.vorn", b"earlier output")
        names = ["missing.mprt", "bad magic.mprt", "short.mprt", "taken.mprt", "good.mprt"]
        out = self.orvane("--skip-pause", *names)
        self.assertEqual(out, batch(INDEXED, 5, names, failures=names[:4]))
        self.assertEqual(self.read("good_map.vorn"), SCENE_VORN)
        self.assertEqual(self.read("short_map.vorn"), b"earlier output")
        self.assertTrue(os.path.isdir(os.path.join(self.dir, "taken_map.vorn")))
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted(["good.mprt", "good_map.vorn", "bad magic.mprt", "short.mprt", "short_map.vorn",
                                 "taken.mprt", "taken_map.vorn"]))

    def test_without_skip_pause_the_prompt_ends_the_run(self):
        # Standard input is a pipe that stays open and silent: not a console,
        # so the wait returns at once instead of blocking or spinning.
        self.put("a.mprt")
        with subprocess.Popen(["cat"], stdout=subprocess.PIPE) as silent:
            try:
                out = self.orvane("a.mprt", stdin=silent.stdout)
            finally:
                silent.kill()
        self.assertEqual(out, banner(INDEXED) + received(INDEXED, 1) + found(INDEXED, 1) +
                         converting(INDEXED, "a.mprt") + summary(INDEXED) + prompt(INDEXED))

    def test_switch_rules(self):
        self.put("a.mprt")
        # The second --skip-pause and the capitalised one are paths; the
        # first is consumed wherever it stands.
        out = self.orvane("a.mprt", "--Skip-Pause", "--skip-pause", "--skip-pause", env={"NO_COLOR": ""})
        self.assertEqual(out, batch(PLAIN, 3, ["a.mprt"]))
        out = self.orvane("--SKIP-PAUSE", env={"NO_COLOR": "1"})
        self.assertEqual(out, banner(PLAIN) + received(PLAIN, 1) + found(PLAIN, 0) + summary(PLAIN) + prompt(PLAIN))

    def test_unwritable_output_is_a_fatal_stop(self):
        # A pipe nobody reads: the first line cannot be written, and the
        # process ends through fail-fast, whose status 0xC0000409 reaches
        # Unix as its low byte.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = subprocess.run([RUNNER, EXE, "--skip-pause"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                    stdout=write_end, stderr=subprocess.PIPE, timeout=120)
        finally:
            os.close(write_end)
        self.assertEqual(result.returncode, 0xC0000409 & 0xFF, result.stderr)
        self.assertRegex(result.stderr, rb"^failed printing to stdout: [^\r\n]+\n$")


@unittest.skipUnless(have_programs("mprt-gen.exe"), "needs mprt-gen.exe and ORVANE_RUNNER (scripts/wine-run)")
class WineTools(ScratchTestCase):
    scratch_prefix = "orvane-wine-tools-"

    def test_mprt_gen_writes_to_names_outside_ascii(self):
        # The same maps under an ASCII name and under names that the ANSI
        # code page cannot hold; --files puts the index before the extension.
        for name, files, written in (("plain.mprt", "2", ["plain_00000.mprt", "plain_00001.mprt"]),
                                     ("\u5730\u56f3 \u00e9t\u00e9.mprt", "2",
                                      ["\u5730\u56f3 \u00e9t\u00e9_00000.mprt", "\u5730\u56f3 \u00e9t\u00e9_00001.mprt"]),
                                     ("\u00fc.mprt", "1", ["\u00fc.mprt"])):
            result = run_windows(tool("mprt-gen.exe"), ["--count", "5", "--seed", "3", "--files", files, "-o", name],
                                 self.dir)
            self.assertEqual(result.returncode, 0, (name, result.stderr))
            for made in written:
                self.assertTrue(os.path.isfile(os.path.join(self.dir, made)), (made, os.listdir(self.dir)))
        self.assertEqual(self.read("\u5730\u56f3 \u00e9t\u00e9_00001.mprt"), self.read("plain_00001.mprt"))
        self.assertEqual(self.read("\u00fc.mprt"), self.read("plain_00000.mprt"))
        self.assertEqual(len(os.listdir(self.dir)), 5)


if __name__ == "__main__":
    unittest.main()
