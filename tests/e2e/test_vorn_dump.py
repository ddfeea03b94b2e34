"""End-to-end tests of vorn-dump: both output forms, errors, MPRT input and
the dump of a file that orvane converted.

Environment:
  VORN_DUMP  the vorn-dump program
  ORVANE     the orvane program
  ORVANE_RUNNER  optional program that runs them (scripts/wine-run for Windows)
"""

import json
import os
import resource
import struct
import subprocess
import threading
import unittest

from orvane_harness import RUNNER, ScratchTestCase, mprt_file, program_command as command

FIRST_HASH = 0x534F54414B4C4546


def run(name, *args):
    return subprocess.run(command(name, *args), capture_output=True, timeout=300)


def f32(value):
    """The bits of `value` rounded to binary32."""
    return struct.unpack("<I", struct.pack("<f", value))[0]


def f32_bits_of_json(value):
    """Bits of a JSON float: a number, or a string naming NaN/inf bits."""
    if isinstance(value, str):
        if value == "inf":
            return 0x7F800000
        if value == "-inf":
            return 0xFF800000
        assert value.startswith("nan(0x") and value.endswith(")"), value
        return int(value[4:-1], 16)
    return f32(value)


# Little-endian building of Vorn files, written here from the format alone.
def prop(type_code, name, payload, count):
    name = name.encode()
    return struct.pack("<HHI", type_code, len(name), count) + name + payload


def node(ident, hash_, props=(), children=()):
    body = b"".join(props) + b"".join(children)
    return ident.encode() + struct.pack("<IQII", 24 + len(body), hash_, len(props), len(children)) + body


def vorn(*roots):
    return b"vorn" + struct.pack("<III", 1, len(roots), 0) + b"".join(roots)


def floats(*bits):
    return b"".join(struct.pack("<I", b) for b in bits)


NAN_PAYLOAD = 0x7FA00001
NEG_NAN = 0xFFC00000

SAMPLE = vorn(
    node(
        "root",
        FIRST_HASH,
        children=[
            node(
                "inst",
                FIRST_HASH + 1,
                props=[
                    prop(0x0062, "b", bytes([255]), 1),
                    prop(0x0068, "h", struct.pack("<HH", 0, 65535), 2),
                    prop(0x0069, "i", struct.pack("<I", 4294967295), 1),
                    prop(0x006C, "rf", struct.pack("<Q", FIRST_HASH + 2), 1),
                    prop(0x0066, "f", floats(NAN_PAYLOAD, NEG_NAN, 0x7F800000, 0x80000000, 0x3F3504F3), 5),
                    prop(0x0064, "d", struct.pack("<d", 0.1), 1),
                    prop(0x0073, "gr\u00f6\u00dfe", b"\x00" + 'say "hi"\\\n\x1b[2J'.encode() + b"\x00", 2),
                    prop(0x7632, "v2", floats(f32(-0.0), f32(1.5)), 1),
                    prop(0x7633, "p", floats(f32(1), f32(2), f32(3), f32(4), f32(5), f32(6)), 2),
                    prop(0x7634, "r", floats(0x3F3504F3, 0, 0, 0x3F3504F3), 1),
                    prop(0x7633, "", b"", 0),
                ],
                children=[node("file", FIRST_HASH + 2, props=[prop(0x0073, "p", b"rock/rock_LOD0.vorn\x00", 1)])],
            )
        ],
    )
)

SAMPLE_TEXT = """\
root 0x534F54414B4C4546
  inst 0x534F54414B4C4547
    "b" b = 255
    "h" h[2] = 0, 65535
    "i" i = 4294967295
    "rf" l = 0x534F54414B4C4548
    "f" f[5] = nan(0x7fa00001), nan(0xffc00000), inf, -0, 0.70710677
    "d" d = 0.1
    "gr\u00f6\u00dfe" s[2] = "", "say \\"hi\\"\\\\\\n\\u001b[2J"
    "v2" v2 = (-0, 1.5)
    "p" v3[2] = (1, 2, 3), (4, 5, 6)
    "r" v4 = (0.70710677, 0, 0, 0.70710677)
    "" v3[0]
    file 0x534F54414B4C4548
      "p" s = "rock/rock_LOD0.vorn"
"""


def mprt(*entries):
    """entries: (name, the seven numbers of an entry)."""
    return mprt_file([(name.encode(), numbers[:3], numbers[3:6], numbers[6]) for name, numbers in entries],
                     reserved=0xDEADBEEF)


# (name, (px, py, pz, ax, ay, az, scale)) and the rotation the conversion stores.
ENTRIES = [
    ("rock", (1, 2, 3, 90, 0, 0, 2)),
    ("trees/oak", (-10.5, 0, 1e6, 30, 45, 60, 0.25)),
    ("", (0, 0, 0, 180, 0, 0, 1)),
]
ROTATIONS = [
    (0.70710677, 0, 0, 0.70710677),
    (0.02226001, 0.43967977, 0.36042339, 0.82236314),
    (1, 0, 0, -4.371139e-8),
]


class VornDumpTest(ScratchTestCase):
    scratch_prefix = "orvane-dump-"

    def test_text_form(self):
        path = self.write("sample.vorn", SAMPLE)
        result = run("VORN_DUMP", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.decode(), f"{path}: Vorn file, 1 root\n" + SAMPLE_TEXT)

    def test_json_form_reads_back_to_the_same_values(self):
        path = self.write("sample.vorn", SAMPLE)
        result = run("VORN_DUMP", "--json", path, path)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2)
        doc = json.loads(lines[0])
        self.assertEqual(json.loads(lines[1]), doc)
        self.assertEqual((doc["path"], doc["format"], doc["version"]), (str(path), "vorn", 1))
        [root] = doc["roots"]
        self.assertEqual((root["id"], root["hash"], root["properties"]), ("root", "0x534F54414B4C4546", []))
        [inst] = root["children"]
        self.assertEqual((inst["id"], inst["hash"]), ("inst", "0x534F54414B4C4547"))
        props = {p["name"]: p for p in inst["properties"]}
        self.assertEqual([p["name"] for p in inst["properties"]],
                         ["b", "h", "i", "rf", "f", "d", "gr\u00f6\u00dfe", "v2", "p", "r", ""])
        self.assertEqual(props["b"]["values"], [255])
        self.assertEqual(props["h"]["values"], [0, 65535])
        self.assertEqual(props["i"]["values"], [4294967295])
        self.assertEqual(props["rf"], {"name": "rf", "type": "l", "values": ["0x534F54414B4C4548"]})
        self.assertEqual([f32_bits_of_json(v) for v in props["f"]["values"]],
                         [NAN_PAYLOAD, NEG_NAN, 0x7F800000, 0x80000000, 0x3F3504F3])
        self.assertEqual(props["d"]["values"], [0.1])
        self.assertEqual(props["gr\u00f6\u00dfe"]["values"], ["", 'say "hi"\\\n\x1b[2J'])
        self.assertEqual([[f32_bits_of_json(c) for c in v] for v in props["v2"]["values"]],
                         [[0x80000000, f32(1.5)]])
        self.assertEqual(props["p"]["type"], "v3")
        self.assertEqual(props["p"]["values"], [[1, 2, 3], [4, 5, 6]])
        self.assertEqual([f32_bits_of_json(c) for c in props["r"]["values"][0]], [0x3F3504F3, 0, 0, 0x3F3504F3])
        self.assertEqual(props[""], {"name": "", "type": "v3", "values": []})
        [file] = inst["children"]
        self.assertEqual(file, {"id": "file", "hash": "0x534F54414B4C4548", "children": [],
                                "properties": [{"name": "p", "type": "s", "values": ["rock/rock_LOD0.vorn"]}]})
        # Nothing from the file reaches the terminal raw.
        self.assertNotIn(b"\x1b", result.stdout)

    def test_invalid_files_give_one_error_line_each(self):
        good = self.write("good.vorn", SAMPLE)
        bad_size = bytearray(SAMPLE)
        bad_size[0x14] += 1  # the root's record size
        cases = [
            (self.write("size.vorn", bytes(bad_size)),
             "not a valid Vorn file: offset 0x14: record size 317 runs past the end of the file (316 bytes remain)"),
            (self.write("cut.vorn", SAMPLE[:-1]),
             "not a valid Vorn file: offset 0x14: record size 316 runs past the end of the file (315 bytes remain)"),
            (self.write("long.vorn", SAMPLE + b"\x00"),
             "not a valid Vorn file: offset 0x14c: 1 byte follows the last record"),
            (self.write("text.vorn", b"hello"), 'not an MPRT or Vorn file: it starts with "hello"'),
        ]
        for text_form in (True, False):
            args = ([] if text_form else ["--json"]) + [c[0] for c in cases[:2]] + [good] + [c[0] for c in cases[2:]]
            result = run("VORN_DUMP", *args)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.decode().splitlines(),
                             [f"vorn-dump: {path}: {reason}" for path, reason in cases])
            out = result.stdout.decode()
            if text_form:
                self.assertEqual(out, f"{good}: Vorn file, 1 root\n" + SAMPLE_TEXT)
            else:
                self.assertEqual(json.loads(out)["path"], str(good))

    @unittest.skipIf(RUNNER or os.name != "posix", "pipes as /dev/fd paths are POSIX only")
    def test_reads_a_pipe(self):
        for data, heading in ((SAMPLE, "Vorn file, 1 root"), (mprt(*ENTRIES), "MPRT file, 3 entries")):
            read_end, write_end = os.pipe()
            with subprocess.Popen(command("VORN_DUMP", f"/dev/fd/{read_end}"), pass_fds=(read_end,),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
                os.close(read_end)
                with os.fdopen(write_end, "wb") as pipe:
                    pipe.write(data)
                out, err = process.communicate(timeout=60)
            self.assertEqual(process.returncode, 0, err)
            self.assertEqual(out.decode().splitlines()[0], f"/dev/fd/{read_end}: {heading}")
            if data is SAMPLE:
                self.assertEqual(out.decode(), f"/dev/fd/{read_end}: Vorn file, 1 root\n" + SAMPLE_TEXT)

    def test_huge_and_endless_inputs_fail_at_once(self):
        # A sparse 2 GiB file of zeros, /dev/zero, and a pipe that sends a
        # good header and then zeros without end: each fails on its first
        # bytes, under an address-space limit far below the sizes involved.
        sparse = self.folder / "zeros.vorn"
        with open(sparse, "wb") as f:
            f.truncate(2 << 30)
        bad_magic = 'not an MPRT or Vorn file: it starts with "' + "\\u0000" * 8 + '"'
        posix = not RUNNER and os.name == "posix"
        if not posix:
            result = run("VORN_DUMP", sparse)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.decode(), f"vorn-dump: {sparse}: {bad_magic}\n")
            return
        read_end, write_end = os.pipe()

        def feed():
            try:
                os.write(write_end, b"vorn" + struct.pack("<III", 1, 0xFFFFFFFF, 0))
                while True:
                    os.write(write_end, bytes(1 << 16))
            except OSError:
                pass
            finally:
                os.close(write_end)

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        limited = os.environ.get("ORVANE_SANITIZED") != "1"

        def limit_memory():
            if limited:
                resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))

        pipe = f"/dev/fd/{read_end}"
        with subprocess.Popen(command("VORN_DUMP", sparse, "/dev/zero", pipe), pass_fds=(read_end,),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit_memory) as process:
            os.close(read_end)
            out, err = process.communicate(timeout=60)
        feeder.join(60)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(out, b"")
        self.assertEqual(err.decode().splitlines(), [
            f"vorn-dump: {sparse}: {bad_magic}",
            f"vorn-dump: /dev/zero: {bad_magic}",
            f"vorn-dump: {pipe}: not a valid Vorn file: offset 0x10: node identifier 0x0 is not four lower-case "
            "letters",
        ])

    def test_hostile_names_are_escaped(self):
        name = self.folder / "missing \x1b]0;owned\x07.vorn"
        result = run("VORN_DUMP", name)
        self.assertEqual(result.returncode, 1)
        self.assertNotIn(b"\x1b", result.stderr)
        self.assertIn(b"missing \\u001b]0;owned\\u0007.vorn: ", result.stderr)

    def test_bidirectional_controls_are_escaped_in_both_forms(self):
        # A name with U+202E would show reversed, one with U+2028 on two lines.
        text = "lanif\u202egpj\u2066\u2069\u061c\u200e\u200f\u2028\u2029"
        escaped = "lanif\\u202egpj\\u2066\\u2069\\u061c\\u200e\\u200f\\u2028\\u2029"
        data = vorn(node("root", FIRST_HASH, props=[prop(0x0073, "p", text.encode() + b"\x00", 1)]))
        path = self.write(text + ".vorn", data)
        result = run("VORN_DUMP", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(),
                         f"{self.dir}/{escaped}.vorn: Vorn file, 1 root\n"
                         f"root 0x534F54414B4C4546\n  \"p\" s = \"{escaped}\"\n")
        result = run("VORN_DUMP", "--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().count(escaped), 2)
        # The escapes read back to the exact text.
        doc = json.loads(result.stdout)
        self.assertEqual(doc["path"], str(path))
        self.assertEqual(doc["roots"][0]["properties"][0]["values"], [text])
        for out in (run("VORN_DUMP", path).stdout, result.stdout, run("VORN_DUMP", self.folder / (text + "x")).stderr):
            for c in text:
                if not c.isascii():
                    self.assertNotIn(c.encode(), out)

    def test_invisible_characters_are_escaped_and_joiners_kept(self):
        # Raw, each invisible character would make the name read as "level".
        invisible = "\u00ad\u200b\u2060\ufeff\ufff9\ufffb\u3164\U000e0041"
        kept = "\u0645\u06cc\u200c\u0634 \U0001f469\u200d\U0001f4bb \u2764\ufe0f \u845b\U000e0100"
        text = "le" + invisible + "vel " + kept
        escaped = r"le\u00ad\u200b\u2060\ufeff\ufff9\ufffb\u3164"
        data = vorn(node("root", FIRST_HASH, props=[prop(0x0073, "p", text.encode() + b"\x00", 1)]))
        path = self.write("le\u200bvel.vorn", data)
        result = run("VORN_DUMP", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(),
                         f"{self.dir}/le\\u200bvel.vorn: Vorn file, 1 root\n"
                         f"root 0x534F54414B4C4546\n  \"p\" s = \"{escaped}\\U000e0041vel {kept}\"\n")
        result = run("VORN_DUMP", "--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"\"{escaped}\\udb40\\udc41vel {kept}\"".encode(), result.stdout)
        # The escapes, a surrogate pair among them, read back to the exact text.
        doc = json.loads(result.stdout)
        self.assertEqual(doc["path"], str(path))
        self.assertEqual(doc["roots"][0]["properties"][0]["values"], [text])
        for out in (run("VORN_DUMP", path).stdout, result.stdout):
            for c in invisible:
                self.assertNotIn(c.encode(), out)

    def test_mprt_entries_with_the_stored_rotation(self):
        path = self.write("level.mprt", mprt(*ENTRIES))
        result = run("VORN_DUMP", "--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        doc = json.loads(result.stdout)
        self.assertEqual(doc["format"], "mprt")
        self.assertEqual(len(doc["entries"]), len(ENTRIES))
        for entry, (name, numbers), rotation in zip(doc["entries"], ENTRIES, ROTATIONS):
            self.assertEqual(entry["model_path"], f"{name}/{name}_LOD0.vorn")
            self.assertEqual([f32_bits_of_json(v) for v in entry["position"]], [f32(v) for v in numbers[:3]])
            self.assertEqual([f32_bits_of_json(v) for v in entry["rotation"]], [f32(v) for v in rotation])
            self.assertEqual([f32_bits_of_json(v) for v in entry["scale"]], [f32(numbers[6])] * 3)
        text = run("VORN_DUMP", path)
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertEqual(text.stdout.decode().splitlines()[:5], [
            f"{path}: MPRT file, 3 entries",
            'entry 0 "rock/rock_LOD0.vorn"',
            "  position (1, 2, 3)",
            "  rotation (0.70710677, 0, 0, 0.70710677)",
            "  scale (2, 2, 2)",
        ])

    def test_converted_file_matches_its_mprt_source(self):
        source = self.write("level.mprt", mprt(*ENTRIES))
        converted = run("ORVANE", "--skip-pause", source)
        self.assertEqual(converted.returncode, 0, converted.stdout)
        output = self.folder / "level_map.vorn"
        self.assertTrue(output.exists(), converted.stdout)
        result = run("VORN_DUMP", "--json", source, output)
        self.assertEqual(result.returncode, 0, result.stderr)
        entries, scene = (json.loads(line) for line in result.stdout.decode().splitlines())
        [root] = scene["roots"]
        self.assertEqual(root["hash"], f"0x{FIRST_HASH:016X}")
        self.assertEqual(len(root["children"]), len(ENTRIES))
        for k, (inst, entry) in enumerate(zip(root["children"], entries["entries"])):
            self.assertEqual(inst["hash"], f"0x{FIRST_HASH + 1 + 2 * k:016X}")
            props = {p["name"]: p["values"] for p in inst["properties"]}
            self.assertEqual([p["name"] for p in inst["properties"]], ["p", "r", "s", "rf"])
            self.assertEqual(props["p"], [entry["position"]])
            self.assertEqual(props["r"], [entry["rotation"]])
            self.assertEqual(props["s"], [entry["scale"]])
            [file] = inst["children"]
            self.assertEqual(props["rf"], [file["hash"]])
            self.assertEqual(file["properties"], [{"name": "p", "type": "s", "values": [entry["model_path"]]}])

    def test_help_version_and_usage(self):
        help_ = run("VORN_DUMP", "--help")
        self.assertEqual(help_.returncode, 0)
        self.assertTrue(help_.stdout.startswith(b"Usage: vorn-dump [--json] [--] FILE...\n"))
        version = run("VORN_DUMP", "--version")
        self.assertEqual((version.returncode, version.stdout), (0, b"vorn-dump (orvane) 1.0.0\n"))
        for args in ([], ["--nope", "x.vorn"]):
            usage = run("VORN_DUMP", *args)
            self.assertEqual(usage.returncode, 2)
            self.assertEqual(usage.stdout, b"")
            self.assertIn(b"Try 'vorn-dump --help'", usage.stderr)


if __name__ == "__main__":
    unittest.main()
