import assert from "node:assert/strict";
import { test } from "node:test";

import { changeRow, kMoved, kRescaled, kRotated, sizeStarts, sizeText, sortBySize } from "./diff_marks.js";
import { bitsOf, diffOf, pageData } from "./test_support.js";

// A small xorshift, so that the maps are the same on every run.
function random(seed) {
  let x = seed >>> 0;
  return () => { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; return (x >>> 0) / 2 ** 32; };
}

// Entries of models of their own, each moved, turned or rescaled (or all
// three) by amounts of every size, some that round on a tie at six digits.
function editedMaps() {
  const next = random(25), olds = [], news = [];
  const factors = [1.25, 1.015625, 0.5, 2, 1 + 2 ** -20, 3];
  for (let k = 0; k < 400; k++) {
    const position = [next() * 2000 - 1000, next() * 50, next() * 2000 - 1000], angles = [0, next() * 360, next() * 90];
    const scale = 0.5 + next();
    const edit = k % 4;
    const moved = edit === 0 || edit === 3 ? position.map((v) => v + (next() - 0.5) * 10 ** (k % 5 - 2)) : position;
    const turned = edit === 1 || edit === 3 ? [angles[0] + next() * 40, angles[1] + 30, angles[2]] : angles;
    const rescaled = edit === 2 || edit === 3 ? scale * factors[k % factors.length] : scale;
    const name = `model_${k}`;
    olds.push([name, position.map(bitsOf), angles.map(bitsOf), bitsOf(scale)]);
    news.push([name, moved.map(bitsOf), turned.map(bitsOf), bitsOf(rescaled)]);
  }
  return { olds, news };
}

// The changes of a diff's text form, in order: the line's start (kinds and
// indices) and what follows its "; ".
function textChanges(text) {
  return text.split("\n").filter((line) => /^[a-z+]+ [-\d]+ -> [-\d]+ /.test(line))
    .map((line) => ({ head: line.split(" \"")[0], size: line.includes("; ") ? line.slice(line.lastIndexOf("; ") + 2) : "" }));
}

test("the page spells each change's size as the text form does", () => {
  const { olds, news } = editedMaps();
  const { text, page } = diffOf(olds, news);
  const changes = pageData(page).changes;
  changes.size = sizeStarts(changes.kinds);
  const want = textChanges(text);
  assert.equal(want.length, olds.length);
  assert.equal(changes.sizes.length, 11 * olds.length);
  for (let c = 0; c < want.length; c++) assert.equal(sizeText(changes, c), want[c].size, `change ${c}`);
});

test("sorting by size orders the changes as vorn-dump --sort size does", () => {
  const { olds, news } = editedMaps();
  const plain = diffOf(olds, news), sorted = diffOf(olds, news, ["--sort", "size"]);
  const changes = pageData(plain.page).changes;
  changes.size = sizeStarts(changes.kinds);
  const heads = textChanges(plain.text).map((change) => change.head);
  const order = sortBySize(changes, heads.map((_, c) => c));
  assert.deepEqual(order.map((c) => heads[c]), textChanges(sorted.text).map((change) => change.head));
});

test("sizes belong to the changes that moved, turned or were rescaled", () => {
  const kinds = Uint8Array.from([kMoved, 16, kRotated | kRescaled, 32, 8, kRescaled]);
  assert.deepEqual([...sizeStarts(kinds)], [0, -1, 11, -1, -1, 22]);
  const sizes = new Float32Array(33);
  sizes.set([5, 3, 0, 4], 0);
  sizes.set([0, 0, 0, 0, 90, 0, -1, 0, 2, 2, 2], 11);
  sizes.set([0, 0, 0, 0, NaN, 0, 0, 0, 1, 1, NaN], 22);
  const changes = { kinds, size: sizeStarts(kinds), sizes, new: Uint32Array.from([0, 1, 2, 3, 4, 5]) };
  assert.deepEqual([0, 1, 2, 5].map((c) => sizeText(changes, c)),
    ["moved 5 by (3, 0, 4)", "", "turned 90 degrees about (0, -1, 0), scaled by (2, 2, 2)", "scaled by (1, 1, nan)"]);
  // By kind (the move, the turn, the rescale, then replaced, added,
  // removed), whatever the order given.
  assert.deepEqual(sortBySize(changes, [5, 4, 3, 2, 1, 0]).map((c) => changeRow(changes, c)), [0, 2, 5, 4, 1, 3]);
});
