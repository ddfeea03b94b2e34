import assert from "node:assert/strict";
import { test } from "node:test";

import { addressOf, viewOfAddress } from "./address.js";

test("a view reads back from its address, exactly", () => {
  const views = [
    { u: 0.1 + 0.2, v: -1e-300, scale: 12345.678901234567, up: "z", colourBy: "height", search: "env/Büildings/ & #?=", pinned: 7 },
    { u: 5e307, v: 0, scale: 1e-30, up: "y", colourBy: "model", search: "", pinned: -1 },
  ];
  for (const view of views) {
    const back = viewOfAddress(addressOf(view), 10);
    const { search, pinned, ...rest } = view;
    assert.deepEqual(back, { ...rest, ...(search ? { search } : {}), ...(pinned >= 0 ? { pinned } : {}) });
  }
});

test("only what is well formed is taken from an address", () => {
  const cases = [
    ["", {}],
    ["#u=1&v=2", {}],                                   // no scale: no centre either
    ["#u=1&v=2&scale=0", {}],
    ["#u=1&v=x&scale=3", {}],
    ["#u=Infinity&v=2&scale=3", {}],
    ["#u=&v=2&scale=3", {}],
    ["#u=1&v=2&scale=3", { u: 1, v: 2, scale: 3 }],
    ["#up=w&colour=red", {}],
    ["#up=x&colour=scale", { up: "x", colourBy: "scale" }],
    ["#pin=10", {}],                                    // a map of 10 has no #10
    ["#pin=-1", {}],
    ["#pin=1e1", {}],
    ["#pin=9", { pinned: 9 }],
    ["#search=%3Cimg%20src%3Dx%3E", { search: "<img src=x>" }],
  ];
  for (const [hash, view] of cases) assert.deepEqual(viewOfAddress(hash, 10), view, hash);
});
