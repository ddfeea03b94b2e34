import assert from "node:assert/strict";
import { test } from "node:test";

import { makeGrid, project } from "./fit_grid.js";
import { csvOf, instancesInBox, jsonOf } from "./selection.js";
import { finish } from "./slices.js";
import { bitsOf, dumpOf, pageData, textEntries } from "./test_support.js";

test("the instances in a box, in index order", () => {
  const points = Array.from({ length: 400 }, (_, i) => [i % 20, 0, Math.floor(i / 20)]);
  points.push([NaN, 0, 5]);
  const grid = makeGrid(points.length, points.length);
  finish(project(grid, Float32Array.from(points.flat()), "y"));
  const inside = instancesInBox(grid, { minU: 2, maxU: 3, minV: 4, maxV: 5.5 });
  assert.deepEqual(inside, [82, 83, 102, 103]);
  assert.deepEqual(instancesInBox(grid, { minU: 30, maxU: 40, minV: 30, maxV: 40 }), []);
});

test("CSV and JSON spell the values as vorn-dump does", () => {
  const entries = [["crate", [bitsOf(1.5), 0x80000000, 0x7fc00001], [0, bitsOf(90), 0], bitsOf(0.1)],
    ['say "hi"', [bitsOf(-2), bitsOf(1e-7), 0x7f800000], [bitsOf(10), 0, bitsOf(-45)], bitsOf(3)]];
  const { text, page } = dumpOf(entries);
  const data = pageData(page), dumped = textEntries(text);
  const csv = csvOf(data, [0, 1]).split("\r\n");
  assert.deepEqual([csv[0], csv.length, csv[3]], ["index,model_path,x,y,z,qx,qy,qz,qw,sx,sy,sz", 4, ""]);
  for (const i of [0, 1]) {
    // The model quoted as CSV quotes, the rest split at the commas after it.
    const model = data.models[data.model[i]];
    assert.equal(model, dumped[i].model);
    const head = `${i},"${model.replaceAll('"', '""')}",`;
    assert.ok(csv[i + 1].startsWith(head), csv[i + 1]);
    const fields = csv[i + 1].slice(head.length).split(",");
    const want = dumped[i].values;
    assert.equal(`(${fields.slice(0, 3).join(", ")})`, want.position);
    assert.equal(`(${fields.slice(3, 7).join(", ")})`, want.rotation);
    assert.equal(`(${fields.slice(7, 10).join(", ")})`, want.scale);
  }
  // The JSON holds what vorn-dump --json holds of each entry.
  const json = JSON.parse(jsonOf(data, [1]));
  assert.deepEqual(json.instances[0].position, [-2, 1e-7, "inf"]);
  assert.equal(json.instances[0].index, 1);
  assert.ok(jsonOf(data, [0]).includes('"position":[1.5,-0.0,"nan(0x7fc00001)"]'));
});
