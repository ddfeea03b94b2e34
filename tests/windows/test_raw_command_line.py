#!/usr/bin/env python3
"""How orvane.exe splits raw command lines. launch_raw.exe hands a command
line to CreateProcessW untouched; orvane then shows how many arguments it
received and, for those that end in .mprt, their file names in the progress
lines (none of the files exist, so each also gets a failure line). The cases
follow the Microsoft C runtime's documented rules."""

import unittest

from wine_support import EXE, have_programs, run_windows, tool, windows_path
from orvane_harness import PLAIN, ScratchTestCase, banner, converting, failed, found, normalised_output, received, summary

# (raw command line after the program's path, number of free arguments,
#  names shown in the progress lines)
CASES = [
    # Quotes group white space; runs of spaces and tabs separate once.
    ('"a b c.mprt" d.mprt  \t e.mprt', 3, ["a b c.mprt", "d.mprt", "e.mprt"]),
    # \" is a literal quote; "\\" is one backslash, a path with no file name.
    ('"ab\\"c.mprt" "\\\\" d.mprt', 3, ['ab"c.mprt', "d.mprt"]),
    # Backslashes not before a quote are literal; a quoted part inside a word.
    ('a\\\\\\b.mprt d"e f"g.mprt h.mprt', 3, ["b.mprt", "de fg.mprt", "h.mprt"]),
    # 2n+1 backslashes and a quote: n backslashes and a literal quote.
    ('a\\\\\\"b.mprt c.mprt d.mprt', 3, ['"b.mprt', "c.mprt", "d.mprt"]),
    # 2n backslashes and a quote: n backslashes, and the quote opens quoted mode.
    ('a\\\\\\\\"b c.mprt" d.mprt e.mprt', 3, ["b c.mprt", "d.mprt", "e.mprt"]),
    # "" inside quoted mode is a literal quote and quoted mode goes on.
    ('a"b"" c d.mprt', 1, ['ab" c d.mprt']),
    # A line that ends in quoted mode ends its last argument there.
    ('x.mprt "y z.mprt', 2, ["x.mprt", "y z.mprt"]),
    # "" alone is an empty argument that still counts; trailing blanks make none.
    ('"" x.mprt "" \t ', 3, ["x.mprt"]),
    # The caret is not special: it stays, and escapes nothing.
    ('a^b.mprt ^"c.mprt', 2, ["a^b.mprt", "^c.mprt"]),
    # Folders in front of the name are not shown; "/" separates too.
    ('"C:\\some dir\\lvl.mprt" rel/sub/l2.mprt', 2, ["lvl.mprt", "l2.mprt"]),
    # A second copy of the switch, quoted or not, is a path.
    ('"--skip-pause" --skip-pause a.mprt', 3, ["a.mprt"]),
]


@unittest.skipUnless(have_programs("launch_raw.exe"), "needs orvane.exe, launch_raw.exe and scripts/wine-run")
class RawCommandLine(ScratchTestCase):
    scratch_prefix = "orvane-raw-"

    def launch(self, line_bytes):
        line_file = self.write("line.txt", line_bytes)
        result = run_windows(tool("launch_raw.exe"), [windows_path(EXE), windows_path(line_file)],
                             self.dir, env_overrides={"NO_COLOR": "1"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"\r", result.stdout)
        return normalised_output(result.stdout)

    @staticmethod
    def expected(count, names):
        out = banner(PLAIN) + received(PLAIN, count) + found(PLAIN, len(names))
        for name in names:
            out += converting(PLAIN, name) + failed(PLAIN, name)
        return out + summary(PLAIN)

    def test_documented_cases(self):
        for line, count, names in CASES:
            with self.subTest(line=line):
                # The program's path may be quoted and hold spaces; it is dropped.
                out = self.launch(('"C:\\Program Files\\orvane.exe" --skip-pause ' + line).encode())
                self.assertEqual(out, self.expected(count, names))

    def test_program_path_ends_at_white_space_and_keeps_backslashes(self):
        out = self.launch(b'C:\\tools\\orvane.exe --skip-pause x.mprt')
        self.assertEqual(out, self.expected(1, ["x.mprt"]))
        # Backslashes mean nothing in the program's path: \" does not escape.
        out = self.launch(b'"C:\\odd dir\\" --skip-pause y.mprt')
        self.assertEqual(out, self.expected(1, ["y.mprt"]))

    def test_unpaired_surrogates_are_kept_in_paths_and_shown_as_replacement_characters(self):
        # U+D800 and U+DC01 on their own, written in UTF-8's three-byte form.
        line = b'orvane.exe --skip-pause a\xed\xa0\x80b.mprt "c \xed\xb0\x81.mprt" ok\xf0\x9f\x98\x80.mprt'
        out = self.launch(line)
        self.assertEqual(out, self.expected(3, ["a\ufffdb.mprt", "c \ufffd.mprt", "ok\U0001F600.mprt"]))

    def test_a_quoted_switch_is_the_switch(self):
        out = self.launch(b'orvane.exe "--skip-pause" a.mprt')
        self.assertEqual(out, self.expected(1, ["a.mprt"]))


if __name__ == "__main__":
    unittest.main()
