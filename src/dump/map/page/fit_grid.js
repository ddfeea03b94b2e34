// The instances on the plane across the up axis, sorted into a uniform grid
// of cells (the instances of each cell in index order), so that a drawing
// covers only the cells in view and the nearest instance to a point is
// found among millions at once; and the box that Fit shows. The functions
// over every instance are generators that yield now and then (slices.js).

import { inChunks } from "./slices.js";

// The plane's axes looking down `up`: the position's component across (u,
// to the right), the one down the page (v), and the sign that v takes.
export const axesOf = (up) => up === "y" ? [0, 2, 1] : up === "z" ? [0, 1, -1] : [1, 2, -1];

// A grid for `rows` rows of which the first `placed` are drawn (a diff's
// OLD sides beyond them are only looked up), or those for which `member`
// holds when given; empty until project().
export function makeGrid(rows, placed, member = (i) => i < placed) {
  return { u: new Float32Array(rows), v: new Float32Array(rows), member, drawable: 0,
    minU: 0, maxU: 0, minV: 0, maxV: 0, cellU: 1, cellV: 1, cols: 1, rows: 1, start: null, items: new Int32Array(0) };
}

// Projects every row's position (x, y, z floats) onto the plane and sorts
// the drawable ones (placed, with a finite place) into cells.
export function* project(grid, position, up) {
  const [iu, iv, sv] = axesOf(up);
  let minU = Infinity, maxU = -Infinity, minV = Infinity, maxV = -Infinity;
  let drawable = 0;
  const { u: planeU, v: planeV, member } = grid;
  yield* inChunks(planeU.length, (begin, end) => {
    for (let i = begin; i < end; i++) {
      const u = position[3 * i + iu], v = sv * position[3 * i + iv];
      planeU[i] = u;
      planeV[i] = v;
      if (!member(i) || !Number.isFinite(u) || !Number.isFinite(v)) continue;
      drawable++;
      if (u < minU) minU = u;
      if (u > maxU) maxU = u;
      if (v < minV) minV = v;
      if (v > maxV) maxV = v;
    }
  });
  if (drawable === 0) minU = maxU = minV = maxV = 0;
  Object.assign(grid, { minU, maxU, minV, maxV, drawable });
  yield* fillCells(grid);
}

export const isDrawable = (grid, i) => Number.isFinite(grid.u[i]) && Number.isFinite(grid.v[i]);
export const cellColumn = (grid, u) => Math.max(0, Math.min(grid.cols - 1, Math.floor((u - grid.minU) / grid.cellU)));
export const cellRow = (grid, v) => Math.max(0, Math.min(grid.rows - 1, Math.floor((v - grid.minV) / grid.cellV)));

// About two instances a cell, at most 2048 cells a side.
function* fillCells(grid) {
  const { minU, maxU, minV, maxV, drawable, member } = grid, rowCount = grid.u.length;
  const side = Math.max(1, Math.min(2048, Math.ceil(Math.sqrt(drawable / 2))));
  const spanU = maxU - minU, spanV = maxV - minV;
  const cols = spanU > 0 ? side : 1, rows = spanV > 0 ? side : 1;
  Object.assign(grid, { cols, rows,
    cellU: spanU > 0 ? spanU / cols * (1 + 1e-9) : 1, cellV: spanV > 0 ? spanV / rows * (1 + 1e-9) : 1 });
  const cellOf = new Int32Array(rowCount);
  const start = new Int32Array(cols * rows + 1);
  yield* inChunks(rowCount, (begin, end) => {
    for (let i = begin; i < end; i++) {
      if (!member(i) || !isDrawable(grid, i)) { cellOf[i] = -1; continue; }
      const c = cellColumn(grid, grid.u[i]) + cols * cellRow(grid, grid.v[i]);
      cellOf[i] = c;
      start[c + 1]++;
    }
  });
  for (let c = 0; c < cols * rows; c++) start[c + 1] += start[c];
  const fill = start.slice(0, cols * rows);
  const items = new Int32Array(drawable);
  yield* inChunks(rowCount, (begin, end) => {
    for (let i = begin; i < end; i++) if (cellOf[i] >= 0) items[fill[cellOf[i]]++] = i;
  });
  grid.start = start;
  grid.items = items;
}

// The box from the 1st to the 99th percentile of each axis of `indices` (of
// a sample, for large sets), widened by a quarter of its span on each side
// and kept within their bounds: everything of a level, without the stray
// far away. A generator (slices.js), yielding between its sorts.
export function* percentileBox(grid, indices) {
  const n = indices.length;
  if (n === 0) return { minU: 0, maxU: 0, minV: 0, maxV: 0 };
  const step = Math.max(1, Math.floor(n / 200000));
  const us = [], vs = [];
  for (let k = 0; k < n; k += step) { us.push(grid.u[indices[k]]); vs.push(grid.v[indices[k]]); }
  const range = (values) => {
    const sorted = Float64Array.from(values).sort();
    const at = (p) => sorted[Math.round(p * (sorted.length - 1))];
    const lo = at(0.01), hi = at(0.99), margin = (hi - lo) / 4;
    return [Math.max(sorted[0], lo - margin), Math.min(sorted[sorted.length - 1], hi + margin)];
  };
  yield;
  const [minU, maxU] = range(us);
  yield;
  const [minV, maxV] = range(vs);
  return { minU, maxU, minV, maxV };
}

export const insideBox = (grid, box, i) =>
  grid.u[i] >= box.minU && grid.u[i] <= box.maxU && grid.v[i] >= box.minV && grid.v[i] <= box.maxV;

// The drawable instances outside `box`, in index order.
export function* outsideOf(grid, box) {
  const out = [], { items } = grid;
  yield* inChunks(items.length, (begin, end) => {
    for (let k = begin; k < end; k++) if (!insideBox(grid, box, items[k])) out.push(items[k]);
  });
  return out.sort((a, b) => a - b);
}

// The instance nearest to (u, v) within `radius`, or -1; one for which
// `preferred` holds (when given) ranks before any other, as it is drawn on
// top; among instances at one spot the one drawn last (the highest index).
export function nearest(grid, u, v, radius, preferred) {
  if (!grid.start || grid.drawable === 0) return -1;
  const c0 = cellColumn(grid, u - radius), c1 = cellColumn(grid, u + radius);
  const r0 = cellRow(grid, v - radius), r1 = cellRow(grid, v + radius);
  let best = -1, bestRank = Infinity;
  const limit = radius * radius * (1 + 1e-12);
  for (let r = r0; r <= r1; r++) {
    for (let c = c0; c <= c1; c++) {
      const cell = c + grid.cols * r;
      for (let k = grid.start[cell]; k < grid.start[cell + 1]; k++) {
        const i = grid.items[k];
        const du = grid.u[i] - u, dv = grid.v[i] - v, d = du * du + dv * dv;
        if (d > limit) continue;
        const rank = preferred && !preferred(i) ? d + 2 * limit + 1 : d;
        if (rank < bestRank || (rank === bestRank && i > best)) { bestRank = rank; best = i; }
      }
    }
  }
  return best;
}

// Every instance at exactly the spot of i on the plane, the top one first
// (preferred ones before the rest, then the highest index).
export function atSpot(grid, i, preferred) {
  if (!isDrawable(grid, i) || !grid.start) return [i];
  const cell = cellColumn(grid, grid.u[i]) + grid.cols * cellRow(grid, grid.v[i]);
  const out = [];
  for (let k = grid.start[cell]; k < grid.start[cell + 1]; k++) {
    const j = grid.items[k];
    if (grid.u[j] === grid.u[i] && grid.v[j] === grid.v[i]) out.push(j);
  }
  const rank = preferred || (() => false);
  return out.sort((a, b) => (rank(b) - rank(a)) || b - a);
}
