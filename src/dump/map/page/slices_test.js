import assert from "node:assert/strict";
import { test } from "node:test";

import { finish, kSliceMs, startSliced } from "./slices.js";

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
