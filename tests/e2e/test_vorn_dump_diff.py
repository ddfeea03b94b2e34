"""End-to-end tests of vorn-dump --diff: a generated map against its edited
version (mprt-edit), each change checked against the dumps of both files; a
map against its own conversion; unreadable files, pipes, a full output and
hostile names.

Environment:
  VORN_DUMP  the vorn-dump program
  ORVANE     the orvane program
  MPRT_GEN   the mprt-gen program
  MPRT_EDIT  the mprt-edit program
  ORVANE_RUNNER  optional program that runs them (scripts/wine-run for Windows)
"""

import collections
import json
import os
import struct
import subprocess
import unittest
from pathlib import Path

from orvane_harness import RUNNER, Bits, ScratchTestCase, mprt_file, program_command as command

HERE = Path(__file__).resolve().parent
EXAMPLE = HERE.parent.parent / "examples" / "example.mprt"
KINDS = ("unchanged", "moved", "rotated", "rescaled", "replaced", "added", "removed")


def run(name, *args, **kwargs):
    return subprocess.run(command(name, *args), capture_output=True, timeout=300, **kwargs)


def bits(value):
    """The binary32 bits of a JSON float: a number, or a string for NaN and infinities."""
    if isinstance(value, str):
        if value in ("inf", "-inf"):
            return 0x7F800000 if value == "inf" else 0xFF800000
        return int(value[4:-1], 16)
    return struct.unpack("<I", struct.pack("<f", value))[0]


def vector_bits(values):
    return tuple(bits(v) for v in values)


def key(entry):
    return (entry["model_path"], vector_bits(entry["position"]), vector_bits(entry["rotation"]),
            vector_bits(entry["scale"]))


def mprt(entries):
    """entries: (name, the seven numbers of an entry)."""
    return mprt_file([(name, numbers[:3], numbers[3:6], numbers[6]) for name, numbers in entries])


NAN_PAYLOAD = Bits(0x7FA00001)
NEG_ZERO = -0.0
AWKWARD = [
    (b"rock", (1, 2, 3, 90, 0, 0, 2)),
    (b"rock", (1, 2, 3, 90, 0, 0, 2)),
    (b"odd", (NAN_PAYLOAD, NEG_ZERO, 1e-45, NAN_PAYLOAD, 1e30, -720, NEG_ZERO)),
    (b"caf\xc3\xa9", (-3.4e38, 0, 3.4e38, 0.1, 45, 359.99997, 0.5)),
]


class VornDumpDiffTest(ScratchTestCase):
    scratch_prefix = "orvane-diff-"

    def convert(self, source):
        converted = run("ORVANE", "--skip-pause", source)
        self.assertEqual(converted.returncode, 0, converted.stdout)
        source = Path(source)
        return source.with_name(source.stem + "_map.vorn")

    def entries(self, path):
        result = run("VORN_DUMP", "--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)["entries"]

    def check_against_dumps(self, doc, old_entries, new_entries):
        """Every change names the instances as the dumps show them, with the
        kinds that their values give; the summary counts the changes; what no
        change names is the same multiset on both sides."""
        self.assertEqual((doc["old"]["instances"], doc["new"]["instances"]), (len(old_entries), len(new_entries)))
        named_old, named_new = set(), set()
        tally = collections.Counter()
        for change in doc["changes"]:
            old, new = change["old"], change["new"]
            for side, entries, named in ((old, old_entries, named_old), (new, new_entries, named_new)):
                if side is not None:
                    index = side["index"]
                    self.assertNotIn(index, named)
                    named.add(index)
                    self.assertEqual({k: v for k, v in side.items() if k != "index"}, entries[index])
            if old is None:
                self.assertEqual(change["kinds"], ["added"])
            elif new is None:
                self.assertEqual(change["kinds"], ["removed"])
            else:
                a, b = key(old), key(new)
                expected = [kind for kind, differs in (("replaced", a[0] != b[0]), ("moved", a[1] != b[1]),
                                                       ("rotated", a[2] != b[2]), ("rescaled", a[3] != b[3]))
                            if differs]
                self.assertEqual(change["kinds"], expected)
                if a[0] != b[0]:
                    self.assertEqual(a[1], b[1], "a replacement stands at the same place")
            tally.update(change["kinds"])
        unchanged_old = collections.Counter(key(e) for i, e in enumerate(old_entries) if i not in named_old)
        unchanged_new = collections.Counter(key(e) for i, e in enumerate(new_entries) if i not in named_new)
        self.assertEqual(unchanged_old, unchanged_new)
        tally["unchanged"] = sum(unchanged_old.values())
        self.assertEqual({k: doc["summary"][k] for k in KINDS}, {k: tally[k] for k in KINDS})
        self.assertEqual(doc["summary"]["changed"], len(doc["changes"]))

    def test_an_edited_map_against_the_dumps_of_both_versions(self):
        old = self.folder / "old.mprt"
        new = self.folder / "new.mprt"
        generated = run("MPRT_GEN", "--count", 20000, "--seed", 4, "-o", old)
        self.assertEqual(generated.returncode, 0, generated.stderr)
        edited = run("MPRT_EDIT", "--count", 20000, "--seed", 4, "--edited", 400, "--insert-top", 40, "-o", new)
        self.assertEqual(edited.returncode, 0, edited.stderr)
        edits = json.loads(edited.stdout)
        old_entries, new_entries = self.entries(old), self.entries(new)
        self.assertEqual(len(new_entries), edits["entries"])
        new_vorn = self.convert(new)
        for a, b in ((old, new), (old, new_vorn)):
            with self.subTest(old=a.name, new=b.name):
                result = run("VORN_DUMP", "--diff", "--json", a, b)
                self.assertEqual((result.returncode, result.stderr), (1, b""))
                doc = json.loads(result.stdout)
                self.assertTrue(doc["differs"])
                self.assertIsNone(doc["rest"])
                self.check_against_dumps(doc, old_entries, new_entries)
                # Every entry that was not edited is found unchanged, wherever
                # the insertions moved it; so is each entry that an edit only
                # put a new one after.
                inserted_after = edits["added"] - 40
                self.assertEqual(doc["summary"]["unchanged"], 20000 - 400 + inserted_after)
                # The text form says the same.
                text = run("VORN_DUMP", "--diff", a, b)
                self.assertEqual(text.returncode, 1)
                lines = text.stdout.decode().split("\n")
                self.assertEqual(lines[2], ", ".join(f"{doc['summary'][k]} {k}" for k in KINDS))
                change_lines = [line for line in lines if line.split(" ", 1)[0].split("+")[0] in KINDS]
                self.assertEqual(len(change_lines), len(doc["changes"]))

    def test_a_map_and_its_conversion_do_not_differ(self):
        sources = [self.write("awkward.mprt", mprt(AWKWARD))]
        if EXAMPLE.is_file():
            sources.append(self.write("example.mprt", EXAMPLE.read_bytes()))
        for source in sources:
            converted = self.convert(source)
            count = len(self.entries(source))
            for a, b in ((source, converted), (converted, source)):
                with self.subTest(old=a.name, new=b.name):
                    text = run("VORN_DUMP", "--diff", a, b)
                    self.assertEqual((text.returncode, text.stderr), (0, b""))
                    self.assertEqual(text.stdout.decode().split("\n")[2],
                                     f"{count} unchanged, 0 moved, 0 rotated, 0 rescaled, 0 replaced, 0 added, "
                                     "0 removed")
                    doc = json.loads(run("VORN_DUMP", "--diff", "--json", a, b).stdout)
                    self.assertEqual((doc["differs"], doc["changes"], doc["rest"]), (False, [], None))

    def test_unreadable_files_give_the_error_lines_of_the_dump_and_no_output(self):
        good = self.write("good.mprt", mprt(AWKWARD))
        bad = [
            self.write("short.mprt", mprt(AWKWARD)[:-3]),
            self.write("bad.vorn", b"vorn" + struct.pack("<III", 2, 0, 0)),
            self.write("empty.vorn", b""),
            self.folder / "missing.vorn",
        ]
        for path in bad:
            with self.subTest(file=path.name):
                expected = run("VORN_DUMP", path)
                self.assertEqual(expected.returncode, 1)
                for args in (("--diff", path, good), ("--diff", "--json", good, path), ("--html", good, path)):
                    result = run("VORN_DUMP", *args)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (2, b"", expected.stderr))
        both = run("VORN_DUMP", "--diff", bad[0], bad[1])
        self.assertEqual(both.returncode, 2)
        self.assertEqual(both.stderr, run("VORN_DUMP", bad[0], bad[1]).stderr)
        for args in (["--diff", good], ["--diff", good, good, good], ["--html", good, good, good]):
            usage = run("VORN_DUMP", *args)
            self.assertEqual((usage.returncode, usage.stdout), (2, b""))
            self.assertIn(b"Try 'vorn-dump --help'", usage.stderr)

    @unittest.skipIf(RUNNER or os.name != "posix", "pipes and /dev/full are POSIX only")
    def test_pipes_as_inputs_and_a_full_output(self):
        data = [mprt(AWKWARD), mprt(AWKWARD[1:])]
        ends = [os.pipe() for _ in data]
        paths = [f"/dev/fd/{read_end}" for read_end, _ in ends]
        with subprocess.Popen(command("VORN_DUMP", "--diff", *paths), pass_fds=[r for r, _ in ends],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
            for (read_end, write_end), bytes_ in zip(ends, data):
                os.close(read_end)
                with os.fdopen(write_end, "wb") as pipe:
                    pipe.write(bytes_)
            out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 1, err)
        # Of two identical rocks, the second is the one missing.
        self.assertIn("\nremoved 1 -> - \"rock/rock_LOD0.vorn\": ", out.decode())

        good = self.write("good.mprt", mprt(AWKWARD))
        other = self.write("other.mprt", mprt(AWKWARD[1:]))
        with open("/dev/full", "wb") as full:
            result = subprocess.run(command("VORN_DUMP", "--diff", good, other), stdout=full,
                                    stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (2, b"vorn-dump: cannot write to standard output\n"))

    def test_hostile_names_are_escaped(self):
        hostile = "\x1b]0;owned\x07\u202eevil".encode()
        old = self.write("old.mprt", mprt([(hostile, (1, 2, 3, 0, 0, 0, 1)), (b"rock", (5, 5, 5, 0, 0, 0, 1))]))
        new = self.write("new.mprt", mprt([(hostile, (1, 2, 4, 0, 0, 0, 1)), (hostile + b"2", (5, 5, 5, 0, 0, 0, 1))]))
        text = run("VORN_DUMP", "--diff", old, new)
        self.assertEqual(text.returncode, 1)
        self.assertNotIn(b"\x1b", text.stdout)
        self.assertNotIn("\u202e".encode(), text.stdout)
        self.assertIn(b"\\u001b]0;owned\\u0007\\u202eevil", text.stdout)
        doc = json.loads(run("VORN_DUMP", "--diff", "--json", old, new).stdout)
        name = hostile.decode()
        self.assertEqual([c["kinds"] for c in doc["changes"]], [["moved"], ["replaced"]])
        self.assertEqual(doc["changes"][0]["old"]["model_path"], f"{name}/{name}_LOD0.vorn")
        self.assertEqual(doc["changes"][1]["new"]["model_path"], f"{name}2/{name}2_LOD0.vorn")


if __name__ == "__main__":
    unittest.main()
