// Numbers as the page shows them: floats exactly as vorn-dump's text prints
// them, counts with grouped digits, lengths with few digits.

// "1,234 instances", "1 instance".
export const plural = (n, word) => `${n.toLocaleString("en")} ${word}${n === 1 ? "" : "s"}`;

// The shortest decimal that reads back to the float of `bits`, spelt as
// C++'s std::to_chars spells it: fixed or scientific notation, whichever is
// shorter (fixed on a tie), a whole number in fixed notation exactly, the
// exponent signed and of two digits at least; a NaN as its bit pattern.
// The candidates are checked against the float's rounding interval in
// integers, so no double rounding can creep in.
export function formatFloat(bits) {
  bits >>>= 0;
  const sign = bits >>> 31 ? "-" : "";
  const biased = (bits >>> 23) & 0xff, fraction = bits & 0x7fffff;
  if (biased === 0xff) return fraction ? "nan(0x" + bits.toString(16).padStart(8, "0") + ")" : sign + "inf";
  if (biased === 0 && fraction === 0) return sign + "0";
  const m = biased ? fraction | 0x800000 : fraction, e = (biased || 1) - 150;  // |value| = m * 2^e
  // The decimals that read back to this float lie between low and high, in
  // units of 2^(e-2); the ends belong to it when m is even (ties to even).
  const centre = 4n * BigInt(m), high = centre + 2n, low = fraction === 0 && biased > 1 ? centre - 1n : centre - 2n;
  const even = (m & 1) === 0;
  const magnitude = m * 2 ** e;
  for (let length = 1; length <= 9; length++) {
    // The nearest decimal of `length` digits, digits * 10^k, and its neighbours.
    const [mantissa, exponent] = magnitude.toExponential(length - 1).split("e");
    const nearest = BigInt(mantissa.replace(".", "")), k = Number(exponent) - (length - 1);
    const scaled = (n, tens, twos) => n * 10n ** BigInt(Math.max(tens, 0)) * 2n ** BigInt(Math.max(twos, 0));
    const decimal = (digits) => scaled(digits, k, 2 - e), binary = (n) => scaled(n, -k, e - 2);
    const lowB = binary(low), highB = binary(high), centreB = binary(centre);
    let best = null, bestDistance = 0n;
    for (const digits of [nearest - 1n, nearest, nearest + 1n]) {
      if (digits <= 0n) continue;
      const d = decimal(digits);
      if (!(d > lowB && d < highB) && !(even && (d === lowB || d === highB))) continue;
      const distance = d > centreB ? d - centreB : centreB - d;
      if (best === null || distance < bestDistance || (distance === bestDistance && digits % 2n === 0n)) {
        best = digits;
        bestDistance = distance;
      }
    }
    if (best !== null) return sign + spellDecimal(best, k, m, e);
  }
  throw new Error("no decimal of nine digits reads back to 0x" + bits.toString(16));
}

// digits * 10^k, the float being m * 2^e: the shorter of the two notations.
function spellDecimal(digits, k, m, e) {
  let text = digits.toString();
  while (text.length > 1 && text.endsWith("0")) { text = text.slice(0, -1); k++; }
  const point = k + text.length - 1;  // the power of ten of the first digit
  const scientific = text[0] + (text.length > 1 ? "." + text.slice(1) : "") + "e" + (point < 0 ? "-" : "+") +
    String(Math.abs(point)).padStart(2, "0");
  let fixed;
  if (k >= 0) fixed = (e >= 0 ? BigInt(m) << BigInt(e) : BigInt(m) >> BigInt(-e)).toString();
  else if (point >= 0) fixed = text.slice(0, point + 1) + "." + text.slice(point + 1);
  else fixed = "0." + "0".repeat(-point - 1) + text;
  return fixed.length <= scientific.length ? fixed : scientific;
}

// n floats from `start` of a column's bits, as vorn-dump writes a vector: "(x, y, z)".
export function formatVector(bits, start, n) {
  const parts = [];
  for (let i = 0; i < n; i++) parts.push(formatFloat(bits[start + i]));
  return "(" + parts.join(", ") + ")";
}

// A length for the scale bar: few digits.
export function formatLength(value) {
  if (value >= 1e6 || value < 1e-3) return value.toExponential(0).replace("e+", "e");
  return String(Number(value.toPrecision(6)));
}

// How much a change is (a distance, an angle, a factor), spelt as vorn-dump's
// diff spells it: six significant digits as C's "%.6g" (std::to_chars
// general, precision 6), the exact value rounded half to even, trailing
// zeros dropped; "nan", "inf" and "-inf" for the rest.
export function formatSize(value) {
  if (Number.isNaN(value)) return "nan";
  if (!Number.isFinite(value)) return value < 0 ? "-inf" : "inf";
  if (value === 0) return Object.is(value, -0) ? "-0" : "0";
  const sign = value < 0 ? "-" : "";
  // |value| = m * 2^e exactly.
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, Math.abs(value));
  const high = view.getUint32(0), low = view.getUint32(4), biased = high >>> 20;
  let m = (BigInt(high & 0xfffff) << 32n) | BigInt(low);
  if (biased > 0) m |= 1n << 52n;
  const e = (biased > 0 ? biased : 1) - 1075;
  // Six digits at decimal exponent x: round(|value| * 10^(5 - x)), which
  // must land in [10^5, 10^6); the shortest spelling's exponent is off by
  // at most one.
  const digitsAt = (x) => {
    let num = m, den = 1n;
    if (e >= 0) num <<= BigInt(e); else den <<= BigInt(-e);
    if (x <= 5) num *= 10n ** BigInt(5 - x); else den *= 10n ** BigInt(x - 5);
    let q = num / den;
    const twice = 2n * (num % den);
    if (twice > den || (twice === den && q % 2n === 1n)) q++;
    return q;
  };
  let x = Number(Math.abs(value).toExponential().split("e")[1]);
  let q = digitsAt(x);
  if (q < 100000n) q = digitsAt(--x);
  if (q >= 1000000n) { q /= 10n; x++; }
  const digits = q.toString();
  if (x < -4 || x >= 6) {
    const mantissa = (digits[0] + "." + digits.slice(1)).replace(/\.?0+$/, "");
    return `${sign}${mantissa}e${x < 0 ? "-" : "+"}${String(Math.abs(x)).padStart(2, "0")}`;
  }
  const whole = x >= 0 ? digits.slice(0, x + 1) : "0";
  const fraction = (x >= 0 ? digits.slice(x + 1) : "0".repeat(-x - 1) + digits).replace(/0+$/, "");
  return sign + whole + (fraction ? "." + fraction : "");
}
