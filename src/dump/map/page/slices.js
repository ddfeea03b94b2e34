// Long work in slices, so that the page answers between them: the work is a
// generator that yields now and then (every few thousand instances), and
// runs on for about kSliceMs at a time, one task per slice.

export const kSliceMs = 16;

// How many instances a loop goes through between yields.
export const kChunk = 16384;

// Calls work(begin, end) on [0, n) in chunks of kChunk, yielding before
// each. The loop over instances stays in `work`, a plain function, which the
// engine compiles as tightly as any other: the same loop in the body of a
// generator runs markedly slower (generators are compiled with less care).
export function* inChunks(n, work) {
  for (let begin = 0; begin < n; begin += kChunk) {
    yield;
    work(begin, Math.min(n, begin + kChunk));
  }
}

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

// Runs `steps` in slices as startSliced does; resolves to what it returns,
// or rejects with what it throws.
export const sliced = (steps, clock = pageClock) => new Promise((resolve, reject) => {
  startSliced((function* () {
    try {
      resolve(yield* steps);
    } catch (error) {
      reject(error);
    }
  })(), null, clock);
});
