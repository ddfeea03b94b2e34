import assert from "node:assert/strict";
import { test } from "node:test";

import { highlightModels as slicedHighlight, litInstances, lowerNamesOf as slicedNames, parseSearch, searchMatches, searchStatus }
  from "./search.js";
import { finish } from "./slices.js";

const highlightModels = (...args) => finish(slicedHighlight(...args));
const lowerNamesOf = (...args) => finish(slicedNames(...args));

test("the search box's text: an index, or a part of the paths in any case", () => {
  const cases = [["#12", "#12", 12], ["12", "12", 12], ["  #007 ", "#007", 7], ["Env/Buildings/", "env/buildings/", null],
    ["#", "#", null], ["#1a", "#1a", null], ["-3", "-3", null], ["", "", null], ["  ", "", null]];
  for (const [raw, text, index] of cases) assert.deepEqual(parseSearch(raw), { text, index }, JSON.stringify(raw));
});

test("a search picks the models whose path holds it; an index picks none", () => {
  const names = ["env/buildings/tavern_a/env/buildings/tavern_a_lod0.vorn", "props/barrel/props/barrel_lod0.vorn", "tavern"];
  const picked = (raw) => names.filter((name) => searchMatches(parseSearch(raw), name));
  assert.deepEqual(picked("TAVERN"), [names[0], names[2]]);
  assert.deepEqual(picked("env/buildings/"), [names[0]]);
  assert.deepEqual(picked("props/barrel/props"), [names[1]]);
  assert.deepEqual(picked("#1"), []);
  assert.deepEqual(picked(""), []);
});

test("the chosen model, else the search, is lit, and its instances counted", () => {
  const names = ["rock", "rocky", "tree"], counts = Uint32Array.of(5, 2, 9), lit = new Uint8Array(3);
  assert.equal(highlightModels(lit, parseSearch("rock"), -1, names, counts), 7);
  assert.deepEqual([...lit], [1, 1, 0]);
  assert.equal(highlightModels(lit, parseSearch("rock"), 2, names, counts), 9);
  assert.deepEqual([...lit], [0, 0, 1]);
  assert.equal(highlightModels(lit, parseSearch(""), -1, names, counts), 0);
  assert.deepEqual([...lit], [0, 0, 0]);
});

test("the lower-cased paths are made at the first search by name, once", () => {
  const data = { models: ["Env/Rock", "tree"], lowerNames: null };
  for (const raw of ["", "  ", "#3", "12"]) assert.deepEqual(lowerNamesOf(data, parseSearch(raw)), [], JSON.stringify(raw));
  assert.equal(data.lowerNames, null);
  const names = lowerNamesOf(data, parseSearch("ROCK"));
  assert.deepEqual(names, ["env/rock", "tree"]);
  assert.equal(lowerNamesOf(data, parseSearch("tree")), names);
});

test("the lit instances keep the drawing order, across slices", () => {
  const model = Uint8Array.from({ length: 40000 }, (_, i) => i % 3);
  const items = Int32Array.from({ length: 40000 }, (_, k) => 39999 - k);
  const lit = Uint8Array.of(0, 1, 0);
  const steps = litInstances(items, lit, model);
  let slices = 0;
  for (let step = steps.next(); !step.done; step = steps.next()) slices++;
  assert.ok(slices > 1);
  const out = finish(litInstances(items, lit, model));
  assert.equal(out.length, 13333);
  assert.deepEqual([out[0], out[1], out.at(-1)], [39997, 39994, 1]);
});

test("the line under the box", () => {
  assert.equal(searchStatus(parseSearch("#4"), 5, 0), "Enter: go to #4");
  assert.equal(searchStatus(parseSearch("#5"), 5, 0), "no such instance");
  assert.equal(searchStatus(parseSearch("rock"), 5, 3570), "3,570 instances highlighted");
  assert.equal(searchStatus(parseSearch("rock"), 5, 1), "1 instance highlighted");
  assert.equal(searchStatus(parseSearch("zzz"), 5, 0), "no model matches");
  assert.equal(searchStatus(parseSearch(""), 5, 0), "");
});
