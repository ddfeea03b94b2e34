// The values of an instance: a tip while pointing, a pinned panel on a
// click, spelt exactly as vorn-dump's text spells them.

import { kNone } from "./columns.js";
import { cssOf } from "./colours.js";
import { changeOf, kMoved, kindNames, rowLabel, sizeText } from "./diff_marks.js";
import { $, button, element } from "./dom.js";
import { compose } from "./drawing.js";
import { atSpot, axesOf, isDrawable } from "./fit_grid.js";
import { formatVector } from "./number_format.js";
import { centreOn, centreOnBoth } from "./view.js";

// The values of row i of the file's `data`, as [label, text, note].
export function valuesOf(data, i) {
  const { positionBits, rotationBits, angleBits, scaleBits } = data;
  const scaleText = data.scaleWidth === 1 ? formatVector([scaleBits[i], scaleBits[i], scaleBits[i]], 0, 3)
    : formatVector(scaleBits, 3 * i, 3);
  const rows = [["position", formatVector(positionBits, 3 * i, 3)],
    ["rotation", formatVector(rotationBits, 4 * i, 4), "quaternion x, y, z, w"]];
  if (angleBits) rows.push(["angles", formatVector(angleBits, 3 * i, 3), "stored, degrees about X, Y, Z"]);
  rows.push(["scale", scaleText]);
  return rows;
}

// The text the Copy button gives: the model quoted and the vectors as in vorn-dump's text.
export function copyText(data, i) {
  const label = rowLabel(data.changes, data.count, i);
  return [`${label} "${data.models[data.model[i]]}"`, ...valuesOf(data, i).map(([name, text]) => `${name} ${text}`)].join("\n");
}

// The distances between rows a and b of `data`: across the map looking down
// `up` (on the plane) and in space, in file units.
export function distances(data, a, b, up) {
  const p = data.position, d = [0, 1, 2].map((axis) => p[3 * b + axis] - p[3 * a + axis]);
  const [iu, iv] = axesOf(up);
  return { across: Math.hypot(d[iu], d[iv]), space: Math.hypot(d[0], d[1], d[2]) };
}
// A distance to nine significant digits.
export const formatDistance = (d) => String(Number(d.toPrecision(9)));

const preferredOf = (map) => map.litCount > 0 ? (i) => map.lit[map.data.model[i]] === 1 : null;
export const spotOf = (map, i) => atSpot(map.grid, i, preferredOf(map));

// The title and the table of values of row i into `box`.
function fillValues(map, box, i) {
  const { data } = map;
  const { changes, model, models } = data;
  const title = element("div", "title");
  const swatch = element("span", "swatch");
  swatch.style.display = "inline-block";
  swatch.style.marginRight = "6px";
  swatch.style.background = cssOf(map.colours.paint[model[i]]);
  title.append(swatch, `${rowLabel(changes, data.count, i)}  ${models[model[i]] || "(no model path)"}`);
  const table = element("table");
  const addRow = (label, text, note) => {
    const tr = table.insertRow();
    tr.insertCell().textContent = label;
    const cell = tr.insertCell();
    cell.append(element("span", "value", text));
    if (note) cell.append(element("span", "muted", `  ${note}`));
  };
  const c = changeOf(changes, i);
  if (c >= 0) {
    addRow("change", kindNames(changes, c), changes.old[c] === kNone ? "only in NEW" : changes.new[c] === kNone ? "only in OLD"
      : `#${changes.old[c]} in OLD`);
    const size = sizeText(changes, c);
    if (size) addRow("by", size);
  }
  for (const [label, text, note] of valuesOf(data, i)) addRow(label, text, note);
  // What it was, where that differs (its values are shown exactly, so the texts differ where the bits do).
  const was = c >= 0 && changes.new[c] === i && changes.was[c] !== kNone ? changes.was[c] : -1;
  if (was >= 0) {
    if (model[was] !== model[i]) addRow("old model", models[model[was]] || "(no model path)");
    const now = new Map(valuesOf(data, i).map(([label, text]) => [label, text]));
    for (const [label, text] of valuesOf(data, was)) if (now.get(label) !== text) addRow("old " + label, text);
  }
  if (!isDrawable(map.grid, i)) table.insertRow().insertCell().textContent = "not drawn: its position is not finite";
  const from = map.anchor;
  if (box.id === "pin" && from >= 0 && from !== i) {
    const { across, space } = distances(data, from, i, map.up);
    addRow(`from ${rowLabel(changes, data.count, from)}`, `${formatDistance(across)} across the map`,
      `${formatDistance(space)} in 3D`);
  }
  box.replaceChildren(title, table);
}

// Shows the tip of row i at (x, y) in the view, or hides it for -1.
export function showTip(map, i, x, y) {
  const tip = $("tip");
  map.pointed = i;
  map.state.pointed = i;
  if (i < 0) { tip.hidden = true; compose(map); return; }
  fillValues(map, tip, i);
  const here = spotOf(map, i).length;
  if (here > 1) tip.append(element("div", "muted", `${here.toLocaleString("en")} instances at this spot; click to step through them`));
  tip.hidden = false;
  const box = $("view").getBoundingClientRect();
  const left = Math.min(x + 16, box.width - tip.offsetWidth - 8);
  const top = y + 16 + tip.offsetHeight > box.height ? y - 16 - tip.offsetHeight : y + 16;
  tip.style.left = Math.max(4, left) + "px";
  tip.style.top = Math.max(4, top) + "px";
  compose(map);
}

// Pins the values of row i (or clears the pin for -1). `spot` keeps the
// list of instances at one spot while stepping through it.
export function pinInstance(map, i, spot) {
  const pin = $("pin");
  map.pinned = i;
  map.state.pinned = i;
  if (i < 0) {
    pin.hidden = true;
    map.pinnedSpot = [];
    compose(map);
    if (map.viewChanged) map.viewChanged();
    return;
  }
  map.pinnedSpot = spot || spotOf(map, i);
  fillValues(map, pin, i);
  const actions = element("div", "actions");
  const status = element("span", "muted");
  actions.append(button("Copy", `Copy the values of instance ${i}`, () => copy(map, copyText(map.data, i), status)));
  if (isDrawable(map.grid, i)) actions.append(button("Zoom to", `Zoom to instance ${i}`, () => centreOn(map, i)));
  if (map.anchor !== i) {
    actions.append(button("Measure from here", `Measure the distance from instance ${i} to the next one pinned`, () => {
      map.anchor = i;
      pinInstance(map, i, map.pinnedSpot);
    }));
  }
  actions.append(button("Close", "Close the pinned values", () => pinInstance(map, -1)), status);
  pin.append(actions);
  const here = map.pinnedSpot;
  if (here.length > 1) {
    const at = here.indexOf(i);
    const step = (d) => pinInstance(map, here[(at + d + here.length) % here.length], here);
    const stepper = element("div", "actions");
    stepper.append(button("\u2039", "Previous instance at this spot", () => step(-1)),
      element("span", "spot", `${(at + 1).toLocaleString("en")} of ${here.length.toLocaleString("en")} at this spot`),
      button("\u203a", "Next instance at this spot", () => step(1)));
    pin.append(stepper);
  }
  pin.hidden = false;
  $("tip").hidden = true;
  compose(map);
  if (map.viewChanged) map.viewChanged();
}

// Copies `text`, with the clipboard when the browser allows it, else by selecting it.
async function copy(map, text, status) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const area = element("textarea");
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  }
  map.state.copied = text;
  status.textContent = "copied";
}

// Opens row i: centred when drawable (a moved one with its old place in
// view too), and pinned.
export function openInstance(map, i) {
  const { changes } = map.data, { grid } = map;
  const c = changeOf(changes, i), was = c >= 0 && changes.kinds[c] & kMoved ? changes.was[c] : kNone;
  if (was !== kNone && isDrawable(grid, was) && isDrawable(grid, i)) centreOnBoth(map, i, was);
  else centreOn(map, i);
  pinInstance(map, i);
}
