import assert from "node:assert/strict";
import { test } from "node:test";

import { chooseColours as sliced, cssOf, modelColours, kDimmed, kPalette, kRampSteps, pixelOf, quiet, ramp, rankColour } from "./colours.js";
import { makeGrid, project } from "./fit_grid.js";
import { finish } from "./slices.js";

const chooseColours = (...args) => finish(sliced(...args));
// The ramp's colour nearest to t.
const onRamp = (t) => pixelOf(ramp(Math.round(t * kRampSteps) / kRampSteps));

test("the ten largest get the palette, the rest distinct hues", () => {
  assert.deepEqual(Array.from({ length: 10 }, (_, r) => rankColour(r)), kPalette);
  const css = new Set(Array.from({ length: 200 }, (_, r) => cssOf(rankColour(r))));
  assert.equal(css.size, 200);
  for (let r = 10; r < 200; r++) for (const c of rankColour(r)) assert.ok(c >= 0 && c <= 255);
});

test("pixels are ABGR, and a quiet one is a third of the way from the background", () => {
  assert.equal(pixelOf([0x12, 0x34, 0x56]), 0xff563412);
  assert.equal(quiet(pixelOf([255, 0, 90])), pixelOf([99, 16, 49]));
  // Beyond its ends the ramp keeps their colours, every channel within a byte.
  assert.deepEqual([ramp(-1), ramp(40)], [ramp(0), ramp(1)]);
  assert.notDeepEqual(ramp(0), ramp(1));
});

// Models 0..3 of counts 1, 4, 2, 3 in folders a, b, a, c; heights 0..9 along Y.
function fixture() {
  const model = Uint8Array.of(0, 1, 1, 1, 1, 2, 2, 3, 3, 3);
  const modelCount = Uint32Array.of(1, 4, 2, 3);
  const rows = model.length;
  const position = Float32Array.from({ length: 3 * rows }, (_, n) => n % 3 === 1 ? Math.floor(n / 3) : n);
  const scale = Float32Array.from({ length: rows }, (_, i) => 10 ** (i % 5));
  const byCount = [1, 3, 2, 0];
  const data = { models: ["a/0", "b/1", "a/2", "c/3"], model, modelCount, byCount, modelRgb: finish(modelColours(byCount)),
    folders: ["a", "b", "c"], folderNumber: Uint32Array.of(0, 1, 0, 2), position, scale, scaleWidth: 1, rowCount: rows };
  const grid = makeGrid(rows, rows);
  finish(project(grid, position, "y"));
  return { data, grid };
}

test("by model and by folder, the largest first", () => {
  const { data, grid } = fixture();
  const byModel = chooseColours(data, grid, "model", "y");
  assert.deepEqual(byModel.paint, [kPalette[3], kPalette[0], kPalette[2], kPalette[1]]);
  assert.deepEqual([byModel.pixels, byModel.rampEnds], [null, null]);
  // Folders a (3 instances), b (4), c (3): b first, then a before c (its number is lower).
  const byFolder = chooseColours(data, grid, "folder", "y");
  assert.deepEqual(byFolder.paint, [kPalette[1], kPalette[0], kPalette[1], kPalette[2]]);
});

test("by height and scale: each instance on the ramp between the percentiles", () => {
  const { data, grid } = fixture();
  const height = chooseColours(data, grid, "height", "y");
  assert.deepEqual(height.rampEnds, [0, 9]);
  assert.equal(height.pixels[0], onRamp(0));
  assert.equal(height.pixels[9], onRamp(1));
  assert.equal(height.pixels[3], onRamp(3 / 9));
  // Looking down Z, the height is Z: 3 i + 2.
  assert.deepEqual(chooseColours(data, grid, "height", "z").rampEnds, [2, 29]);
  data.scale[4] = 0;  // log10 of 0 is not finite: dimmed
  const scale = chooseColours(data, grid, "scale", "y");
  assert.deepEqual(scale.rampEnds, [0, 4]);
  assert.equal(scale.pixels[4], pixelOf(kDimmed));
  assert.equal(scale.pixels[3], onRamp(0.75));
  assert.equal(scale.pixels[9], onRamp(1));
});
