import assert from "node:assert/strict";
import { test } from "node:test";

import { finish, inChunks, kChunk, kSliceMs, sliced, startSliced } from "./slices.js";

// A clock whose time is what the steps spent, and whose later tasks wait
// in a queue until the test runs them.
function testClock() {
  const clock = { time: 0, tasks: [], now: () => clock.time, later: (run) => clock.tasks.push(run) };
  return clock;
}

// `count` steps of 1 ms each; `log` notes each.
function* steps(count, clock, log) {
  for (let n = 0; n < count; n++) {
    clock.time += 1;
    log.push(n);
    yield;
  }
  return "finished";
}

test("work that fits in a slice ends at once", () => {
  const clock = testClock();
  let result = null;
  const job = startSliced(steps(kSliceMs - 1, clock, []), (value) => { result = value; }, clock);
  assert.deepEqual([result, job.running, job.slices, clock.tasks.length], ["finished", false, 1, 0]);
  assert.equal(finish(steps(3, testClock(), [])), "finished");
});

test("longer work goes on in later tasks, a slice's time in each", () => {
  const clock = testClock(), log = [];
  let result = null;
  const job = startSliced(steps(5 * kSliceMs, clock, log), (value) => { result = value; }, clock);
  assert.deepEqual([log.length, job.running, clock.tasks.length], [kSliceMs, true, 1]);
  while (clock.tasks.length > 0) clock.tasks.shift()();
  // Each slice ends once its time is spent: the fifth holds the last step, and a sixth sees the end.
  assert.deepEqual([result, job.running, job.slices, log.length], ["finished", false, 6, 5 * kSliceMs]);
});

test("a cancelled job stops and never reports", () => {
  const clock = testClock(), log = [];
  let called = false;
  const job = startSliced(steps(5 * kSliceMs, clock, log), () => { called = true; }, clock);
  job.cancel();
  while (clock.tasks.length > 0) clock.tasks.shift()();
  assert.deepEqual([log.length, called, job.running], [kSliceMs, false, false]);
});

test("work in chunks covers each index once, in order, a yield before each chunk", () => {
  for (const n of [0, 1, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 5]) {
    const spans = [];
    const steps = inChunks(n, (begin, end) => spans.push([begin, end]));
    let yields = 0;
    for (let step = steps.next(); !step.done; step = steps.next()) {
      assert.equal(spans.length, yields, `n ${n}: a chunk done before its yield`);
      yields++;
    }
    assert.equal(yields, Math.ceil(n / kChunk), `n ${n}`);
    spans.forEach(([begin, end], c) => assert.deepEqual([begin, end], [c * kChunk, Math.min(n, (c + 1) * kChunk)], `n ${n}`));
  }
});

test("sliced work resolves to what it returns, or rejects with what it throws in a later slice", async () => {
  const clock = testClock();
  const runAll = () => { while (clock.tasks.length > 0) clock.tasks.shift()(); };
  const value = sliced(steps(3 * kSliceMs, clock, []), clock);
  runAll();
  assert.equal(await value, "finished");
  function* failing() {
    yield* steps(2 * kSliceMs, clock, []);
    throw new Error("bad column");
  }
  const failure = sliced(failing(), clock);
  assert.ok(clock.tasks.length > 0, "the error comes after the first slice");
  runAll();
  await assert.rejects(failure, /bad column/);
});
