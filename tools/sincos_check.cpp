// Compares orvane::sincos_f32 with MPFR's correctly rounded sine and cosine.
//
//   sincos_check --exhaustive [--threads N]   every one of the 2^32 floats
//   sincos_check --random N [--seed S]        N random bit patterns
//   sincos_check --sample                     a few million chosen arguments:
//       random ones, floats near multiples of pi/2, near 0 and the largest
//
// sin is odd and cos even, and rounding to nearest-even is symmetric, so each
// MPFR evaluation at |x| checks both x and -x. Each argument is checked
// through sincos_f32 and through every position of sincos3_f32, whose
// results must be the same bits. Exits with 1 on any mismatch.
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sincos.hpp"

namespace {

// Correctly rounded binary32 results through MPFR, with binary32's exponent
// range and subnormals.
class Reference {
 public:
  Reference() {
    mpfr_set_emin(-148);
    mpfr_set_emax(128);
    mpfr_init2(x_, 24);
    mpfr_init2(s_, 24);
    mpfr_init2(c_, 24);
  }
  ~Reference() {
    mpfr_clear(x_);
    mpfr_clear(s_);
    mpfr_clear(c_);
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);  // this thread's constants (pi)
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  void eval(float x, float& sin_out, float& cos_out) {
    mpfr_set_flt(x_, x, MPFR_RNDN);
    int ts = mpfr_sin(s_, x_, MPFR_RNDN);
    mpfr_subnormalize(s_, ts, MPFR_RNDN);
    int tc = mpfr_cos(c_, x_, MPFR_RNDN);
    mpfr_subnormalize(c_, tc, MPFR_RNDN);
    sin_out = mpfr_get_flt(s_, MPFR_RNDN);
    cos_out = mpfr_get_flt(c_, MPFR_RNDN);
  }

 private:
  mpfr_t x_, s_, c_;
};

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

struct Tally {
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex print_lock;
};

void report(Tally& tally, const char* function, float x, float got_s, float got_c, float want_s,
            float want_c) {
  std::uint64_t n = ++tally.mismatches;
  if (n > 20) return;
  std::lock_guard lock(tally.print_lock);
  std::printf("MISMATCH %s x=%a (0x%08" PRIX32 "): sin got %a want %a, cos got %a want %a\n", function, x,
              std::bit_cast<std::uint32_t>(x), got_s, want_s, got_c, want_c);
}

// The quiet NaN that sincos_f32 promises for NaN and infinities.
bool both_quiet_nan(orvane::SinCos got) {
  return std::bit_cast<std::uint32_t>(got.sin) == 0x7FC00000 &&
         std::bit_cast<std::uint32_t>(got.cos) == 0x7FC00000;
}

// x and -x through sincos_f32, and through sincos3_f32 at every position:
// (x, -x, x) and (-x, x, -x).
struct Results {
  orvane::SinCos scalar_pos, scalar_neg;
  std::array<orvane::SinCos, 3> three_pos, three_neg;

  explicit Results(float x)
      : scalar_pos(orvane::sincos_f32(x)),
        scalar_neg(orvane::sincos_f32(-x)),
        three_pos(orvane::sincos3_f32(x, -x, x)),
        three_neg(orvane::sincos3_f32(-x, x, -x)) {}

  // Calls check(function, argument, result) for each of the eight results.
  template <class Check>
  void each(float x, Check check) const {
    check("sincos_f32", x, scalar_pos);
    check("sincos_f32", -x, scalar_neg);
    for (int i = 0; i < 3; ++i) {
      const bool positive = i % 2 == 0;
      check("sincos3_f32", positive ? x : -x, three_pos[static_cast<std::size_t>(i)]);
      check("sincos3_f32", positive ? -x : x, three_neg[static_cast<std::size_t>(i)]);
    }
  }
};

// Checks the float with bit pattern `bits` (any sign) and its negation.
void check_pair(Reference& ref, Tally& tally, std::uint32_t bits) {
  bits &= 0x7FFFFFFF;
  const float x = std::bit_cast<float>(bits);
  const Results results(x);
  if (bits >= 0x7F800000) {
    results.each(x, [&](const char* function, float v, orvane::SinCos got) {
      if (!both_quiet_nan(got)) report(tally, function, v, got.sin, got.cos, NAN, NAN);
    });
    tally.checked += 2;
    return;
  }
  float want_s, want_c;
  ref.eval(x, want_s, want_c);
  results.each(x, [&](const char* function, float v, orvane::SinCos got) {
    const float want_sv = std::signbit(v) ? -want_s : want_s;
    if (!same_bits(got.sin, want_sv) || !same_bits(got.cos, want_c))
      report(tally, function, v, got.sin, got.cos, want_sv, want_c);
  });
  tally.checked += 2;
}

// Runs `body(ref, tally, index)` for index in [0, count) over `threads`.
template <class Body>
void parallel_for(std::uint64_t count, unsigned threads, Tally& tally, Body body, bool progress) {
  std::atomic<std::uint64_t> next{0};
  constexpr std::uint64_t kChunk = 1 << 16;
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      Reference ref;
      for (;;) {
        std::uint64_t begin = next.fetch_add(kChunk);
        if (begin >= count) return;
        std::uint64_t end = std::min(count, begin + kChunk);
        for (std::uint64_t i = begin; i < end; ++i) body(ref, tally, i);
        if (progress && (begin / kChunk) % 2048 == 0) {
          std::lock_guard lock(tally.print_lock);
          std::printf("progress: %.1f%% (mismatches so far: %" PRIu64 ")\n",
                      100.0 * static_cast<double>(begin) / static_cast<double>(count),
                      tally.mismatches.load());
          std::fflush(stdout);
        }
      }
    });
  }
  for (auto& th : pool) th.join();
}

// The chosen arguments of --sample, as bit patterns (signs are added by
// check_pair).
std::vector<std::uint32_t> sample_arguments() {
  std::vector<std::uint32_t> out;
  out.reserve(1600000);
  std::mt19937_64 rng(20261222);
  // Uniform over all bit patterns: every exponent, the huge ones included.
  for (int i = 0; i < 600000; ++i) out.push_back(static_cast<std::uint32_t>(rng()));
  // Uniform over the range of half angles that real files hold.
  std::uniform_real_distribution<float> angles(0.0f, 3200.0f);
  for (int i = 0; i < 600000; ++i) out.push_back(std::bit_cast<std::uint32_t>(angles(rng)));
  // The floats closest to k * pi/2 (where sin or cos is tiny), +-3 ulps,
  // for small k and for k spread over the whole float range.
  mpfr_t v;
  mpfr_init2(v, 300);
  auto near_multiple = [&](double k) {
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_mul_d(v, v, k * 0.5, MPFR_RNDN);
    float f = mpfr_get_flt(v, MPFR_RNDN);
    if (!std::isfinite(f)) return;
    std::uint32_t b = std::bit_cast<std::uint32_t>(f);
    for (int d = -3; d <= 3; ++d) out.push_back(b + static_cast<std::uint32_t>(d));
  };
  for (int k = 1; k <= 60000; ++k) near_multiple(k);
  for (int i = 0; i < 40000; ++i)
    near_multiple(std::ldexp(1.0 + static_cast<double>(rng() >> 11) * 0x1p-53, i % 125));
  mpfr_clear(v);
  // Near zero: the smallest subnormals, and around 2^-12, where sin x stops
  // rounding to x and cos x to 1.
  for (std::uint32_t b = 0; b < 200000; ++b) out.push_back(b);
  for (std::uint32_t b = 0x39000000; b < 0x39000000 + 200000; b += 2) out.push_back(b);
  for (std::uint32_t b = 0x397FFFFF - 100000; b < 0x397FFFFF + 100000; b += 1) out.push_back(b);
  // Around pi/4, where the reduction starts.
  for (std::uint32_t b = 0x3F490FDB - 50000; b < 0x3F490FDB + 50000; ++b) out.push_back(b);
  // The largest floats, and infinity and NaNs.
  for (std::uint32_t b = 0x7F7FFFFF - 200000; b <= 0x7F800001; ++b) out.push_back(b);
  out.push_back(0x7FC00000);
  out.push_back(0x7FFFFFFF);
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: sincos_check --exhaustive [--threads N]\n"
               "       sincos_check --random N [--seed S] [--threads N]\n"
               "       sincos_check --sample [--threads N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Mode { none, exhaustive, random, sample } mode = Mode::none;
  std::uint64_t count = 0, seed = 1;
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--exhaustive") {
      mode = Mode::exhaustive;
    } else if (arg == "--sample") {
      mode = Mode::sample;
    } else if (arg == "--random") {
      const char* v = value();
      if (!v) return usage();
      mode = Mode::random;
      count = std::strtoull(v, nullptr, 10);
    } else if (arg == "--seed") {
      const char* v = value();
      if (!v) return usage();
      seed = std::strtoull(v, nullptr, 10);
    } else if (arg == "--threads") {
      const char* v = value();
      if (!v) return usage();
      threads = static_cast<unsigned>(std::max(1ull, std::strtoull(v, nullptr, 10)));
    } else {
      return usage();
    }
  }
  if (!mpfr_buildopt_tls_p() && threads > 1) {
    std::fprintf(stderr, "MPFR is not thread-safe here; using one thread\n");
    threads = 1;
  }

  Tally tally;
  switch (mode) {
    case Mode::none:
      return usage();
    case Mode::exhaustive:
      // The 2^31 magnitudes; check_pair adds the negative half.
      parallel_for(
          std::uint64_t{1} << 31, threads, tally,
          [](Reference& ref, Tally& t, std::uint64_t i) {
            check_pair(ref, t, static_cast<std::uint32_t>(i));
          },
          true);
      break;
    case Mode::random:
      parallel_for(
          count, threads, tally,
          [seed](Reference& ref, Tally& t, std::uint64_t i) {
            // A counter-based generator: the same N and seed give the same
            // arguments however the work is split over threads.
            std::uint64_t z = (seed + i) * 0x9E3779B97F4A7C15ull;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            check_pair(ref, t, static_cast<std::uint32_t>(z));
          },
          false);
      break;
    case Mode::sample: {
      std::vector<std::uint32_t> args = sample_arguments();
      parallel_for(
          args.size(), threads, tally,
          [&args](Reference& ref, Tally& t, std::uint64_t i) { check_pair(ref, t, args[i]); }, false);
      break;
    }
  }
  mpfr_free_cache();
  std::printf("checked %" PRIu64 " arguments, %" PRIu64 " mismatches\n", tally.checked.load(),
              tally.mismatches.load());
  return tally.mismatches.load() == 0 ? 0 : 1;
}
