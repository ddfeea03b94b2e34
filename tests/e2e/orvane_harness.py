"""Shared pieces of the end-to-end tests: a test case with a scratch folder
of its own, how to start orvane, what its lines look like, and the bytes of
MPRT and Vorn files built independently of the program. The tests of the
Windows build (tests/windows) use it too.

The programs come from the environment:
  ORVANE_EXE     path of the orvane executable (required by the tests of
                 orvane)
  ORVANE_RUNNER  optional command prefix, split like a shell would (for
                 example scripts/wine-run for the Windows build), for every
                 program run
  VORN_DUMP, MPRT_GEN, ...
                 other programs, for the tests that run them (program_command)
  ORVANE_TARGET  "windows" when the program is a Windows build; otherwise
                 it is taken from the executable's name
  ORVANE_AUTHOR_NAME, ORVANE_AUTHOR_URL
                 the banner texts the program was built with
"""

import os
import re
import shlex
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

EXE = os.environ.get("ORVANE_EXE", "")
RUNNER = shlex.split(os.environ.get("ORVANE_RUNNER", ""))
WINDOWS = os.environ.get("ORVANE_TARGET", "") == "windows" or EXE.lower().endswith(".exe")
TIMEOUT = 60


class ScratchTestCase(unittest.TestCase):
    """A test case whose every test has a fresh folder of its own, `self.dir`
    (`self.folder` as a Path), removed with everything in it afterwards
    (after tearDown, so that a tearDown may still stop what runs in it).
    Names given to the helpers are relative to it: a str name gives a Path, a
    bytes name (any bytes a POSIX name may hold) a bytes path."""

    maxDiff = None
    # The start of the folder's name, so that one left behind shows whose it is.
    scratch_prefix = "orvane-"
    # The mode write() gives a file unless told otherwise; None keeps the
    # one the umask gives.
    file_mode = None

    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix=self.scratch_prefix)
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name
        self.folder = Path(self.dir)

    def path(self, name):
        return os.path.join(os.fsencode(self.dir), name) if isinstance(name, bytes) else self.folder / name

    def write(self, name, data, mode=None):
        """Writes `data` (bytes) to `name`, making the folders on the way,
        with `mode` (or file_mode) when given. Returns the path."""
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        mode = self.file_mode if mode is None else mode
        if mode is not None:
            os.chmod(path, mode)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.lexists(self.path(name))


def program_env(env_overrides=None):
    """The environment a program under test runs in: a colour terminal unless
    the test says otherwise. An override of None removes the variable."""
    env = dict(os.environ)
    env.pop("NO_COLOR", None)
    env["TERM"] = "xterm-256color"
    for key, value in (env_overrides or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def command(*args):
    return RUNNER + [EXE] + list(args)


def program_command(variable, *args):
    """The command that runs the program named by the environment variable
    `variable` with `args` (bytes as they are, anything else as text)."""
    return RUNNER + [os.environ[variable]] + [a if isinstance(a, bytes) else str(a) for a in args]


def run_program(program, args, cwd, env_overrides=None, stdin=subprocess.DEVNULL, timeout=TIMEOUT):
    """Runs `program` (through ORVANE_RUNNER when set) with `args` (str or
    bytes each) in `cwd`; returns the CompletedProcess with raw stdout and
    stderr bytes."""
    return subprocess.run(RUNNER + [program] + list(args), cwd=cwd, env=program_env(env_overrides), stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def run(args, cwd, env_overrides=None, stdin=subprocess.DEVNULL):
    """Runs orvane; see run_program."""
    return run_program(EXE, args, cwd, env_overrides, stdin)


# ---------------------------------------------------------------------------
# Console lines

# name: (256-colour index, true colour)
COLORS = {
    "Red": (0, (243, 68, 54)),
    "Blue": (4, (39, 155, 212)),
    "Green": (2, (0, 213, 133)),
    "Orange": (1, (255, 152, 0)),
    "Yellow": (6, (244, 246, 0)),
    "Pink": (5, (255, 0, 208)),
    "Gray": (3, (35, 35, 35)),
    "White": (7, (255, 255, 255)),
}

PLAIN, INDEXED, TRUE_COLOR = "plain", "indexed", "true"


def colour_spec(mode, fg, bg=None):
    if mode == PLAIN:
        return ""

    def one(base, name):
        index, (r, g, b) = COLORS[name]
        if mode == TRUE_COLOR:
            return f"\x1b[{base};2;{r};{g};{b}m"
        return f"\x1b[{base};5;{index}m"

    return "\x1b[0m" + one(38, fg) + (one(48, bg) if bg else "")


def line(mode, label, *segments, newline=True):
    """One labelled line; each segment is (text, foreground)."""
    out = colour_spec(mode, "Blue", "Gray") + ("[" + label + "]").ljust(20)
    out += colour_spec(mode, "White") + ": "
    for text, fg in segments:
        out += colour_spec(mode, fg) + text
    out += colour_spec(mode, "White")
    return out + ("\n" if newline else "")


AUTHOR_NAME = os.environ.get("ORVANE_AUTHOR_NAME")
AUTHOR_URL = os.environ.get("ORVANE_AUTHOR_URL")


def banner(mode):
    rule = line(mode, "Info", ("-" * 89, "White"))
    author = ["Author: ", AUTHOR_NAME, " (" + str(AUTHOR_URL) + ")"]
    return (rule + line(mode, "Info", ("Orvane", "White")) +
            line(mode, "Info", (author[0], "White"), (author[1], "Pink"), (author[2], "White")) +
            line(mode, "Info", ("Desc: Converts those silly MPRT files to Vorn baby!", "White")) + rule)


def warning(mode):
    return line(mode, "Warning", ("Either drag and drop files onto the app, or use the command line!", "Orange"))


def prompt(mode):
    return line(mode, "User Input", ("Press any key to continue...", "White"), newline=False)


def received(mode, n):
    return line(mode, "Converter", (f"Received {n} files/folders to convert", "White"))


def found(mode, n):
    return line(mode, "Converter", (f"Found {n} MPRT files", "White"))


def converting(mode, name):
    return line(mode, "Converter", ("\u2022 Converting ", "White"), ('"' + name + '"', "Green"))


def failed(mode, name):
    return line(mode, "Error", ('\u2022 Failed to convert: "' + name + '"', "Red"))


TIME_PLACEHOLDER = "<elapsed>"


def summary(mode):
    return line(mode, "Converter", ("Finished converting in " + TIME_PLACEHOLDER, "White"))


# Whole seconds with up to nine fraction digits, or ms/µs with up to six/three,
# or plain ns; never a trailing zero in the fraction.
DURATION = re.compile(r"Finished converting in ("
                      r"[1-9][0-9]*(?:\.[0-9]{0,8}[1-9])?s|"
                      r"[1-9][0-9]{0,2}(?:\.[0-9]{0,5}[1-9])?ms|"
                      r"[1-9][0-9]{0,2}(?:\.[0-9]{0,2}[1-9])?\u00b5s|"
                      r"(?:0|[1-9][0-9]{0,2})ns)(?=\x1b|\n|$)")


def normalised_output(raw):
    """stdout as text, the elapsed time replaced by a placeholder. Fails on
    bytes that are not UTF-8: every name shown must have been made safe."""
    text = raw.decode("utf-8")
    if WINDOWS:
        text = text.replace("\r\n", "\n")
    return DURATION.sub("Finished converting in " + TIME_PLACEHOLDER, text)


# ---------------------------------------------------------------------------
# File bytes


class Bits(int):
    """A binary32 given by its bits, for NaN payloads."""


def f32(value):
    return struct.pack("<I", value) if isinstance(value, Bits) else struct.pack("<f", value)


def mprt_file(entries, count=None, reserved=0):
    """entries: (name bytes, (x, y, z), (ax, ay, az), scale); any number may
    be Bits."""
    out = b"mprt" + struct.pack("<II", reserved, len(entries) if count is None else count)
    for name, position, angles, scale in entries:
        out += name + b"\0" + b"".join(f32(v) for v in position + angles) + f32(scale)
    return out


FIRST_HASH = 0x534F54414B4C4546


def vorn_property(type_code, name, values_bytes, count):
    name_bytes = name.encode()
    return struct.pack("<HHI", type_code, len(name_bytes), count) + name_bytes + values_bytes


def vorn_node(identifier, hash_value, properties, children):
    body = b"".join(properties) + b"".join(children)
    return identifier + struct.pack("<IQII", 24 + len(body), hash_value, len(properties), len(children)) + body


V3, V4, L, S = 0x7633, 0x7634, 0x006C, 0x0073


def vorn_scene(instances):
    """The Vorn file that a conversion writes. instances: (model path str,
    position, rotation quaternion as float32 bytes or floats, scale)."""
    children = []
    next_hash = FIRST_HASH + 1
    for model_path, position, rotation, scale in instances:
        inst_hash, file_hash = next_hash, next_hash + 1
        next_hash += 2
        rot = rotation if isinstance(rotation, bytes) else b"".join(f32(v) for v in rotation)
        file_node = vorn_node(b"file", file_hash, [vorn_property(S, "p", model_path.encode() + b"\0", 1)], [])
        children.append(
            vorn_node(b"inst", inst_hash, [
                vorn_property(V3, "p", b"".join(f32(v) for v in position), 1),
                vorn_property(V4, "r", rot, 1),
                vorn_property(V3, "s", b"".join(f32(scale) for _ in range(3)), 1),
                vorn_property(L, "rf", struct.pack("<Q", file_hash), 1),
            ], [file_node]))
    root = vorn_node(b"root", FIRST_HASH, [], children)
    return b"vorn" + struct.pack("<III", 1, 1, 0) + root


def parse_vorn(data):
    """Reads a Vorn file back into (identifier, hash, [(type, name, raw values, count)], children) tuples,
    checking every record size on the way. Returns the list of roots."""
    if data[:4] != b"vorn":
        raise ValueError("not a Vorn file")
    version, root_count, reserved = struct.unpack_from("<III", data, 4)
    if (version, reserved) != (1, 0):
        raise ValueError("bad header")

    def node(pos):
        identifier = data[pos:pos + 4]
        size, hash_value, prop_count, child_count = struct.unpack_from("<IQII", data, pos + 4)
        end = pos + size
        cur = pos + 24
        properties = []
        for _ in range(prop_count):
            type_code, name_length, count = struct.unpack_from("<HHI", data, cur)
            cur += 8
            name = data[cur:cur + name_length].decode()
            cur += name_length
            if type_code == 0x0073:
                start = cur
                for _ in range(count):
                    cur = data.index(b"\0", cur) + 1
                raw = data[start:cur]
            else:
                width = {0x62: 1, 0x68: 2, 0x69: 4, 0x6C: 8, 0x66: 4, 0x64: 8, 0x7632: 8, 0x7633: 12, 0x7634: 16}
                raw = data[cur:cur + width[type_code] * count]
                cur += len(raw)
            properties.append((type_code, name, raw, count))
        children = []
        for _ in range(child_count):
            child, cur = node(cur)
            children.append(child)
        if cur != end:
            raise ValueError(f"record size {size} does not match its content")
        return (identifier, hash_value, properties, children), end

    roots = []
    pos = 16
    for _ in range(root_count):
        root, pos = node(pos)
        roots.append(root)
    if pos != len(data):
        raise ValueError("bytes after the last record")
    return roots
