"""Pieces shared by the tests of the Windows build under wine: where the
programs are, how a Unix path looks to wine, and the plain text of orvane's
lines. The end-to-end harness (tests/e2e/orvane_harness.py) provides the
test case with a scratch folder, how programs run, the expected lines and
file bytes."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

from orvane_harness import EXE, run_program  # noqa: E402

RUNNER = os.environ.get("ORVANE_RUNNER", "")
BUILD_DIR = os.path.dirname(os.path.abspath(EXE)) if EXE else ""
TIMEOUT = 120


def tool(name):
    """A helper program built beside orvane.exe."""
    return os.path.join(BUILD_DIR, name)


def have_programs(*names):
    return bool(EXE and RUNNER and os.path.isfile(EXE) and all(os.path.isfile(tool(n)) for n in names))


def windows_path(unix_path):
    """The path by which wine's Z: drive (the Unix root) reaches `unix_path`."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def wine_prefix():
    """The prefix the build tree's wine-run (the runner) gives scripts/wine-run,
    which makes it on first use."""
    return os.environ.get("ORVANE_WINEPREFIX") or os.path.join(BUILD_DIR, "wine-prefix")


def run_windows(program, args, cwd, stdin=subprocess.DEVNULL, env_overrides=None):
    """Runs a Windows program under wine; see orvane_harness.run_program."""
    return run_program(program, args, cwd, env_overrides, stdin, timeout=TIMEOUT)
