#!/usr/bin/env python3
"""End-to-end tests: the built orvane on real files in a temporary directory,
with standard output on a pipe and standard input not a terminal."""

import math
import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from orvane_harness import (FIRST_HASH, INDEXED, PLAIN, WINDOWS, ScratchTestCase, banner, converting, failed, parse_vorn,
                            found, mprt_file, normalised_output, prompt, received, run, summary, vorn_scene,
                            warning)

HALF_SQRT2 = 0.70710677  # sin and cos of 45 degrees in single precision

ROCK = (b"rock", (1.0, 2.0, 3.0), (90.0, 0.0, 0.0), 2.0)
OAK = (b"trees/oak tall", (-4.5, 0.25, 1000.0), (0.0, 0.0, 0.0), 0.5)
CRATE = ("Cr\u00e2te".encode(), (0.0, -0.0, 7.125), (0.0, 0.0, 0.0), 1.0)

TINY_MPRT = mprt_file([ROCK, OAK, CRATE], reserved=0xDEADBEEF)
TINY_VORN = vorn_scene([
    ("rock/rock_LOD0.vorn", ROCK[1], (HALF_SQRT2, 0.0, 0.0, HALF_SQRT2), 2.0),
    ("trees/oak tall/trees/oak tall_LOD0.vorn", OAK[1], (0.0, 0.0, 0.0, 1.0), 0.5),
    ("Cr\u00e2te/Cr\u00e2te_LOD0.vorn", CRATE[1], (0.0, 0.0, 0.0, 1.0), 1.0),
])
EMPTY_MPRT = mprt_file([])
EMPTY_VORN = vorn_scene([])


class OrvaneTestCase(ScratchTestCase):
    scratch_prefix = "orvane-e2e-"

    def write(self, name, data=TINY_MPRT):
        return super().write(name, data)

    def run_orvane(self, *args, env=None):
        result = run(list(args), cwd=self.dir, env_overrides=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        return normalised_output(result.stdout)

    def assert_run(self, args, expected_lines, env=None):
        self.assertEqual(self.run_orvane(*args, env=env), "".join(expected_lines))


class StartUp(OrvaneTestCase):

    def test_no_argument_warns_then_prompts(self):
        m = INDEXED
        self.assert_run([], [banner(m), warning(m), prompt(m)])

    def test_only_skip_pause_warns_without_prompt(self):
        m = INDEXED
        self.assert_run(["--skip-pause"], [banner(m), warning(m)])

    def test_skip_pause_anywhere_is_consumed(self):
        self.write("a.mprt")
        self.write("b.mprt")
        m = INDEXED
        batch = [received(m, 2), found(m, 2), converting(m, "a.mprt"), converting(m, "b.mprt"), summary(m)]
        for args in (["--skip-pause", "a.mprt", "b.mprt"], ["a.mprt", "--skip-pause", "b.mprt"],
                     ["a.mprt", "b.mprt", "--skip-pause"]):
            with self.subTest(args=args):
                self.assert_run(args, [banner(m)] + batch)

    def test_second_skip_pause_is_a_free_argument(self):
        m = INDEXED
        self.assert_run(["--skip-pause", "--skip-pause"],
                        [banner(m), received(m, 1), found(m, 0), summary(m)])

    def test_near_miss_switches_are_paths_and_the_wait_happens(self):
        m = INDEXED
        for switch in ("--Skip-Pause", "--SKIP-PAUSE", "-skip-pause"):
            with self.subTest(switch=switch):
                self.assert_run([switch], [banner(m), received(m, 1), found(m, 0), summary(m), prompt(m)])

    def test_summary_time_has_the_duration_form(self):
        raw = run(["--skip-pause", "x"], cwd=self.dir, env_overrides={"NO_COLOR": ""}).stdout.decode()
        last = raw.splitlines()[-1]
        self.assertRegex(last, r"^\[Converter\] {9}: Finished converting in "
                         r"([1-9]\d*(\.\d*[1-9])?(s|ms|\u00b5s)|(0|[1-9]\d{0,2})ns)$")


class Colours(OrvaneTestCase):

    def test_pipe_gets_256_colour_sequences(self):
        m = INDEXED
        self.assert_run(["--skip-pause", "x"], [banner(m), received(m, 1), found(m, 0), summary(m)])

    def test_plain_text_with_no_color_or_dumb_terminal(self):
        m = PLAIN
        for env in ({"NO_COLOR": ""}, {"NO_COLOR": "1"}, {"TERM": "dumb"}, {"TERM": "dumb", "NO_COLOR": "1"}):
            with self.subTest(env=env):
                self.assert_run(["x"], [banner(m), received(m, 1), found(m, 0), summary(m), prompt(m)], env=env)

    def test_other_terminal_names_keep_colours(self):
        m = INDEXED
        for env in ({"TERM": "Dumb"}, {"TERM": None}, {"TERM": ""}):
            with self.subTest(env=env):
                self.assert_run(["--skip-pause"], [banner(m), warning(m)], env=env)


class Selection(OrvaneTestCase):

    def test_only_files_with_the_exact_extension_are_converted(self):
        os.mkdir(self.path("scene.mprt"))
        for name in ("Level.MPRT", "a.Mprt", ".mprt", "a.mprt.", "notes.txt", "a.b.mprt", "..mprt", "good.mprt"):
            self.write(name)
        m = INDEXED
        args = ["scene.mprt", "Level.MPRT", "a.Mprt", ".mprt", "a.mprt.", "notes.txt", "a.b.mprt", "..mprt",
                "-x", "good.mprt", "--skip-pause"]
        self.assert_run(args, [
            banner(m), received(m, 10), found(m, 3),
            converting(m, "a.b.mprt"), converting(m, "..mprt"), converting(m, "good.mprt"), summary(m)])
        self.assertEqual(self.read("a.b_map.vorn"), TINY_VORN)
        self.assertEqual(self.read("._map.vorn"), TINY_VORN)
        self.assertEqual(self.read("good_map.vorn"), TINY_VORN)
        for name in ("scene_map.vorn", "Level_map.vorn", ".mprt_map.vorn", "a_map.vorn", "notes_map.vorn"):
            self.assertFalse(self.exists(name), name)
        self.assertEqual(os.listdir(self.path("scene.mprt")), [])

    def test_none_selected(self):
        m = INDEXED
        self.assert_run(["--skip-pause", "a.txt", "b", "c.MPRT"],
                        [banner(m), received(m, 3), found(m, 0), summary(m)])

    @unittest.skipIf(WINDOWS, "symbolic links need privileges on Windows")
    def test_links_are_followed(self):
        os.mkdir(self.path("real"))
        self.write("real.mprt")
        os.symlink("real", self.path("dirlink.mprt"))
        os.symlink("real.mprt", self.path("filelink.mprt"))
        os.symlink("nowhere.mprt", self.path("dangling.mprt"))
        m = INDEXED
        self.assert_run(["--skip-pause", "dirlink.mprt", "filelink.mprt", "dangling.mprt"], [
            banner(m), received(m, 3), found(m, 2), converting(m, "filelink.mprt"), converting(m, "dangling.mprt"),
            failed(m, "dangling.mprt"), summary(m)])
        self.assertEqual(self.read("filelink_map.vorn"), TINY_VORN)

    def test_folders_are_shown_without_their_directory(self):
        os.makedirs(self.path("maps/sub dir"))
        self.write("maps/sub dir/level one.mprt", EMPTY_MPRT)
        m = INDEXED
        arg = "maps\\sub dir\\level one.mprt" if WINDOWS else "maps/sub dir/level one.mprt"
        self.assert_run(["--skip-pause", arg],
                        [banner(m), received(m, 1), found(m, 1), converting(m, "level one.mprt"), summary(m)])
        self.assertEqual(self.read("maps/sub dir/level one_map.vorn"), EMPTY_VORN)


class Conversion(OrvaneTestCase):

    def test_tiny_file_bytes(self):
        self.write("tiny.mprt")
        self.write("empty.mprt", EMPTY_MPRT)
        self.run_orvane("--skip-pause", "tiny.mprt", "empty.mprt")
        self.assertEqual(self.read("tiny_map.vorn"), TINY_VORN)
        self.assertEqual(self.read("empty_map.vorn"), EMPTY_VORN)
        self.assertEqual(len(EMPTY_VORN), 40)
        self.assertEqual(self.read("tiny.mprt"), TINY_MPRT)

    def test_missing_and_broken_files_fail_alone(self):
        self.write("a.mprt")
        self.write("bad.mprt", b"MPRT" + TINY_MPRT[4:])
        self.write("short.mprt", mprt_file([ROCK], count=2))
        self.write("z.mprt", EMPTY_MPRT)
        self.write("short_map.vorn", b"earlier output")
        m = INDEXED
        self.assert_run(["--skip-pause", "a.mprt", "missing.mprt", "bad.mprt", "short.mprt", "z.mprt"], [
            banner(m), received(m, 5), found(m, 5),
            converting(m, "a.mprt"),
            converting(m, "missing.mprt"), failed(m, "missing.mprt"),
            converting(m, "bad.mprt"), failed(m, "bad.mprt"),
            converting(m, "short.mprt"), failed(m, "short.mprt"),
            converting(m, "z.mprt"), summary(m)])
        self.assertEqual(self.read("a_map.vorn"), TINY_VORN)
        self.assertEqual(self.read("z_map.vorn"), EMPTY_VORN)
        self.assertFalse(self.exists("missing_map.vorn"))
        self.assertFalse(self.exists("bad_map.vorn"))
        self.assertEqual(self.read("short_map.vorn"), b"earlier output")

    def test_same_file_twice_is_converted_twice(self):
        self.write("twice.mprt")
        m = INDEXED
        self.assert_run(["twice.mprt", "twice.mprt"], [
            banner(m), received(m, 2), found(m, 2), converting(m, "twice.mprt"), converting(m, "twice.mprt"),
            summary(m), prompt(m)])
        self.assertEqual(self.read("twice_map.vorn"), TINY_VORN)

    def test_existing_output_is_replaced(self):
        self.write("level.mprt", EMPTY_MPRT)
        self.write("level_map.vorn", b"x" * 5000)
        self.run_orvane("--skip-pause", "level.mprt")
        self.assertEqual(self.read("level_map.vorn"), EMPTY_VORN)


@unittest.skipIf(WINDOWS, "Windows file names cannot hold control characters or invalid UTF-8")
class UnsafeNames(OrvaneTestCase):

    def test_escape_character_is_shown_as_replacement(self):
        name = b"\x1b]0;owned\x07\x1b[2Jevil\x9b.mprt"
        self.write(name)
        m = INDEXED
        shown = "\ufffd]0;owned\ufffd\ufffd[2Jevil\ufffd.mprt"
        self.assert_run([name, "--skip-pause"],
                        [banner(m), received(m, 1), found(m, 1), converting(m, shown), summary(m)])
        # The conversion uses the exact path, and the output's name keeps the
        # input's own bytes.
        self.assertEqual(self.read(b"\x1b]0;owned\x07\x1b[2Jevil\x9b_map.vorn"), TINY_VORN)

    def test_c1_control_in_valid_utf8_is_shown_as_replacement(self):
        name = "a\u009b2Jb\u0085.mprt".encode()
        self.write(name)
        m = INDEXED
        self.assert_run([name, "--skip-pause"], [
            banner(m), received(m, 1), found(m, 1), converting(m, "a\ufffd2Jb\ufffd.mprt"), summary(m)])
        self.assertTrue(self.exists(name[:-5] + b"_map.vorn"))

    def test_invalid_utf8_name_is_shown_with_replacement(self):
        name = b"bad\xff\xe2\x82name.mprt"
        self.write(name)
        m = INDEXED
        self.assert_run([name, b"missing\xc0.mprt", "--skip-pause"], [
            banner(m), received(m, 2), found(m, 2),
            converting(m, "bad\ufffd\ufffdname.mprt"),
            converting(m, "missing\ufffd.mprt"), failed(m, "missing\ufffd.mprt"), summary(m)])
        self.assertEqual(self.read(b"bad\xff\xe2\x82name_map.vorn"), TINY_VORN)

    def test_bidirectional_controls_and_separators_are_shown_as_replacement(self):
        # Raw, U+202E would show "lanif" U+202E "gpj.mprt" as "laniftprm.jpg",
        # and a separator would break the line in two.
        controls = "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u2028\u2029"
        name = ("lanif" + controls + "gpj.mprt").encode()
        self.write(name)
        m = INDEXED
        result = run([name, "--skip-pause"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(normalised_output(result.stdout), "".join([
            banner(m), received(m, 1), found(m, 1), converting(m, "lanif" + "\ufffd" * len(controls) + "gpj.mprt"),
            summary(m)]))
        for c in controls:
            self.assertNotIn(c.encode(), result.stdout)
        self.assertEqual(self.read(("lanif" + controls + "gpj_map.vorn").encode()), TINY_VORN)

    def test_names_differing_in_invalid_bytes_keep_distinct_outputs(self):
        # Both are shown alike, but each writes its own output.
        self.write(b"level\xff.mprt", TINY_MPRT)
        self.write(b"level\xfe.mprt", EMPTY_MPRT)
        m = INDEXED
        self.assert_run([b"level\xff.mprt", b"level\xfe.mprt", "--skip-pause"], [
            banner(m), received(m, 2), found(m, 2),
            converting(m, "level\ufffd.mprt"), converting(m, "level\ufffd.mprt"), summary(m)])
        self.assertEqual(self.read(b"level\xff_map.vorn"), TINY_VORN)
        self.assertEqual(self.read(b"level\xfe_map.vorn"), EMPTY_VORN)
        self.assertEqual(sorted(os.listdir(os.fsencode(self.dir))),
                         [b"level\xfe.mprt", b"level\xfe_map.vorn", b"level\xff.mprt", b"level\xff_map.vorn"])


class InvisibleNames(OrvaneTestCase):
    """Names that hold characters which show as nothing: valid file names on
    every system, Windows included."""

    def test_invisible_characters_are_shown_as_replacement(self):
        # Raw, each of these names would look like "level.mprt".
        invisible = ["\u00ad", "\u200b", "\u2060", "\ufeff", "\ufff9", "\ufffa", "\ufffb", "\u3164",
                     "\U000e0041", "\U000e007f"]
        names = ["level.mprt"] + ["le" + c + "vel.mprt" for c in invisible]
        for name in names:
            self.write(name.encode())
        m = INDEXED
        result = run([n.encode() for n in names] + ["--skip-pause"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(normalised_output(result.stdout), "".join(
            [banner(m), received(m, len(names)), found(m, len(names)), converting(m, "level.mprt")]
            + [converting(m, "le\ufffdvel.mprt")] * len(invisible) + [summary(m)]))
        for c in invisible:
            self.assertNotIn(c.encode(), result.stdout)
        for name in names:
            self.assertEqual(self.read((name[:-5] + "_map.vorn").encode()), TINY_VORN)

    def test_joiners_and_variation_selectors_are_kept(self):
        # Persian with a zero-width non-joiner, an emoji sequence joined by
        # U+200D, an emoji and an ideograph with their variation selectors.
        name = "\u0645\u06cc\u200c\u0634\u0648\u062f \U0001f469\u200d\U0001f4bb \u2764\ufe0f \u845b\U000e0100.mprt"
        self.write(name.encode())
        m = INDEXED
        self.assert_run([name.encode(), "--skip-pause"],
                        [banner(m), received(m, 1), found(m, 1), converting(m, name), summary(m)])
        self.assertEqual(self.read((name[:-5] + "_map.vorn").encode()), TINY_VORN)


EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")


class Example(OrvaneTestCase):

    def test_generator_is_deterministic(self):
        target = os.path.join(self.dir, "regenerated.mprt")
        subprocess.run([sys.executable, os.path.join(EXAMPLES, "make_example.py"), target], check=True)
        with open(os.path.join(EXAMPLES, "example.mprt"), "rb") as f, open(target, "rb") as g:
            self.assertEqual(f.read(), g.read())

    def test_shipped_example_converts(self):
        shutil.copy(os.path.join(EXAMPLES, "example.mprt"), self.path("example.mprt"))
        m = INDEXED
        self.assert_run(["--skip-pause", "example.mprt"],
                        [banner(m), received(m, 1), found(m, 1), converting(m, "example.mprt"), summary(m)])
        sys.path.insert(0, EXAMPLES)
        from make_example import ENTRIES

        [root] = parse_vorn(self.read("example_map.vorn"))
        identifier, root_hash, root_properties, instances = root
        self.assertEqual((identifier, root_hash, root_properties), (b"root", FIRST_HASH, []))
        self.assertEqual(len(instances), len(ENTRIES))
        for k, ((name, position, angles, scale), inst) in enumerate(zip(ENTRIES, instances)):
            identifier, inst_hash, properties, children = inst
            self.assertEqual((identifier, inst_hash), (b"inst", FIRST_HASH + 1 + 2 * k))
            self.assertEqual([(p[0], p[1], p[3]) for p in properties],
                             [(0x7633, "p", 1), (0x7634, "r", 1), (0x7633, "s", 1), (0x006C, "rf", 1)])
            self.assertEqual(properties[0][2], struct.pack("<3f", *position))
            self.assertEqual(properties[2][2], struct.pack("<3f", scale, scale, scale))
            self.assertEqual(properties[3][2], struct.pack("<Q", FIRST_HASH + 2 + 2 * k))
            # The rotation's exact bits are the reader's business; here it must
            # be the right rotation: X, then Y, then Z about the fixed axes.
            sx, sy, sz = (math.sin(math.radians(a) / 2) for a in angles)
            cx, cy, cz = (math.cos(math.radians(a) / 2) for a in angles)
            expected = (sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                        cx * cy * cz + sx * sy * sz)
            for got, want in zip(struct.unpack("<4f", properties[1][2]), expected):
                self.assertAlmostEqual(got, want, delta=1e-6)
            [(file_id, file_hash, file_properties, file_children)] = children
            self.assertEqual((file_id, file_hash, file_children), (b"file", FIRST_HASH + 2 + 2 * k, []))
            model = name + "/" + name + "_LOD0.vorn"
            self.assertEqual(file_properties, [(0x0073, "p", model.encode() + b"\0", 1)])


if __name__ == "__main__":
    for variable in ("ORVANE_EXE", "ORVANE_AUTHOR_NAME", "ORVANE_AUTHOR_URL"):
        if variable not in os.environ:
            sys.exit(f"{variable} must be set (CTest sets it)")
    unittest.main()
