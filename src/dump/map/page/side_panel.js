// The side panel: the file's summary and bounds, a diff's counts, the
// legend, lists of instances, and the models with the search's status.

import { cssOf, ramp } from "./colours.js";
import { changeOf, changeRow, kKinds, kindNames, rowLabel, rowsOfKinds, sizeText, sortBySize } from "./diff_marks.js";
import { $, button, element, keepOneTabStop, listenAsOneTabStop, pathElement, swatch } from "./dom.js";
import { isDrawable } from "./fit_grid.js";
import { formatFloat, formatVector, plural } from "./number_format.js";
import { openInstance } from "./pinned.js";
import { problemsSummary } from "./problems.js";
import { lowerNamesOf, searchMatches, searchStatus } from "./search.js";
import { csvOf, jsonOf } from "./selection.js";
import { inChunks } from "./slices.js";

// The model list shows no more rows than this; the rest are counted.
const kMaxRows = 1000;
// The instance list is drawn this many rows at a time, more as it scrolls.
const kListChunk = 200;
const formatName = (format) => format === "mprt" ? "MPRT file" : "Vorn file";

// The symbols of change c's kinds, each in its colour.
function kindSymbols(changes, c) {
  const symbols = element("span", "kind");
  for (const k of kKinds) {
    if (!(changes.kinds[c] & k.bit)) continue;
    const symbol = element("span", "", k.symbol);
    symbol.style.color = cssOf(k.rgb);
    symbols.append(symbol);
  }
  return symbols;
}

// The row of the list that opens instance i, in its item: its index, the
// symbols of its kinds, what it is (`describe`, else its model) and a
// change's size. Named by the words it shows, in their order, then its kinds.
function listItem(map, i, describe) {
  const { changes, count, model, models } = map.data;
  const c = changeOf(changes, i), size = c >= 0 ? sizeText(changes, c) : "";
  const label = rowLabel(changes, count, i), what = describe ? describe(i) : models[model[i]];
  const row = button("", `${label} ${what}${size ? ", " + size : ""}${c >= 0 ? ", " + kindNames(changes, c) : ""}`,
    () => openInstance(map, i), "row");
  row.tabIndex = -1;
  row.dataset.row = String(i);
  row.append(element("span", "muted", label));
  if (c >= 0) row.append(kindSymbols(changes, c));
  const text = element("span", "what");
  text.append(describe ? element("span", "path", what) : pathElement(what));
  if (size) text.append(element("span", "size", size));
  row.append(text);
  const item = element("li");
  item.append(row);
  return item;
}

// Lists rows `indices` under `title`, each opening its instance: every one
// of them, drawn as the list scrolls. `describe` gives what a row shows
// after its index (its model by default); a `sortable` list of changes can
// be sorted by size.
export function showList(map, title, indices, { describe = null, sortable = false } = {}) {
  const { changes } = map.data;
  $("list-title").textContent = title;
  const rows = $("list-rows");
  const sort = $("list-sort");
  sort.hidden = !sortable;
  const bySize = sortable && sort.getAttribute("aria-pressed") === "true";
  const order = bySize ? sortBySize(changes, indices.map((i) => changeOf(changes, i))).map((c) => changeRow(changes, c))
    : indices;
  map.listRows = order;
  map.state.listRows = order;
  rows.replaceChildren();
  rows.scrollTop = 0;
  let drawnRows = 0;
  map.drawListRows = (n) => {
    const end = Math.min(order.length, n);
    for (; drawnRows < end; drawnRows++) rows.append(listItem(map, order[drawnRows], describe));
  };
  rows.onscroll = () => {
    if (rows.scrollTop + 2 * rows.clientHeight >= rows.scrollHeight) map.drawListRows(drawnRows + kListChunk);
  };
  sort.onclick = () => {
    sort.setAttribute("aria-pressed", String(!bySize));
    showList(map, title, indices, { describe, sortable });
  };
  map.drawListRows(kListChunk);
  if (order.length === 0) rows.append(element("li", "more", "none"));
  keepOneTabStop(rows);
  $("list").hidden = false;
}

// The list's keys, over all its rows however many are drawn yet, and its
// close button, which hides it (n and p still step through its changes).
export function listenToList(map) {
  const rows = $("list-rows");
  listenAsOneTabStop(rows, { count: () => map.listRows.length, reach: (n) => map.drawListRows(n) });
  $("list-close").addEventListener("click", () => {
    $("list").hidden = true;
    map.canvas.focus();
  });
}

// Opens the change `step` places after (or before) the pinned one in the
// list shown (its first or last when none is pinned there), as a click on
// its row does.
export function stepChange(map, step) {
  const order = map.listRows;
  if (order.length === 0) return;
  const at = order.indexOf(map.pinned);
  const to = at < 0 ? (step > 0 ? 0 : order.length - 1) : (at + step + order.length) % order.length;
  openInstance(map, order[to]);
}

// The file's kind and count, and links to the instances not drawn and
// those outside Fit.
export function showSummary(map) {
  const { data, grid } = map;
  $("summary").textContent = `${formatName(data.meta.format)}, ${plural(data.count, "instance")}`;
  const links = $("summary-links");
  links.replaceChildren();
  const notDrawn = [];
  for (let i = 0; i < grid.u.length; i++) if (grid.member(i) && !isDrawable(grid, i)) notDrawn.push(i);
  if (notDrawn.length > 0) {
    const text = `${notDrawn.length.toLocaleString("en")} not drawn (position not finite)`;
    links.append(button(text, "", () => showList(map, text, notDrawn), "link"), " ");
  }
  const outside = map.outside;
  if (outside.length > 0) {
    const text = `${outside.length.toLocaleString("en")} outside Fit`;
    links.append(button(text, "", () => showList(map, `${text}: far from the others`, outside), "link"));
  }
}

// A diff: the map it compares with, the counts of each kind of change
// (each listing its changes), the switches of what the map draws, the
// counts per model, and the list of every change. `redraw` draws the map
// again, `choose` highlights a model.
export function showDiff(map, redraw, choose) {
  const { diff, changes } = map.data;
  const old = diff.old, summary = diff.summary;
  $("diff-old").textContent = `Changes from ${old.path} (${formatName(old.format)}, ${plural(old.count, "instance")})`;
  const listAll = () => showList(map, summary.changed ? plural(summary.changed, "changed instance") : "Nothing differs",
    rowsOfKinds(changes, ~0), { sortable: true });
  const counts = $("diff-counts");
  counts.replaceChildren(button(`${summary.changed.toLocaleString("en")} changed`, `List the ${summary.changed.toLocaleString("en")} changed`, listAll, "link"));
  const filters = $("diff-filters");
  filters.replaceChildren();
  const filter = (text, on, set) => {
    const label = element("label", "filter"), box = element("input");
    box.type = "checkbox";
    box.checked = on;
    box.addEventListener("change", () => { set(box.checked); redraw(); });
    label.append(box, text);
    filters.append(label);
    return label;
  };
  for (const name of ["moved", "rotated", "rescaled", "replaced", "added", "removed"]) {
    const kind = kKinds.find((k) => k.name === name), n = summary[name], text = `${n.toLocaleString("en")} ${name}`;
    const entry = n > 0 ? button(text, `List the ${text}`, () => showList(map, text, rowsOfKinds(changes, kind.bit), { sortable: true }), "link")
      : element("span", "muted", text);
    const symbol = element("span", "kind", kind.symbol + " ");
    symbol.style.color = cssOf(kind.rgb);
    entry.prepend(symbol);
    counts.append(entry);
    const shown = filter(` ${name}`, true, (on) => { map.shownKinds = on ? map.shownKinds | kind.bit : map.shownKinds & ~kind.bit; });
    shown.prepend(symbol.cloneNode(true));
  }
  counts.append(element("span", "muted", `${summary.unchanged.toLocaleString("en")} unchanged`));
  filter(" unchanged", true, (on) => { map.showUnchanged = on; });
  const within = diff.withinTolerance || 0;
  $("diff-options").textContent = [diff.tolerance > 0
    ? `Tolerance ${diff.tolerance} (units, degrees, scale factor): ${plural(within, "instance")} within it counted as unchanged` : "",
  diff.moveLimit !== null && diff.moveLimit !== undefined ? `Moves of at most ${diff.moveLimit} units` : ""].filter(Boolean).join(". ");
  $("diff-rest").textContent = diff.rest
    ? `The rest of the trees differs${diff.rest.path ? " at " + diff.rest.path : ""}: ${diff.rest.reason}` : "";
  showModelChanges(map, choose);
  $("diff").hidden = false;
  listAll();
}

// Per model with a change, the most changed first, its counts as the text
// form gives them (those not 0, unchanged last); a click highlights it.
function showModelChanges(map, choose) {
  const { diff, models } = map.data;
  const table = $("diff-models");
  table.replaceChildren();
  const names = ["unchanged", "moved", "rotated", "rescaled", "replaced", "added", "removed"];
  const entries = diff.models || [];
  for (const [k, ...counts] of entries.slice(0, kMaxRows)) {
    const parts = names.slice(1).map((name, n) => [name, counts[n + 1]]).concat([[names[0], counts[0]]])
      .filter(([, n]) => n > 0).map(([name, n]) => `${n.toLocaleString("en")} ${name}`);
    const path = models[k] === "" ? "(no model path)" : models[k];
    const row = button("", `${path}: ${parts.join(", ")}`, () => choose(k), "model");
    row.tabIndex = -1;
    row.append(pathElement(path), " ", element("span", "count", parts.join(", ")));
    const item = element("li");
    item.append(row);
    table.append(item);
  }
  if (entries.length > kMaxRows) {
    table.append(element("li", "more", `and ${(entries.length - kMaxRows).toLocaleString("en")} more models`));
  }
  keepOneTabStop(table);
  $("diff-models-title").textContent = `By model, most changed first (${plural(entries.length, "model")})`;
  $("diff-models-box").hidden = entries.length === 0;
}

// The "Problems" section: what the check found, each finding opening its
// (first) instance.
export function showProblems(map) {
  const { problems } = map.data;
  if (!problems) return;
  $("problems-summary").textContent = problemsSummary(problems);
  const rows = $("problems-rows");
  rows.replaceChildren();
  for (const finding of problems.list) {
    const first = finding.indices[0];
    const row = button("", `${finding.kind}, instance ${first}`, () => openInstance(map, first), "row");
    row.append(element("span", "path", finding.line));
    rows.append(row);
  }
  const more = problems.total - problems.list.length;
  if (more > 0) rows.append(element("div", "more", `and ${more.toLocaleString("en")} more: vorn-dump --check lists all`));
  $("problems").hidden = false;
}

// The least and greatest finite position on each axis, spelt exactly; a
// generator (slices.js).
export function* showBounds(map) {
  const { position, positionBits } = map.data, { grid } = map;
  const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
  const loBits = [0, 0, 0], hiBits = [0, 0, 0];
  yield* inChunks(grid.u.length, (begin, end) => {
    for (let i = begin; i < end; i++) {
      if (!grid.member(i)) continue;
      for (let axis = 0; axis < 3; axis++) {
        const value = position[3 * i + axis];
        if (!Number.isFinite(value)) continue;
        if (value < lo[axis]) { lo[axis] = value; loBits[axis] = positionBits[3 * i + axis]; }
        if (value > hi[axis]) { hi[axis] = value; hiBits[axis] = positionBits[3 * i + axis]; }
      }
    }
  });
  const table = $("bounds");
  table.replaceChildren();
  // Headers of the columns and of the rows, so that each value is announced with its axis and end.
  const header = (row, text, scope) => {
    const th = element("th", "", text);
    th.scope = scope;
    row.append(th);
  };
  const head = table.createTHead().insertRow();
  head.className = "muted";
  head.insertCell();
  for (const t of ["min", "max"]) header(head, t, "col");
  const body = table.createTBody();
  for (let axis = 0; axis < 3; axis++) {
    const tr = body.insertRow();
    header(tr, "XYZ"[axis], "row");
    const found = lo[axis] <= hi[axis];
    tr.insertCell().textContent = found ? formatFloat(loBits[axis]) : "\u2013";
    tr.insertCell().textContent = found ? formatFloat(hiBits[axis]) : "\u2013";
  }
}

// What the colours mean, unless each model has its own.
export function showLegend(map) {
  const { colourBy, colours, up } = map;
  const { byCount, folderNumber, folders } = map.data;
  const legend = $("legend");
  legend.replaceChildren();
  legend.hidden = colourBy === "model";
  if (colours.rampEnds) {
    const bar = element("div", "ramp");
    bar.style.background = `linear-gradient(to right, ${[0, 0.25, 0.5, 0.75, 1].map((t) => cssOf(ramp(t))).join(", ")})`;
    const ends = element("div", "ends muted");
    const spell = (v) => colourBy === "scale" ? String(Number((10 ** v).toPrecision(3))) : String(Number(v.toPrecision(4)));
    ends.append(element("span", "", spell(colours.rampEnds[0])), element("span", "", spell(colours.rampEnds[1])));
    legend.append(element("div", "", colourBy === "height" ? `Height (${up.toUpperCase()}), 1st to 99th percentile`
      : "Scale, 1st to 99th percentile"), bar, ends);
  } else if (colourBy === "folder") {
    const seen = new Map();
    for (const k of byCount) if (!seen.has(folderNumber[k])) seen.set(folderNumber[k], k);
    legend.append(element("div", "", `${plural(seen.size, "folder")}, the largest:`));
    for (const [folder, k] of [...seen].slice(0, 12)) {
      const entry = element("div", "controls");
      entry.append(swatch(cssOf(colours.paint[k])), element("span", "path", folders[folder]));
      legend.append(entry);
    }
  }
}

// The models, the largest first, those the search picks (and the chosen
// one); a click on one calls `choose` with its number. A generator
// (slices.js): the rows go in a hundred at a time.
export function* showModels(map, choose) {
  const { byCount, models, modelCount } = map.data;
  const { search, chosenModel, lit } = map;
  const names = yield* lowerNamesOf(map.data, search);
  const list = $("models");
  const rows = [];
  let matching = 0;
  for (const k of byCount) {
    // Without a chosen model, the lit ones are those the search picks.
    const picked = chosenModel < 0 ? lit[k] === 1 : searchMatches(search, names[k]) || k === chosenModel;
    if (search.text && !picked) continue;
    matching++;
    if (rows.length >= kMaxRows) continue;
    rows.push(k);
  }
  yield;
  const summary = search.text ? `${matching.toLocaleString("en")} of ${plural(models.length, "model")}`
    : plural(models.length, "model");
  const more = matching > rows.length ? `and ${(matching - rows.length).toLocaleString("en")} more; search to narrow the list` : "";
  // The same rows (another model chosen, other colours): changed in place,
  // so that the focus stays on its row.
  const shown = map.modelRows;
  if (shown && shown.length === rows.length && rows.every((k, n) => k === shown[n])) {
    for (const item of list.querySelectorAll(".model")) {
      const k = Number(item.dataset.model);
      item.setAttribute("aria-pressed", String(k === chosenModel));
      item.classList.toggle("lit", lit[k] === 1);
      item.querySelector(".swatch").style.background = cssOf(map.colours.paint[k]);
    }
  } else {
    map.modelRows = null;
    list.replaceChildren();
    for (let n = 0; n < rows.length; n++) {
      if (n % 100 === 99) yield;
      const k = rows[n];
      const path = models[k] === "" ? "(no model path)" : models[k];
      const row = button("", `${path}, ${plural(modelCount[k], "instance")}`,
        () => choose(k === map.chosenModel ? -1 : k), "model" + (lit[k] ? " lit" : ""));
      row.setAttribute("aria-pressed", String(k === chosenModel));
      row.tabIndex = -1;
      row.dataset.model = String(k);
      row.append(swatch(cssOf(map.colours.paint[k])), pathElement(path), " ", element("span", "count", modelCount[k].toLocaleString("en")));
      const item = element("li");
      item.append(row);
      list.append(item);
    }
    if (more) list.append(element("li", "more", more));
    keepOneTabStop(list);
    map.modelRows = rows;
  }
  const moreItem = list.querySelector("li.more");
  if (moreItem) moreItem.textContent = more;
  $("model-summary").textContent = summary;
}

export function showSearchStatus(map) {
  $("search-status").textContent = searchStatus(map.search, map.data.count, map.litCount);
  $("zoom-lit").disabled = map.litItems.length === 0;
  const k = map.chosenModel, instances = $("model-instances");
  instances.hidden = k < 0;
  if (k >= 0) instances.onclick = () => showModelInstances(map, k);
}

// The instances of model k, by index, each with its position.
function showModelInstances(map, k) {
  const { count, model, models, modelCount, positionBits } = map.data;
  const indices = [];
  for (let i = 0; i < count; i++) if (model[i] === k) indices.push(i);
  showList(map, `${plural(modelCount[k], "instance")} of ${models[k] || "(no model path)"}`, indices,
    { describe: (i) => formatVector(positionBits, 3 * i, 3) });
}

// What Export takes: the instances in the box drawn on the map, else the
// highlighted ones (of NEW, on a diff's page), in index order.
export function selected(map) {
  if (map.selection) return map.selection;
  return Array.from(map.litItems).filter((i) => i < map.data.count).sort((a, b) => a - b);
}

export function showSelection(map) {
  const n = selected(map).length;
  $("export").hidden = n === 0;
  $("selection-clear").hidden = !map.selection;
  // The highlighted ones are counted on the search's line already.
  $("selection-status").textContent = map.selection ? `${plural(n, "instance")} in the box` : "The highlighted:";
}

// Saves the selection as a file of `kind` ("csv" or "json"), named after the map's file.
export function exportSelection(map, kind) {
  const indices = selected(map);
  const text = kind === "csv" ? csvOf(map.data, indices) : jsonOf(map.data, indices);
  const base = map.data.meta.path.split(/[\\/]/).pop().replace(/\.[^.]*$/, "");
  const name = `${base}_selection.${kind}`;
  const link = element("a");
  link.href = URL.createObjectURL(new Blob([text], { type: kind === "csv" ? "text/csv" : "application/json" }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  map.state.exported = { name, text };
}
