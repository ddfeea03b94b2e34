// The map page: reads the file's data out of the page, then draws it and
// fills the panel. Everything the page knows lives in one object (`map`):
// the file's data, decoded once and never changed, and the view's state,
// which each change brings up to date through recompute().

import { addressOf, viewOfAddress } from "./address.js";
import { changeOfRows, countModels, decodeBase64, floats, foldersOf, indices, kNone, modelNumbers, modelPaths, wordsOf }
  from "./columns.js";
import { chooseColours, cssOf, modelColours } from "./colours.js";
import { changeRow, kKinds, kindNames, noChanges, sizeStarts, sizeText } from "./diff_marks.js";
import { $, listenAsOneTabStop, nextFrame } from "./dom.js";
import { compose, redrawNow, resize, screenPoint } from "./drawing.js";
import { makeGrid, outsideOf, percentileBox, project } from "./fit_grid.js";
import { listenToMap } from "./input.js";
import { formatFloat, plural } from "./number_format.js";
import { copyText, openInstance, pinInstance, showTip } from "./pinned.js";
import { problemsOf } from "./problems.js";
import { highlightModels, litInstances, lowerNamesOf, parseSearch } from "./search.js";
import { exportSelection, listenToList, showBounds, showDiff, showLegend, showModels, showProblems, showSearchStatus,
  showSelection, showSummary, stepChange } from "./side_panel.js";
import { finish, sliced, startSliced } from "./slices.js";
import { fit, showBox } from "./view.js";

// Page state that tests and curious users can read from the console.
const state = window.orvaneMap = { ready: false, errors: [], timings: { started: performance.now() } };
window.addEventListener("error", (event) => state.errors.push(String(event.message)));

// The bytes of a column; its element goes, so that its text can be freed.
function columnBytes(id) {
  const element = $("map-" + id);
  if (!element) return null;
  const bytes = decodeBase64(element.textContent);
  element.remove();
  return bytes;
}

// The file's data, read from the page's header and columns (reporting each
// step to `progress`); a generator (slices.js). A diff's page holds NEW's
// instances, then the OLD side of its changes: those removed (drawn at
// their old places), then the others (whose old values the pinned panel
// shows); a plain page holds only its instances. Names arrive as
// vorn-dump's text shows them (escaped), and are shown as they are, always
// as text.
function* readData(meta, progress) {
  const diff = meta.diff || null;
  const rowCount = meta.count;                                // the rows of the columns
  const count = diff ? diff.newCount : rowCount;              // the instances of the map shown
  const placedRows = diff ? count + diff.removed : rowCount;  // the rows drawn on the map
  const data = { meta, diff, rowCount, count, placedRows, lowerNames: null,
    scaleWidth: meta.uniformScale ? 1 : 3, changes: noChanges(), problems: problemsOf(meta, count) };
  progress("Reading the model names");
  data.models = yield* modelPaths(meta);
  Object.assign(data, yield* foldersOf(meta, data.models));
  // Binary32 x, y, z, the quaternion x, y, z, w, the scale (one value or x,
  // y, z), the stored angles (MPRT only) and the model number of each row;
  // each column a step of its own.
  const steps = [["positions", () => { data.position = floats(columnBytes("position")); }],
    ["rotations", () => { data.rotation = floats(columnBytes("rotation")); }],
    ["scales", () => { data.scale = floats(columnBytes("scale")); }],
    ["angles", () => { data.angles = floats(columnBytes("angles")); }],
    ["models", () => { data.model = modelNumbers(columnBytes("model"), meta.modelBytes, rowCount); }]];
  if (diff) steps.push(["changes", () => {
    const [changeNew, changeOld, changeWas] = ["change-new", "change-old", "change-row"].map((id) => indices(columnBytes(id)));
    const kinds = columnBytes("change-kinds");
    data.changes = { kinds, new: changeNew, old: changeOld, was: changeWas,
      ofRow: changeOfRows(rowCount, changeNew, changeWas), size: sizeStarts(kinds), sizes: floats(columnBytes("change-size")) };
  }]);
  for (let s = 0; s < steps.length; s++) {
    progress(`Reading the ${steps[s][0]} (${s + 1} of ${steps.length})`);
    yield;
    steps[s][1]();
  }
  [data.positionBits, data.rotationBits, data.scaleBits, data.angleBits] =
    [data.position, data.rotation, data.scale, data.angles].map(wordsOf);
  progress("Counting the models");
  Object.assign(data, yield* countModels(data.model, count, data.models.length));
  data.modelRgb = yield* modelColours(data.byCount);
  return data;
}

// The page's state for the file's `data`, before anything is computed.
function makeMap(data) {
  const canvas = $("map"), layer = document.createElement("canvas");
  return { data, state, canvas, context: canvas.getContext("2d"), layer, layerContext: layer.getContext("2d"),
    layerView: null,                                  // the view the layer was last drawn for
    width: 0, height: 0, ratio: 1, frame: 0, idleTimer: 0,
    up: "y", colourBy: "model",
    grid: makeGrid(0, 0),                             // empty: the first recompute makes the plane's
    fitBox: { minU: 0, maxU: 0, minV: 0, maxV: 0 },   // the box that Fit shows
    outside: [],                                      // the drawable instances outside it
    colours: { paint: [], pixels: null, rampEnds: null },
    search: parseSearch(""), chosenModel: -1,         // the model clicked in the list, or -1
    lit: new Uint8Array(data.models.length), litCount: 0, litItems: new Int32Array(0),
    view: { u: 0, v: 0, scale: 1 },
    pinned: -1, pointed: -1, pinnedSpot: [],
    shownKinds: 0xff, showUnchanged: true,            // what a diff's map draws
    version: "new", fittedUp: null,                   // the version a diff's map draws; the up axis last fitted
    listRows: [], drawListRows: () => {},             // the rows of the list shown (n and p step through them); draws its first n
    anchor: -1,                                       // the instance distances are measured from, or -1
    selection: null, selecting: null,                 // the instances in the box drawn, and the box being drawn
    searchTimer: 0, recomputing: { running: false }, recomputingFrom: null, drawing: null,
    loading: false, firstDrawing: null };                // until the first drawing (drawing.js's redrawNow)
}

// What a change makes stale, in the order each step needs those before it:
// the plane and its grid (the up axis), the Fit box and the instances
// outside it, the colours (the mode, and the height along the up axis), the
// highlight (the search or the chosen model), then the drawing and the
// panel. recompute(map, step) redoes `step` and every step after it, in
// slices (slices.js) while the last drawing stays shown; a new plane also
// fits the view to it. Each step replaces what it computes whole, once
// done, so that the page never shows half of it; a change that comes while
// the steps run starts them again, from the earlier of the two steps.
const kSteps = ["plane", "fit", "colours", "highlight", "draw"];
function recompute(map, from) {
  if (map.recomputing.running) {
    map.recomputing.cancel();
    if (kSteps.indexOf(map.recomputingFrom) < kSteps.indexOf(from)) from = map.recomputingFrom;
  }
  map.recomputingFrom = from;
  map.recomputing = startSliced(recomputeSteps(map, from));
}
function* recomputeSteps(map, from) {
  const { data } = map;
  const run = (step) => kSteps.indexOf(step) >= kSteps.indexOf(from);
  if (run("plane")) {
    // A diff's OLD version is NEW's unchanged instances and the OLD side of
    // every change, a grid of its own, so that pointing and pinning find
    // only what it holds.
    const { count, changes } = data;
    const grid = map.version === "old" ? makeGrid(data.rowCount, data.rowCount, (i) => i >= count || changes.ofRow[i] < 0)
      : makeGrid(data.rowCount, data.placedRows);
    yield* project(grid, data.position, map.up);
    map.grid = grid;
    showTip(map, -1);
    if (map.pinned >= 0 && !grid.member(map.pinned)) pinInstance(map, -1);
  }
  if (run("fit")) {
    const fitBox = yield* percentileBox(map.grid, map.grid.items);
    map.outside = yield* outsideOf(map.grid, fitBox);
    map.fitBox = fitBox;
  }
  if (run("colours")) map.colours = yield* chooseColours(data, map.grid, map.colourBy, map.up);
  if (run("highlight")) {
    const lit = new Uint8Array(data.models.length);
    const litCount = yield* highlightModels(lit, map.search, map.chosenModel, yield* lowerNamesOf(data, map.search),
      data.modelCount);
    map.litItems = litCount > 0 ? yield* litInstances(map.grid.items, lit, data.model) : new Int32Array(0);
    Object.assign(map, { lit, litCount });
  }
  // A new up axis fits the view to its plane; the other version is drawn in place.
  if (from === "plane" && map.fittedUp !== map.up) {
    map.fittedUp = map.up;
    fit(map);
  } else {
    redrawNow(map);
  }
  if (map.firstDrawing) {
    const drawing = map.firstDrawing;
    map.firstDrawing = null;
    map.loading = false;
    yield* drawing;
  }
  yield;
  showSummary(map);
  showLegend(map);
  yield* showModels(map, (k) => chooseModel(map, k));
  showSearchStatus(map);
  showSelection(map);
  if (map.pinned >= 0 && run("colours") && from !== "plane") pinInstance(map, map.pinned, map.pinnedSpot);
}

// Whether the page still has work under way: a search waiting for the
// typing to pause, a recompute, a full drawing, or one waiting for the view
// to rest.
const busy = (map) => map.searchTimer !== 0 || map.recomputing.running || (map.drawing && map.drawing.running) ||
  map.idleTimer !== 0;
const whenIdle = (map) => new Promise((resolve) => {
  const check = () => busy(map) ? setTimeout(check, 5) : resolve();
  check();
});

function chooseModel(map, k) {
  map.chosenModel = k;
  recompute(map, "highlight");
}
function zoomToLit(map) {
  if (map.litItems.length > 0) showBox(map, finish(percentileBox(map.grid, map.litItems)));
}

// The panel's controls: the search, Fit, the up axis, the colours, the
// panel's own button, and its lists as one Tab stop each.
const kSearchPauseMs = 150;
function listenToControls(map) {
  const search = $("search");
  // A search waits for the typing to pause, so that each key is answered at once.
  const searchNow = () => {
    clearTimeout(map.searchTimer);
    map.searchTimer = 0;
    map.search = parseSearch(search.value);
    map.chosenModel = -1;
    recompute(map, "highlight");
  };
  search.addEventListener("input", () => {
    clearTimeout(map.searchTimer);
    map.searchTimer = setTimeout(searchNow, kSearchPauseMs);
  });
  search.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      if (map.searchTimer) searchNow();
      const index = map.search.index;
      if (index !== null && index < map.data.count) openInstance(map, index);
      else zoomToLit(map);
    } else if (event.key === "Escape" && search.value) {
      search.value = "";
      search.dispatchEvent(new Event("input"));
      event.stopPropagation();
    }
  });
  $("zoom-lit").addEventListener("click", () => zoomToLit(map));
  $("fit").addEventListener("click", () => fit(map));
  $("up").addEventListener("change", (event) => {
    map.up = event.target.value;
    recompute(map, "plane");
  });
  $("colour-by").addEventListener("change", (event) => {
    map.colourBy = event.target.value;
    recompute(map, "colours");
  });
  window.addEventListener("resize", () => { resize(map); redrawNow(map); });
  // n and p (or ] and [) open the next and the previous change of the list,
  // wherever the focus is but in a text field.
  document.addEventListener("keydown", (event) => {
    const step = { n: 1, "]": 1, p: -1, "[": -1 }[event.key];
    if (!step || event.ctrlKey || event.metaKey || event.altKey || event.target.closest?.("input, select, textarea")) return;
    if (!map.data.diff) return;
    event.preventDefault();
    stepChange(map, step);
  });
  matchMedia("(prefers-color-scheme: light)").addEventListener("change", () => { resize(map); redrawNow(map); });
  const toggle = $("panel-toggle");
  toggle.addEventListener("click", () => {
    const collapsed = document.body.classList.toggle("collapsed");
    toggle.textContent = collapsed ? "Show panel" : "Hide panel";
    toggle.setAttribute("aria-expanded", String(!collapsed));
    resize(map);
    redrawNow(map);
  });
  $("export-csv").addEventListener("click", () => exportSelection(map, "csv"));
  $("export-json").addEventListener("click", () => exportSelection(map, "json"));
  $("selection-clear").addEventListener("click", () => { map.selection = null; showSelection(map); compose(map); });
  listenAsOneTabStop($("models"));
  listenAsOneTabStop($("diff-models"));
  listenToList(map);
}

// Escape, once no instance is pinned: the highlight goes.
function clearHighlight(map) {
  if (map.chosenModel < 0 && !map.search.text && !map.searchTimer) return;
  clearTimeout(map.searchTimer);
  map.searchTimer = 0;
  $("search").value = "";
  map.search = parseSearch("");
  chooseModel(map, -1);
}

// Keeps the view in the address's "#" part (replacing it, so that the
// browser's Back leaves the page rather than step through views).
function writeAddress(map) {
  const hash = addressOf({ ...map.view, up: map.up, colourBy: map.colourBy, search: $("search").value.trim(),
    pinned: map.pinned });
  if (hash === location.hash) return;
  try {
    history.replaceState(null, "", hash);
  } catch {
    location.replace(hash);  // a page opened from a file may not replace its history
  }
}

// Takes the view that the address's "#" part names, before the first drawing.
function readAddress(map) {
  const wanted = viewOfAddress(location.hash, map.data.count);
  if (wanted.up) $("up").value = map.up = wanted.up;
  if (wanted.colourBy) $("colour-by").value = map.colourBy = wanted.colourBy;
  if (wanted.search !== undefined) {
    $("search").value = wanted.search;
    map.search = parseSearch(wanted.search);
  }
  return wanted;
}

// For tests and the console.
function expose(map) {
  const { data } = map;
  Object.assign(state, { screenPoint: (i) => screenPoint(map, i), formatFloat, copyText: (i) => copyText(data, i),
    drawable: () => map.grid.drawable, modelOf: (i) => data.model[i],
    kinds: kKinds.map((k) => ({ name: k.name, colour: cssOf(k.rgb) })),
    changes: () => Array.from(data.changes.kinds, (_, c) => ({ kinds: kindNames(data.changes, c),
      row: changeRow(data.changes, c), oldRow: data.changes.was[c] === kNone ? -1 : data.changes.was[c],
      size: sizeText(data.changes, c) })),
    width: () => map.width, height: () => map.height,
    view: () => ({ ...map.view }), fitBox: () => ({ ...map.fitBox }), outside: () => map.outside.slice(),
    problemRows: () => data.problems ? Array.from(data.problems.rows) : [],
    whenIdle: () => whenIdle(map) });
  Object.defineProperty(state, "lit", { get: () =>
    ({ models: [...map.lit.keys()].filter((k) => map.lit[k]), instances: map.litCount }) });
}

// The message first, then the columns, the drawing, the panel.
async function start() {
  const metaElement = $("map-meta");
  const loading = $("loading");
  if (!metaElement) {
    loading.hidden = true;
    $("file-name").textContent = "No map data";
    $("summary").textContent = "This is the page template; vorn-dump --html FILE fills it in.";
    return;
  }
  const meta = JSON.parse(metaElement.textContent);
  const count = meta.diff ? meta.diff.newCount : meta.count;
  document.title = (meta.diff ? `${meta.diff.old.path} \u2192 ${meta.path}` : meta.path) + " \u2014 Orvane map";
  $("file-name").textContent = meta.path;
  $("summary").textContent = `${meta.format === "mprt" ? "MPRT file" : "Vorn file"}, ${plural(count, "instance")}`;
  const step = $("loading-step");
  const data = await sliced(readData(meta, (text) => { step.textContent = `${text}\u2026`; }));
  state.timings.decoded = performance.now();
  step.textContent = `Drawing ${plural(count, "instance")}\u2026`;
  const map = makeMap(data);
  expose(map);
  listenToMap(map, () => clearHighlight(map), () => showSelection(map));
  listenToControls(map);
  resize(map);
  // The first drawing, in slices like any other; the view the address names
  // takes the place of Fit.
  map.loading = true;
  const wanted = readAddress(map);
  if (wanted.scale) {
    map.view = { u: wanted.u, v: wanted.v, scale: wanted.scale };
    map.fittedUp = map.up;
  }
  recompute(map, "plane");
  await whenIdle(map);
  if (wanted.pinned !== undefined) pinInstance(map, wanted.pinned);
  map.viewChanged = () => writeAddress(map);
  writeAddress(map);
  loading.hidden = true;
  await nextFrame();
  if (data.diff) {
    showDiff(map, () => redrawNow(map), (k) => chooseModel(map, k));
    const toggle = $("diff-version");
    toggle.addEventListener("click", () => {
      map.version = map.version === "new" ? "old" : "new";
      state.version = map.version;
      toggle.setAttribute("aria-pressed", String(map.version === "old"));
      recompute(map, "plane");
    });
  }
  showProblems(map);
  await sliced(showBounds(map));
  // The models in the colours they were first drawn in; made when read, as
  // at a million models the list takes about as long as a drawing.
  const paint = map.colours.paint;
  Object.defineProperty(state, "models", { get: () =>
    data.models.map((path, k) => ({ path, count: data.modelCount[k], colour: cssOf(paint[k]) })) });
  state.timings.ready = performance.now();
  state.ready = true;
}

start().catch((error) => {
  state.errors.push(String(error));
  $("loading").textContent = "The map could not be shown: " + error;
});
