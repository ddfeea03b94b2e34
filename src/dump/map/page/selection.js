// A selection of instances (those in a box drawn on the map, or the
// highlighted set), and its export as CSV and as JSON, the values spelt as
// vorn-dump spells them.

import { cellColumn, cellRow } from "./fit_grid.js";
import { formatFloat } from "./number_format.js";

// The drawable instances of `grid` inside `box` (on the plane), in index order.
export function instancesInBox(grid, box) {
  const out = [];
  if (!grid.start || grid.drawable === 0) return out;
  const inside = (i) => grid.u[i] >= box.minU && grid.u[i] <= box.maxU && grid.v[i] >= box.minV && grid.v[i] <= box.maxV;
  for (let r = cellRow(grid, box.minV); r <= cellRow(grid, box.maxV); r++) {
    for (let c = cellColumn(grid, box.minU); c <= cellColumn(grid, box.maxU); c++) {
      const cell = c + grid.cols * r;
      for (let k = grid.start[cell]; k < grid.start[cell + 1]; k++) if (inside(grid.items[k])) out.push(grid.items[k]);
    }
  }
  return out.sort((a, b) => a - b);
}

// The columns of a row: its position, rotation and scale, each float's bits.
function vectorsOf(data, i) {
  const { positionBits, rotationBits, scaleBits, scaleWidth } = data;
  const scale = scaleWidth === 1 ? [scaleBits[i], scaleBits[i], scaleBits[i]] : [...scaleBits.subarray(3 * i, 3 * i + 3)];
  return [[...positionBits.subarray(3 * i, 3 * i + 3)], [...rotationBits.subarray(4 * i, 4 * i + 4)], scale];
}
const modelPathOf = (data, i) => data.models[data.model[i]];

// CSV: a header, then per instance its index, model path (quoted, as the
// page shows it) and each component of its position, rotation and scale
// as vorn-dump's text spells it.
export function csvOf(data, indices) {
  const header = "index,model_path,x,y,z,qx,qy,qz,qw,sx,sy,sz";
  const quote = (text) => `"${text.replaceAll('"', '""')}"`;
  const rows = indices.map((i) => [String(i), quote(modelPathOf(data, i)), ...vectorsOf(data, i).flat().map(formatFloat)].join(","));
  return [header, ...rows].join("\r\n") + "\r\n";
}

// A float as vorn-dump's JSON writes it: a number when finite (negative
// zero as -0.0), else the text form's spelling as a string.
function jsonFloat(bits) {
  const text = formatFloat(bits);
  if (text === "-0") return "-0.0";
  return /^-?(inf|nan)/.test(text) ? `"${text}"` : text;
}

// JSON: one object on one line, {"instances":[...]}, each instance with its
// index, model path, position, rotation and scale as vorn-dump's JSON
// holds an entry.
export function jsonOf(data, indices) {
  const vector = (bits) => `[${bits.map(jsonFloat).join(",")}]`;
  const items = indices.map((i) => {
    const [position, rotation, scale] = vectorsOf(data, i);
    return `{"index":${i},"model_path":${JSON.stringify(modelPathOf(data, i))},"position":${vector(position)},` +
      `"rotation":${vector(rotation)},"scale":${vector(scale)}}`;
  });
  return `{"instances":[${items.join(",")}]}\n`;
}
