// Long work in slices, so that the page answers between them: the work is a
// generator that yields now and then (every few thousand instances), and
// runs on for about kSliceMs at a time, one task per slice.

export const kSliceMs = 16;

// How often a loop over instances yields: once every 16,384 of them.
export const kYieldMask = 0x3fff;

// Runs `steps` to its end at once; gives what it returns.
export function finish(steps) {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

// Starts `steps`: its first slice now, the rest in later tasks; `done` is
// called with what it returns and the job, unless the job was cancelled
// first. The job counts its slices. `clock` (the page's own by default) tells the time and
// runs a function in a later task.
// A message to itself comes back in the next task at once, where a
// timeout's would wait 4 ms once nested.
let channel = null;
const waiting = [];
function inNextTask(run) {
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => waiting.shift()();
  }
  waiting.push(run);
  channel.port2.postMessage(0);
}
const pageClock = { now: () => performance.now(), later: inNextTask };
export function startSliced(steps, done, clock = pageClock) {
  const job = { running: true, slices: 0, cancel() { job.running = false; } };
  const slice = () => {
    if (!job.running) return;
    job.slices++;
    const end = clock.now() + kSliceMs;
    do {
      const step = steps.next();
      if (step.done) {
        job.running = false;
        if (done) done(step.value, job);
        return;
      }
    } while (clock.now() < end);
    clock.later(slice);
  };
  slice();
  return job;
}
