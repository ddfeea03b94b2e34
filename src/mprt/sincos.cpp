// Correctly rounded binary32 sine and cosine.
//
// x is reduced exactly to r = x - q*pi/2 with |r| <= pi/4 (x itself when it
// is already that small; otherwise with integer arithmetic over the bits of
// 2/pi, which is exact enough for every float up to the largest). sin r and
// cos r are then evaluated in double precision with a proven error bound.
// When that result lies too close to the halfway point between two floats
// to round with certainty, it is evaluated again in double-double, whose
// error is some 50 bits smaller, and rounded from that.
//
// Everything is plain IEEE double and integer arithmetic (the build forbids
// contraction into fused multiply-adds), so all platforms give the same bits.
#include "sincos.hpp"

#include <bit>
#include <cstdint>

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
bool round_if_certain(double y, float& out) {
  double margin = (y < 0 ? -y : y) * kFastRelativeError;
  float lo = static_cast<float>(y - margin);
  float hi = static_cast<float>(y + margin);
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

  Reduced red = abs_bits <= kBelowQuarterPiBits
                    ? Reduced{{static_cast<double>(std::bit_cast<float>(abs_bits)), 0.0}, 0}
                    : reduce_large(abs_bits);

  double ys, yc;
  rotate_quadrant<double>(red.quadrant, sin_fast(red.r.hi), cos_fast(red.r.hi), ys, yc, neg_double);
  SinCos out{};
  const bool sin_done = round_if_certain(ys, out.sin);
  const bool cos_done = round_if_certain(yc, out.cos);
  if (!sin_done || !cos_done) {
    DD s, c;
    rotate_quadrant<DD>(red.quadrant, sin_precise(red.r), cos_precise(red.r), s, c, neg_dd);
    if (!sin_done) out.sin = round_precise(s);
    if (!cos_done) out.cos = round_precise(c);
  }
  if (negative) out.sin = -out.sin;
  return out;
}

}  // namespace orvane
