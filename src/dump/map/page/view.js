// The view: its centre (u, v) on the plane and its scale in CSS pixels per
// file unit, and the ways it moves.

import { fitScale, moved, redrawNow, toPlane } from "./drawing.js";
import { isDrawable } from "./fit_grid.js";

const clampScale = (s) => Math.min(1e30, Math.max(1e-30, s));

// Shows `box` whole, or a small area around a single point.
export function showBox(map, box) {
  const spanU = box.maxU - box.minU, spanV = box.maxV - box.minV;
  let s = Math.min(spanU > 0 ? map.width / spanU : Infinity, spanV > 0 ? map.height / spanV : Infinity) * 0.85;
  if (!Number.isFinite(s) || s <= 0) s = Math.max(map.view.scale, Math.min(map.width, map.height) / 20);
  map.view = { u: box.minU + spanU / 2, v: box.minV + spanV / 2, scale: clampScale(s) };
  redrawNow(map);
}
export const fit = (map) => showBox(map, map.fitBox);

// Zooms by `factor` keeping the plane's point under (x, y) in place.
export function zoomAt(map, x, y, factor) {
  const p = toPlane(map, x, y);
  const s = clampScale(map.view.scale * factor);
  map.view = { u: p.u - (x - map.width / 2) / s, v: p.v - (y - map.height / 2) / s, scale: s };
  moved(map);
}
export function panBy(map, dx, dy) {
  const { view } = map;
  map.view = { ...view, u: view.u - dx / view.scale, v: view.v - dy / view.scale };
  moved(map);
}

// Centres instance i, zoomed in at least 40 times as far as Fit.
export function centreOn(map, i) {
  if (!isDrawable(map.grid, i)) return;
  map.view = { u: map.grid.u[i], v: map.grid.v[i], scale: Math.max(map.view.scale, fitScale(map) * 40) };
  redrawNow(map);
}

// Centres the midpoint of instances i and j, both in view.
export function centreOnBoth(map, i, j) {
  const { grid } = map;
  const apart = Math.hypot(grid.u[i] - grid.u[j], grid.v[i] - grid.v[j]);
  map.view = { u: (grid.u[i] + grid.u[j]) / 2, v: (grid.v[i] + grid.v[j]) / 2,
    scale: Math.max(1e-30, Math.min(Math.max(map.view.scale, fitScale(map) * 40), 0.6 * Math.min(map.width, map.height) / apart)) };
  redrawNow(map);
}
