// Finds the float arguments whose sine and cosine are hardest to round: those
// whose exact value lies nearest a halfway point between two floats, where
// an evaluation a little less accurate than promised rounds the wrong way.
//
//   sincos_hardest [--count N] [--threads T] > src/mprt/sincos_hardest.inc
//
// Every positive finite float is screened with the double-precision runtime
// (within a unit of the double's last place, far finer than the distances
// kept); the candidates are measured again with MPFR at 200 bits, and the N
// nearest for the sine and the N nearest for the cosine are printed as rows
// {argument, sine, cosine} of their bit patterns, correctly rounded.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The distance of `v` from the halfway point between the floats around it,
// in units of their spacing: 0 is halfway, 0.5 is a float.
double halfway_distance(double v) {
  v = std::fabs(v);
  const float f = static_cast<float>(v);
  float lo = f, hi = f;
  if (static_cast<double>(f) <= v) {
    hi = std::nextafter(f, INFINITY);
  } else {
    lo = std::nextafter(f, 0.0f);
  }
  const double mid = (static_cast<double>(lo) + static_cast<double>(hi)) * 0.5;
  return std::fabs(v - mid) / (static_cast<double>(hi) - static_cast<double>(lo));
}

// Screened candidates are those within this distance; the double runtime's
// error is below 2^-28 of a float's spacing.
constexpr double kScreen = 0x1p-20;

struct Candidate {
  double distance;
  std::uint32_t bits;
};

// halfway_distance of sin (or cos) of the float with bit pattern `bits`, exactly
// enough, and its correctly rounded value.
struct Precise {
  double distance;
  float rounded;
};

Precise measure(std::uint32_t bits, bool cosine) {
  mpfr_t x, v, lo, hi, mid, d;
  mpfr_inits2(200, x, v, lo, hi, mid, d, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_flt(x, std::bit_cast<float>(bits), MPFR_RNDN);
  if (cosine) {
    mpfr_cos(v, x, MPFR_RNDN);
  } else {
    mpfr_sin(v, x, MPFR_RNDN);
  }
  const float rounded = mpfr_get_flt(v, MPFR_RNDN);
  mpfr_abs(v, v, MPFR_RNDN);
  const float down = mpfr_get_flt(v, MPFR_RNDZ);
  mpfr_set_flt(lo, down, MPFR_RNDN);
  mpfr_set_flt(hi, std::nextafter(down, INFINITY), MPFR_RNDN);
  mpfr_add(mid, lo, hi, MPFR_RNDN);
  mpfr_div_2ui(mid, mid, 1, MPFR_RNDN);
  mpfr_sub(d, v, mid, MPFR_RNDN);
  mpfr_abs(d, d, MPFR_RNDN);
  mpfr_sub(hi, hi, lo, MPFR_RNDN);
  mpfr_div(d, d, hi, MPFR_RNDN);
  const double distance = mpfr_get_d(d, MPFR_RNDN);
  mpfr_clears(x, v, lo, hi, mid, d, static_cast<mpfr_ptr>(nullptr));
  return {distance, rounded};
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 24;
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--count" || arg == "--threads") && i + 1 < argc) {
      const unsigned long long n = std::strtoull(argv[++i], nullptr, 10);
      if (arg == "--count") count = n;
      if (arg == "--threads") threads = static_cast<unsigned>(std::max(1ull, n));
    } else {
      std::fprintf(stderr, "usage: sincos_hardest [--count N] [--threads T]\n");
      return 2;
    }
  }

  // Screening: every positive finite float, in chunks over the threads.
  std::vector<Candidate> sin_candidates, cos_candidates;
  std::mutex lock;
  std::atomic<std::uint64_t> next{1};
  constexpr std::uint64_t kEnd = 0x7F800000, kChunk = 1 << 20;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::vector<Candidate> s, c;
      for (;;) {
        const std::uint64_t begin = next.fetch_add(kChunk);
        if (begin >= kEnd) break;
        for (std::uint64_t b = begin; b < std::min(kEnd, begin + kChunk); ++b) {
          const double x = std::bit_cast<float>(static_cast<std::uint32_t>(b));
          const double ds = halfway_distance(std::sin(x));
          const double dc = halfway_distance(std::cos(x));
          if (ds < kScreen) s.push_back({ds, static_cast<std::uint32_t>(b)});
          if (dc < kScreen) c.push_back({dc, static_cast<std::uint32_t>(b)});
        }
      }
      std::lock_guard guard(lock);
      sin_candidates.insert(sin_candidates.end(), s.begin(), s.end());
      cos_candidates.insert(cos_candidates.end(), c.begin(), c.end());
    });
  }
  for (auto& th : pool) th.join();

  // The nearest by MPFR's measure, for each function; an argument in both
  // lists is one row.
  std::map<std::uint32_t, double> rows;
  for (const bool cosine : {false, true}) {
    std::vector<Candidate>& list = cosine ? cos_candidates : sin_candidates;
    for (Candidate& c : list) c.distance = measure(c.bits, cosine).distance;
    std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
      return a.distance < b.distance || (a.distance == b.distance && a.bits < b.bits);
    });
    for (std::size_t i = 0; i < std::min(count, list.size()); ++i) {
      auto [it, added] = rows.emplace(list[i].bits, list[i].distance);
      if (!added) it->second = std::min(it->second, list[i].distance);
    }
  }
  std::printf(
      "// The float arguments whose sine or cosine lies nearest a halfway point\n"
      "// between two floats (%zu for each), with the correctly rounded results:\n"
      "// {argument, sine, cosine} as bit patterns. Written by\n"
      "// `sincos_hardest --count %zu` (tools/sincos_hardest.cpp), which searched\n"
      "// every float against MPFR.\n",
      count, count);
  for (const auto& [bits, distance] : rows) {
    const float s = measure(bits, false).rounded;
    const float c = measure(bits, true).rounded;
    std::printf("{0x%08" PRIX32 ", 0x%08" PRIX32 ", 0x%08" PRIX32
                "},  // %a, %.3g of a spacing from halfway\n",
                bits, std::bit_cast<std::uint32_t>(s), std::bit_cast<std::uint32_t>(c),
                static_cast<double>(std::bit_cast<float>(bits)), distance);
  }
  mpfr_free_cache();
  return 0;
}
