import assert from "node:assert/strict";
import { test } from "node:test";

import { atSpot, cellColumn, cellRow, isDrawable, makeGrid, nearest, outsideOf, percentileBox, project }
  from "./fit_grid.js";
import { finish } from "./slices.js";

// A grid of the positions [x, y, z] of `points`, the first `placed` drawn.
function gridOf(points, up = "y", placed = points.length) {
  const grid = makeGrid(points.length, placed);
  finish(project(grid, Float32Array.from(points.flat()), up));
  return grid;
}

test("each up axis puts the plane's axes where the page says", () => {
  const point = [[1, 2, 3]];
  for (const [up, u, v] of [["y", 1, 3], ["z", 1, -2], ["x", 2, -3]]) {
    const grid = gridOf(point, up);
    assert.deepEqual([grid.u[0], grid.v[0]], [u, v], up);
  }
});

test("the grid holds every drawable instance once, in its own cell, in index order", () => {
  const points = Array.from({ length: 5000 }, (_, i) => [(i * 37) % 101, 0, (i * 53) % 89 - 40]);
  points.push([NaN, 0, 0], [0, 0, Infinity], [5, 0, 5]);
  const grid = gridOf(points, "y", points.length - 1);  // the last row is a diff's OLD side
  assert.equal(grid.drawable, 5000);
  assert.equal(grid.items.length, 5000);
  assert.deepEqual([isDrawable(grid, 5000), isDrawable(grid, 5001)], [false, false]);
  assert.deepEqual([grid.minU, grid.maxU, grid.minV, grid.maxV], [0, 100, -40, 48]);
  const seen = new Set();
  for (let cell = 0; cell < grid.cols * grid.rows; cell++) {
    let last = -1;
    for (let k = grid.start[cell]; k < grid.start[cell + 1]; k++) {
      const i = grid.items[k];
      assert.equal(cellColumn(grid, grid.u[i]) + grid.cols * cellRow(grid, grid.v[i]), cell);
      assert.ok(i > last);
      last = i;
      seen.add(i);
    }
  }
  assert.equal(seen.size, 5000);
});

test("a grid of nothing drawable, and of instances on one line", () => {
  const none = gridOf([[NaN, 0, 0]]);
  assert.deepEqual([none.drawable, nearest(none, 0, 0, 10)], [0, -1]);
  const line = gridOf([[0, 0, 7], [10, 0, 7]]);
  assert.equal(line.rows, 1);
  assert.equal(nearest(line, 9, 7, 2), 1);
});

test("Fit leaves out strays, widens by a quarter and stays within the bounds", () => {
  // 1000 instances on 0..99 by 0..9, and one far away.
  const points = Array.from({ length: 1000 }, (_, i) => [i % 100, 0, Math.floor(i / 100)]);
  points.push([1e6, 0, 1e6]);
  const grid = gridOf(points);
  const box = finish(percentileBox(grid, grid.items));
  // The 1st and 99th percentile are 1 and 99 across (widened by 24.5,
  // then kept within 0..1e6), and 0 and 9 down (kept within 0..9).
  assert.deepEqual(box, { minU: 0, maxU: 99 + 24.5, minV: 0, maxV: 9 + 2.25 });
  assert.deepEqual(finish(outsideOf(grid, box)), [1000]);
  assert.deepEqual(finish(percentileBox(grid, [])), { minU: 0, maxU: 0, minV: 0, maxV: 0 });
});

test("the nearest instance: within the radius, a preferred one first, the top one of a spot", () => {
  const grid = gridOf([[0, 0, 0], [1, 0, 0], [1, 0, 0], [3, 0, 0], [50, 0, 50]]);
  assert.equal(nearest(grid, 0.2, 0, 1), 0);
  assert.equal(nearest(grid, 0.9, 0, 1), 2);          // two at one spot: the higher index
  assert.equal(nearest(grid, 10, 10, 1), -1);
  assert.equal(nearest(grid, 0.2, 0, 5, (i) => i === 3), 3);
  assert.equal(nearest(grid, 0.2, 0, 1, (i) => i === 3), 0);  // the preferred one is out of reach
  assert.deepEqual(atSpot(grid, 1), [2, 1]);
  assert.deepEqual(atSpot(grid, 1, (i) => i === 1), [1, 2]);
  assert.deepEqual(atSpot(grid, 4), [4]);
});
