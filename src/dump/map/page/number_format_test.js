import assert from "node:assert/strict";
import { test } from "node:test";

import { formatFloat, formatLength, formatSize, formatVector, plural } from "./number_format.js";
import { bitsOf, dumpOf, pageData, textEntries } from "./test_support.js";

test("floats are spelt as std::to_chars spells them", () => {
  const cases = [[0x00000000, "0"], [0x80000000, "-0"], [0x3f800000, "1"], [0xbf800000, "-1"],
    [bitsOf(0.1), "0.1"], [bitsOf(12.5), "12.5"], [bitsOf(-8), "-8"], [bitsOf(0.70710677), "0.70710677"],
    [bitsOf(1e-5), "1e-05"], [bitsOf(1e-4), "1e-04"], [bitsOf(1e-3), "0.001"], [bitsOf(1e7), "1e+07"],
    [bitsOf(1e8), "1e+08"], [bitsOf(123456.7), "123456.7"], [bitsOf(-4.371139e-08), "-4.371139e-08"],
    [0x4b800000, "16777216"], [0x7f7fffff, "3.4028235e+38"], [0x00000001, "1e-45"], [0x007fffff, "1.1754942e-38"],
    [0x00800000, "1.1754944e-38"], [0x7f800000, "inf"], [0xff800000, "-inf"],
    [0x7fc00000, "nan(0x7fc00000)"], [0xffc00001, "nan(0xffc00001)"], [0x7f800001, "nan(0x7f800001)"]];
  for (const [bits, text] of cases) assert.equal(formatFloat(bits), text, `0x${bits.toString(16)}`);
});

// As std::to_chars(value, general, 6) gives them: ties (1.015625, 123456.5,
// 999999.5) to even, the exponent where "%g" takes it.
test("sizes are spelt with six significant digits as the diff's text spells them", () => {
  const cases = [[0, "0"], [-0, "-0"], [1.5, "1.5"], [30.000002384185791, "30"], [1.015625, "1.01562"],
    [9.9999999999999995e-07, "1e-06"], [123456.5, "123456"], [1234567, "1.23457e+06"], [0.0001, "0.0001"],
    [1.0000000000000001e-05, "1e-05"], [999999.5, "1e+06"], [9.9999950000000002, "10"], [0.10000000149011612, "0.1"],
    [1.1111111640930176, "1.11111"], [2056.8699999999999, "2056.87"], [1e30, "1e+30"], [-0.5, "-0.5"],
    [3.4028234663852886e38, "3.40282e+38"], [1.4012984643248171e-45, "1.4013e-45"], [100000, "100000"],
    [0.000123456789, "0.000123457"], [NaN, "nan"], [Infinity, "inf"], [-Infinity, "-inf"]];
  for (const [value, text] of cases) assert.equal(formatSize(value), text, String(value));
});

test("vectors, lengths and counts", () => {
  assert.equal(formatVector([0x3f800000, 0x80000000, 0x7fc00000, 0x40000000], 1, 3), "(-0, nan(0x7fc00000), 2)");
  assert.deepEqual([1, 0.5, 2e-4, 5e6, 250000].map(formatLength), ["1", "0.5", "2e-4", "5e6", "250000"]);
  assert.deepEqual([plural(0, "model"), plural(1, "model"), plural(65537, "model")], ["0 models", "1 model", "65,537 models"]);
});

// A small xorshift, so that the patterns are the same on every run.
function patterns(seed, n) {
  let x = seed >>> 0;
  return Array.from({ length: n }, () => { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; return x >>> 0; });
}

test("every power of two, every special value and random bit patterns read as vorn-dump's text spells them", () => {
  const bits = [];
  for (let exponent = -149; exponent <= 127; exponent++) bits.push(bitsOf(2 ** exponent), bitsOf(-(2 ** exponent)));
  bits.push(0, 0x80000000, 0x7f7fffff, 0xff7fffff, 0x007fffff, 0x00800000, 0x7f800000, 0xff800000, 0x7fc00000,
    0xffffffff, 0x7f800001, 0x33d6bf95, 0x38d1b717, 0x3a83126f, 0x4cbebc20, 0x4ceb79a3, 0x4e6e6b27);
  bits.push(...patterns(5, 12000));
  // Each entry holds three of them as its position and one as its scale.
  const entries = [];
  for (let k = 0; k < bits.length; k += 4) {
    const take = (n) => bits[(k + n) % bits.length];
    entries.push(["n", [take(0), take(1), take(2)], [0, bitsOf(k % 360), 0], take(3)]);
  }
  const { text, page } = dumpOf(entries);
  const data = pageData(page), dumped = textEntries(text);
  assert.equal(dumped.length, entries.length);
  for (let i = 0; i < entries.length; i++) {
    const want = dumped[i].values;
    assert.equal(formatVector(data.positionBits, 3 * i, 3), want.position, `entry ${i}`);
    assert.equal(formatVector(data.rotationBits, 4 * i, 4), want.rotation, `entry ${i}`);
    const s = data.scaleBits[data.scaleWidth * i];
    assert.equal(data.scaleWidth === 1 ? formatVector([s, s, s], 0, 3) : formatVector(data.scaleBits, 3 * i, 3),
      want.scale, `entry ${i}`);
  }
});
