"""The page of vorn-dump --html in a real browser: headless Chromium through
chromium-driver, with no network. Pages from the shipped example (as MPRT and
as the Vorn file orvane makes of it), from generated entries (100,000 and
1,000,000), from stacked, stray and unplaceable instances, and from model and
file names written to break out of the page or to reorder what it shows; and
the pages of diffs (vorn-dump --html OLD NEW): each kind of change marked and
listed, a map against its own conversion, and hostile names on both sides;
and what vorn-dump's check finds, listed, marked and opened from the list.

Environment:
  VORN_DUMP  the vorn-dump program
  ORVANE     the orvane program
  MPRT_GEN   the mprt-gen program
Needs Debian's chromium, chromium-driver and python3-selenium.
"""

import collections
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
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
from selenium.webdriver.common.keys import Keys

from orvane_harness import ScratchTestCase, mprt_file, program_command

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "example.mprt"
# axe-core's script (npm ci installs it), for the audits.
AXE_CORE = os.environ.get("AXE_CORE", "")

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
# Characters that would change what the page shows, and how vorn-dump's text shows them.
REORDERING_NAMES = {"abc\u202edef": "abc\\u202edef", "line\u2028break": "line\\u2028break",
                    "tab\there": "tab\\there", "bell\x07": "bell\\u0007"}

def bits_of(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def run(variable, *args):
    """Runs the program named by the environment variable `variable`; returns what it printed."""
    result = subprocess.run(program_command(variable, *args), capture_output=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError(f"{args}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def text_blocks(dump):
    """vorn-dump's text of an MPRT file as one block of lines per entry."""
    blocks = []
    for line in dump.decode().splitlines()[1:]:
        if line.startswith("entry "):
            blocks.append([line])
        else:
            blocks[-1].append(line)
    return blocks


def instances_of(json_line):
    """(model path, position) per instance of vorn-dump --json."""
    data = json.loads(json_line)
    if data["format"] == "mprt":
        return [(e["model_path"], e["position"]) for e in data["entries"]]
    out = []
    for root in data["roots"]:
        for inst in root["children"]:
            values = {p["name"]: p["values"][0] for p in inst["properties"]}
            out.append((inst["children"][0]["properties"][0]["values"][0], values["p"]))
    return out


class MapView(ScratchTestCase):
    """Each test's files and pages are in its own folder (self.tmp); the
    browser and its profile last for the class."""

    scratch_prefix = "orvane-map-view-"

    @classmethod
    def setUpClass(cls):
        cls.profile = tempfile.TemporaryDirectory(prefix="orvane-map-view-profile-")
        options = Options()
        for argument in ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                         "--window-size=1400,900", "--force-device-scale-factor=1",
                         # No network: every host name fails and no proxy answers.
                         "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
                         "--no-first-run", "--disable-extensions", "--disable-background-networking",
                         f"--user-data-dir={cls.profile.name}"]:
            options.add_argument(argument)
        # Chromium will not start its sandbox as root; anyone else keeps it.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        cls.browser = webdriver.Chrome(service=Service(driver), options=options)
        cls.browser.set_script_timeout(120)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.profile.cleanup()

    def setUp(self):
        super().setUp()
        self.tmp = self.folder

    # ---- helpers ----

    def page_of(self, source):
        """Writes the page of `source` and returns its path."""
        page = self.tmp / (source.name + ".html")
        page.write_bytes(run("VORN_DUMP", "--html", "--", source))
        return page

    def diff_page_of(self, old, new, status):
        """Writes the page of the diff from `old` to `new`, which exits with `status`; returns its path."""
        result = subprocess.run(program_command("VORN_DUMP", "--html", "--", old, new), capture_output=True,
                                timeout=300)
        self.assertEqual((result.returncode, result.stderr), (status, b""))
        page = self.tmp / (old.name + "-" + new.name + ".html")
        page.write_bytes(result.stdout)
        return page

    def kind_colour(self, name):
        return self.js("return window.orvaneMap.kinds.find(k => k.name === arguments[0]).colour", name)

    def has_colour_near(self, index, colour, radius):
        """Whether a pixel within `radius` of instance `index` is within a small distance of `colour`."""
        wanted = [int(c) for c in colour[4:-1].split(",")]
        return any(sum(abs(int(c) - w) for c, w in zip(p[4:-1].split(","), wanted)) < 40
                   for p in self.pixels_around(index, radius))

    def list_labels(self):
        return [r.get_attribute("aria-label") for r in self.browser.find_elements(By.CSS_SELECTOR, "#list-rows .row")]

    def mprt(self, name, entries):
        """An MPRT file of (name, position, angles, scale) entries; returns its path."""
        source = self.tmp / name
        source.write_bytes(mprt_file([(n.encode() if isinstance(n, str) else n, p, a, s) for n, p, a, s in entries]))
        return source

    def open(self, page):
        self.browser.get(page.as_uri())
        self.open_loaded()

    def open_loaded(self):
        """Waits for the page just opened to be ready, and checks that it ran as it should."""
        deadline = time.time() + 120
        while not self.browser.execute_script("return !!(window.orvaneMap && window.orvaneMap.ready)"):
            self.assertLess(time.time(), deadline, "the page never became ready")
            time.sleep(0.05)
        self.assertEqual(self.state("errors"), [])
        severe = [entry for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(severe, [])
        # Nothing was fetched: the page holds everything it shows.
        self.assertEqual(self.browser.execute_script("return performance.getEntriesByType('resource').length"), 0)
        # Only the page's own script may run: by its hash, not any inline script.
        policy = self.browser.execute_script(
            "return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content")
        script_src = next(d for d in policy.split(";") if d.strip().startswith("script-src")).split()
        self.assertEqual(len(script_src), 2)
        self.assertRegex(script_src[1], r"^'sha256-[A-Za-z0-9+/]{43}='$")

    def settle(self):
        """Waits until the page has no work under way (a search waiting for
        the typing to pause, a recompute or a drawing in slices)."""
        self.browser.execute_async_script("window.orvaneMap.whenIdle().then(arguments[arguments.length - 1])")

    def state(self, name):
        self.settle()
        return self.browser.execute_script(f"return window.orvaneMap.{name}")

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def canvas(self):
        return self.browser.find_element(By.ID, "map")

    def move_to(self, index):
        canvas = self.canvas()
        point = self.js("return window.orvaneMap.screenPoint(arguments[0])", index)
        size = canvas.size
        return ActionChains(self.browser).move_to_element_with_offset(
            canvas, int(point["x"] - size["width"] / 2), int(point["y"] - size["height"] / 2))

    def box_values(self, box_id):
        """The title of box `box_id` (the tip or the pinned panel) and its rows of label and value."""
        return self.js(
            "const box = document.getElementById(arguments[0]);"
            "return [box.querySelector('.title').textContent,"
            " Object.fromEntries(Array.from(box.querySelectorAll('tr'), r => [r.cells[0].textContent,"
            " r.cells[1] ? r.cells[1].querySelector('.value').textContent : '']))];", box_id)

    def point_at(self, index):
        """Moves the mouse onto instance `index`; returns the tip's title and values."""
        self.move_to(index).perform()
        self.assertEqual(self.state("pointed"), index)
        self.assertTrue(self.browser.find_element(By.ID, "tip").is_displayed())
        return self.box_values("tip")

    def click_at(self, index):
        """Clicks instance `index`; returns the pinned panel's title and values."""
        self.move_to(index).click().perform()
        self.assertTrue(self.browser.find_element(By.ID, "pin").is_displayed())
        return self.box_values("pin")

    def zoom_onto(self, index, steps):
        """Zooms in with the mouse wheel around instance `index`."""
        canvas = self.canvas()
        size = canvas.size
        for _ in range(steps):
            point = self.js("return window.orvaneMap.screenPoint(arguments[0])", index)
            origin = ScrollOrigin.from_element(canvas, int(point["x"] - size["width"] / 2),
                                               int(point["y"] - size["height"] / 2))
            ActionChains(self.browser).scroll_from_origin(origin, 0, -400).perform()
        time.sleep(0.3)  # the full drawing follows a pause

    def pixels_around(self, index, radius):
        """The colours of the (2 radius + 1)^2 canvas pixels around instance `index`, as "rgb(r,g,b)"."""
        self.settle()
        return self.js(
            "const p = window.orvaneMap.screenPoint(arguments[0]), r = arguments[1];"
            "const d = document.getElementById('map').getContext('2d')"
            ".getImageData(Math.round(p.x) - r, Math.round(p.y) - r, 2 * r + 1, 2 * r + 1).data;"
            "const out = []; for (let k = 0; k < d.length; k += 4) out.push(`rgb(${d[k]},${d[k+1]},${d[k+2]})`);"
            "return out;", index, radius)

    def colour_of(self, path):
        return self.js("return window.orvaneMap.models.find(m => m.path === arguments[0]).colour", path)

    def search(self, text):
        box = self.browser.find_element(By.ID, "search")
        box.clear()
        if text:
            box.send_keys(text)
        else:
            self.js("const s = document.getElementById('search'); s.value = ''; s.dispatchEvent(new Event('input'));")
        self.settle()

    def check_copied_values_are_in_the_dump(self, source, indices):
        """Each line that Copy gives for each of `indices` is found verbatim in
        that entry of vorn-dump's text."""
        blocks = text_blocks(run("VORN_DUMP", source))
        indices = list(indices)
        texts = self.js("return arguments[0].map((i) => window.orvaneMap.copyText(i))", indices)
        for i, text in zip(indices, texts):
            lines = text.split("\n")
            self.assertEqual(blocks[i][0], f"entry {lines[0][1:]}")
            for line in lines[1:]:
                if not line.startswith("angles"):
                    self.assertIn("  " + line, blocks[i], f"entry {i}")

    def check_names_ran_nothing(self):
        """No alert, no script of the hostile names ran, no element of theirs
        was made, and no script element is there but the page's own and its
        data (which it lets go once read)."""
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text
        self.assertIsNone(self.js("return window.pwned"))
        self.assertEqual(self.js("return document.querySelectorAll('img, svg, b, #injected').length"), 0)
        self.assertEqual(self.js("return Array.from(document.scripts, s => s.type || 'script')"),
                         ["application/json", "script"])

    # ---- tests ----

    def test_example_as_mprt_and_as_vorn(self):
        mprt = self.tmp / "example.mprt"
        shutil.copy(EXAMPLE, mprt)
        run("ORVANE", "--skip-pause", mprt)
        vorn = self.tmp / "example_map.vorn"
        for source in (mprt, vorn):
            with self.subTest(source=source.name):
                dump = run("VORN_DUMP", source).decode()
                instances = instances_of(run("VORN_DUMP", "--json", source))
                self.open(self.page_of(source))
                counts = collections.Counter(path for path, _ in instances)
                self.assertEqual({m["path"]: m["count"] for m in self.state("models")}, dict(counts))
                self.assertEqual(self.state("lastDraw")["drawn"], len(instances))
                for index, (path, position) in enumerate(instances):
                    # Of instances at one spot, the one drawn on top (the last) is named.
                    if any(p[0::2] == position[0::2] for _, p in instances[index + 1:]):
                        continue
                    title, fields = self.point_at(index) if index != 9 else self.click_at(index)
                    self.assertEqual(title.strip(), f"#{index}  {path}")
                    # Every value shown is found as it stands in the text dump.
                    for label in ("position", "rotation", "scale"):
                        self.assertIn(fields[label], dump)
                    self.assertEqual("angles" in fields, source == mprt)
                    self.js("window.orvaneMap.pinned >= 0 && document.dispatchEvent("
                            "new KeyboardEvent('keydown', { key: 'Escape' }))")
                if source == mprt:
                    self.check_copied_values_are_in_the_dump(source, range(len(instances)))

    def test_drag_pans_and_two_fingers_pinch(self):
        self.open(self.page_of(EXAMPLE))
        canvas = self.canvas()
        screen = lambda: self.js("return window.orvaneMap.screenPoint(1)")
        before = screen()
        ActionChains(self.browser).move_to_element_with_offset(canvas, -200, -100).click_and_hold() \
            .move_by_offset(60, 20).move_by_offset(60, 20).release().perform()
        after = screen()
        self.assertAlmostEqual(after["x"] - before["x"], 120, delta=1)
        self.assertAlmostEqual(after["y"] - before["y"], 40, delta=1)
        # A drag pins nothing.
        self.assertNotEqual(self.state("pinned"), 1)

        # Two fingers moving apart from 40 to 200 pixels zoom in five times
        # (touches through the DevTools protocol: WebDriver sends only one).
        distance = lambda: self.js(
            "const a = window.orvaneMap.screenPoint(0), b = window.orvaneMap.screenPoint(1);"
            "return Math.hypot(a.x - b.x, a.y - b.y);")
        spread = distance()
        x, y = self.js(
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

    def test_numbers_are_spelt_as_the_text_dump_spells_them(self):
        # Floats of every kind as positions: random bit patterns, and the
        # values where the spelling changes (exponents, whole numbers).
        rng = random.Random(5)
        patterns = [rng.getrandbits(32) for _ in range(30000)]
        patterns += [0x00000001, 0x80000000, 0x007FFFFF, 0x00800000, 0x7F7FFFFF, 0x33D6BF95, 0x38D1B717,
                     0x3A83126F, 0x4CBEBC20, 0x4CEB79A3, 0x4E6E6B27, 0x4B800000, 0x7FC00000, 0xFF800000]
        patterns += [bits_of(v) for v in (1e-5, 1e-4, 1e-3, 1e7, 1e8, 123456.7, 0.1, -4.371139e-08)]
        patterns += [0] * (-len(patterns) % 3)
        values = struct.unpack(f"<{len(patterns)}f", struct.pack(f"<{len(patterns)}I", *patterns))
        source = self.mprt("numbers.mprt", [("n", values[k:k + 3], (0.0, float(k % 360), 0.0), values[k])
                                            for k in range(0, len(values), 3)])
        self.open(self.page_of(source))
        self.check_copied_values_are_in_the_dump(source, range(len(values) // 3))

    def test_generated_hundred_thousand(self):
        source = self.tmp / "generated.mprt"
        run("MPRT_GEN", "--count", 100000, "--seed", 7, "-o", source)
        instances = instances_of(run("VORN_DUMP", "--json", source))
        self.open(self.page_of(source))
        self.assertEqual(self.state("lastDraw")["drawn"], len(instances))
        self.assertEqual(self.browser.find_element(By.ID, "summary").text, "MPRT file, 100,000 instances")

        # An instance with no other within a unit of it, reached by zooming;
        # only the grid cells in view are drawn then.
        index = 4242
        u, v = instances[index][1][0], instances[index][1][2]
        self.assertTrue(all((p[0] - u) ** 2 + (p[2] - v) ** 2 > 1
                            for i, (_, p) in enumerate(instances) if i != index))
        cells = self.state("lastDraw")["cells"]
        self.zoom_onto(index, 12)
        self.assertLess(self.state("lastDraw")["cells"], cells / 100)
        title, fields = self.click_at(index)
        self.assertEqual(title.strip(), f"#{index}  {instances[index][0]}")
        self.check_copied_values_are_in_the_dump(source, [index])

        # Search by index opens that instance, pinned.
        self.browser.find_element(By.ID, "fit").click()
        self.search("#77")
        self.browser.find_element(By.ID, "search").send_keys(Keys.ENTER)
        self.assertEqual(self.state("pinned"), 77)
        self.assertEqual(self.box_values("pin")[0].strip(), f"#77  {instances[77][0]}")

        # Another up axis keeps every instance, drawn.
        self.search("")
        self.browser.find_element(By.CSS_SELECTOR, "#up option[value='z']").click()
        self.assertEqual(self.state("lastDraw")["drawn"], len(instances))

    def test_highlights_stand_out_at_a_million(self):
        source = self.tmp / "million.mprt"
        run("MPRT_GEN", "--count", 1000000, "--seed", 1, "-o", source)
        self.open(self.page_of(source))
        models = self.state("models")
        # A model of about a hundred instances, found by a part of its name.
        path = min((m for m in models if m["count"] >= 80), key=lambda m: m["count"])["path"]
        self.search(path.upper())
        lit_model = self.state("lit")["models"]
        self.assertEqual(lit_model, [k for k, m in enumerate(models) if path in m["path"]])
        self.assertEqual(len(lit_model), 1)
        indices = self.js("const s = window.orvaneMap, out = [];"
                          "for (let i = 0; i < arguments[1]; i++) if (s.modelOf(i) === arguments[0]) out.push(i);"
                          "return out;", lit_model[0], 1000000)
        self.assertEqual(len(indices), models[lit_model[0]]["count"])
        self.assertEqual(self.state("lastDraw")["highlighted"], len(indices))
        colour = self.colour_of(path)
        # Each highlighted instance covers at least 3 by 3 pixels of its colour, in a halo.
        for i in indices:
            self.assertEqual(set(self.pixels_around(i, 1)), {colour}, f"instance {i}")
        # Pointing names a highlighted instance: its colour is the one on top.
        title, _ = self.point_at(indices[0])
        self.assertEqual(title.strip(), f"#{indices[0]}  {path}")
        # Zoom to highlighted shows every one of them.
        self.browser.find_element(By.ID, "zoom-lit").click()
        self.assertEqual(self.state("lastDraw")["highlighted"], len(indices))
        if AXE_CORE:
            self.audit("a million instances, one model highlighted")

    def test_typing_and_changes_never_wait_for_the_drawing_at_two_million(self):
        # Each key is answered at once: the search waits for the typing to
        # pause, then the highlight and the drawing go in slices, the last
        # drawing shown until the new one is done; so do a change of colours
        # and of up axis. How long the page takes is measured here and
        # printed (scripts/map-view-bench measures it too), never asserted.
        source = self.tmp / "two_million.mprt"
        run("MPRT_GEN", "--count", 2000000, "--seed", 1, "-o", source)
        self.open(self.page_of(source))
        self.js("""
            const keys = window.orvaneKeys = [];
            document.getElementById('search').addEventListener('keydown', () => {
              const t0 = performance.now();
              requestAnimationFrame(() => requestAnimationFrame(() => keys.push(performance.now() - t0)));
            }, true);""")
        before = self.state("lastDraw")
        box = self.browser.find_element(By.ID, "search")
        for key in "brick_w":
            box.send_keys(key)
        self.settle()
        keys = self.js("return window.orvaneKeys")
        self.assertGreaterEqual(len(keys), 7)  # and Shift for the underscore
        wanted = self.js("return window.orvaneMap.models.filter(m => m.path.toLowerCase().includes('brick_w'))"
                         ".reduce((n, m) => n + m['count'], 0)")
        self.assertGreater(wanted, 0)
        self.assertEqual(self.state("lit")["instances"], wanted)
        after = self.state("lastDraw")
        self.assertNotEqual(after, before)
        self.assertGreater(after["slices"], 1)
        figures = {"per key (ms)": [round(k) for k in keys]}
        for control, value in (("colour-by", "height"), ("up", "z")):
            figures[control + " (ms)"] = self.browser.execute_async_script("""
                const done = arguments[arguments.length - 1], select = document.getElementById(arguments[0]);
                const t0 = performance.now();
                select.value = arguments[1];
                select.dispatchEvent(new Event('change'));
                requestAnimationFrame(() => requestAnimationFrame(() => {
                  const frame = Math.round(performance.now() - t0);
                  window.orvaneMap.whenIdle().then(() => done([frame, Math.round(performance.now() - t0)]));
                }));""", control, value)
            self.assertGreater(self.state("lastDraw")["slices"], 1, control)
        print(f"\n2,000,000 instances, second frame and finished drawing: {figures}", file=sys.stderr)

    def test_stacked_stray_and_unplaceable_instances_can_all_be_opened(self):
        nan, inf = float("nan"), float("inf")
        grid = [(f"crate_{k % 7}", (float(k % 70), 0.0, float(k // 70)), (0.0, 0.0, 0.0), 1.0) for k in range(4900)]
        stacked = [(name, (10.25, 0.0, 10.25), (0.0, 0.0, 0.0), 1.0) for name in ("low", "middle", "top")]
        stray = [("stray", (1e6, 0.0, 3.0), (0.0, 0.0, 0.0), 1.0)]
        lost = [("lost", (nan, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0), ("gone", (inf, 0.0, 1.0), (0.0, 0.0, 0.0), 1.0)]
        entries = grid + stacked + stray + lost
        source = self.mprt("stray.mprt", entries)
        self.open(self.page_of(source))
        top = len(grid) + 2
        # Fit leaves the stray out, so the level fills the view.
        box = self.state("fitBox()")
        self.assertLess(box["maxU"], 100)
        self.assertEqual(self.state("outside()"), [len(grid) + 3])
        self.assertLess(self.js("return window.orvaneMap.screenPoint(0).x"), 200)

        # The three at one spot: the one drawn on top is named, and the others are stepped through.
        self.zoom_onto(top, 4)
        self.assertEqual(set(self.pixels_around(top, 0)), {self.colour_of("top/top_LOD0.vorn")})
        self.assertEqual(self.point_at(top)[0].strip(), f"#{top}  top/top_LOD0.vorn")
        self.assertEqual(self.click_at(top)[0].strip(), f"#{top}  top/top_LOD0.vorn")
        seen = [self.state("pinned")]
        for _ in range(3):
            self.browser.find_element(By.CSS_SELECTOR, "#pin button[aria-label='Next instance at this spot']").click()
            seen.append(self.state("pinned"))
        self.assertEqual(seen, [top, top - 1, top - 2, top])

        # The stray and the unplaceable ones are listed, and each opens.
        links = self.browser.find_elements(By.CSS_SELECTOR, "#summary-links button")
        self.assertEqual([b.text for b in links], ["2 not drawn (position not finite)", "1 outside Fit"])
        for link, expected in zip(links, [[len(entries) - 2, len(entries) - 1], [len(grid) + 3]]):
            link.click()
            rows = self.browser.find_elements(By.CSS_SELECTOR, "#list-rows .row")
            self.assertEqual([r.get_attribute("aria-label").split(" ")[0] for r in rows],
                             [f"#{i}" for i in expected])
            for row, i in zip(rows, expected):
                row.click()
                self.assertEqual(self.state("pinned"), i)
                self.check_copied_values_are_in_the_dump(source, [i])
        self.assertEqual(self.box_values("pin")[1]["position"], "(1e+06, 0, 3)")
        # A stray opened is in view.
        point = self.js("return window.orvaneMap.screenPoint(arguments[0])", len(grid) + 3)
        self.assertTrue(0 <= point["x"] <= self.canvas().size["width"])

    def test_problems_are_listed_marked_and_each_opens(self):
        nan = float("nan")
        grid = [(f"crate_{k % 5}", (float(k % 20), 0.0, float(k // 20)), (0.0, 0.0, 0.0), 1.0) for k in range(300)]
        odd = [("crate_1", (1.0, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0),        # a copy of instance 1
               ("lamp", (nan, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0),           # not drawable
               ("Crate_2", (4.5, 0.0, 4.5), (0.0, 0.0, 0.0), 0.0),        # another case, no size
               ("tree\u200b", (7.5, 0.0, 3.5), (0.0, 0.0, 0.0), 1.0),    # an invisible character
               ("stray", (5e5, 0.0, 2.0), (0.0, 0.0, 0.0), 1.0)]          # far outside the level
        source = self.mprt("problems.mprt", grid + odd)
        check = subprocess.run(program_command("VORN_DUMP", "--check", "--", source), capture_output=True, timeout=300)
        self.assertEqual(check.returncode, 1, check.stderr)
        lines = check.stdout.decode().split("\n\n", 1)[1].splitlines()
        self.open(self.page_of(source))

        # The section lists what --check lists, line for line.
        self.assertTrue(self.browser.find_element(By.ID, "problems").is_displayed())
        summary = self.browser.find_element(By.ID, "problems-summary").text
        self.assertEqual(summary, f"{len(lines)} problems: 1 not-finite, 1 zero-scale, 1 outlier, 1 duplicate, "
                                  "2 case-conflict, 1 hidden-characters")
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#problems-rows .row")
        self.assertEqual([r.text for r in rows], lines)

        # Each opens its instance: pinned, and in the middle of the view when it can be drawn.
        centre = self.canvas().size
        for row, line in zip(rows, lines):
            first = int(line.split(" ")[1].split(",")[0])
            row.click()
            self.assertEqual(self.state("pinned"), first)
            if first != 301:
                point = self.js("return window.orvaneMap.screenPoint(arguments[0])", first)
                self.assertAlmostEqual(point["x"], centre["width"] / 2, delta=2)
                self.assertAlmostEqual(point["y"], centre["height"] / 2, delta=2)
        self.assertEqual(self.box_values("pin")[0].strip(), "#303  tree\\u200b/tree\\u200b_LOD0.vorn")

        # Marked on the map: a ring round each drawable instance named, in view once fitted.
        self.assertEqual(self.state("problemRows()"), [1, 2, 300, 301, 302, 303, 304])
        self.browser.find_element(By.ID, "fit").click()
        self.assertEqual(self.state("lastDraw")["problemMarks"], 5)  # all but the NaN and the stray

    def test_a_clean_level_says_so_and_a_diff_shows_no_problems(self):
        mprt = self.tmp / "example.mprt"
        shutil.copy(EXAMPLE, mprt)
        self.open(self.page_of(mprt))
        self.assertEqual(self.browser.find_element(By.ID, "problems-summary").text, "No problems found")
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "#problems-rows .row"), [])
        self.assertEqual(self.state("lastDraw")["problemMarks"], 0)
        run("ORVANE", "--skip-pause", mprt)
        self.open(self.diff_page_of(mprt, self.tmp / "example_map.vorn", 0))
        self.assertFalse(self.browser.find_element(By.ID, "problems").is_displayed())

    def test_keyboard_reaches_everything(self):
        self.open(self.page_of(EXAMPLE))
        body = self.browser.find_element(By.TAG_NAME, "body")
        reached = []
        for _ in range(40):
            ActionChains(self.browser).send_keys(Keys.TAB).perform()
            reached.append(self.js("const e = document.activeElement; return e.id || e.className"))
        for wanted in ("map", "search", "model"):
            self.assertIn(wanted, reached)
        # The model rows are one Tab stop, moved through with the arrows.
        self.assertFalse(any(a == b == "model" for a, b in zip(reached, reached[1:])), reached)
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#models .model")
        self.assertTrue(all(r.tag_name == "button" and r.get_attribute("aria-label") for r in rows))
        self.assertEqual({self.node_role(r) for r in rows}, {("button", "false")})
        self.assertEqual(self.node_role(self.browser.find_element(By.ID, "models")), ("list", None))
        self.assertEqual(self.accessible_name(self.browser.find_element(By.ID, "search")), "Search models and instances")
        self.assertEqual(self.browser.find_element(By.ID, "search-status").get_attribute("role"), "status")
        rows[0].click()
        rows[0].click()
        rows[0].send_keys(Keys.ARROW_DOWN)
        self.assertEqual(self.js("return document.activeElement.dataset.model"), rows[1].get_attribute("data-model"))
        rows[1].send_keys(Keys.ARROW_UP)
        # A model row works with Enter, announced as pressed, and keeps the focus.
        label = rows[0].get_attribute("aria-label")
        rows[0].send_keys(Keys.ENTER)
        pressed = self.browser.find_element(By.CSS_SELECTOR, "#models .model[aria-pressed='true']")
        self.assertEqual(pressed.get_attribute("aria-label"), label)
        self.assertEqual(self.node_role(pressed), ("button", "true"))
        self.assertGreater(self.state("lit")["instances"], 0)
        self.assertEqual(self.js("return document.activeElement.getAttribute('aria-label')"), label)
        # Keys anywhere: / to the search, Escape back to the map, f fits, ? lists the keys.
        body.send_keys("/")
        self.assertEqual(self.js("return document.activeElement.id"), "search")
        self.browser.find_element(By.ID, "search").send_keys(Keys.ESCAPE)
        self.assertEqual(self.js("return document.activeElement.id"), "map")
        self.canvas().send_keys("?")
        self.assertTrue(self.browser.find_element(By.ID, "keys").is_displayed())
        self.canvas().send_keys(Keys.ESCAPE)
        self.assertFalse(self.browser.find_element(By.ID, "keys").is_displayed())
        self.canvas().send_keys(Keys.ARROW_LEFT)
        self.canvas().send_keys("f")
        self.assertEqual(self.state("view()")["u"], self.state("fitBox()")["minU"] / 2 + self.state("fitBox()")["maxU"] / 2)
        # Escape from the pinned panel's buttons returns to the map.
        self.click_at(3)
        self.browser.find_element(By.CSS_SELECTOR, "#pin button").send_keys(Keys.ESCAPE)
        self.assertEqual(self.js("return document.activeElement.id"), "map")
        self.assertEqual(self.state("pinned"), -1)
        self.js("document.getElementById('search').value = ''; window.orvaneMap.whenIdle()")
        rows[0].click()
        # On the map: arrows pan, + and - zoom, Enter pins the instance at the centre, Escape clears.
        canvas = self.canvas()
        canvas.click()
        self.js("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))")
        self.js("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))")
        self.assertEqual(self.state("lit")["instances"], 0)
        view = self.state("view()")
        canvas.send_keys(Keys.ARROW_RIGHT)
        self.assertGreater(self.state("view()")["u"], view["u"])
        canvas.send_keys("+")
        self.assertAlmostEqual(self.state("view()")["scale"] / view["scale"], 1.5)
        canvas.send_keys("-")
        self.assertAlmostEqual(self.state("view()")["scale"], view["scale"])
        target = 6
        point = self.js("return window.orvaneMap.screenPoint(arguments[0])", target)
        for _ in range(60):
            dx = point["x"] - self.state("width()") / 2
            dy = point["y"] - self.state("height()") / 2
            reach_x, reach_y = self.state("width()") / 16, self.state("height()") / 16
            if abs(dx) <= reach_x and abs(dy) <= reach_y:
                break
            canvas.send_keys((Keys.ARROW_RIGHT if dx > 0 else Keys.ARROW_LEFT) if abs(dx) > reach_x else
                             Keys.ARROW_DOWN if dy > 0 else Keys.ARROW_UP)
            point = self.js("return window.orvaneMap.screenPoint(arguments[0])", target)
        canvas.send_keys(Keys.ENTER)
        self.assertEqual(self.state("pinned"), target)
        canvas.send_keys(Keys.ESCAPE)
        self.assertEqual(self.state("pinned"), -1)
        self.assertFalse(self.browser.find_element(By.ID, "pin").is_displayed())
        body.click()

    def node_role(self, element):
        """The role and pressed state that assistive technology is told of `element`."""
        node = self.ax_node(element)
        pressed = next((p["value"]["value"] for p in node.get("properties", []) if p["name"] == "pressed"), None)
        return node["role"]["value"], None if pressed is None else str(pressed).lower()

    def accessible_name(self, element):
        return self.ax_node(element)["name"]["value"]

    def ax_node(self, element):
        document = self.browser.execute_cdp_cmd("DOM.getDocument", {})
        selector = "#" + element.get_attribute("id") if element.get_attribute("id") else \
            f".model[data-model='{element.get_attribute('data-model')}']"
        node = self.browser.execute_cdp_cmd("DOM.querySelector", {"nodeId": document["root"]["nodeId"],
                                                                   "selector": selector})
        tree = self.browser.execute_cdp_cmd("Accessibility.getPartialAXTree", {"nodeId": node["nodeId"],
                                                                              "fetchRelatives": False})
        return tree["nodes"][0]

    def audit(self, state):
        """axe-core's rules on the page as it is: no critical or serious violation."""
        if not AXE_CORE:
            self.skipTest("axe-core not installed (npm ci)")
        self.settle()
        if not self.js("return !!window.axe"):
            self.js(Path(AXE_CORE).read_text() + "; return 1;")
        violations = self.browser.execute_async_script(
            # The size of touch targets and the headers of table cells too, which axe-core leaves
            # out unless asked (Lighthouse asks); the second, an experimental rule, only in a run of its own.
            "axe.run(document, { resultTypes: ['violations'], rules: { 'target-size': { enabled: true } } })"
            ".then(r => axe.run(document, { resultTypes: ['violations'], runOnly: ['td-has-header'] })"
            " .then(t => r.violations.concat(t.violations)))"
            ".then(found => arguments[arguments.length - 1]("
            " found.filter(v => v.impact === 'critical' || v.impact === 'serious')"
            " .map(v => [v.id, v.impact, v.nodes.length, v.nodes.slice(0, 3).map(n => n.target.join(' '))])))")
        self.assertEqual(violations, [], state)

    def at_small_window(self, width=800, height=428):
        """The page at `width` by `height` CSS pixels (by default a laptop at 200%), until the context ends."""
        test = self

        class Small:
            def __enter__(self):
                test.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                             {"width": width, "height": height, "deviceScaleFactor": 1,
                                              "mobile": False})
                test.js("window.dispatchEvent(new Event('resize'))")

            def __exit__(self, *_):
                test.browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
                test.js("window.dispatchEvent(new Event('resize'))")
        return Small()

    def in_light_room(self):
        """The page as a browser that prefers light colours shows it, until the context ends."""
        test = self

        class Light:
            def __enter__(self):
                test.browser.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                             {"features": [{"name": "prefers-color-scheme", "value": "light"}]})

            def __exit__(self, *_):
                test.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        return Light()

    def test_designer_tools(self):
        # Two models on a grid: crates and rocks, each at its own place.
        entries = [("crate" if i % 3 == 0 else "rock", (2.5 * (i % 10), 0.25 * i, 3.0 * (i // 10)),
                    (0.0, float(i * 7 % 360), 0.0), 1.0 + i / 8) for i in range(60)]
        source = self.mprt("tools.mprt", entries)
        page = self.page_of(source)
        self.open(page)
        blocks = text_blocks(run("VORN_DUMP", source))
        crates = [i for i in range(60) if i % 3 == 0]
        # The first markup named the file and its count while the page loaded.
        self.assertEqual(self.js("return document.getElementById('loading-file').textContent"), f"{source}, 60 instances")
        # A model's instances: each row its index and position, each opening its instance.
        row = self.browser.find_element(By.CSS_SELECTOR, "#models .model[aria-label^='crate/']")
        row.click()
        self.browser.find_element(By.ID, "model-instances").click()
        labels = self.list_labels()
        self.assertEqual([label.split(" ")[0] for label in labels], [f"#{i}" for i in crates])
        for label, i in zip(labels, crates):
            self.assertIn("  position " + label.split(" ", 1)[1], blocks[i])
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#list-rows .row")
        rows[2].click()
        self.assertEqual(self.state("pinned"), crates[2])
        # The distance between two pinned instances, across the map and in 3D.
        self.browser.find_element(By.XPATH, "//*[@id='pin']//button[.='Measure from here']").click()
        rows[5].click()
        self.assertEqual(self.state("pinned"), crates[5])
        fields = self.box_values("pin")[1]
        a, b = (struct.unpack("<3f", struct.pack("<3f", *entries[i][1])) for i in (crates[2], crates[5]))
        across = float(fields[f"from #{crates[2]}"].split(" ")[0])
        space = float(self.js("return document.querySelector('#pin tr:last-child .muted').textContent").split()[0])
        self.assertAlmostEqual(across, math.hypot(b[0] - a[0], b[2] - a[2]), delta=1e-6 * across)
        self.assertAlmostEqual(space, math.dist(a, b), delta=1e-6 * space)
        # The view is kept in the address: the page opened with it shows the same.
        self.settle()
        address = self.browser.current_url
        self.assertIn(f"pin={crates[5]}", address)
        view = self.state("view()")
        self.browser.get("about:blank")
        self.browser.get(address)
        self.open_loaded()
        self.assertEqual(self.state("pinned"), crates[5])
        self.assertEqual(self.state("view()"), view)
        # The highlighted set as CSV: each row as vorn-dump's text spells it.
        self.search("crate")
        self.browser.find_element(By.ID, "export-csv").click()
        exported = self.state("exported")
        self.assertEqual(exported["name"], "tools_selection.csv")
        lines = exported["text"].split("\r\n")
        self.assertEqual(lines[0], "index,model_path,x,y,z,qx,qy,qz,qw,sx,sy,sz")
        self.assertEqual(len(lines), len(crates) + 2)
        for line, i in zip(lines[1:], crates):
            index, model, *values = line.split(",")
            self.assertEqual(blocks[i][0], f"entry {index} {model}")
            self.assertIn("  position (%s)" % ", ".join(values[0:3]), blocks[i])
            self.assertIn("  rotation (%s)" % ", ".join(values[3:7]), blocks[i])
            self.assertIn("  scale (%s)" % ", ".join(values[7:10]), blocks[i])
        # A box drawn with Shift held: its instances as JSON.
        self.search("")
        self.canvas().send_keys(Keys.ESCAPE)  # the pinned panel goes, leaving the map free
        self.browser.find_element(By.ID, "fit").click()
        points = [self.js("return window.orvaneMap.screenPoint(arguments[0])", i) for i in range(60)]
        canvas = self.canvas()
        size = canvas.size
        x0, y0 = points[0]["x"] - 5, points[0]["y"] - 5
        x1, y1 = (points[22]["x"] + points[23]["x"]) / 2, points[22]["y"] + 5
        inside = [i for i, p in enumerate(points) if x0 <= p["x"] <= x1 and y0 <= p["y"] <= y1]
        ActionChains(self.browser).key_down(Keys.SHIFT).move_to_element_with_offset(
            canvas, int(x0 - size["width"] / 2), int(y0 - size["height"] / 2)).click_and_hold().move_by_offset(
            int(x1 - x0), int(y1 - y0)).release().key_up(Keys.SHIFT).perform()
        self.browser.find_element(By.ID, "export-json").click()
        exported = json.loads(self.state("exported")["text"])
        self.assertEqual([e["index"] for e in exported["instances"]], inside)
        self.assertGreater(len(inside), 3)
        self.assertEqual(exported["instances"][0]["model_path"], "crate/crate_LOD0.vorn")
        # The box's instances are marked on the map, each in an outline of the selection's colour,
        # until the selection is cleared.
        orange = "const d = document.getElementById('map').getContext('2d').getImageData(" \
                 "Math.round(arguments[0]) - 12, Math.round(arguments[1]) - 12, 25, 25).data; let n = 0;" \
                 "for (let k = 0; k < d.length; k += 4) n += d[k] === 255 && d[k + 1] === 154 && d[k + 2] === 60;" \
                 "return n;"
        self.assertEqual(self.state("selectionMarks"), len(inside))
        for i in inside:
            self.assertGreater(self.js(orange, points[i]["x"], points[i]["y"]), 0, f"#{i}")
        self.browser.find_element(By.ID, "selection-clear").click()
        self.assertEqual(self.state("selectionMarks"), 0)
        self.assertEqual([self.js(orange, points[i]["x"], points[i]["y"]) for i in inside], [0] * len(inside))

    def test_auditors_find_nothing_critical_or_serious(self):
        # The example loaded, with a row pressed, and at 800 by 428.
        self.open(self.page_of(EXAMPLE))
        self.audit("the example")
        self.browser.find_element(By.CSS_SELECTOR, "#models .model").click()
        self.audit("a model row pressed")
        with self.at_small_window():
            self.audit("at 800 by 428")
        # In a light room: the light theme, the map's ground light too.
        with self.in_light_room():
            self.js("window.dispatchEvent(new Event('resize'))")
            self.audit("the light theme")
            self.assertEqual(self.js("const d = document.getElementById('map').getContext('2d')"
                                     ".getImageData(2, 2, 1, 1).data; return [d[0], d[1], d[2]]"), [244, 245, 247])
        # A diff page: at 800 by 428 the map stays in view when the search takes the focus.
        entries = [("rock", (float(i), 0.0, float(i % 7)), (0.0, 0.0, 0.0), 1.0) for i in range(300)]
        old = self.mprt("old.mprt", entries)
        new = self.mprt("new.mprt", entries[1:] + [("tree", (3.0, 0.0, 3.0), (0.0, 0.0, 0.0), 1.0)])
        self.open(self.diff_page_of(old, new, 1))
        self.audit("a diff page")
        # Its list sorted by size and its table per model open, dark and light.
        self.browser.find_element(By.ID, "list-sort").click()
        self.browser.find_element(By.ID, "diff-models-title").click()
        self.audit("a diff page, sorted, by model")
        with self.in_light_room():
            self.audit("a diff page, sorted, by model, light")
        with self.at_small_window():
            self.browser.find_element(By.ID, "search").click()
            where = self.js("const m = document.getElementById('map').getBoundingClientRect(),"
                            " s = document.getElementById('search').getBoundingClientRect();"
                            "return [document.scrollingElement.scrollTop, m.top, m.bottom > 100, m.width > 100,"
                            " s.top >= 0 && s.bottom <= innerHeight + 1];")
            self.assertEqual(where, [0, 0, True, True, True])
            self.audit("a diff page at 800 by 428")
        # Below 700 pixels the panel goes below the map, the map still in view.
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                     {"width": 500, "height": 700, "deviceScaleFactor": 1, "mobile": False})
        try:
            self.js("window.dispatchEvent(new Event('resize'))")
            boxes = self.js("const m = document.getElementById('map').getBoundingClientRect(),"
                            " p = document.getElementById('panel').getBoundingClientRect();"
                            "return [m.top, m.width, p.top >= m.bottom - 1, p.width];")
            self.assertEqual(boxes, [0, 500, True, 500])
        finally:
            self.browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        # The panel collapses and comes back.
        toggle = self.browser.find_element(By.ID, "panel-toggle")
        toggle.click()
        self.assertFalse(self.browser.find_element(By.ID, "panel").is_displayed())
        self.assertEqual(self.state("width()"), self.js("return innerWidth"))
        toggle.click()
        self.assertTrue(self.browser.find_element(By.ID, "panel").is_displayed())

    def test_text_is_readable(self):
        # The example's page, and the page of a diff of it that holds every kind of change.
        entries = [("rock", (float(i), 0.0, 0.0), (0.0, 0.0, 0.0), 1.0) for i in range(5)]
        old = self.mprt("readable-old.mprt", entries)
        new = self.mprt("readable-new.mprt", [("rock", (0.0, 0.0, 3.0), (0.0, 0.0, 0.0), 1.0),
                                              ("rock", (1.0, 0.0, 0.0), (0.0, 90.0, 0.0), 1.0),
                                              ("rock", (2.0, 0.0, 0.0), (0.0, 0.0, 0.0), 2.0),
                                              ("crate", (3.0, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0),
                                              ("tree", (9.0, 0.0, 9.0), (0.0, 0.0, 0.0), 1.0)])
        for page, pinned in ((self.page_of(EXAMPLE), 3), (self.diff_page_of(old, new, 1), 0)):
            with self.subTest(page=page.name):
                self.open(page)
                self.click_at(pinned)
                self.check_text_is_readable()

    def check_text_is_readable(self):
        # Every piece of text has a contrast of at least 4.5:1 with what is behind it.
        low = self.js("""
            const rgb = (c) => c.match(/[\\d.]+/g).map(Number);
            const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
              .reduce((s, v, k) => s + v * [0.2126, 0.7152, 0.0722][k], 0);
            const background = (e) => {
              for (; e; e = e.parentElement) {
                const c = rgb(getComputedStyle(e).backgroundColor);
                if (c.length < 4 || c[3] > 0.5) return c;
              }
              return [21, 24, 29];
            };
            const out = [];
            const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
            while (walker.nextNode()) {
              const e = walker.currentNode.parentElement;
              if (!walker.currentNode.textContent.trim() || !e.offsetParent || e.closest('button:disabled')) continue;
              const a = lum(rgb(getComputedStyle(e).color)), b = lum(background(e));
              const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
              if (ratio < 4.5) out.push([walker.currentNode.textContent.slice(0, 40), ratio]);
            }
            return out;""")
        self.assertEqual(low, [])

    def test_a_long_name_keeps_the_values_in_view(self):
        long_name = "very_long_" * 500
        source = self.mprt("long.mprt", [(long_name, (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0),
                                         ("short", (5.0, 0.0, 5.0), (0.0, 0.0, 0.0), 1.0)])
        self.open(self.page_of(source))
        for index in (0, 1):
            self.click_at(index)
            for box in ("pin",):
                rect = self.js("const r = document.querySelector('#' + arguments[0] + ' table').getBoundingClientRect();"
                               "return [r.top, r.bottom, r.left, r.right];", box)
                self.assertGreaterEqual(rect[0], 0)
                self.assertLessEqual(rect[1], 900)
                self.assertLessEqual(rect[3], 1400)
            self.move_to(index).perform()
            rect = self.js("const r = document.querySelector('#tip table').getBoundingClientRect();"
                           "return [r.top, r.bottom];")
            self.assertGreaterEqual(rect[0], 0)
            self.assertLessEqual(rect[1], 900)
        # In a smaller window, the pinned panel's long title stays clear of the panel's button.
        self.click_at(0)
        for width, height in ((800, 428), (600, 700)):
            with self.at_small_window(width, height):
                pin, toggle = (self.js("const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                                       "return [r.left, r.top, r.right, r.bottom];", name)
                               for name in ("pin", "panel-toggle"))
                apart = pin[2] <= toggle[0] or toggle[2] <= pin[0] or pin[3] <= toggle[1] or toggle[3] <= pin[1]
                self.assertTrue(apart, f"at {width} by {height}: pin {pin}, button {toggle}")

    def test_long_paths_in_the_lists_break_after_a_slash(self):
        # A path of many short folders breaks only after a "/"; a part longer
        # than the line still breaks inside it rather than spill out.
        folders = "environment/forest_north/props/vegetation/large_trees/oak_tree_with_moss"
        endless = "unbroken" * 40
        old = self.mprt("paths-old.mprt", [(folders, (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), 1.0),
                                           (endless, (5.0, 0.0, 5.0), (0.0, 0.0, 0.0), 1.0)])
        new = self.mprt("paths-new.mprt", [(folders, (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), 2.0),
                                           (endless, (5.0, 0.0, 5.0), (0.0, 0.0, 0.0), 2.0)])
        path = f"{folders}/{folders}_LOD0.vorn"
        lines_of = """
            const e = Array.from(document.querySelectorAll(arguments[0])).find(e => e.textContent === arguments[1]);
            const lines = [];
            let top = null;
            for (const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT); walker.nextNode();) {
              const node = walker.currentNode;
              for (let k = 0; k < node.length; k++) {
                const range = document.createRange();
                range.setStart(node, k);
                range.setEnd(node, k + 1);
                const y = range.getBoundingClientRect().top;
                if (top === null || y > top + 1) lines.push("");
                top = y;
                lines[lines.length - 1] += node.data[k];
              }
            }
            return [lines, e.scrollWidth <= e.clientWidth];"""
        for page, rows in ((self.page_of(old), "#models .model .path"),
                           (self.diff_page_of(old, new, 1), "#list-rows .row .path")):
            with self.subTest(rows=rows):
                self.open(page)
                lines, fits = self.js(lines_of, rows, path)
                self.assertEqual("".join(lines), path)
                self.assertGreater(len(lines), 1)
                self.assertTrue(fits)
                for line in lines[:-1]:
                    self.assertTrue(line.endswith("/"), lines)
                lines, fits = self.js(lines_of, rows, f"{endless}/{endless}_LOD0.vorn")
                self.assertGreater(len(lines), 2)
                self.assertTrue(fits)

    def test_hostile_names_show_as_text_and_run_nothing(self):
        names = HOSTILE_NAMES + list(REORDERING_NAMES)
        source = self.tmp / HOSTILE_FILE
        source.write_bytes(mprt_file([(name.encode(), (float(i), 0.0, float(i)), (0.0, 0.0, 0.0), 1.0)
                                      for i, name in enumerate(names)]))
        page = self.page_of(source)
        self.open(page)
        self.check_names_ran_nothing()
        # Each name as vorn-dump's text shows it: quotes and backslashes escaped,
        # and characters that would reorder or break the line as visible escapes.
        blocks = text_blocks(run("VORN_DUMP", source))
        paths = [block[0].split('"', 1)[1][:-1] for block in blocks]
        for name, path in zip(names, paths):
            if name in REORDERING_NAMES:
                self.assertEqual(path, "{0}/{0}_LOD0.vorn".format(REORDERING_NAMES[name]))
        rows = [r.get_attribute("textContent") for r in
                self.browser.find_elements(By.CSS_SELECTOR, "#models .model .path")]
        self.assertEqual(sorted(rows), sorted(paths))
        self.assertNotRegex(self.js("return document.body.textContent"), "[\u202e\u2028\u2029\x07\t]")
        self.assertEqual(self.browser.find_element(By.ID, "file-name").get_attribute("textContent"), str(source))
        self.assertTrue(self.browser.title.startswith(str(source)))
        for index in range(len(names)):
            title, fields = self.point_at(index)
            self.assertEqual(title.strip(), f"#{index}  {paths[index]}")
            self.assertEqual(fields["position"], f"({index}, 0, {index})")
            self.check_copied_values_are_in_the_dump(source, [index])
        self.assertIsNone(self.js("return window.pwned"))

    def test_diff_marks_lists_and_opens_each_change(self):
        ground = [("ground", (float(x), 0.0, float(z)), (0.0, 0.0, 0.0), 1.0)
                  for x in range(0, 100, 10) for z in range(0, 100, 10)]
        old = ground + [("house", (15.0, 0.0, 15.0), (0.0, 0.0, 0.0), 1.0),
                        ("tavern", (55.0, 0.0, 15.0), (0.0, 0.0, 0.0), 1.0),
                        ("well", (75.0, 0.0, 15.0), (0.0, 0.0, 0.0), 1.0),
                        ("barrel", (15.0, 0.0, 55.0), (0.0, 0.0, 0.0), 1.0),
                        ("cart", (35.0, 0.0, 75.0), (0.0, 0.0, 0.0), 1.0)]
        new = ground + [("house", (35.0, 0.0, 35.0), (0.0, 0.0, 0.0), 1.0),
                        ("tavern", (55.0, 0.0, 15.0), (0.0, 90.0, 0.0), 1.0),
                        ("well", (75.0, 0.0, 15.0), (0.0, 0.0, 0.0), 2.0),
                        ("crate", (15.0, 0.0, 55.0), (0.0, 0.0, 0.0), 1.0),
                        ("tree", (75.0, 0.0, 75.0), (0.0, 0.0, 0.0), 1.0)]
        old_source, new_source = self.mprt("before.mprt", old), self.mprt("after.mprt", new)
        self.open(self.diff_page_of(old_source, new_source, 1))
        n = len(ground)
        # Each change stands for the row of its NEW side, else (removed) of its OLD side after NEW's rows.
        changes = {c["kinds"]: c for c in self.state("changes()")}
        self.assertEqual(sorted(changes), ["added", "moved", "removed", "replaced", "rescaled", "rotated"])
        self.assertEqual([changes[k]["row"] for k in ("moved", "rotated", "rescaled", "replaced", "added")],
                         [n, n + 1, n + 2, n + 3, n + 4])
        self.assertEqual(changes["removed"]["row"], len(new))
        self.assertEqual(self.state("lastDraw")["marks"], {k: 1 for k in changes})
        self.assertEqual(self.state("lastDraw")["drawn"], len(new))
        self.assertEqual(self.browser.find_element(By.ID, "summary").text, "MPRT file, 105 instances")
        self.assertEqual(self.browser.find_element(By.ID, "diff-old").text,
                         f"Changes from {old_source} (MPRT file, 105 instances)")
        self.assertEqual(self.browser.find_element(By.ID, "diff-counts").text.split("\n")[0],
                         "6 changed")

        # Each mark in its colour at its place; the moved one's line runs from the old place to the new.
        marked = {}
        for kind, change in changes.items():
            marked[kind] = self.has_colour_near(change["row"], self.kind_colour(kind), 14)
        self.assertEqual(marked, {k: True for k in changes})
        moved = changes["moved"]
        start, end = (self.js("return window.orvaneMap.screenPoint(arguments[0])", moved[k]) for k in ("oldRow", "row"))
        middle = self.js(
            "const d = document.getElementById('map').getContext('2d')"
            ".getImageData(Math.round(arguments[0]) - 1, Math.round(arguments[1]) - 1, 3, 3).data;"
            "const out = []; for (let k = 0; k < d.length; k += 4) out.push(`rgb(${d[k]},${d[k+1]},${d[k+2]})`);"
            "return out;", (start["x"] + end["x"]) / 2, (start["y"] + end["y"]) / 2)
        wanted = [int(c) for c in self.kind_colour("moved")[4:-1].split(",")]
        self.assertTrue(any(sum(abs(int(c) - w) for c, w in zip(p[4:-1].split(","), wanted)) < 40 for p in middle))
        # Nothing of any kind's colour at an unchanged instance, which is drawn quieter than its model's colour.
        for kind in changes:
            self.assertFalse(self.has_colour_near(0, self.kind_colour(kind), 3), kind)
        self.assertNotIn(self.colour_of("ground/ground_LOD0.vorn"), self.pixels_around(0, 0))
        self.assertIn(self.colour_of("crate/crate_LOD0.vorn"), self.pixels_around(changes["replaced"]["row"], 0))

        # The list holds every change, named by its kinds and its indices.
        self.assertEqual(self.list_labels(), [
            f"#{n} house/house_LOD0.vorn, moved 28.2843 by (20, 0, 20), moved",
            f"#{n + 1} tavern/tavern_LOD0.vorn, turned 90 degrees about (0, 1, 0), rotated",
            f"#{n + 2} well/well_LOD0.vorn, scaled by (2, 2, 2), rescaled",
            f"#{n + 3} crate/crate_LOD0.vorn, replaced", f"old #{n + 4} cart/cart_LOD0.vorn, removed",
            f"#{n + 4} tree/tree_LOD0.vorn, added"])
        # A kind's count lists only its changes.
        self.browser.find_element(By.XPATH, "//*[@id='diff-counts']/button[contains(., 'removed')]").click()
        self.assertEqual(self.list_labels(), [f"old #{n + 4} cart/cart_LOD0.vorn, removed"])
        self.browser.find_element(By.XPATH, "//*[@id='diff-counts']/button[contains(., 'changed')]").click()

        # Clicking a change zooms to its instance and pins it, with what it was.
        width, height = self.state("width()"), self.state("height()")
        fit_scale = self.state("view()")["scale"]
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#list-rows .row")
        expected = {
            0: ("#%d  house/house_LOD0.vorn" % n, {"change": "moved", "position": "(35, 0, 35)",
                                                  "by": "moved 28.2843 by (20, 0, 20)",
                                                  "old position": "(15, 0, 15)"}),
            1: ("#%d  tavern/tavern_LOD0.vorn" % (n + 1), {"change": "rotated", "old rotation": "(0, 0, 0, 1)"}),
            2: ("#%d  well/well_LOD0.vorn" % (n + 2), {"change": "rescaled", "scale": "(2, 2, 2)",
                                                     "old scale": "(1, 1, 1)"}),
            3: ("#%d  crate/crate_LOD0.vorn" % (n + 3), {"change": "replaced", "old model": "barrel/barrel_LOD0.vorn"}),
            4: ("old #%d  cart/cart_LOD0.vorn" % (n + 4), {"change": "removed", "position": "(35, 0, 75)"}),
            5: ("#%d  tree/tree_LOD0.vorn" % (n + 4), {"change": "added", "position": "(75, 0, 75)"}),
        }
        for k, row in enumerate(rows):
            with self.subTest(row=k):
                self.browser.find_element(By.ID, "fit").click()
                row.click()
                target = [c for c in changes.values() if c["row"] == self.state("pinned")][0]
                title, fields = self.box_values("pin")
                self.assertEqual(title.strip(), expected[k][0])
                self.assertEqual({key: fields[key] for key in expected[k][1]}, expected[k][1])
                self.assertGreater(self.state("view()")["scale"], fit_scale * 2)
                for end in ([target["row"]] + ([target["oldRow"]] if k == 0 else [])):
                    point = self.js("return window.orvaneMap.screenPoint(arguments[0])", end)
                    self.assertTrue(0 < point["x"] < width and 0 < point["y"] < height, (k, end, point))
        # Unchanged values are not repeated as old ones.
        self.assertNotIn("old position", self.box_values("pin")[1])
        # The removed instance is found on the map at its old place, and the index search opens NEW's instances.
        self.browser.find_element(By.ID, "fit").click()
        self.assertEqual(self.point_at(changes["removed"]["row"])[0].strip(), "old #%d  cart/cart_LOD0.vorn" % (n + 4))
        self.search("#%d" % n)
        self.browser.find_element(By.ID, "search").send_keys(Keys.ENTER)
        self.assertEqual(self.state("pinned"), n)

    def test_diff_filters_steps_sorts_and_counts_per_model(self):
        ground = [("ground", (float(x), 0.0, float(z)), (0.0, 0.0, 0.0), 1.0)
                  for x in range(0, 100, 10) for z in range(0, 100, 10)]
        old = ground + [("house", (15.0, 0.0, 15.0), (0.0, 0.0, 0.0), 1.0),
                        ("house", (85.0, 0.0, 85.0), (0.0, 0.0, 0.0), 1.0),
                        ("tavern", (55.0, 0.0, 15.0), (0.0, 0.0, 0.0), 1.0),
                        ("well", (75.0, 0.0, 15.0), (0.0, 0.0, 0.0), 1.0)]
        new = ground + [("house", (16.5, 0.0, 15.0), (0.0, 0.0, 0.0), 1.0),
                        ("house", (85.0, 0.0, 89.0), (0.0, 0.0, 0.0), 1.0),
                        ("tavern", (55.0, 0.0, 15.0), (0.0, 30.0, 0.0), 1.0),
                        ("well", (75.0, 0.0, 15.0), (0.0, 0.0, 0.0), 1.25)]
        self.open(self.diff_page_of(self.mprt("before.mprt", old), self.mprt("after.mprt", new), 1))
        n = len(ground)
        self.assertEqual([c["size"] for c in self.state("changes()")],
                         ["moved 1.5 by (1.5, 0, 0)", "moved 4 by (0, 0, 4)", "turned 30 degrees about (0, 1, 0)",
                          "scaled by (1.25, 1.25, 1.25)"])
        # Each kind, and the unchanged instances, switched off and on again on the map itself.
        def switch(name):
            self.browser.find_element(By.XPATH, f"//*[@id='diff-filters']/label[contains(., '{name}')]/input").click()
        self.assertEqual(self.state("lastDraw")["marks"]["moved"], 2)
        drawn = self.state("lastDraw")["drawn"]
        switch("moved")
        self.assertEqual(self.state("lastDraw")["marks"], {"moved": 0, "rotated": 1, "rescaled": 1, "replaced": 0,
                                                           "added": 0, "removed": 0})
        self.assertFalse(self.has_colour_near(n, self.kind_colour("moved"), 3))
        switch("unchanged")
        self.assertEqual(self.state("lastDraw")["drawn"], 2)  # the tavern and the well
        switch("moved")
        self.assertEqual(self.state("lastDraw")["drawn"], 4)
        self.assertTrue(self.has_colour_near(n, self.kind_colour("moved"), 14))
        switch("unchanged")
        self.assertEqual(self.state("lastDraw")["drawn"], drawn)

        # Sorted by size: the larger move first, then the turn, then the rescale.
        self.browser.find_element(By.ID, "list-sort").click()
        self.assertEqual(self.state("listRows"), [n + 1, n, n + 2, n + 3])
        # n and p step through the list, zooming to each change and pinning it.
        body = self.browser.find_element(By.TAG_NAME, "body")
        body.send_keys("n")
        self.assertEqual(self.state("pinned"), n + 1)
        body.send_keys("n")
        self.assertEqual(self.state("pinned"), n)
        self.assertEqual(self.box_values("pin")[1]["by"], "moved 1.5 by (1.5, 0, 0)")
        body.send_keys("p")
        body.send_keys("p")
        self.assertEqual(self.state("pinned"), n + 3)
        point = self.js("return window.orvaneMap.screenPoint(arguments[0])", n + 3)
        self.assertTrue(0 < point["x"] < self.state("width()") and 0 < point["y"] < self.state("height()"))

        # The list is one Tab stop, moved through with the arrows.
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#list-rows .row")
        self.assertEqual([r.get_attribute("tabindex") for r in rows], ["0", "-1", "-1", "-1"])
        rows[0].send_keys(Keys.ARROW_DOWN)
        self.assertEqual(self.js("return document.activeElement.dataset.row"), str(n))
        self.js("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'End', bubbles: true}))")
        self.assertEqual(self.js("return document.activeElement.dataset.row"), str(n + 3))
        self.assertEqual([r.get_attribute("tabindex") for r in rows], ["-1", "-1", "-1", "0"])
        self.js("document.activeElement.click()")
        self.assertEqual(self.state("pinned"), n + 3)
        # Closed, the list is hidden, and n still steps through its changes.
        self.browser.find_element(By.ID, "list-close").click()
        self.assertFalse(self.browser.find_element(By.ID, "list").is_displayed())
        body.send_keys("n")
        self.assertEqual(self.state("pinned"), n + 1)

        # Per model, most changed first, as the text form counts them; a click highlights the model.
        self.browser.find_element(By.ID, "diff-models-title").click()
        models = [r.get_attribute("aria-label") for r in self.browser.find_elements(By.CSS_SELECTOR, "#diff-models .model")]
        self.assertEqual(models, ["house/house_LOD0.vorn: 2 moved", "tavern/tavern_LOD0.vorn: 1 rotated",
                                  "well/well_LOD0.vorn: 1 rescaled"])
        self.browser.find_elements(By.CSS_SELECTOR, "#diff-models .model")[0].click()
        self.assertEqual(self.state("lit")["instances"], 2)

    def test_diff_shows_the_old_version_in_place(self):
        ground = [("ground", (float(x), 0.0, float(z)), (0.0, 0.0, 0.0), 1.0)
                  for x in range(0, 100, 10) for z in range(0, 100, 10)]
        old = ground + [("house", (15.0, 0.0, 15.0), (0.0, 0.0, 0.0), 1.0), ("cart", (35.0, 0.0, 75.0), (0.0, 0.0, 0.0), 1.0)]
        new = ground + [("house", (45.0, 0.0, 45.0), (0.0, 0.0, 0.0), 1.0), ("tree", (75.0, 0.0, 75.0), (0.0, 0.0, 0.0), 1.0)]
        self.open(self.diff_page_of(self.mprt("before.mprt", old), self.mprt("after.mprt", new), 1))
        n = len(ground)
        changes = {c["kinds"]: c for c in self.state("changes()")}
        view = self.state("view()")
        self.assertEqual(self.point_at(n)[0].strip(), "#%d  house/house_LOD0.vorn" % n)
        self.assertNotIn(self.colour_of("cart/cart_LOD0.vorn"), self.pixels_around(changes["removed"]["row"], 3))
        toggle = self.browser.find_element(By.ID, "diff-version")
        toggle.click()
        self.assertEqual(self.state("version"), "old")
        self.assertEqual(toggle.get_attribute("aria-pressed"), "true")
        self.assertEqual(self.state("view()"), view)  # in place
        # OLD's house and cart stand where they stood, NEW's house and tree are gone.
        self.assertEqual(self.point_at(changes["moved"]["oldRow"])[0].strip(), "old #%d  house/house_LOD0.vorn" % n)
        self.assertIn(self.colour_of("cart/cart_LOD0.vorn"), self.pixels_around(changes["removed"]["row"], 3))
        self.assertNotIn(self.colour_of("tree/tree_LOD0.vorn"), self.pixels_around(changes["added"]["row"], 2))
        self.assertNotIn(self.colour_of("house/house_LOD0.vorn"), self.pixels_around(n, 2))
        self.assertEqual(self.state("lastDraw")["drawn"], n + 2)
        toggle.click()
        self.assertEqual(self.state("version"), "new")
        self.assertIn(self.colour_of("tree/tree_LOD0.vorn"), self.pixels_around(changes["added"]["row"], 0))
        self.assertEqual(self.point_at(n)[0].strip(), "#%d  house/house_LOD0.vorn" % n)

    def test_a_long_change_list_is_drawn_as_it_scrolls(self):
        old = self.mprt("empty.mprt", [])
        new = self.mprt("planted.mprt", [("tree", (float(k % 80), 0.0, float(k // 80)), (0.0, 0.0, 0.0), 1.0)
                                         for k in range(2500)])
        self.open(self.diff_page_of(old, new, 1))
        rows = lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#list-rows .row"))
        first = rows()
        self.assertLess(first, 2500)
        self.js("const l = document.getElementById('list-rows'); l.scrollTop = l.scrollHeight;"
                "l.dispatchEvent(new Event('scroll'));")
        self.assertGreater(rows(), first)
        # End reaches the last change, however far down; PageUp and PageDown move ten rows.
        self.browser.find_element(By.CSS_SELECTOR, "#list-rows .row[tabindex='0']").send_keys(Keys.END)
        self.assertEqual(self.js("return document.activeElement.dataset.row"), "2499")
        self.js("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'PageUp', bubbles: true}))")
        self.assertEqual(self.js("return document.activeElement.dataset.row"), "2489")
        self.js("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'PageDown', bubbles: true}))")
        self.assertEqual(self.js("return document.activeElement.dataset.row"), "2499")
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "#list-rows .row[tabindex='0']")), 1)

    def test_diff_marks_many_changes_as_rings_until_zoomed_in(self):
        old = self.mprt("empty.mprt", [])
        new = self.mprt("planted.mprt", [("tree", (float(k % 80), 0.0, float(k // 80)), (0.0, 0.0, 0.0), 1.0)
                                         for k in range(4000)])
        self.open(self.diff_page_of(old, new, 1))
        self.assertEqual(self.state("lastDraw")["shapes"], False)
        self.assertEqual(self.state("lastDraw")["marks"]["added"], 4000)
        added = self.kind_colour("added")
        size = self.state("lastDraw")["size"]
        for i in range(0, 4000, 397):
            self.assertIn(added, self.pixels_around(i, size // 2 + 1), f"instance {i}")
        self.zoom_onto(1234, 6)
        self.assertEqual(self.state("lastDraw")["shapes"], True)
        self.assertTrue(self.has_colour_near(1234, added, 14))

    def test_diff_of_a_map_and_its_conversion_lists_nothing(self):
        mprt = self.tmp / "same.mprt"
        shutil.copy(EXAMPLE, mprt)
        run("ORVANE", "--skip-pause", mprt)
        self.open(self.diff_page_of(mprt, self.tmp / "same_map.vorn", 0))
        self.assertEqual(self.state("changes()"), [])
        self.assertEqual(self.browser.find_element(By.ID, "list-title").text, "Nothing differs")
        self.assertEqual(self.list_labels(), [])
        self.assertEqual(self.browser.find_element(By.ID, "list-rows").text, "none")
        self.assertEqual(set(self.state("lastDraw")["marks"].values()), {0})
        self.assertEqual(self.state("lastDraw")["drawn"], len(instances_of(run("VORN_DUMP", "--json", mprt))))

    def test_hostile_names_in_a_diff_show_as_text_and_run_nothing(self):
        names = HOSTILE_NAMES + list(REORDERING_NAMES)
        entry = lambda name, i, scale=1.0: (name, (float(i), 0.0, float(i)), (0.0, 0.0, 0.0), scale)
        old_source = self.tmp / HOSTILE_FILE
        old_source.write_bytes(mprt_file([(n.encode(), *entry(n, i)[1:]) for i, n in enumerate(names)]))
        # Every other one removed, the rest rescaled, and each name with a mark added beside it.
        new_entries = [entry(n, i, 2.0) for i, n in enumerate(names) if i % 2]
        new_entries += [(n + "!", (float(i), 0.0, float(i) + 0.5), (0.0, 0.0, 0.0), 1.0) for i, n in enumerate(names)]
        new_source = self.mprt("<svg onload=window.pwned=5>.mprt", new_entries)
        self.open(self.diff_page_of(old_source, new_source, 1))
        self.check_names_ran_nothing()
        # Names as vorn-dump's text shows them, in the list, the title and the panel.
        paths = {block[0].split('"', 1)[1][:-1] for source in (old_source, new_source)
                 for block in text_blocks(run("VORN_DUMP", source))}
        shown = [r.get_attribute("textContent") for r in self.browser.find_elements(By.CSS_SELECTOR, "#list-rows .path")]
        self.assertEqual(len(shown), 2 * len(names))
        self.assertEqual(set(shown), paths)
        self.assertNotRegex(self.js("return document.body.textContent"), "[\u202e\u2028\u2029\x07\t]")
        self.assertEqual(self.browser.find_element(By.ID, "diff-old").get_attribute("textContent"),
                         f"Changes from {old_source} (MPRT file, {len(names)} instances)")
        self.assertTrue(self.browser.title.startswith(f"{old_source} \u2192 {new_source}"))
        for row in self.browser.find_elements(By.CSS_SELECTOR, "#list-rows .row"):
            row.click()
            self.assertIn(self.box_values("pin")[0].split("  ", 1)[1], paths)
        self.assertIsNone(self.js("return window.pwned"))


if __name__ == "__main__":
    unittest.main()
