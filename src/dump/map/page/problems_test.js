import assert from "node:assert/strict";
import { test } from "node:test";

import { problemsOf, problemsSummary } from "./problems.js";

test("the page's findings and the rows they mark, each once, within the map", () => {
  const meta = { problems: { total: 4, counts: { "not-finite": 1, duplicate: 1, "case-conflict": 2 }, list: [
    { kind: "not-finite", indices: [9], line: "not-finite 9 ..." },
    { kind: "duplicate", indices: [2, 5, 12], line: "duplicate 2,5,12 ..." },
    { kind: "case-conflict", indices: [5], line: "case-conflict 5 ..." },
    { kind: "case-conflict", indices: [0], line: "case-conflict 0 ..." }] } };
  const problems = problemsOf(meta, 10);
  assert.deepEqual([...problems.rows], [0, 2, 5, 9]);
  assert.equal(problems.list.length, 4);
  assert.equal(problemsOf({}, 10), null);
});

test("the summary counts every kind found, or says none is", () => {
  assert.equal(problemsSummary({ total: 3, counts: { "not-finite": 1, "case-conflict": 2 } }),
    "3 problems: 1 not-finite, 2 case-conflict");
  assert.equal(problemsSummary({ total: 1200, counts: { outlier: 1200 } }), "1,200 problems: 1,200 outlier");
  assert.equal(problemsSummary({ total: 0, counts: {} }), "No problems found");
});
