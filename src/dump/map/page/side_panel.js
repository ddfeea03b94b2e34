// The side panel: the file's summary and bounds, a diff's counts, the
// legend, lists of instances, and the models with the search's status.

import { cssOf, ramp } from "./colours.js";
import { changeOf, kKinds, kindNames, rowLabel, rowsOfKinds } from "./diff_marks.js";
import { $, button, element, keepOneTabStop, pathElement, swatch } from "./dom.js";
import { isDrawable } from "./fit_grid.js";
import { formatFloat, formatVector, plural } from "./number_format.js";
import { openInstance } from "./pinned.js";
import { problemsSummary } from "./problems.js";
import { lowerNamesOf, searchMatches, searchStatus } from "./search.js";
import { csvOf, jsonOf } from "./selection.js";

// No list shows more rows than this; the rest are counted.
const kMaxRows = 1000;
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

// Lists rows `indices` under `title`, each opening its instance; `describe`
// gives what a row shows after its index (its model by default).
export function showList(map, title, indices, describe) {
  const { changes, count, model, models } = map.data;
  $("list-title").textContent = title;
  const rows = $("list-rows");
  rows.replaceChildren();
  for (const i of indices.slice(0, kMaxRows)) {
    const c = changeOf(changes, i), label = rowLabel(changes, count, i);
    // Named by the words it shows, in their order, then its kinds.
    const what = describe ? describe(i) : models[model[i]];
    const row = button("", `${label} ${what}${c >= 0 ? ", " + kindNames(changes, c) : ""}`,
      () => openInstance(map, i), "row");
    row.tabIndex = -1;
    row.append(element("span", "muted", label));
    if (c >= 0) row.append(kindSymbols(changes, c));
    row.append(describe ? element("span", "path", what) : pathElement(what));
    const item = element("li");
    item.append(row);
    rows.append(item);
  }
  if (indices.length === 0) rows.append(element("li", "more", "none"));
  if (indices.length > kMaxRows) rows.append(element("li", "more", `and ${(indices.length - kMaxRows).toLocaleString("en")} more`));
  keepOneTabStop(rows);
  $("list").hidden = false;
}

// The file's kind and count, and links to the instances not drawn and
// those outside Fit.
export function showSummary(map) {
  const { data, grid } = map;
  $("summary").textContent = `${formatName(data.meta.format)}, ${plural(data.count, "instance")}`;
  const links = $("summary-links");
  links.replaceChildren();
  const notDrawn = [];
  if (grid.drawable < grid.placed) for (let i = 0; i < grid.placed; i++) if (!isDrawable(grid, i)) notDrawn.push(i);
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
// (each listing its changes), and the list of every change.
export function showDiff(map) {
  const { diff, changes } = map.data;
  const old = diff.old, summary = diff.summary;
  $("diff-old").textContent = `Changes from ${old.path} (${formatName(old.format)}, ${plural(old.count, "instance")})`;
  const listAll = () => showList(map, summary.changed ? plural(summary.changed, "changed instance") : "Nothing differs",
    rowsOfKinds(changes, ~0));
  const counts = $("diff-counts");
  counts.replaceChildren(button(`${summary.changed.toLocaleString("en")} changed`, `List the ${summary.changed.toLocaleString("en")} changed`, listAll, "link"));
  for (const name of ["moved", "rotated", "rescaled", "replaced", "added", "removed"]) {
    const kind = kKinds.find((k) => k.name === name), n = summary[name], text = `${n.toLocaleString("en")} ${name}`;
    const entry = n > 0 ? button(text, `List the ${text}`, () => showList(map, text, rowsOfKinds(changes, kind.bit)), "link")
      : element("span", "muted", text);
    const symbol = element("span", "kind", kind.symbol + " ");
    symbol.style.color = cssOf(kind.rgb);
    entry.prepend(symbol);
    counts.append(entry);
  }
  counts.append(element("span", "muted", `${summary.unchanged.toLocaleString("en")} unchanged`));
  $("diff-rest").textContent = diff.rest
    ? `The rest of the trees differs${diff.rest.path ? " at " + diff.rest.path : ""}: ${diff.rest.reason}` : "";
  $("diff").hidden = false;
  listAll();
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

// The least and greatest finite position on each axis, spelt exactly.
export function showBounds(map) {
  const { position, positionBits } = map.data;
  const table = $("bounds");
  table.replaceChildren();
  const head = table.insertRow();
  for (const t of ["", "min", "max"]) head.insertCell().textContent = t;
  head.className = "muted";
  for (let axis = 0; axis < 3; axis++) {
    let lo = Infinity, hi = -Infinity, loBits = 0, hiBits = 0;
    for (let i = 0; i < map.grid.placed; i++) {
      const value = position[3 * i + axis];
      if (!Number.isFinite(value)) continue;
      if (value < lo) { lo = value; loBits = positionBits[3 * i + axis]; }
      if (value > hi) { hi = value; hiBits = positionBits[3 * i + axis]; }
    }
    const tr = table.insertRow();
    tr.insertCell().textContent = "XYZ"[axis];
    tr.insertCell().textContent = lo <= hi ? formatFloat(loBits) : "\u2013";
    tr.insertCell().textContent = lo <= hi ? formatFloat(hiBits) : "\u2013";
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
  const names = lowerNamesOf(map.data, search);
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
    (i) => formatVector(positionBits, 3 * i, 3));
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
