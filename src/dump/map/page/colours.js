// Colours: ten that stay apart for the largest models (or folders), then
// hues spread by the golden ratio; height and scale on a ramp.

import { inChunks } from "./slices.js";

export const kPalette = [[78, 157, 224], [242, 142, 43], [89, 194, 106], [232, 86, 91], [176, 126, 224],
  [233, 195, 77], [79, 199, 194], [239, 135, 190], [168, 212, 90], [200, 160, 120]];
export const kDimmed = [64, 69, 74];
export const kHalo = [255, 255, 255];
export const kBackground = [21, 24, 29];

export function hslToRgb(h, s, l) {
  const f = (n) => {
    const k = (n + h * 12) % 12;
    return Math.round(255 * (l - s * Math.min(l, 1 - l) * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [f(0), f(8), f(4)];
}
export const rankColour = (rank) => rank < kPalette.length ? kPalette[rank]
  : hslToRgb((rank * 0.6180339887) % 1, 0.55, rank % 2 ? 0.5 : 0.66);
// ABGR, for the pixel buffer of an ImageData on a little-endian machine.
export const pixelOf = ([r, g, b]) => (0xff000000 | (b << 16) | (g << 8) | r) >>> 0;
// A pixel's colour a third of the way from the background: how a diff
// draws what did not change, so that the changes stand out.
export const quiet = (p) => pixelOf([p & 0xff, (p >>> 8) & 0xff, (p >>> 16) & 0xff]
  .map((c, n) => Math.round(c / 3 + kBackground[n] * 2 / 3)));
export const cssOf = ([r, g, b]) => `rgb(${r},${g},${b})`;
// A ramp from deep blue through green to yellow, for t in [0, 1]; beyond,
// the colour of its end (a lightness beyond 1 would spill into the next
// channel of a pixel).
export function ramp(t) {
  const at = Math.max(0, Math.min(1, t));
  return hslToRgb(0.66 - 0.5 * at, 0.75, 0.35 + 0.25 * at);
}

// Each model's own colour, by its rank in `byCount` (the largest first). A
// generator (slices.js).
export function* modelColours(byCount) {
  const rgb = new Array(byCount.length);
  yield* inChunks(byCount.length, (begin, end) => {
    for (let rank = begin; rank < end; rank++) rgb[byCount[rank]] = rankColour(rank);
  });
  return rgb;
}

// The colours of `colourBy` ("model", "folder", "height" or "scale") for the
// file's `data` (its models' own colours in `modelRgb`): per model its
// colour in the mode (`paint`), and for height and scale each row's pixel
// (`pixels`) and the values at the ramp's ends (1st and 99th percentile of a
// sample of the drawable instances), each the nearest of kRampSteps + 1
// colours of the ramp. A generator (slices.js).
export const kRampSteps = 1023;
const rampPixels = Uint32Array.from({ length: kRampSteps + 1 }, (_, n) => pixelOf(ramp(n / kRampSteps)));
export function* chooseColours(data, grid, colourBy, up) {
  let paint = data.modelRgb;
  if (colourBy === "folder") {
    const folderCount = new Float64Array(data.folders.length);
    for (let k = 0; k < data.models.length; k++) folderCount[data.folderNumber[k]] += data.modelCount[k];
    const folderRgb = new Array(data.folders.length);
    [...data.folders.keys()].sort((a, b) => folderCount[b] - folderCount[a] || a - b)
      .forEach((f, rank) => { folderRgb[f] = rankColour(rank); });
    paint = Array.from(data.folderNumber, (f) => folderRgb[f]);
  }
  if (colourBy !== "height" && colourBy !== "scale") return { paint, pixels: null, rampEnds: null };
  const axis = "xyz".indexOf(up);
  const { position, scale, scaleWidth } = data;
  const valueOf = colourBy === "height" ? (i) => position[3 * i + axis] : (i) => Math.log10(Math.abs(scale[scaleWidth * i]));
  const items = grid.items;
  const step = Math.max(1, Math.floor(items.length / 100000));
  const sample = [];
  for (let n = 0; n < items.length; n += step) {
    const value = valueOf(items[n]);
    if (Number.isFinite(value)) sample.push(value);
  }
  yield;
  const sorted = Float64Array.from(sample).sort();
  yield;
  const lo = sorted.length ? sorted[Math.floor(0.01 * (sorted.length - 1))] : 0;
  const hi = sorted.length ? sorted[Math.ceil(0.99 * (sorted.length - 1))] : 0;
  const pixels = new Uint32Array(data.rowCount);
  const dimmed = pixelOf(kDimmed), perUnit = hi > lo ? kRampSteps / (hi - lo) : 0;
  yield* inChunks(pixels.length, (begin, end) => {
    for (let i = begin; i < end; i++) {
      const value = valueOf(i);
      const at = hi > lo ? Math.round(Math.max(0, Math.min(kRampSteps, (value - lo) * perUnit))) : kRampSteps >> 1;
      pixels[i] = Number.isFinite(value) ? rampPixels[at] : dimmed;
    }
  });
  return { paint, pixels, rampEnds: [lo, hi] };
}
