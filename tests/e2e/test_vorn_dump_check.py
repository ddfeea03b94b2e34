"""End-to-end tests of vorn-dump --check: a generated map with problems put
in, against its conversion; the exit statuses a build script reads, with
the reports on standard output and the error lines on standard error; a
full output.

Environment:
  VORN_DUMP  the vorn-dump program
  ORVANE     the orvane program
  MPRT_GEN   the mprt-gen program
  ORVANE_RUNNER  optional program that runs them (scripts/wine-run for Windows)
"""

import json
import struct
import subprocess
import unittest

from orvane_harness import ScratchTestCase, mprt_file, program_command as command


def run(name, *args, **kwargs):
    return subprocess.run(command(name, *args), capture_output=True, timeout=300, **kwargs)


NAN = float("nan")
# Entries put in a generated map: (name, position, angles, scale) and the
# kind each must be found as.
BROKEN = [((b"lamp", (NAN, 1.0, 2.0), (0.0, 0.0, 0.0), 1.0), "not-finite"),
          ((b"crate", (3.0, 0.0, 3.0), (0.0, 0.0, 0.0), 0.0), "zero-scale"),
          ((b"crate", (3.0, 0.0, 3.0), (0.0, 0.0, 0.0), 0.0), "duplicate"),
          ((b"Crate", (4.0, 0.0, 3.0), (0.0, 0.0, 0.0), 1.0), "case-conflict"),
          ((b"tree\xe2\x80\x8b", (5.0, 0.0, 3.0), (0.0, 0.0, 0.0), 1.0), "hidden-characters"),
          ((b"..", (6.0, 0.0, 3.0), (0.0, 0.0, 0.0), 1.0), "parent-step"),
          ((b"far", (1e9, 0.0, 3.0), (0.0, 0.0, 0.0), 1.0), "outlier")]


class VornDumpCheckTest(ScratchTestCase):
    scratch_prefix = "orvane-check-"

    def generated_with_problems(self):
        """A generated map of 20,000 entries with BROKEN put after them; its path."""
        generated = self.path("generated.mprt")
        result = run("MPRT_GEN", "--count", "20000", "--seed", "3", "-o", generated)
        self.assertEqual(result.returncode, 0, result.stderr)
        data = bytearray(generated.read_bytes())
        count = struct.unpack_from("<I", data, 8)[0]
        extra = mprt_file([entry for entry, _ in BROKEN])[12:]
        struct.pack_into("<I", data, 8, count + len(BROKEN))
        return self.write("level.mprt", bytes(data) + extra)

    def test_a_map_and_its_conversion_give_the_same_findings(self):
        level = self.generated_with_problems()
        self.assertEqual(run("ORVANE", "--skip-pause", level).returncode, 0)
        reports = []
        for source in (level, self.path("level_map.vorn")):
            result = run("VORN_DUMP", "--check", "--json", "--", source)
            self.assertEqual((result.returncode, result.stderr), (1, b""))
            reports.append(json.loads(result.stdout))
        mprt, vorn = reports
        self.assertEqual((mprt["format"], vorn["format"]), ("mprt", "vorn"))
        for key in ("instances", "problems", "box", "summary", "findings"):
            self.assertEqual(mprt[key], vorn[key], key)
        # Each entry put in is found where it stands, as its kind.
        first = mprt["instances"] - len(BROKEN)
        found = {(f["kind"], f["indices"][-1]) for f in mprt["findings"]}
        for k, (_, kind) in enumerate(BROKEN):
            self.assertIn((kind, first + k), found)
        # The text form has one line per finding after its summary.
        text = run("VORN_DUMP", "--check", "--", level).stdout.decode()
        self.assertEqual(len(text.split("\n\n", 1)[1].splitlines()), mprt["problems"])

    def test_the_exit_status_tells_a_build_script_what_to_do(self):
        clean = self.write("clean.mprt", mprt_file([(b"rock", (1.0, 2.0, 3.0), (0.0, 0.0, 0.0), 1.0)]))
        broken = self.write("broken.mprt", mprt_file([(b"", (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0)]))
        invalid = self.write("invalid.mprt", b"mprt\0\0\0\0\5\0\0\0")
        cases = [([clean], 0, "no problems"), ([broken], 1, "1 empty-name"), ([clean, broken], 1, "empty-name"),
                 ([invalid], 2, None), ([broken, invalid], 2, "empty-name")]
        for files, status, shown in cases:
            with self.subTest(files=[f.name for f in files]):
                result = run("VORN_DUMP", "--check", "--", *files)
                self.assertEqual(result.returncode, status, result.stderr)
                if shown is None:
                    self.assertEqual(result.stdout, b"")
                else:
                    self.assertIn(shown, result.stdout.decode())
                self.assertEqual(result.stderr != b"", invalid in files)
        missing = run("VORN_DUMP", "--check", "--models", self.path("no-such-folder"), "--", clean)
        self.assertEqual((missing.returncode, missing.stdout), (2, b""))

    def test_a_full_output_is_trouble(self):
        broken = self.write("broken.mprt", mprt_file([(b"", (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0)]))
        with open("/dev/full", "wb") as full:
            result = subprocess.run(command("VORN_DUMP", "--check", broken), stdout=full, stderr=subprocess.PIPE,
                                    timeout=60)
        self.assertEqual((result.returncode, result.stderr), (2, b"vorn-dump: cannot write to standard output\n"))


if __name__ == "__main__":
    unittest.main()
