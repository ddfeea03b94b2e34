// What vorn-dump's check found in the file (the side panel lists it) and
// the marks of the instances it names on the map. A diff's page carries no
// check.

import { isDrawable } from "./fit_grid.js";
import { plural } from "./number_format.js";

// The colour of a problem's mark.
export const kProblemRgb = [255, 72, 72];

// The page's findings: their total, their count per kind, the listed ones
// (each its kind, indices and line of the text form) and the rows that
// the listed ones name, each once and ascending, of a map of `count` rows.
// Null when the page carries no check.
export function problemsOf(meta, count) {
  if (!meta.problems) return null;
  const { total, counts, list } = meta.problems;
  const rows = new Set();
  for (const finding of list) for (const i of finding.indices) if (i < count) rows.add(i);
  return { total, counts, list, rows: Int32Array.from(rows).sort() };
}

// "3 problems: 1 not-finite, 2 case-conflict", or that there are none.
export function problemsSummary(problems) {
  if (problems.total === 0) return "No problems found";
  const kinds = Object.entries(problems.counts).map(([kind, n]) => `${n.toLocaleString("en")} ${kind}`);
  return `${plural(problems.total, "problem")}: ${kinds.join(", ")}`;
}

// A ring round each of `rows` whose place is in the layer (`place` as
// drawLayer has it), at most `limit` of them; returns how many it drew.
export function drawProblemMarks(context, grid, rows, place, radius, ratio, limit) {
  const { w, h, s, ou, ov } = place;
  const path = new Path2D();
  let drawn = 0;
  for (const i of rows) {
    if (drawn === limit) break;
    if (!isDrawable(grid, i)) continue;
    const x = grid.u[i] * s + ou, y = grid.v[i] * s + ov;
    if (x < -radius || x > w + radius || y < -radius || y > h + radius) continue;
    path.moveTo(x + radius, y);
    path.arc(x, y, radius, 0, 2 * Math.PI);
    drawn++;
  }
  context.lineWidth = 2 * ratio;
  context.strokeStyle = `rgb(${kProblemRgb.join(", ")})`;
  context.stroke(path);
  return drawn;
}
