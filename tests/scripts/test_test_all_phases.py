"""scripts/test-all's phases beside the others: each one's output is shown
once, under its own title, whatever order they end in, and one that fails
fails the run. The phase functions are taken from the script itself and run
with stand-in phases."""
import os
import re
import subprocess
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def phase_functions():
    """The script's text from the phase function to the end of stop_beside."""
    text = open(os.path.join(SOURCE, "scripts", "test-all"), encoding="utf-8").read()
    found = re.search(r"^# phase <title>.*?^stop_beside\(\) \{.*?^\}\n", text, re.S | re.M)
    assert found, "scripts/test-all no longer has its phase functions"
    return found.group(0)


def run_phases(steps):
    script = "set -euo pipefail\njobs=8\n" + phase_functions() + steps
    return subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=60)


class PhasesBeside(unittest.TestCase):
    def test_each_output_once_under_its_title(self):
        # The first ends before the second starts and is taken in by the
        # phase between them; the second ends at the end.
        result = run_phases("""
beside first sh -c 'echo first-says'
sleep 0.5
phase middle true
beside second sh -c 'sleep 0.3; echo second-says'
beside third sh -c 'echo third-says'
wait_beside
""")
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = re.findall(r"^== output of: (\w+)\n== \1\n(\w+-says)$", result.stdout, re.M)
        self.assertEqual(sorted(shown), [("first", "first-says"), ("second", "second-says"),
                                         ("third", "third-says")], result.stdout)

    def test_a_failure_beside_fails_the_run(self):
        result = run_phases("""
beside good true
sleep 0.3
phase middle true
beside bad sh -c 'echo bad-says; exit 3'
wait_beside
echo not-reached
""")
        self.assertEqual(result.returncode, 3, result.stdout)
        self.assertIn("test-all: bad failed", result.stderr)
        self.assertIn("bad-says", result.stdout)
        self.assertNotIn("not-reached", result.stdout)


if __name__ == "__main__":
    unittest.main()
