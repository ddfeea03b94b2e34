// The side panel: the file's summary and bounds, a diff's counts, the
// legend, lists of instances, and the models with the search's status.

import { cssOf, ramp } from "./colours.js";
import { changeOf, kKinds, kindNames, rowLabel, rowsOfKinds } from "./diff_marks.js";
import { $, button, element, pathElement, swatch } from "./dom.js";
import { isDrawable } from "./fit_grid.js";
import { formatFloat, plural } from "./number_format.js";
import { openInstance } from "./pinned.js";
import { searchMatches, searchStatus } from "./search.js";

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

// Lists rows `indices` under `title`, each opening its instance.
export function showList(map, title, indices) {
  const { changes, count, model, models } = map.data;
  $("list-title").textContent = title;
  const rows = $("list-rows");
  rows.replaceChildren();
  for (const i of indices.slice(0, kMaxRows)) {
    const c = changeOf(changes, i);
    const name = i < count ? `Instance ${i}` : `Old instance ${changes.old[c]}`;
    const row = button("", `${name}, ${c >= 0 ? kindNames(changes, c) + ", " : ""}${models[model[i]]}`, () => openInstance(map, i), "row");
    row.append(element("span", "muted", rowLabel(changes, count, i)));
    if (c >= 0) row.append(kindSymbols(changes, c));
    row.append(pathElement(models[model[i]]));
    rows.append(row);
  }
  if (indices.length === 0) rows.append(element("div", "more", "none"));
  if (indices.length > kMaxRows) rows.append(element("div", "more", `and ${(indices.length - kMaxRows).toLocaleString("en")} more`));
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
    links.append(button(text, `List the ${notDrawn.length} instances not drawn`,
      () => showList(map, text, notDrawn), "link"), " ");
  }
  const outside = map.outside;
  if (outside.length > 0) {
    const text = `${outside.length.toLocaleString("en")} outside Fit`;
    links.append(button(text, `List the ${outside.length} instances far outside the others`,
      () => showList(map, `${text}: far from the others`, outside), "link"));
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
  counts.replaceChildren(button(`${summary.changed.toLocaleString("en")} changed`, "List every change", listAll, "link"));
  for (const name of ["moved", "rotated", "rescaled", "replaced", "added", "removed"]) {
    const kind = kKinds.find((k) => k.name === name), n = summary[name], text = `${n.toLocaleString("en")} ${name}`;
    const entry = n > 0 ? button(text, `List the ${n} ${name}`, () => showList(map, text, rowsOfKinds(changes, kind.bit)), "link")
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
// one); a click on one calls `choose` with its number.
export function showModels(map, choose) {
  const { byCount, models, modelCount, lowerNames } = map.data;
  const { search, chosenModel, lit } = map;
  const list = $("models");
  list.replaceChildren();
  let shown = 0, matching = 0;
  for (const k of byCount) {
    if (search.text && !searchMatches(search, lowerNames[k]) && k !== chosenModel) continue;
    matching++;
    if (shown >= kMaxRows) continue;
    shown++;
    const path = models[k] === "" ? "(no model path)" : models[k];
    const item = button("", `${path}, ${plural(modelCount[k], "instance")}`,
      () => choose(k === chosenModel ? -1 : k), "model" + (lit[k] ? " lit" : ""));
    item.setAttribute("aria-pressed", String(k === chosenModel));
    item.setAttribute("role", "listitem");
    item.dataset.model = String(k);
    item.append(swatch(cssOf(map.colours.paint[k])), pathElement(path), element("span", "count", modelCount[k].toLocaleString("en")));
    list.append(item);
  }
  if (matching > shown) list.append(element("div", "more", `and ${(matching - shown).toLocaleString("en")} more; search to narrow the list`));
  $("model-summary").textContent = search.text
    ? `${matching.toLocaleString("en")} of ${plural(models.length, "model")}`
    : plural(models.length, "model");
}

export function showSearchStatus(map) {
  $("search-status").textContent = searchStatus(map.search, map.data.count, map.litCount);
  $("zoom-lit").disabled = map.litItems.length === 0;
}
