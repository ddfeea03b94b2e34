"""scripts/cached-clang-tidy passes over a file only when nothing its result
depends on has changed, in this checkout or in a clone elsewhere, and never
passes over a finding. A stand-in clang-tidy logs each file it is run on and
reports a finding where a line holds FINDING without NOLINT."""
import json
import os
import shutil
import subprocess
import sys
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

from orvane_harness import ScratchTestCase  # noqa: E402

CACHED_TIDY = os.path.join(SOURCE, "scripts", "cached-clang-tidy")

FAKE_TIDY = r'''#!/usr/bin/env python3
import os, sys
if sys.argv[1] == "--version":
    print("stand-in clang-tidy " + os.environ.get("TIDY_VERSION", "1"))
    sys.exit(0)
source = sys.argv[-1]
with open(os.environ["TIDY_LOG"], "a") as log:
    log.write(os.path.basename(source) + "\n")
status = 0
for name in (source, os.path.join(os.path.dirname(source), "shape.hpp")):
    for number, line in enumerate(open(name), 1):
        if "FINDING" in line and "NOLINT" not in line:
            print(f"{name}:{number}:1: warning: a finding [stand-in-check]")
            status = 1
print("3 warnings generated.")
sys.exit(status)
'''


class CachedClangTidyTest(ScratchTestCase):
    scratch_prefix = "orvane-tidy-cache-"

    def setUp(self):
        super().setUp()
        self.tidy = self.write("bin/clang-tidy", FAKE_TIDY.encode(), mode=0o755)
        self.log = self.path("tidy.log")
        self.log.touch()
        self.root = self.make_tree("checkout")

    def make_tree(self, name, flag="-DSIDES=4"):
        root = self.path(name)
        self.write(f"{name}/.clang-tidy", b"Checks: '-*,bugprone-*'\n")
        self.write(f"{name}/src/shape.hpp", b"// The sides of a shape.\nint sides();\n")
        self.write(f"{name}/src/shape.cpp", b'#include "shape.hpp"\nint sides() { return SIDES; }\n')
        self.write_database(root, flag)
        return root

    def write_database(self, root, flag):
        build = root / "build"
        build.mkdir(exist_ok=True)
        entry = {"directory": str(build), "file": str(root / "src/shape.cpp"),
                 "command": f"g++ {flag} -I{root}/src -MD -MT shape.o -MF shape.o.d -o shape.o -c "
                            f"{root}/src/shape.cpp"}
        (build / "compile_commands.json").write_text(json.dumps([entry]))

    def analyse(self, root=None, extra=(), version="1"):
        """Runs the cache over the tree's one file: (exit status, output,
        whether clang-tidy was run)."""
        root = root or self.root
        before = self.log.read_text().count("\n")
        env = dict(os.environ, XDG_CACHE_HOME=str(self.path("cache")), TIDY_LOG=str(self.log),
                   TIDY_VERSION=version)
        result = subprocess.run([sys.executable, CACHED_TIDY, "--tidy", str(self.tidy), "-p", str(root / "build"),
                                 "--root", str(root), "--jobs", "2", *extra, "--", str(root / "src/shape.cpp")],
                                capture_output=True, text=True, env=env)
        ran = self.log.read_text().count("\n") - before
        self.assertIn(ran, (0, 1))
        return result.returncode, result.stdout + result.stderr, ran == 1

    def test_a_clean_file_is_analysed_again_only_when_its_key_changes(self):
        status, output, ran = self.analyse()
        self.assertEqual((status, ran), (0, True))
        self.assertRegex(output, r"^1 files in [0-9.]+ s: 0 unchanged since a clean analysis, 0 with findings\n$")
        status, output, ran = self.analyse()
        self.assertEqual((status, ran), (0, False))
        self.assertRegex(output, r": 1 unchanged since a clean analysis, 0 with findings\n$")
        self.assertFalse(os.path.exists(self.root / "build/shape.o.d"), "preprocessing wrote a dependency file")

        def edit(path, old, new):
            path.write_text(path.read_text().replace(old, new))

        changes = [
            ("a header's code", lambda: edit(self.root / "src/shape.hpp", "int sides();", "long sides();")),
            ("a header's comment", lambda: edit(self.root / "src/shape.hpp", "The sides", "The edges")),
            ("the .clang-tidy", lambda: edit(self.root / ".clang-tidy", "bugprone-*", "bugprone-*,cert-*")),
            ("a .clang-tidy nearer the file", lambda: (self.root / "src/.clang-tidy").write_text("Checks: '-*'\n")),
            ("a compile flag", lambda: self.write_database(self.root, "-DSIDES=5")),
        ]
        for what, change in changes:
            with self.subTest(what):
                change()
                self.assertEqual(self.analyse()[::2], (0, True))
                self.assertEqual(self.analyse()[::2], (0, False))
        with self.subTest("clang-tidy's version"):
            self.assertEqual(self.analyse(version="2")[::2], (0, True))
        with self.subTest("an extra argument"):
            self.assertEqual(self.analyse(extra=["--extra-arg=-DWIDE"])[::2], (0, True))

    def test_a_clone_elsewhere_finds_the_clean_results(self):
        self.analyse()
        clone = self.make_tree("clone")
        self.assertEqual(self.analyse(clone)[::2], (0, False))

    def test_a_finding_fails_every_run(self):
        shape = self.root / "src/shape.hpp"
        shape.write_text(shape.read_text() + "int FINDING;\n")
        for _ in range(2):
            status, output, ran = self.analyse()
            self.assertEqual((status, ran), (1, True))
            self.assertIn("shape.hpp:3:1: warning: a finding [stand-in-check]", output)
            self.assertNotIn("warnings generated", output)
        # Marked with NOLINT, the finding is gone, and the clean result kept.
        shape.write_text(shape.read_text().replace("int FINDING;", "int FINDING;  // NOLINT"))
        self.assertEqual(self.analyse()[::2], (0, True))
        self.assertEqual(self.analyse()[::2], (0, False))
        # Taking the NOLINT away again is a change of the key.
        shape.write_text(shape.read_text().replace("  // NOLINT", ""))
        self.assertEqual(self.analyse()[::2], (1, True))

    def test_a_file_that_cannot_be_preprocessed_is_analysed_every_time(self):
        (self.root / "src/shape.cpp").write_text('#include "missing.hpp"\nint sides() { return SIDES; }\n')
        for _ in range(2):
            self.assertEqual(self.analyse()[::2], (0, True))


if __name__ == "__main__":
    unittest.main(verbosity=2)
