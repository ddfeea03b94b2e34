import assert from "node:assert/strict";
import { test } from "node:test";

import { changeOfRows, countModels, decodeBase64, floats, foldersOf, kNone, modelNumbers, modelPaths, wordsOf }
  from "./columns.js";
import { finish } from "./slices.js";
import { bitsOf, dumpOf, pageData, textEntries } from "./test_support.js";

test("base64 decodes to the bytes it encodes, at every length and every byte", () => {
  const bytes = Uint8Array.from({ length: 256 * 3 + 2 }, (_, i) => (i * 7 + (i >> 8)) & 0xff);
  for (const length of [0, 1, 2, 3, 4, 5, 256, bytes.length]) {
    const part = bytes.subarray(0, length);
    assert.deepEqual(decodeBase64(Buffer.from(part).toString("base64")), part);
  }
});

test("model numbers of one to four bytes, little-endian", () => {
  const numbers = [0, 1, 255, 256, 65535, 65536, 70000, 0xffffff];
  const bytesOf = (width) => Uint8Array.from(numbers.flatMap((n) => [0, 1, 2, 3].slice(0, width).map((b) => (n >>> (8 * b)) & 0xff)));
  assert.deepEqual([...modelNumbers(bytesOf(1), 1, 8)], numbers.map((n) => n & 0xff));
  assert.deepEqual([...modelNumbers(bytesOf(2), 2, 8)], numbers.map((n) => n & 0xffff));
  assert.deepEqual([...modelNumbers(bytesOf(3), 3, 8)], numbers);
  assert.deepEqual([...modelNumbers(bytesOf(4), 4, 8)], numbers);
  // A column that starts inside a larger buffer, as a decoded one may.
  const inside = new Uint8Array(12);
  inside.set([0x34, 0x12, 0x78, 0x56], 4);
  assert.deepEqual([...modelNumbers(inside.subarray(4, 8), 2, 2)], [0x1234, 0x5678]);
});

test("floats and their bits share the column's bytes", () => {
  const bytes = new Uint8Array(16);
  new DataView(bytes.buffer).setUint32(4, bitsOf(-2.5), true);
  const values = floats(bytes.subarray(4, 12));
  assert.deepEqual([values.length, values[0], wordsOf(values)[0]], [2, -2.5, bitsOf(-2.5)]);
  assert.equal(floats(null), null);
});

test("paths, folders and counts of the models", () => {
  const meta = { models: "names", modelList: ["env/rock", "tree", "env/wall"], namePath: ["/", "_LOD0.vorn"] };
  const paths = finish(modelPaths(meta));
  assert.deepEqual(paths, ["env/rock/env/rock_LOD0.vorn", "tree/tree_LOD0.vorn", "env/wall/env/wall_LOD0.vorn"]);
  const { folders, folderNumber } = finish(foldersOf(meta, paths));
  assert.deepEqual([folders, [...folderNumber]], [["env", "(no folder)"], [0, 1, 0]]);
  const plain = { models: "paths", modelList: ["a/b/c.vorn", "/top.vorn"] };
  assert.deepEqual(finish(foldersOf(plain, finish(modelPaths(plain)))).folders, ["a/b", "(no folder)"]);
  // Rows past `count` (a diff's OLD sides) are not counted.
  const { modelCount, byCount } = finish(countModels(Uint8Array.of(2, 1, 2, 0, 1, 2, 0, 0), 6, 3));
  assert.deepEqual([[...modelCount], [...byCount]], [[1, 2, 3], [2, 1, 0]]);
  assert.deepEqual([...finish(countModels(Uint8Array.of(0, 1), 2, 3)).byCount], [0, 1, 2]);
});

test("models ordered by counts past 16 bits", () => {
  // Counts 0x1ffff and 0x20000 order one way by their low 16 bits and the
  // other by their high ones; model 3's count equals model 0's.
  const counts = [0x1ffff, 0x20000, 5, 0x1ffff, 0x10000];
  const model = new Uint8Array(counts.reduce((a, b) => a + b));
  let at = 0;
  counts.forEach((n, k) => { model.fill(k, at, at + n); at += n; });
  const { modelCount, byCount } = finish(countModels(model, model.length, counts.length + 1));
  assert.deepEqual([[...modelCount], [...byCount]], [[...counts, 0], [1, 0, 3, 4, 2, 5]]);
});

test("each row knows the change it stands for", () => {
  // Change 0 moved row 1 (OLD side in row 4), change 1 removed (row 3), change 2 added row 0.
  const ofRow = changeOfRows(5, Uint32Array.of(1, kNone, 0), Uint32Array.of(4, 3, kNone));
  assert.deepEqual([...ofRow], [2, 0, -1, 1, 0]);
});

test("a page of more than 65,536 models decodes to vorn-dump's entries", () => {
  const entries = Array.from({ length: 70000 }, (_, i) =>
    [`m${i % 69000}`, [bitsOf(i), bitsOf(-i / 8), bitsOf(2 ** ((i % 250) - 125))], [bitsOf(i % 360), 0, bitsOf(-90)],
      bitsOf(1 + (i % 3))]);
  const { text, page } = dumpOf(entries);
  const data = pageData(page), dumped = textEntries(text);
  assert.equal(data.meta.modelBytes, 3);
  assert.equal(data.models.length, 69000);
  for (let i = 0; i < entries.length; i++) {
    assert.equal(data.models[data.model[i]], dumped[i].model, `entry ${i}`);
    assert.deepEqual([...data.positionBits.subarray(3 * i, 3 * i + 3)], entries[i][1], `entry ${i}`);
    assert.deepEqual([...data.angleBits.subarray(3 * i, 3 * i + 3)], entries[i][2], `entry ${i}`);
    assert.equal(data.scaleBits[i], entries[i][3], `entry ${i}`);
  }
});
