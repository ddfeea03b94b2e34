"""The page of vorn-dump --html in a real browser: headless Chromium through
chromium-driver, with no network. Pages from the shipped example (as MPRT and
as the Vorn file orvane makes of it), from 100,000 generated entries and from
model and file names written to break out of the page.

Environment:
  VORN_DUMP  the vorn-dump program
  ORVANE     the orvane program
  MPRT_GEN   the mprt-gen program
Needs Debian's chromium, chromium-driver and python3-selenium.
"""

import base64
import collections
import json
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By

from orvane_harness import mprt_file

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "example.mprt"

HOSTILE_NAMES = [
    "</script><img src=x onerror=alert(1)>",
    "<script>window.pwned=1</script>",
    "<b id=injected>bold</b>",
    "\"'&amp;<!--",
    "--><svg onload=window.pwned=2>",
    "]]>\u2028\u2029${window.pwned=3}",
    "\\u003c/script\\u003e",
]
HOSTILE_FILE = "<img src=x onerror=window.pwned=4>.mprt"

# Angles (binary32 bits) whose half angle in radians has a sine or cosine
# within 2^-47 of the midpoint between two floats, so that the conversion
# rounds it from its double-double evaluation: found by a search over all
# floats with the C library's double sine and cosine.
ROUNDING_BOUNDARY_ANGLES = [
    0x3CE52EDF, 0x3CE52EE0, 0x3CE52EE1, 0x3CE52EE2, 0x3CE52EE3, 0x3D467A78, 0x3D503A07, 0x3D503A08, 0x3D832CB1,
    0x3D832CB2, 0x3DBD2FBE, 0x3DBE0753, 0x3DEE5C2C, 0x3E1A460C, 0x3E1E1320, 0x3E2491D2, 0x3E508F4F, 0x3EADAB2D,
    0x3EAED89A, 0x3ED10D1B, 0x3ED5838F, 0x3ED58390, 0x3F815CDE, 0x3F815CDF, 0x3FC02D7B, 0x3FC02D7C, 0x3FCB2821,
    0x3FCC3E53, 0x3FCC3E54, 0x3FDF51AF, 0x400F5F1D, 0x40627BBE, 0x40707DF3, 0x411A42E4, 0x41399D87, 0x413C2617,
    0x414AB77B, 0x417EB574, 0x417EB575, 0x41C83964, 0x42100C0A, 0x4259A826, 0x42641174, 0x42910D23, 0x42F03244,
    0x42F12F0A, 0x42F12F0B, 0x43101D62, 0x4318538C, 0x434444DE, 0x43817DDB, 0x439445FE, 0x4586100F, 0x46EE0821,
    0x48666FAA, 0x496F6105, 0x4ABFE277, 0x4CB45D0D, 0x4D68844C, 0x4F6A01FC, 0x5118B34C, 0x5221E3CA, 0x53B689A3,
    0x54BA591B, 0x565E7C1A, 0x589F2291, 0x5A48CF30, 0x5C52D36C, 0x5D00B211, 0x5E92AF7A, 0x606E28FB, 0x611BA0BD,
    0x62CF1F5E, 0x64861A14, 0x66540B25, 0x67AC83FD, 0x686DCADE, 0x69C606DD, 0x6CA7A97A, 0x6DAFBBE4, 0x6F44290D,
    0x71390248, 0x73B95349, 0x76BC9494, 0x778AE75F, 0x79BE1F2F,
]


def bits_of(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def hard_angles():
    """Angle bit patterns that test every path of the rotation."""
    out = [0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007FFFFF, 0x00800000,  # zeros, denormals
           0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000,  # the largest floats, infinities
           0x7FC00000, 0xFFC00001, 0x7F800001, 0x7FFFFFFF]  # NaNs, quiet and signalling
    out += [bits_of(v) for v in (90, -90, 180, -180, 270, 360, 720, 1e30, -1e30, 3.4e38, 1.2e38, 1e-30)]
    # Multiples of 45 degrees (to 720, and far out), and 3 floats either side.
    for degrees in [45.0 * k for k in range(-16, 17)] + [45.0 * 2 ** k for k in (12, 24, 40, 80, 120)]:
        out += [(bits_of(degrees) + d) & 0xFFFFFFFF for d in range(-3, 4)]
    out += ROUNDING_BOUNDARY_ANGLES + [b | 0x80000000 for b in ROUNDING_BOUNDARY_ANGLES]
    return list(dict.fromkeys(out))


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def json_f32(value):
    """A float of vorn-dump's JSON as a binary32 value; NaN and inf by name."""
    if isinstance(value, str):
        return float(value.split("(")[0])
    return f32(value)


def run(*args):
    result = subprocess.run([str(a) for a in args], capture_output=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError(f"{args}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def instances_of(json_line):
    """(model path, position, rotation, scale) per instance of vorn-dump --json."""
    data = json.loads(json_line)
    if data["format"] == "mprt":
        return [(e["model_path"], e["position"], e["rotation"], e["scale"]) for e in data["entries"]]
    out = []
    for root in data["roots"]:
        for inst in root["children"]:
            values = {p["name"]: p["values"][0] for p in inst["properties"]}
            path = inst["children"][0]["properties"][0]["values"][0]
            out.append((path, values["p"], values["r"], values["s"]))
    return out


class MapView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="orvane-map-view-"))
        options = Options()
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--window-size=1400,900", "--force-device-scale-factor=1",
                         # No network: every host name fails and no proxy answers.
                         "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
                         "--no-first-run", "--disable-extensions", "--disable-background-networking",
                         f"--user-data-dir={cls.tmp / 'profile'}"]:
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        cls.browser = webdriver.Chrome(service=Service(driver), options=options)
        cls.browser.set_script_timeout(60)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # ---- helpers ----

    def page_of(self, source):
        """Writes the page of `source` and returns its path."""
        page = self.tmp / (source.name + ".html")
        page.write_bytes(run(os.environ["VORN_DUMP"], "--html", "--", source))
        return page

    def open(self, page):
        self.browser.get(page.as_uri())
        deadline = time.time() + 120
        while not self.browser.execute_script("return !!(window.orvaneMap && window.orvaneMap.ready)"):
            self.assertLess(time.time(), deadline, "the page never became ready")
            time.sleep(0.05)
        self.assertEqual(self.state("errors"), [])
        severe = [entry for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(severe, [])
        # Nothing was fetched: the page holds everything it shows.
        self.assertEqual(self.browser.execute_script("return performance.getEntriesByType('resource').length"), 0)

    def state(self, name):
        return self.browser.execute_script(f"return window.orvaneMap.{name}")

    def canvas(self):
        return self.browser.find_element(By.ID, "map")

    def point_at(self, index):
        """Moves the mouse onto instance `index`; returns the info box's title
        and its rows of label and value."""
        canvas = self.canvas()
        point = self.browser.execute_script("return window.orvaneMap.screenPoint(arguments[0])", index)
        size = canvas.size
        ActionChains(self.browser).move_to_element_with_offset(
            canvas, int(point["x"] - size["width"] / 2), int(point["y"] - size["height"] / 2)).perform()
        self.assertEqual(self.state("pointed"), index)
        self.assertTrue(self.browser.find_element(By.ID, "info").is_displayed())
        return self.browser.execute_script(
            "const info = document.getElementById('info');"
            "return [info.querySelector('.path').textContent,"
            " Object.fromEntries(Array.from(info.querySelectorAll('tr'), r => [r.cells[0].textContent,"
            " r.cells[1].textContent]))];")

    def zoom_onto(self, index, steps):
        """Zooms in with the mouse wheel around instance `index`."""
        canvas = self.canvas()
        size = canvas.size
        for _ in range(steps):
            point = self.browser.execute_script("return window.orvaneMap.screenPoint(arguments[0])", index)
            origin = ScrollOrigin.from_element(canvas, int(point["x"] - size["width"] / 2),
                                               int(point["y"] - size["height"] / 2))
            ActionChains(self.browser).scroll_from_origin(origin, 0, -400).perform()
        time.sleep(0.3)  # the full drawing follows a pause

    def check_values(self, info, index, instance, angles=None):
        path, position, rotation, scale = instance
        title, fields = info
        self.assertEqual(title, f"#{index}  {path}")

        def floats(field):
            return [float(v.split("(")[0]) if v.startswith(("nan", "inf", "-inf")) else f32(float(v))
                    for v in fields[field].split("  (")[0].split(", ")]

        self.assertEqual(floats("position"), [json_f32(v) for v in position])
        self.assertEqual(floats("rotation"), [json_f32(v) for v in rotation])
        shown_scale = floats("scale")
        self.assertEqual(shown_scale * (3 if len(shown_scale) == 1 else 1), [json_f32(v) for v in scale])
        if angles is not None:
            self.assertEqual(floats("angles"), [f32(a) for a in angles])

    def check_computed_rotations(self, source):
        """Opens the page of the MPRT file `source` and compares the quaternion
        that it computes of each instance's angles, bit for bit, with the one
        that the conversion computes (as vorn-dump --json shows it). Returns
        how many sines and cosines the page rounded from double-double."""
        # -0 must stay a float: JSON integers are read as floats too.
        entries = json.loads(run(os.environ["VORN_DUMP"], "--json", source), parse_int=float)["entries"]
        expected = b"".join(
            struct.pack("<I", int(v[len("nan(0x"):-1], 16) if isinstance(v, str) else bits_of(v))
            for entry in entries for v in entry["rotation"])
        self.open(self.page_of(source))
        result = self.browser.execute_script("""
            const state = window.orvaneMap;
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const want = new Uint32Array(bytes.buffer);
            const before = state.sinCosCounts.precise;
            let mismatches = 0, first = null;
            for (let i = 0; i < want.length / 4; i++) {
              const got = state.rotationBits(i), expected = Array.from(want.subarray(4 * i, 4 * i + 4));
              if (got.some((b, k) => b !== expected[k])) {
                mismatches++;
                if (!first) first = { index: i, got: got.map((b) => b.toString(16)), want: expected.map((b) => b.toString(16)) };
              }
            }
            return { checked: want.length / 4, mismatches, first, precise: state.sinCosCounts.precise - before };
        """, base64.b64encode(expected).decode())
        self.assertEqual(result["checked"], len(entries))
        self.assertEqual((result["mismatches"], result["first"]), (0, None))
        return entries, result["precise"]

    def check_models_and_drawing(self, instances):
        counts = collections.Counter(path for path, *_ in instances)
        shown = {m["path"]: m["count"] for m in self.state("models")}
        self.assertEqual(shown, dict(counts))
        # After fitting, every instance is in view and drawn.
        self.assertEqual(self.state("lastDraw")["drawn"], len(instances))
        self.assertEqual(self.browser.find_element(By.ID, "model-summary").text,
                         f"{len(counts):,} model{'s' if len(counts) != 1 else ''}")

    def click_model(self, path, count):
        row = next(r for r in self.browser.find_elements(By.CSS_SELECTOR, "#models .model")
                   if r.find_element(By.CLASS_NAME, "path").text == path)
        row.click()
        draw = self.state("lastDraw")
        self.assertEqual(draw["highlighted"], count)
        self.assertEqual(draw["dimmed"], draw["drawn"] - count)
        self.assertIn("selected", row.get_attribute("class"))
        return int(row.get_attribute("data-model"))

    def pixel_at(self, index):
        return self.browser.execute_script(
            "const p = window.orvaneMap.screenPoint(arguments[0]);"
            "return Array.from(document.getElementById('map').getContext('2d')"
            ".getImageData(Math.round(p.x), Math.round(p.y), 1, 1).data.slice(0, 3));", index)

    # ---- tests ----

    def test_example_as_mprt_and_as_vorn(self):
        entries = []
        data = EXAMPLE.read_bytes()
        count = struct.unpack_from("<I", data, 8)[0]
        at = 12
        for _ in range(count):
            end = data.index(b"\0", at)
            entries.append(struct.unpack_from("<7f", data, end + 1))
            at = end + 29
        mprt = self.tmp / "example.mprt"
        shutil.copy(EXAMPLE, mprt)
        run(os.environ["ORVANE"], "--skip-pause", mprt)
        vorn = self.tmp / "example_map.vorn"
        for source in (mprt, vorn):
            with self.subTest(source=source.name):
                instances = instances_of(run(os.environ["VORN_DUMP"], "--json", source))
                self.open(self.page_of(source))
                self.check_models_and_drawing(instances)
                for index in range(len(instances)):
                    # Of instances at one spot, pointing shows the first.
                    if any(instances[i][1] == instances[index][1] for i in range(index)):
                        continue
                    info = self.point_at(index)
                    self.check_values(info, index, instances[index],
                                      entries[index][3:6] if source == mprt else None)
                    if source == vorn:
                        self.assertNotIn("angles", info[1])
                    # The example has two instances at the origin.
                    same = sum(1 for inst in instances if inst[1][0::2] == instances[index][1][0::2]) - 1
                    self.assertEqual(info[1].get("here too"), f"{same} more at this spot" if same else None)
                counts = collections.Counter(path for path, *_ in instances)
                path, n = counts.most_common(1)[0]
                self.click_model(path, n)
                chosen = next(i for i, inst in enumerate(instances) if inst[0] == path)
                colour = self.browser.execute_script(
                    "return window.orvaneMap.models.find(m => m.path === arguments[0]).colour", path)
                self.assertEqual("rgb(%d,%d,%d)" % tuple(self.pixel_at(chosen)), colour)
                # Pointing picks among the highlighted instances only.
                self.assertEqual(self.point_at(chosen)[0], f"#{chosen}  {path}")

    def test_drag_pans_and_two_fingers_pinch(self):
        self.open(self.page_of(EXAMPLE))
        canvas = self.canvas()
        screen = lambda: self.browser.execute_script("return window.orvaneMap.screenPoint(1)")
        before = screen()
        ActionChains(self.browser).move_to_element_with_offset(canvas, -200, -100).click_and_hold() \
            .move_by_offset(60, 20).move_by_offset(60, 20).release().perform()
        after = screen()
        self.assertAlmostEqual(after["x"] - before["x"], 120, delta=1)
        self.assertAlmostEqual(after["y"] - before["y"], 40, delta=1)

        # Two fingers moving apart from 40 to 200 pixels zoom in five times
        # (touches through the DevTools protocol: WebDriver sends only one).
        distance = lambda: self.browser.execute_script(
            "const a = window.orvaneMap.screenPoint(0), b = window.orvaneMap.screenPoint(1);"
            "return Math.hypot(a.x - b.x, a.y - b.y);")
        spread = distance()
        x, y = self.browser.execute_script(
            "const b = document.getElementById('map').getBoundingClientRect();"
            "return [b.left + b.width / 2, b.top + b.height / 2];")
        touch = lambda kind, apart: self.browser.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"x": x - apart, "y": y, "id": 0}, {"x": x + apart, "y": y, "id": 1}]
            if apart else []})
        self.browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 2})
        touch("touchStart", 20)
        for apart in range(30, 101, 10):
            touch("touchMove", apart)
        touch("touchEnd", 0)
        self.browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
        self.assertAlmostEqual(distance() / spread, 5, delta=0.25)

    def test_generated_hundred_thousand(self):
        source = self.tmp / "generated.mprt"
        run(os.environ["MPRT_GEN"], "--count", 100000, "--seed", 7, "-o", source)
        instances = instances_of(run(os.environ["VORN_DUMP"], "--json", source))
        self.open(self.page_of(source))
        self.check_models_and_drawing(instances)
        self.assertEqual(self.browser.find_element(By.ID, "summary").text, "MPRT file, 100,000 instances")

        # An instance with no other within a unit of it, reached by zooming.
        index = 4242
        u, v = instances[index][1][0], instances[index][1][2]
        self.assertTrue(all((p[0] - u) ** 2 + (p[2] - v) ** 2 > 1
                            for i, (_, p, _, _) in enumerate(instances) if i != index))
        self.zoom_onto(index, 12)
        angles = []
        data = source.read_bytes()
        at = 12
        for i in range(index + 1):
            end = data.index(b"\0", at)
            if i == index:
                angles = struct.unpack_from("<3f", data, end + 13)
            at = end + 29
        self.check_values(self.point_at(index), index, instances[index], angles)

        # The filter narrows the list; a model clicked there is highlighted.
        path, n = collections.Counter(p for p, *_ in instances).most_common(1)[0]
        box = self.browser.find_element(By.ID, "filter")
        box.send_keys(path)
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#models .model .path")
        self.assertTrue(rows and all(path.lower() in r.text.lower() for r in rows))
        self.browser.find_element(By.ID, "fit").click()
        self.click_model(path, n)
        box.clear()

        # Another up axis keeps every instance, drawn.
        self.browser.find_element(By.CSS_SELECTOR, "#up option[value='z']").click()
        self.assertEqual(self.state("lastDraw")["drawn"], len(instances))

    def test_computed_rotations_are_the_conversions_to_the_bit(self):
        generated = self.tmp / "rotations.mprt"
        run(os.environ["MPRT_GEN"], "--count", 100000, "--seed", 7, "-o", generated)
        self.check_computed_rotations(generated)

        # Each hard angle about each axis alone, and in mixed triples.
        angles = hard_angles()
        n = len(angles)
        triples = [t for a in angles for t in ((a, 0, 0), (0, a, 0), (0, 0, a))]
        triples += [(angles[i], angles[(7 * i + 3) % n], angles[(13 * i + 5) % n]) for i in range(n)]
        columns = 40
        source = self.tmp / "hard angles.mprt"
        source.write_bytes(b"mprt" + struct.pack("<II", 0, len(triples)) + b"".join(
            b"h\0" + struct.pack("<3f3If", i % columns, 0, i // columns, *t, 1) for i, t in enumerate(triples)))
        entries, precise = self.check_computed_rotations(source)
        # Every boundary angle took the double-double path, about each axis.
        self.assertGreaterEqual(precise, 3 * 2 * len(ROUNDING_BOUNDARY_ANGLES))

        # What pointing shows: the computed quaternion, and for a NaN or
        # infinite angle the conversion's quiet NaN, whatever the angle's bits.
        boundary = ROUNDING_BOUNDARY_ANGLES[0]
        for angle in (boundary, 0x7FC00000, 0xFFC00001, 0x7F800000):
            index = triples.index((0, angle, 0))
            info = self.point_at(index)
            if angle == boundary:
                entry = entries[index]
                self.check_values(info, index, (entry["model_path"], entry["position"], entry["rotation"],
                                                entry["scale"]), struct.unpack("<3f", struct.pack("<3I", 0, angle, 0)))
            else:
                self.assertEqual(info[1]["rotation"], ", ".join(["nan(0x7fc00000)"] * 4) + "  (quaternion x, y, z, w)")

    def test_empty_and_extreme_files(self):
        nan, inf, big = float("nan"), float("inf"), 3e38
        cases = {
            "empty.mprt": ([], 0, "MPRT file, 0 instances"),
            "extreme.mprt": ([(b"a", (nan, 0.0, 0.0)), (b"b", (inf, 1.0, 2.0)), (b"c", (big, 0.0, -big)),
                              (b"d", (-big, 0.0, big))], 2,
                             "MPRT file, 4 instances; 2 not drawn (position not finite)"),
        }
        for name, (entries, drawn, summary) in cases.items():
            with self.subTest(file=name):
                source = self.tmp / name
                source.write_bytes(mprt_file([(n, p, (0.0, 0.0, 0.0), 1.0) for n, p in entries]))
                self.open(self.page_of(source))
                self.assertEqual(self.state("lastDraw")["drawn"], drawn)
                self.assertEqual(self.browser.find_element(By.ID, "summary").text, summary)

    def test_hostile_names_show_as_text_and_run_nothing(self):
        source = self.tmp / HOSTILE_FILE
        source.write_bytes(mprt_file([(name.encode(), (float(i), 0.0, float(i)), (0.0, 0.0, 0.0), 1.0)
                                      for i, name in enumerate(HOSTILE_NAMES)]))
        page = self.page_of(source)
        self.open(page)
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text
        self.assertIsNone(self.browser.execute_script("return window.pwned"))
        self.assertEqual(self.browser.execute_script(
            "return document.querySelectorAll('img, svg, b, #injected').length"), 0)
        self.assertEqual(self.browser.execute_script("return document.scripts.length"),
                         page.read_text().count("<script"))
        paths = [f"{n}/{n}_LOD0.vorn" for n in HOSTILE_NAMES]
        rows = [r.get_attribute("textContent") for r in
                self.browser.find_elements(By.CSS_SELECTOR, "#models .model .path")]
        self.assertEqual(sorted(rows), sorted(paths))
        self.assertEqual(self.browser.find_element(By.ID, "file-name").get_attribute("textContent"), str(source))
        self.assertTrue(self.browser.title.startswith(str(source)))
        for index in range(len(HOSTILE_NAMES)):
            title, fields = self.point_at(index)
            self.assertEqual(title, f"#{index}  {paths[index]}")
            self.assertEqual(fields["position"], f"{index}, 0, {index}")
        self.assertIsNone(self.browser.execute_script("return window.pwned"))


if __name__ == "__main__":
    unittest.main()
