// A diff's changes: their kinds, how their rows are named, and their marks on
// the map. `changes` holds per change its kinds (bits as below), its index
// in NEW and in OLD and the row of its OLD side (kNone where it has none),
// and per row the change it stands for (`ofRow`, -1 for none; null on a
// plain page).

import { kNone } from "./columns.js";
import { cssOf, pixelOf } from "./colours.js";
import { isDrawable } from "./fit_grid.js";
import { formatSize } from "./number_format.js";

export const kMoved = 1;
export const kRotated = 2;
export const kRescaled = 4;
export const kReplaced = 8;
export const kAdded = 16;
export const kRemoved = 32;

// The kinds, in the order vorn-dump's text names them, each with the
// symbol of its mark and its colour.
export const kKinds = [{ bit: kReplaced, name: "replaced", symbol: "\u25b3", rgb: [255, 122, 217] },
  { bit: kMoved, name: "moved", symbol: "\u2192", rgb: [255, 179, 71] },
  { bit: kRotated, name: "rotated", symbol: "\u25c7", rgb: [79, 214, 224] },
  { bit: kRescaled, name: "rescaled", symbol: "\u25a1", rgb: [192, 140, 255] },
  { bit: kAdded, name: "added", symbol: "+", rgb: [95, 211, 95] },
  { bit: kRemoved, name: "removed", symbol: "\u00d7", rgb: [255, 96, 96] }];
export const kindPixel = kKinds.map((k) => pixelOf(k.rgb));

// The changes of a plain page: none.
export const noChanges = () => ({ kinds: new Uint8Array(0), new: null, old: null, was: null, ofRow: null,
  size: new Int32Array(0), sizes: new Float32Array(0) });

// How much each change is: the changes that moved, turned or were rescaled
// have, in order, eleven floats each in the page's sizes (distance, offset
// x, y, z, angle, axis x, y, z, factor x, y, z). Per change, where its
// floats start, or -1.
export const kSized = kMoved | kRotated | kRescaled;
export function sizeStarts(kinds) {
  const out = new Int32Array(kinds.length).fill(-1);
  let next = 0;
  for (let c = 0; c < kinds.length; c++) if (kinds[c] & kSized) { out[c] = next; next += 11; }
  return out;
}

// "moved 1.5 by (1.5, 0, 0), turned 30 degrees about (0, 1, 0), scaled by
// (1.25, 1.25, 1.25)": how much change c is, as the text form ends its
// line; "" for a change without a size.
export function sizeText(changes, c) {
  const at = changes.size[c];
  if (at < 0) return "";
  const f = changes.sizes, vector = (k) => `(${[f[k], f[k + 1], f[k + 2]].map(formatSize).join(", ")})`;
  const parts = [];
  if (changes.kinds[c] & kMoved) parts.push(`moved ${formatSize(f[at])} by ${vector(at + 1)}`);
  if (changes.kinds[c] & kRotated) parts.push(`turned ${formatSize(f[at + 4])} degrees about ${vector(at + 5)}`);
  if (changes.kinds[c] & kRescaled) parts.push(`scaled by ${vector(at + 8)}`);
  return parts.join(", ");
}

// The changes `cs` by kind, then the largest first, as vorn-dump --sort
// size lists them: each with the first of its kinds in the order moved (by
// distance), rotated (by angle), rescaled (by the factor farthest from 1),
// replaced, added, removed; ties in the order given. What cannot be
// measured (a NaN) counts as largest.
const kSortOrder = [kMoved, kRotated, kRescaled, kReplaced, kAdded, kRemoved];
export function sortBySize(changes, cs) {
  const f = changes.sizes;
  const keyOf = (c, place) => {
    const group = kSortOrder.findIndex((bit) => changes.kinds[c] & bit), at = changes.size[c];
    let magnitude = 0;
    if (at >= 0 && group === 0) magnitude = f[at];
    if (at >= 0 && group === 1) magnitude = f[at + 4];
    if (at >= 0 && group === 2) {
      for (let k = 0; k < 3; k++) magnitude = Math.max(magnitude, Math.abs(Math.log(f[at + 8 + k])));
    }
    return { c, group, magnitude: Number.isNaN(magnitude) ? Infinity : magnitude, place };
  };
  return cs.map(keyOf).sort((a, b) => a.group - b.group || b.magnitude - a.magnitude || a.place - b.place)
    .map((key) => key.c);
}

export const changeOf = (changes, i) => changes.ofRow ? changes.ofRow[i] : -1;
// "moved+rotated": the kinds of change c as the text form joins them.
export const kindNames = (changes, c) => kKinds.filter((k) => changes.kinds[c] & k.bit).map((k) => k.name).join("+");
// The row that stands for change c on the map: its NEW side, else its OLD.
export const changeRow = (changes, c) => changes.new[c] !== kNone ? changes.new[c] : changes.was[c];
// How row i of a map of `count` instances is named: by its index in NEW, or
// in OLD when it was removed.
export const rowLabel = (changes, count, i) => i < count ? `#${i}` : `old #${changes.old[changes.ofRow[i]]}`;
// The rows of the changes of any kind of `bits`, in the text form's order.
export function rowsOfKinds(changes, bits) {
  const out = [];
  for (let c = 0; c < changes.kinds.length; c++) if (changes.kinds[c] & bits) out.push(changeRow(changes, c));
  return out;
}

// The marks are drawn as shapes of this radius (in device pixels, round
// squares of `size`) when no more than kShapeLimit are in view, since more
// take the browser seconds to stroke; else as rings of kindPixel.
export const kShapeLimit = 3000;
export const markRadius = (size, ratio) => Math.max(size, 4 * ratio) / 2 + 3 * ratio;

// Where the plane falls in a layer of w by h device pixels: x = u * s + ou, y = v * s + ov.
// The changes whose mark reaches into it (a moved one's line too).
// Only the changes of a kind among `shown` (bits) count.
export function changesInView(changes, grid, place, size, ratio, shown) {
  const { w, h, s, ou, ov } = place, r = markRadius(size, ratio) + 4 * ratio;
  const x = (i) => grid.u[i] * s + ou, y = (i) => grid.v[i] * s + ov;
  const out = [];
  for (let c = 0; c < changes.kinds.length; c++) {
    if (!(changes.kinds[c] & shown)) continue;
    const i = changeRow(changes, c);
    if (!isDrawable(grid, i)) continue;
    let x0 = x(i), x1 = x0, y0 = y(i), y1 = y0;
    const was = changes.was[c];
    if (changes.kinds[c] & kMoved && isDrawable(grid, was)) {
      x0 = Math.min(x0, x(was)); x1 = Math.max(x1, x(was));
      y0 = Math.min(y0, y(was)); y1 = Math.max(y1, y(was));
    }
    if (x1 > -r && x0 < w + r && y1 > -r && y0 < h + r) out.push(c);
  }
  return out;
}

// The marks of the changes `changed`, by kind: a line from the old place
// to the new with an arrowhead (moved), a triangle (replaced), a diamond
// (rotated), a square (rescaled), a ring (added), a cross at the old place
// (removed); an instance that changed in several ways gets each.
export function drawChanges(context, changes, grid, changed, place, size, ratio) {
  const { s, ou, ov } = place, r = markRadius(size, ratio);
  const paths = new Map(kKinds.map((k) => [k.bit, new Path2D()]));
  const x = (i) => grid.u[i] * s + ou, y = (i) => grid.v[i] * s + ov;
  const polygon = (path, cx, cy, radius, corners, turn) => {
    for (let n = 0; n <= corners; n++) {
      const a = turn + 2 * Math.PI * n / corners;
      path[n ? "lineTo" : "moveTo"](cx + radius * Math.cos(a), cy + radius * Math.sin(a));
    }
  };
  for (const c of changed) {
    const kinds = changes.kinds[c], i = changeRow(changes, c), was = changes.was[c];
    const cx = x(i), cy = y(i);
    if (kinds & kMoved && isDrawable(grid, was)) {
      const fx = x(was), fy = y(was), length = Math.hypot(cx - fx, cy - fy);
      const path = paths.get(kMoved);
      path.moveTo(fx + 2 * ratio, fy);
      path.arc(fx, fy, 2 * ratio, 0, 2 * Math.PI);
      if (length > r) {
        const ux = (cx - fx) / length, uy = (cy - fy) / length, tx = cx - ux * r, ty = cy - uy * r;
        path.moveTo(fx, fy);
        path.lineTo(tx, ty);
        path.lineTo(tx - ux * r + uy * r * 0.6, ty - uy * r - ux * r * 0.6);
        path.moveTo(tx, ty);
        path.lineTo(tx - ux * r - uy * r * 0.6, ty - uy * r + ux * r * 0.6);
      }
    }
    if (kinds & kReplaced) polygon(paths.get(kReplaced), cx, cy, r + 4 * ratio, 3, -Math.PI / 2);
    if (kinds & kRotated) polygon(paths.get(kRotated), cx, cy, r + 2 * ratio, 4, 0);
    if (kinds & kRescaled) polygon(paths.get(kRescaled), cx, cy, r * Math.SQRT2, 4, Math.PI / 4);
    if (kinds & kAdded) {
      paths.get(kAdded).moveTo(cx + r, cy);
      paths.get(kAdded).arc(cx, cy, r, 0, 2 * Math.PI);
    }
    if (kinds & kRemoved) {
      const path = paths.get(kRemoved), d = r * 0.8;
      path.moveTo(cx - d, cy - d); path.lineTo(cx + d, cy + d);
      path.moveTo(cx - d, cy + d); path.lineTo(cx + d, cy - d);
    }
  }
  context.lineWidth = 2 * ratio;
  context.lineJoin = "round";
  for (const k of kKinds) {
    context.strokeStyle = cssOf(k.rgb);
    context.stroke(paths.get(k.bit));
  }
}
