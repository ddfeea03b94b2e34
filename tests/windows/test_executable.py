#!/usr/bin/env python3
"""Checks the built orvane.exe as a file: a self-contained 64-bit console
program whose imports are Windows' own DLLs, carrying the icon, version
record and manifest that Explorer shows. The resources are read back out of
the executable with icoutils' wrestool, independently of how they were made.

    ORVANE_EXE=build/windows-release/orvane.exe test_executable.py
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

from wine_support import EXE
from orvane_harness import ScratchTestCase

OBJDUMP = os.environ.get("ORVANE_OBJDUMP", "x86_64-w64-mingw32-objdump")

# DLLs that every 64-bit Windows has in its system directory. msvcrt.dll is
# the system's C runtime, which mingw-w64 programs build on.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll", "shell32.dll",
               "ole32.dll", "ws2_32.dll", "bcrypt.dll", "kernelbase.dll"}


def run(*args):
    return subprocess.run(list(args), check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def parse_version_block(data, offset=0):
    """One VS_VERSIONINFO-style block: (key, value bytes, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    pos = offset + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    # Text values count their length in characters, binary ones in bytes.
    size = value_length * 2 if value_type == 1 else value_length
    value = data[pos:pos + size]
    pos = (pos + size + 3) & ~3
    children = []
    while pos < end:
        child = parse_version_block(data, pos)
        children.append(child)
        pos = (child[3] + 3) & ~3
    return key, value, children, end


@unittest.skipUnless(EXE and os.path.isfile(EXE), "ORVANE_EXE must name the built orvane.exe")
class Executable(ScratchTestCase):
    scratch_prefix = "orvane-exe-"

    def resource(self, kind, name=None):
        args = ["wrestool", "-x", "--raw", f"--type={kind}"]
        if name is not None:
            args.append(f"--name={name}")
        data = run(*args, EXE)
        self.assertTrue(data, f"no resource of type {kind} in {EXE}")
        return data

    def test_is_a_64_bit_console_program(self):
        headers = run(OBJDUMP, "-p", EXE).decode()
        self.assertIn("file format pei-x86-64", headers)
        self.assertRegex(headers, r"Subsystem\s+00000003\s+\(Windows CUI\)")

    def test_imports_only_system_dlls(self):
        headers = run(OBJDUMP, "-p", EXE).decode()
        imported = {name.lower() for name in re.findall(r"DLL Name:\s*(\S+)", headers)}
        self.assertIn("kernel32.dll", imported)
        self.assertEqual(imported - SYSTEM_DLLS, set(),
                         "orvane.exe must run from a bare folder: the C, C++ and thread runtimes belong inside it")

    def test_icon_holds_the_four_32_bit_sizes(self):
        icon = os.path.join(self.dir, "orvane.ico")
        # The icon group Explorer uses is the first one; wrestool rebuilds an .ico file from it.
        with open(icon, "wb") as f:
            f.write(run("wrestool", "-x", "--type=group_icon", EXE))
        listing = run("icotool", "-l", icon).decode()
        entries = re.findall(r"--width=(\d+) --height=(\d+) --bit-depth=(\d+)", listing)
        self.assertCountEqual(entries, [(str(s), str(s), "32") for s in (128, 64, 32, 16)], listing)
        # The pictures are real: partly transparent, partly opaque, in several colours.
        for size in (128, 16):
            self.assert_drawn(icon, size)

    def assert_drawn(self, icon, size):
        # Decode the bitmap entry of `size` straight from the .ico bytes.
        with open(icon, "rb") as f:
            data = f.read()
        _, _, count = struct.unpack_from("<HHH", data, 0)
        for i in range(count):
            width, _, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
            if (width or 256) != size:
                continue
            entry = data[offset:offset + length]
            if entry.startswith(b"\x89PNG"):
                return  # compressed entries are checked by icotool above
            header_size = struct.unpack_from("<I", entry, 0)[0]
            pixels = entry[header_size:header_size + size * size * 4]
            alphas = pixels[3::4]
            colours = {pixels[j:j + 3] for j in range(0, len(pixels), 4) if pixels[j + 3] == 255}
            self.assertEqual(bits, 32)
            self.assertIn(0, alphas, f"{size}px: no transparent pixel")
            self.assertIn(255, alphas, f"{size}px: no opaque pixel")
            self.assertGreaterEqual(len(colours), 3, f"{size}px: fewer than three colours")
            return
        self.fail(f"no {size}px entry")

    def test_version_record(self):
        key, fixed, children, _ = parse_version_block(self.resource("version"))
        self.assertEqual(key, "VS_VERSION_INFO")
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed, 0)
        self.assertEqual(signature, 0xFEEF04BD)
        # 1,0,0,0 as two 32-bit halves.
        self.assertEqual((file_ms, file_ls), (0x00010000, 0))
        self.assertEqual((product_ms, product_ls), (0x00010000, 0))
        strings = {}
        translations = None
        for child_key, _, grandchildren, _ in children:
            if child_key == "StringFileInfo":
                for table_key, _, entries, _ in grandchildren:
                    for name, value, _, _ in entries:
                        strings[(table_key, name)] = value.decode("utf-16-le").rstrip("\0")
            elif child_key == "VarFileInfo":
                translations = grandchildren[0][1]
        table = "040904B0"
        self.assertEqual(strings.get((table, "FileVersion")), "1.0.0")
        self.assertEqual(strings.get((table, "ProductVersion")), "1.0.0")
        self.assertEqual(strings.get((table, "ProductName")), "orvane")
        self.assertEqual(strings.get((table, "OriginalFilename")), "orvane.exe")
        self.assertEqual(strings.get((table, "FileDescription")),
                         "ORVANE - Convert those silly MPRT files to Vorn baby!")
        # The translation names the same table: US English, Unicode.
        self.assertEqual(translations, struct.pack("<HH", 0x409, 1200))

    def test_manifest(self):
        manifest = self.resource(24, 1)
        root = ET.fromstring(manifest)
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
        dependencies = [
            identity.attrib
            for identity in root.findall("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
        ]
        self.assertIn(
            {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
             "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"},
            dependencies)
        levels = root.findall("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
        self.assertEqual([level.get("level") for level in levels], ["asInvoker"])

    def test_the_manifest_is_accepted_by_the_loader(self):
        # A malformed manifest makes Windows refuse to start the program
        # ("side-by-side configuration is incorrect"); wine's loader reads it too.
        runner = os.environ.get("ORVANE_RUNNER")
        if not runner:
            self.skipTest("ORVANE_RUNNER not set")
        result = subprocess.run([runner, EXE, "--skip-pause"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    if not shutil.which("wrestool"):
        print("wrestool (icoutils) is missing", file=sys.stderr)
        sys.exit(1)
    unittest.main()
