// Correctly rounded binary32 sine and cosine.
//
// x is reduced to r = x - q*pi/2 with |r| <= pi/4 (x itself when it is
// already that small; below 2^20 in double precision with pi/2 in three
// parts; beyond, and for the second evaluation below, with integer
// arithmetic over the bits of 2/pi, which is exact enough for every float up
// to the largest). sin r and cos r are then evaluated in double precision
// with a proven error bound.
// When that result lies too close to the halfway point between two floats
// to round with certainty, it is evaluated again in double-double, whose
// error is some 50 bits smaller, and rounded from that.
//
// Everything is plain IEEE double and integer arithmetic (the build forbids
// contraction into fused multiply-adds), so all platforms give the same bits.
#include "sincos.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace orvane {
namespace {

// ---------------------------------------------------------------------------
// Double-double arithmetic: a value is hi + lo with |lo| <= ulp(hi) / 2.

struct DD {
  double hi;
  double lo;
};

constexpr DD neg(DD a) { return {-a.hi, -a.lo}; }

// Requires |a| >= |b| or a == 0.
constexpr DD fast_two_sum(double a, double b) {
  double s = a + b;
  return {s, b - (s - a)};
}

constexpr DD two_sum(double a, double b) {
  double s = a + b;
  double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Dekker's exact product; our operands are far from overflow.
constexpr DD two_prod(double a, double b) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  double p = a * b;
  double ca = kSplit * a, cb = kSplit * b;
  double ah = ca - (ca - a), al = a - ah;
  double bh = cb - (cb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

constexpr DD add(DD a, DD b) {
  DD s = two_sum(a.hi, b.hi);
  DD t = two_sum(a.lo, b.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}

constexpr DD mul(DD a, DD b) {
  DD p = two_prod(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

constexpr DD div_small(DD a, double n) {
  double q1 = a.hi / n;
  DD p = two_prod(q1, n);
  double q2 = (((a.hi - p.hi) - p.lo) + a.lo) / n;
  return fast_two_sum(q1, q2);
}

// ---------------------------------------------------------------------------
// Taylor coefficients: kSin[k] = (-1)^k / (2k+1)!, kCos[k] = (-1)^k / (2k)!,
// each to about 2^-100 relative.

constexpr int kTerms = 15;

struct Coefficients {
  DD sin[kTerms];
  DD cos[kTerms];
};

constexpr Coefficients make_coefficients() {
  Coefficients c{};
  DD inv_factorial{1.0, 0.0};  // 1/n!
  for (int n = 0; n < 2 * kTerms; ++n) {
    if (n > 0) inv_factorial = div_small(inv_factorial, n);
    DD term = (n / 2) % 2 == 0 ? inv_factorial : neg(inv_factorial);
    if (n % 2 == 0) {
      c.cos[n / 2] = term;
    } else {
      c.sin[n / 2] = term;
    }
  }
  return c;
}

constexpr Coefficients kCoef = make_coefficients();

// ---------------------------------------------------------------------------
// Argument reduction.

constexpr DD kPiOver2 = {0x1.921fb54442d18p0, 0x1.1a62633145c07p-54};

// Bits of 2/pi, one zero word in front so that windows may start before the
// binary point.
constexpr std::uint64_t kTwoOverPi[] = {
    0,
#include "two_over_pi.inc"
};

// The largest float below pi/4: up to it, x needs no reduction.
constexpr std::uint32_t kBelowQuarterPiBits = 0x3F490FDA;

struct Reduced {
  DD r;  // |r| <= pi/4, about 2^-100 relative
  unsigned quadrant;
};

constexpr double pow2(int e) {  // 2^e for -1022 <= e <= 1023
  return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// Reduces a positive finite float x > pi/4. With x = m * 2^e (m an integer of
// 24 bits), x * 2/pi modulo 4 depends only on the bits of 2/pi from weight
// 2^-(e-1) on: the earlier ones contribute multiples of 4. A 192-bit window
// of them times m gives the quadrant (top two bits) and 190 fraction bits;
// the bits left out change the result by less than 2^-166.
Reduced reduce_large(std::uint32_t bits) {
  using u128 = unsigned __int128;
  const int e = static_cast<int>(bits >> 23) - 150;
  const std::uint64_t m = (bits & 0x7FFFFF) | 0x800000;

  // Bit j of 2/pi (weight 2^-j) is bit j + 63 of the table, counted from the
  // top of word 0; the window starts at j = e - 1.
  const int start = e + 62;  // >= 38
  const int word = start / 64, shift = start % 64;
  std::uint64_t w[3];
  for (int k = 0; k < 3; ++k) {
    w[k] = shift == 0 ? kTwoOverPi[word + k]
                      : (kTwoOverPi[word + k] << shift) | (kTwoOverPi[word + k + 1] >> (64 - shift));
  }

  // (r0:r1:r2) = m * w modulo 2^192.
  u128 p = static_cast<u128>(m) * w[2];
  std::uint64_t r2 = static_cast<std::uint64_t>(p);
  p = static_cast<u128>(m) * w[1] + (p >> 64);
  std::uint64_t r1 = static_cast<std::uint64_t>(p);
  p = static_cast<u128>(m) * w[0] + (p >> 64);
  std::uint64_t r0 = static_cast<std::uint64_t>(p);

  unsigned quadrant = static_cast<unsigned>(r0 >> 62);
  r0 &= (std::uint64_t{1} << 62) - 1;
  bool negative = false;
  if (r0 >> 61) {
    // Fraction >= 1/2: round the quadrant up and take 1 - fraction.
    quadrant = (quadrant + 1) & 3;
    negative = true;
    r2 = ~r2 + 1;
    // The borrows: r2 is zero when the product's low word was (cppcheck's
    // value flow wrongly takes that for impossible).
    // cppcheck-suppress knownConditionTrueFalse
    r1 = ~r1 + (r2 == 0 ? 1 : 0);
    // cppcheck-suppress knownConditionTrueFalse
    r0 = (~r0 + (r2 == 0 && r1 == 0 ? 1 : 0)) & ((std::uint64_t{1} << 62) - 1);
  }

  // Normalise so that the leading one is bit 63 of r0; fraction =
  // (r0:r1:r2) * 2^(-190 - lz).
  int lz = 0;
  while (r0 == 0 && lz < 192) {
    r0 = r1;
    r1 = r2;
    r2 = 0;
    lz += 64;
  }
  if (r0 == 0) return {{0.0, 0.0}, quadrant};  // no float is a multiple of pi/2
  const int c = std::countl_zero(r0);
  if (c != 0) {
    r0 = (r0 << c) | (r1 >> (64 - c));
    r1 = (r1 << c) | (r2 >> (64 - c));
  }
  lz += c;

  // Two exact 53-bit pieces of the leading 128 bits: bits 127..75 and 74..22.
  const double x1 = static_cast<double>(r0 >> 11);
  const double x2 = static_cast<double>(((r0 & 0x7FF) << 42) | (r1 >> 22));
  DD fraction = fast_two_sum(x1 * pow2(-51 - lz), x2 * pow2(-104 - lz));
  DD r = mul(fraction, kPiOver2);
  return {negative ? neg(r) : r, quadrant};
}

// Below this float (2^20), reduce_moderate applies.
constexpr std::uint32_t kModerateLimitBits = 0x49800000;

// pi/2 = kPiOver2Part1 + kPiOver2Part2 + kPiOver2Part3 + (less than 2^-122).
// The first two parts have 33 significant bits, so their products with any
// q < 2^20 are exact.
constexpr double kPiOver2Part1 = 0x1.921fb544p0;
constexpr double kPiOver2Part2 = 0x1.0b4611a6p-34;
constexpr double kPiOver2Part3 = 0x1.3198a2e037073p-69;

struct ModerateReduced {
  double r;  // |r| <= pi/4 (plus a rounding)
  unsigned quadrant;
};

// Reduces 0 <= x < 2^20, a float, in double precision. q = round(x * 2/pi)
// comes from adding and subtracting 1.5 * 2^52, which leaves q's low bits,
// the quadrant, in the sum's low bits. x - q * part1 is exact (both are
// multiples of 2^-32 and the difference is below 1), q * part2 is exact and
// its difference from that is taken exactly as a double-double; only q *
// part3, below 2^-48, and the final sum are rounded. So r's error is below
// 2^-53 |r| + 2^-100, and no float below 2^20 comes within 2^-28 of a
// multiple of pi/2 (the closest, 0x1.f9cbe2p+7, misses by 2^-27.8, found by
// trying them all): the error is 2^-53 relative, like dropping r.lo after
// reduce_large.
ModerateReduced reduce_moderate(double x) {
  constexpr double kTwoOverPiApprox = 0x1.45f306dc9c883p-1;
  constexpr double kRoundingShift = 0x1.8p52;
  const double shifted = x * kTwoOverPiApprox + kRoundingShift;
  const double q = shifted - kRoundingShift;
  const auto quadrant = static_cast<unsigned>(std::bit_cast<std::uint64_t>(shifted) & 3);
  const double t = x - q * kPiOver2Part1;
  const DD v = two_sum(t, -(q * kPiOver2Part2));
  return {v.hi + (v.lo - q * kPiOver2Part3), quadrant};
}

// ---------------------------------------------------------------------------
// Evaluation.

// Double evaluation for |r| <= pi/4: Taylor to degree 15 for sin and 16 for
// cos, the polynomial in z = r^2 evaluated in Estrin's scheme (short
// dependency chains; sin and cos run side by side). Against the exact sin
// and cos of the double-double r, the error is below 2^-50 relative:
// dropping r.lo costs at most 2^-53, truncating the series at most 2^-54,
// rounding the coefficients at most 2^-55, and the evaluation, whose terms
// shrink by a factor of at least 10 each, a few units of 2^-53.
constexpr double kFastRelativeError = 0x1p-47;  // with a margin of 8

constexpr double s(int k) { return kCoef.sin[k].hi; }
constexpr double c(int k) { return kCoef.cos[k].hi; }

double sin_fast(double r) {
  const double z = r * r, z2 = z * z, z4 = z2 * z2;
  const double p = (s(1) + s(2) * z) + z2 * (s(3) + s(4) * z) + z4 * ((s(5) + s(6) * z) + z2 * s(7));
  return r + r * (z * p);
}

double cos_fast(double r) {
  const double z = r * r, z2 = z * z, z4 = z2 * z2;
  const double p =
      (c(1) + c(2) * z) + z2 * (c(3) + c(4) * z) + z4 * ((c(5) + c(6) * z) + z2 * (c(7) + c(8) * z));
  return 1.0 + z * p;
}

// Double-double evaluation (Taylor to degree 29 and 28, truncation below
// 2^-117): error below 2^-98 relative, bounded here by 2^-90.
constexpr double kPreciseRelativeError = 0x1p-90;

DD sin_precise(DD r) {
  DD z = mul(r, r);
  DD p = kCoef.sin[kTerms - 1];
  for (int k = kTerms - 2; k >= 0; --k) p = add(mul(p, z), kCoef.sin[k]);
  return mul(r, p);
}

DD cos_precise(DD r) {
  DD z = mul(r, r);
  DD p = kCoef.cos[kTerms - 1];
  for (int k = kTerms - 2; k >= 0; --k) p = add(mul(p, z), kCoef.cos[k]);
  return p;
}

// sin x and cos x from sin r and cos r for x = r + quadrant * pi/2.
template <class T>
void rotate_quadrant(unsigned quadrant, T s, T c, T& sin_x, T& cos_x, T (*negate)(T)) {
  switch (quadrant) {
    case 0:
      sin_x = s;
      cos_x = c;
      break;
    case 1:
      sin_x = c;
      cos_x = negate(s);
      break;
    case 2:
      sin_x = negate(s);
      cos_x = negate(c);
      break;
    default:
      sin_x = negate(c);
      cos_x = s;
      break;
  }
}

double neg_double(double a) { return -a; }
DD neg_dd(DD a) { return neg(a); }

// Rounds `y` to float when every value within the relative error bound
// rounds the same way.
// y * (1 -+ e) is y -+ |y| e rounded once, as the margin is a power of two.
constexpr double kBelowFactor = 1.0 - kFastRelativeError;
constexpr double kAboveFactor = 1.0 + kFastRelativeError;

bool round_if_certain(double y, float& out) {
  const float lo = static_cast<float>(y * kBelowFactor);
  const float hi = static_cast<float>(y * kAboveFactor);
  if (lo != hi) return false;
  out = static_cast<float>(y);
  return true;
}

// Rounds the double-double `v` to float. Its error is far below half an ulp
// of a float, so only the halfway point next to v.hi can lie between v and
// the exact value; v is compared with it exactly.
float round_precise(DD v) {
  const bool negative = v.hi < 0;
  if (negative) v = neg(v);
  float f = static_cast<float>(v.hi);
  const double fd = f;
  float result = f;
  if (fd != v.hi && v.hi > 0) {
    const std::uint32_t fbits = std::bit_cast<std::uint32_t>(f);
    const bool above = v.hi > fd;
    const float neighbour = std::bit_cast<float>(above ? fbits + 1 : fbits - 1);
    const double mid = (fd + static_cast<double>(neighbour)) * 0.5;  // exact
    const double distance = (v.hi - mid) + v.lo;                     // v.hi - mid is exact
    const double margin = v.hi * kPreciseRelativeError;
    // |distance| <= margin never happens for a float argument (checked over
    // all of them against MPFR); f, the rounding of v.hi, is kept then.
    if (distance > margin) result = above ? neighbour : f;
    if (distance < -margin) result = above ? f : neighbour;
  }
  return negative ? -result : result;
}

}  // namespace

SinCos sincos_f32(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t abs_bits = bits & 0x7FFFFFFF;
  if (abs_bits >= 0x7F800000) {
    const float nan = std::bit_cast<float>(std::uint32_t{0x7FC00000});
    return {nan, nan};
  }
  // Most angles in scene files are zero: sin(+-0) = +-0, cos(+-0) = 1.
  if (abs_bits == 0) return {x, 1.0f};
  const bool negative = (bits >> 31) != 0;
  const double ax = std::bit_cast<float>(abs_bits);

  // The double evaluation needs r only to 2^-53; the double-double one needs
  // reduce_large's 2^-100.
  std::optional<Reduced> precise;
  ModerateReduced red;
  if (abs_bits <= kBelowQuarterPiBits) {
    precise = Reduced{{ax, 0.0}, 0};
    red = {ax, 0};
  } else if (abs_bits < kModerateLimitBits) {
    red = reduce_moderate(ax);
  } else {
    precise = reduce_large(abs_bits);
    red = {precise->r.hi, precise->quadrant};
  }

  double ys, yc;
  rotate_quadrant<double>(red.quadrant, sin_fast(red.r), cos_fast(red.r), ys, yc, neg_double);
  SinCos out{};
  const bool sin_done = round_if_certain(ys, out.sin);
  const bool cos_done = round_if_certain(yc, out.cos);
  if (!sin_done || !cos_done) {
    if (!precise) precise = reduce_large(abs_bits);
    DD s, c;
    rotate_quadrant<DD>(precise->quadrant, sin_precise(precise->r), cos_precise(precise->r), s, c, neg_dd);
    if (!sin_done) out.sin = round_precise(s);
    if (!cos_done) out.cos = round_precise(c);
  }
  if (negative) out.sin = -out.sin;
  return out;
}

#if defined(__SSE2__)

namespace {

// Two doubles in one SSE2 register: sin in lane 0, cos in lane 1.
using Pair = double __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

// sin_fast and cos_fast of r side by side, computing the very same doubles:
// the sine's polynomial is one degree shorter, and s7 + 0 * z is s7.
Pair sin_cos_fast(double r) {
  const double z = r * r, z2 = z * z, z4 = z2 * z2;
  const Pair vz = {z, z}, vz2 = {z2, z2}, vz4 = {z4, z4};
  constexpr Pair k1 = {s(1), c(1)}, k2 = {s(2), c(2)}, k3 = {s(3), c(3)}, k4 = {s(4), c(4)};
  constexpr Pair k5 = {s(5), c(5)}, k6 = {s(6), c(6)}, k7 = {s(7), c(7)}, k8 = {0.0, c(8)};
  const Pair p = (k1 + k2 * vz) + vz2 * (k3 + k4 * vz) + vz4 * ((k5 + k6 * vz) + vz2 * (k7 + k8 * vz));
  // r + r * (z * p) for sin, 1 + 1 * (z * p) = 1 + z * p for cos.
  const Pair a = {r, 1.0};
  return a + a * (vz * p);
}

// round_if_certain for both lanes: false unless both round with certainty.
bool round_if_certain(Pair y, FloatPair& out) {
  constexpr Pair kBelow = {kBelowFactor, kBelowFactor}, kAbove = {kAboveFactor, kAboveFactor};
  const FloatPair lo = __builtin_convertvector(y * kBelow, FloatPair);
  const FloatPair hi = __builtin_convertvector(y * kAbove, FloatPair);
  const auto same = lo == hi;
  if (!(same[0] && same[1])) return false;
  out = __builtin_convertvector(y, FloatPair);
  return true;
}

}  // namespace

std::array<SinCos, 3> sincos3_f32(float a, float b, float c) {
  const float x[3] = {a, b, c};
  std::array<SinCos, 3> out;
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x[i]);
    const std::uint32_t abs_bits = bits & 0x7FFFFFFF;
    // Most angles in scene files are zero.
    if (abs_bits == 0) {
      out[i] = {x[i], 1.0f};
      continue;
    }
    if (abs_bits < kModerateLimitBits) {
      const ModerateReduced red = reduce_moderate(std::bit_cast<float>(abs_bits));
      FloatPair f;
      if (round_if_certain(sin_cos_fast(red.r), f)) {
        // Rounding commutes with negation, so the quadrant and the sign are
        // applied to the rounded values, without branches (quadrants come
        // in no predictable order): odd quadrants swap sine and cosine,
        // quadrants 2 and 3 negate the sine, 1 and 2 the cosine.
        const std::uint32_t s_bits = std::bit_cast<std::uint32_t>(f[0]);
        const std::uint32_t c_bits = std::bit_cast<std::uint32_t>(f[1]);
        const bool odd = (red.quadrant & 1) != 0;
        const std::uint32_t sin_sign = ((red.quadrant & 2) << 30) ^ (bits & 0x80000000);
        const std::uint32_t cos_sign = ((red.quadrant + 1) & 2) << 30;
        out[i].sin = std::bit_cast<float>((odd ? c_bits : s_bits) ^ sin_sign);
        out[i].cos = std::bit_cast<float>((odd ? s_bits : c_bits) ^ cos_sign);
        continue;
      }
    }
    // NaN, infinity, large arguments and the rare uncertain rounding.
    out[i] = sincos_f32(x[i]);
  }
  return out;
}

#else

std::array<SinCos, 3> sincos3_f32(float a, float b, float c) {
  return {sincos_f32(a), sincos_f32(b), sincos_f32(c)};
}

#endif

}  // namespace orvane
