// Drawing the map. A full drawing goes into an offscreen layer (the cells in
// view only); what the canvas shows is that layer under the current view
// (shifted and scaled while the view moves), with the pinned and pointed
// rings, the scale bar and the axes on top. A full drawing of millions
// takes many slices (slices.js): until it is done, the last one stays shown.

import { kDimmed, kHalo, pixelOf, quiet } from "./colours.js";
import { changeRow, changesInView, drawChanges, kKinds, kShapeLimit, kindPixel, markRadius } from "./diff_marks.js";
import { axesOf, cellColumn, cellRow, isDrawable } from "./fit_grid.js";
import { formatLength } from "./number_format.js";
import { drawProblemMarks } from "./problems.js";
import { inChunks, kChunk, startSliced } from "./slices.js";

// Takes the canvas's size in CSS pixels and the device's pixel ratio.
export function resize(map) {
  const { canvas, layer } = map;
  // The map's ground, grid and text, as the page's style (light or dark) has them.
  const style = getComputedStyle(document.documentElement);
  map.theme = Object.fromEntries(["ground", "grid", "text", "muted"].map((name) =>
    [name, style.getPropertyValue(`--map-${name}`).trim() || "#888"]));
  map.ratio = window.devicePixelRatio || 1;
  map.width = canvas.clientWidth;
  map.height = canvas.clientHeight;
  canvas.width = layer.width = Math.max(1, Math.round(map.width * map.ratio));
  canvas.height = layer.height = Math.max(1, Math.round(map.height * map.ratio));
}

// CSS pixels per file unit at which the Fit box fills the canvas.
export function fitScale(map) {
  const box = map.fitBox, spanU = box.maxU - box.minU, spanV = box.maxV - box.minV;
  const s = Math.min(spanU > 0 ? map.width / spanU : Infinity, spanV > 0 ? map.height / spanV : Infinity);
  return Number.isFinite(s) && s > 0 ? s : 1;
}
export function screenPoint(map, i) {
  const { view, grid } = map;
  return { x: (grid.u[i] - view.u) * view.scale + map.width / 2, y: (grid.v[i] - view.v) * view.scale + map.height / 2 };
}
export function toPlane(map, x, y) {
  const { view } = map;
  return { u: (x - map.width / 2) / view.scale + view.u, v: (y - map.height / 2) / view.scale + view.v };
}

// The side of an instance's square in device pixels: larger when few are
// drawn and when zoomed in.
export function markerSize(map) {
  const drawable = map.grid.drawable;
  const base = drawable > 300000 ? 1 : drawable > 30000 ? 2 : drawable > 2000 ? 3 : drawable > 100 ? 6 : 9;
  return Math.max(1, Math.min(10, Math.round(base * map.ratio * Math.sqrt(Math.max(1, map.view.scale / fitScale(map))))));
}

// Draws the grid cells in view into the layer: every instance a square,
// the lit ones at least three pixels wide with a halo, above the rest;
// when few are in view, each sized by its scale with a tick along its own
// across axis. A diff draws the instances that did not change quietly,
// the removed ones only as their marks, and every change's mark on top.
// Reads the page's state once, at its start, and draws into the layer only
// at its end; a generator (slices.js).
function* drawLayer(map) {
  const began = performance.now();
  const { data, grid, layer, layerContext, view, ratio, lit, litCount, litItems, colours } = map;
  const { model, count, changes } = data;
  const diff = data.diff !== null;
  const w = layer.width, h = layer.height;
  const image = layerContext.createImageData(w, h);
  const pixels = new Uint32Array(image.data.buffer);
  const s = view.scale * ratio, ou = w / 2 - view.u * s, ov = h / 2 - view.v * s;
  const place = { w, h, s, ou, ov };
  const size = markerSize(map);
  const modelPixel = Uint32Array.from(colours.paint, (rgb, k) => pixelOf(litCount > 0 && !lit[k] ? kDimmed : rgb));
  const instancePixel = colours.pixels;
  const ownPixel = (i) => instancePixel !== null && (litCount === 0 || lit[model[i]]) ? instancePixel[i] : modelPixel[model[i]];
  const quietModel = diff ? modelPixel.map(quiet) : null;
  // A changed instance whose kinds are all switched off is drawn as an unchanged one.
  const { shownKinds, showUnchanged } = map, oldVersion = map.version === "old";
  const marked = (i) => changes.ofRow[i] >= 0 && (changes.kinds[changes.ofRow[i]] & shownKinds) !== 0;
  const hidden = diff && !showUnchanged ? (i) => !marked(i) : () => false;
  const pixelAt = !diff || litCount > 0 ? ownPixel : (i) => marked(i) ? ownPixel(i)
    : instancePixel !== null ? quiet(instancePixel[i]) : quietModel[model[i]];
  const square = (i, side, colour) => {
    const x = Math.round(grid.u[i] * s + ou - (side >> 1)), y = Math.round(grid.v[i] * s + ov - (side >> 1));
    if (x >= w || y >= h || x + side <= 0 || y + side <= 0) return false;
    const x0 = Math.max(0, x), x1 = Math.min(w, x + side), y1 = Math.min(h, y + side);
    // Pixel by pixel: a call to fill() costs more than the few pixels of a square.
    for (let yy = Math.max(0, y); yy < y1; yy++) {
      for (let at = yy * w + x0, end = yy * w + x1; at < end; at++) pixels[at] = colour;
    }
    return true;
  };
  // The cells in view, and a margin of one marker.
  const margin = size / s;
  const c0 = cellColumn(grid, (0 - ou) / s - margin), c1 = cellColumn(grid, (w - ou) / s + margin);
  const r0 = cellRow(grid, (0 - ov) / s - margin), r1 = cellRow(grid, (h - ov) / s + margin);
  const kDetailLimit = 4000;
  const detailed = [];
  let drawn = 0, cells = 0;
  // A row of cells; gives how many instances it went through.
  const drawRow = (r) => {
    const { start, items } = grid;
    for (let c = c0; c <= c1; c++) {
      const cell = c + grid.cols * r;
      cells++;
      for (let k = start[cell]; k < start[cell + 1]; k++) {
        const i = items[k];
        if ((litCount > 0 && lit[model[i]]) || (i >= count && !oldVersion) || hidden(i)) continue;
        if (square(i, size, pixelAt(i))) {
          drawn++;
          if (detailed.length <= kDetailLimit) detailed.push(i);
        }
      }
    }
    return start[c1 + 1 + grid.cols * r] - start[c0 + grid.cols * r];
  };
  if (grid.drawable > 0) {
    let since = 0;
    for (let r = r0; r <= r1; r++) {
      since += drawRow(r);
      if (since >= kChunk) { since = 0; yield; }
    }
  }
  // The lit instances: halos first, so that no halo covers another's core.
  const litSize = Math.max(3, size);
  let highlighted = 0;
  const halo = pixelOf(kHalo);
  const litShown = (i) => i < count || oldVersion;
  yield* inChunks(litItems.length, (begin, end) => {
    for (let k = begin; k < end; k++) if (litShown(litItems[k])) square(litItems[k], litSize + 2, halo);
  });
  yield* inChunks(litItems.length, (begin, end) => {
    for (let k = begin; k < end; k++) {
      const i = litItems[k];
      if (litShown(i) && square(i, litSize, ownPixel(i))) {
        highlighted++;
        if (detailed.length <= kDetailLimit) detailed.push(i);
      }
    }
  });
  // A diff's changes in view: as shapes when few, else each as a ring of
  // its first kind's colour round its square.
  const changed = diff ? changesInView(changes, grid, place, size, ratio, shownKinds) : [];
  const shapes = changed.length <= kShapeLimit;
  if (!shapes) {
    for (const c of changed) {
      const i = changeRow(changes, c);
      square(i, size + 2, kindPixel[kKinds.findIndex((k) => changes.kinds[c] & k.bit)]);
      if (i < count && !oldVersion) square(i, size, ownPixel(i));
    }
  }
  layerContext.putImageData(image, 0, 0);
  const detail = detailed.length <= kDetailLimit && size >= 5;
  if (detail && diff && litCount === 0) {
    drawDetail(map, detailed.filter((i) => !marked(i)), place, size, "rgba(230, 235, 240, 0.3)");
    drawDetail(map, detailed.filter(marked), place, size, "rgba(230, 235, 240, 0.85)");
  } else if (detail) {
    drawDetail(map, detailed, place, size, "rgba(230, 235, 240, 0.85)");
  }
  if (shapes) drawChanges(layerContext, changes, grid, changed, place, size, ratio);
  // What the check found: a ring round each instance it names.
  const problemMarks = data.problems
    ? drawProblemMarks(layerContext, grid, data.problems.rows, place, markRadius(size, ratio) + 2 * ratio, ratio, kShapeLimit)
    : undefined;
  map.layerView = { ...view };
  const marks = diff ? Object.fromEntries(kKinds.map((k) => [k.name, changed.filter((c) => changes.kinds[c] & k.bit).length]))
    : undefined;
  map.state.lastDraw = { drawn: drawn + highlighted, highlighted, dimmed: litCount > 0 ? drawn : 0, size, litSize,
    cells, detail, marks, shapes: diff ? shapes : undefined, problemMarks, milliseconds: performance.now() - began };
}

// Zoomed in: an outline sized by the instance's scale (its largest
// component, one file unit for scale 1, at least the square's size) and a
// tick along its own across axis, turned by its quaternion and seen from
// above, in `colour` (a diff draws what did not change fainter).
function drawDetail(map, indices, place, size, colour) {
  const { data, grid, layerContext: context, ratio } = map;
  const { rotation, scale, scaleWidth } = data;
  const { s, ou, ov } = place;
  const [iu, iv, sv] = axesOf(map.up);
  context.lineWidth = Math.max(1, ratio);
  context.strokeStyle = colour;
  context.beginPath();
  for (const i of indices) {
    const x = grid.u[i] * s + ou, y = grid.v[i] * s + ov;
    const sc = Math.max(...Array.from(scale.subarray(scaleWidth * i, scaleWidth * i + scaleWidth), Math.abs));
    const half = Math.min(200, Math.max(size / 2 + 2, 0.5 * sc * s));
    if (!Number.isFinite(half)) continue;
    context.rect(x - half, y - half, 2 * half, 2 * half);
    // The across axis (u) of an unturned instance, turned by q: v + w t + q x t, t = 2 q x v.
    const [qx, qy, qz, qw] = rotation.subarray(4 * i, 4 * i + 4);
    const v = [0, 0, 0];
    v[iu] = 1;
    const t = [2 * (qy * v[2] - qz * v[1]), 2 * (qz * v[0] - qx * v[2]), 2 * (qx * v[1] - qy * v[0])];
    const turned = [v[0] + qw * t[0] + (qy * t[2] - qz * t[1]), v[1] + qw * t[1] + (qz * t[0] - qx * t[2]),
      v[2] + qw * t[2] + (qx * t[1] - qy * t[0])];
    const du = turned[iu], dv = sv * turned[iv], length = Math.hypot(du, dv);
    if (!(length > 1e-6)) continue;
    // From the square's edge, so that the square keeps its colour.
    const [ux, uy] = [du / length, dv / length];
    context.moveTo(x + ux * (size / 2 + 1), y + uy * (size / 2 + 1));
    context.lineTo(x + ux * half * 1.6, y + uy * half * 1.6);
  }
  context.stroke();
}

// Shows the layer under the current view, then the rings, the centre's
// cross (while the map has focus) and the scale bar on top.
export function compose(map) {
  const { canvas, context, layer, layerView, view, ratio, width, height } = map;
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.fillStyle = map.theme.ground;
  context.fillRect(0, 0, canvas.width, canvas.height);
  drawGrid(map);
  if (layerView) {
    const k = view.scale / layerView.scale;
    const tx = canvas.width / 2 * (1 - k) + (layerView.u - view.u) * view.scale * ratio;
    const ty = canvas.height / 2 * (1 - k) + (layerView.v - view.v) * view.scale * ratio;
    context.imageSmoothingEnabled = false;
    context.setTransform(k, 0, 0, k, tx, ty);
    context.drawImage(layer, 0, 0);
    context.setTransform(1, 0, 0, 1, 0, 0);
  }
  context.scale(ratio, ratio);
  const ring = (i, colour, radius) => {
    if (i < 0 || !isDrawable(map.grid, i)) return;
    const p = screenPoint(map, i);
    context.strokeStyle = colour;
    context.lineWidth = 2;
    context.beginPath();
    context.arc(p.x, p.y, radius, 0, 2 * Math.PI);
    context.stroke();
  };
  drawSelection(map);
  ring(map.pinned, "#ffd24a", 9);
  if (map.selecting) {
    const { x0, y0, x1, y1 } = map.selecting;
    context.strokeStyle = "#ffd24a";
    context.lineWidth = 1;
    context.setLineDash([4, 3]);
    context.strokeRect(Math.min(x0, x1), Math.min(y0, y1), Math.abs(x1 - x0), Math.abs(y1 - y0));
    context.setLineDash([]);
  }
  ring(map.pointed, "#ffffff", 7);
  if (document.activeElement === canvas) {
    context.strokeStyle = "#6cb4ff";
    context.lineWidth = 1;
    context.beginPath();
    context.moveTo(width / 2 - 8, height / 2); context.lineTo(width / 2 + 8, height / 2);
    context.moveTo(width / 2, height / 2 - 8); context.lineTo(width / 2, height / 2 + 8);
    context.stroke();
  }
  drawScaleBar(map);
}

// The instances of the selection in view, each in an outline of the
// selection's colour over a wider one of the ground's (so that it stands
// apart from an instance of a like colour); beyond kSelectionMarks in view,
// only the first of them (in index order). Drawn with the view, so that
// the selection stays marked while the view moves. In CSS pixels.
const kSelectionColour = "#ff9a3c";
const kSelectionMarks = 20000;
function drawSelection(map) {
  const { context, selection, grid, view, width, height } = map;
  let marked = 0;
  if (selection) {
    const half = Math.round(Math.max(4, markerSize(map) / map.ratio / 2 + 3));
    const ou = width / 2 - view.u * view.scale, ov = height / 2 - view.v * view.scale;
    context.beginPath();
    for (let n = 0; n < selection.length && marked < kSelectionMarks; n++) {
      const x = grid.u[selection[n]] * view.scale + ou, y = grid.v[selection[n]] * view.scale + ov;
      if (!(x >= -half && y >= -half && x <= width + half && y <= height + half)) continue;
      context.rect(Math.round(x) - half, Math.round(y) - half, 2 * half, 2 * half);
      marked++;
    }
    context.strokeStyle = map.theme.ground;
    context.lineWidth = 4;
    context.stroke();
    context.strokeStyle = kSelectionColour;
    context.lineWidth = 2;
    context.stroke();
  }
  map.state.selectionMarks = marked;
}

// A round length in file units that takes about 120 CSS pixels.
export function barLength(scale) {
  const target = 120 / scale;
  const power = Math.pow(10, Math.floor(Math.log10(target)));
  return [5, 2, 1].map((m) => m * power).find((l) => l <= target) || power;
}

// Faint lines a bar's length apart, under the instances.
function drawGrid(map) {
  const { canvas, context, view, ratio } = map;
  const step = barLength(view.scale) * view.scale * ratio;
  if (!(step >= 8)) return;
  const w = canvas.width, h = canvas.height;
  const x0 = ((w / 2 - view.u * view.scale * ratio) % step + step) % step;
  const y0 = ((h / 2 - view.v * view.scale * ratio) % step + step) % step;
  context.strokeStyle = map.theme.grid;
  context.lineWidth = 1;
  context.beginPath();
  for (let x = x0; x < w; x += step) { context.moveTo(Math.round(x) + 0.5, 0); context.lineTo(Math.round(x) + 0.5, h); }
  for (let y = y0; y < h; y += step) { context.moveTo(0, Math.round(y) + 0.5); context.lineTo(w, Math.round(y) + 0.5); }
  context.stroke();
}

function drawScaleBar(map) {
  const { context, view, width, height, up } = map;
  const length = barLength(view.scale);
  const pixels = length * view.scale;
  const x = 16, y = height - 12;
  context.strokeStyle = context.fillStyle = map.theme.text;
  context.lineWidth = 2;
  context.beginPath();
  context.moveTo(x, y - 5); context.lineTo(x, y); context.lineTo(x + pixels, y); context.lineTo(x + pixels, y - 5);
  context.stroke();
  context.font = "12px system-ui, sans-serif";
  const label = formatLength(length) + (length === 1 ? " unit" : " units");
  context.fillText(label, x + 4, y - 7);
  // Which way the axes run on the page.
  const [across, down] = up === "y" ? ["X \u2192", "Z \u2193"] : up === "z" ? ["X \u2192", "Y \u2191"] : ["Y \u2192", "Z \u2191"];
  context.fillStyle = map.theme.muted;
  context.textAlign = "right";
  context.fillText(`${across}   ${down}   (looking down ${up.toUpperCase()})`, width - 12, y);
  context.textAlign = "left";
  map.state.scaleBar = { length, pixels, label };
}

// Moves the view at once (from the layer) and draws it in full once the
// user pauses.
export function moved(map) {
  if (!map.frame) map.frame = requestAnimationFrame(() => { map.frame = 0; compose(map); });
  clearTimeout(map.idleTimer);
  map.idleTimer = setTimeout(() => redrawNow(map), 120);
}
// A full drawing of the state as it is now, shown once done; a generator.
function* drawWhole(map) {
  yield* drawLayer(map);
  compose(map);
  map.state.timings.drawn ??= performance.now();
}
// Starts a full drawing of the state as it is now, in place of any drawing
// under way; shows it once done.
// Until the page's first drawing (`map.loading`), the drawing waits in
// `map.firstDrawing` for the recompute under way to draw it in its own
// slices, so that the panel, filled after it, does not share the slices
// of the first drawing.
export function redrawNow(map) {
  clearTimeout(map.idleTimer);
  map.idleTimer = 0;
  if (map.viewChanged) map.viewChanged();
  if (map.drawing) map.drawing.cancel();
  if (map.loading) {
    map.firstDrawing = drawWhole(map);
    return;
  }
  map.drawing = startSliced(drawWhole(map), (_, job) => { map.state.lastDraw.slices = job.slices; });
}
