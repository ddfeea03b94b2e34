// bench-convert: times convert_mprt_file against the floor of its own work,
// measured in the same run on the same files.
//
//   bench-convert [--count N] [--seed S] [--rounds R]             one large file
//   bench-convert --batch K [--count N] [--seed S] [--rounds R]   K small files
//
// The floor of a file is what no conversion can avoid: reading the input
// through a 64 KiB buffer, writing an output file of the real output's size
// through an 8192-byte buffer (temporary file, then rename, as the writer
// does), and the three single-precision sines and cosines of every entry.
// Floor and conversion alternate for R rounds; the medians are reported.
// For one file the peak resident memory of a fresh process that converts it
// once is reported too.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "convert.hpp"
#include "mprt_generator.hpp"
#include "mprt_reader.hpp"
#include "parse_number.hpp"
#include "sincos.hpp"
#include "skald/arena_block.hpp"
#include "skald/input_file.hpp"
#include "skald/replacement_file.hpp"

namespace orvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the floor's sines and cosines from being optimised away.
volatile std::uint32_t g_trig_sink;

struct Options {
  std::uint32_t count = 1'000'000;
  std::uint64_t seed = 1;
  std::uint32_t rounds = 5;
  std::uint32_t batch = 0;  // 0: one file of `count` entries
};

struct Job {
  std::filesystem::path input;
  std::filesystem::path output;
  std::uint64_t input_size = 0;
  std::uint64_t output_size = 0;
  std::vector<float> half_angles;  // three per entry, as the reader forms them
};

struct FloorTimes {
  double read = 0, write = 0, trig = 0;
  double total() const { return read + write + trig; }
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench-convert: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
void check(const skald::IoResult<T>& result, const std::string& what) {
  if (!result) fail(what + ": " + result.error().message());
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void remove_output(const Job& job) {
  std::error_code ignored;
  std::filesystem::remove(job.output, ignored);
}

void read_floor(const Job& job) {
  static std::vector<std::byte> buffer(1 << 16);
  auto file = skald::InputFile::open(job.input);
  check(file, "open " + job.input.string());
  for (;;) {
    auto n = file->read_some(buffer);
    check(n, "read " + job.input.string());
    if (*n == 0) break;
  }
}

void write_floor(const Job& job) {
  constexpr std::size_t kBuffer = 8192;
  static std::vector<std::byte> source(kBuffer, std::byte{0x5A});
  std::vector<std::byte> buffer(kBuffer);
  auto file = skald::ReplacementFile::create(job.output);
  check(file, "create " + job.output.string());
  for (std::uint64_t left = job.output_size; left > 0;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBuffer));
    std::memcpy(buffer.data(), source.data(), piece);
    check(file->write_all(std::span(buffer.data(), piece)), "write " + job.output.string());
    left -= piece;
  }
  check(file->commit(), "commit " + job.output.string());
}

std::uint32_t trig_floor(const Job& job) {
  std::uint32_t sink = 0;
  for (float half : job.half_angles) {
    const SinCos sc = sincos_f32(half);
    sink ^= std::bit_cast<std::uint32_t>(sc.sin) + std::bit_cast<std::uint32_t>(sc.cos);
  }
  return sink;
}

FloorTimes run_floor(const std::vector<Job>& jobs) {
  FloorTimes t;
  for (const Job& job : jobs) remove_output(job);
  auto start = Clock::now();
  for (const Job& job : jobs) read_floor(job);
  t.read = seconds_since(start);
  start = Clock::now();
  for (const Job& job : jobs) write_floor(job);
  t.write = seconds_since(start);
  start = Clock::now();
  std::uint32_t sink = 0;
  for (const Job& job : jobs) sink ^= trig_floor(job);
  t.trig = seconds_since(start);
  g_trig_sink = sink;
  return t;
}

double run_convert(const std::vector<Job>& jobs) {
  for (const Job& job : jobs) remove_output(job);
  // Every round starts without memory kept from the last, as a new process.
  skald::release_idle_arena_chunks();
  const auto start = Clock::now();
  for (const Job& job : jobs) check(convert_mprt_file(job.input), "convert " + job.input.string());
  return seconds_since(start);
}

// Peak resident memory of a child process that runs `work` once, in bytes.
template <class Work>
std::uint64_t child_peak_rss(Work work) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("the measuring child process failed");
  }
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

std::vector<float> half_angles(std::uint64_t seed, std::uint32_t count) {
  std::vector<float> halves;
  halves.reserve(3 * static_cast<std::size_t>(count));
  MprtGenerator generator(seed);
  GeneratedMprtEntry e;
  for (std::uint32_t i = 0; i < count; ++i) {
    generator.next(e);
    // pi_v<float> is 3.1415927f, the reader's constant.
    for (float a : e.angles) halves.push_back(((a * std::numbers::pi_v<float>) / 180.0f) * 0.5f);
  }
  return halves;
}

double mb(double bytes) { return bytes / 1e6; }

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i += 2) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) fail("missing value after " + std::string(arg));
    std::string_view value = argv[i + 1];
    auto number = parse_number<std::uint64_t>(value);
    if (!number) fail("not a number: " + std::string(value));
    if (arg == "--count") {
      o.count = static_cast<std::uint32_t>(*number);
    } else if (arg == "--seed") {
      o.seed = *number;
    } else if (arg == "--rounds" && *number > 0) {
      o.rounds = static_cast<std::uint32_t>(*number);
    } else if (arg == "--batch") {
      o.batch = static_cast<std::uint32_t>(*number);
    } else {
      fail("usage: bench-convert [--batch K] [--count N] [--seed S] [--rounds R]");
    }
  }
  return o;
}

int run(const Options& o) {
  const bool batch = o.batch > 0;
  const std::uint32_t files = batch ? o.batch : 1;

  // Inputs are streamed to disk, so this process stays small until the
  // memory measurement has forked.
  std::vector<Job> jobs(files);
  for (std::uint32_t k = 0; k < files; ++k) {
    Job& job = jobs[k];
    char name[64];
    std::snprintf(name, sizeof name, batch ? "batch_%05u.mprt" : "single_%u.mprt", batch ? k : o.count);
    job.input = bench_dir() / name;
    auto size = write_generated_mprt(job.input, o.seed + k, o.count);
    check(size, "generate " + job.input.string());
    job.input_size = *size;
    const auto output = mprt_output_path(job.input);
    if (!output) fail("no output path for " + job.input.string());
    job.output = *output;
  }

  std::uint64_t peak_rss = 0, baseline_rss = 0, claim_rss = 0;
  double claim_seconds = 0;
  if (!batch) {
    baseline_rss = child_peak_rss([] { return true; });
    peak_rss = child_peak_rss([&] { return convert_mprt_file(jobs[0].input).has_value(); });
    // A file that claims 4,294,967,295 entries and holds three must fail at
    // once, in constant memory.
    const auto claim = bench_dir() / "claims_too_many.mprt";
    auto bytes = generate_mprt(o.seed, 3);
    std::fill(bytes.begin() + 8, bytes.begin() + 12, std::byte{0xFF});
    {
      auto file = skald::ReplacementFile::create(claim);
      check(file, "create " + claim.string());
      check(file->write_all(bytes), "write " + claim.string());
      check(file->commit(), "commit " + claim.string());
    }
    claim_rss = child_peak_rss([&] {
      auto read = read_mprt_file(claim);
      return !read && read.error().kind == skald::IoErrorKind::unexpected_eof;
    });
    const auto start = Clock::now();
    if (read_mprt_file(claim)) fail("a file claiming too many entries was read");
    claim_seconds = seconds_since(start);
    std::filesystem::remove(claim);
  }

  // A first conversion warms the page cache and gives the output sizes.
  run_convert(jobs);
  std::uint64_t input_bytes = 0, output_bytes = 0;
  for (Job& job : jobs) {
    job.output_size = std::filesystem::file_size(job.output);
    job.half_angles = half_angles(o.seed + static_cast<std::uint64_t>(&job - jobs.data()), o.count);
    input_bytes += job.input_size;
    output_bytes += job.output_size;
  }
  run_floor(jobs);

  std::vector<double> reads, writes, trigs, floors, converts;
  for (std::uint32_t r = 0; r < o.rounds; ++r) {
    const FloorTimes f = run_floor(jobs);
    reads.push_back(f.read);
    writes.push_back(f.write);
    trigs.push_back(f.trig);
    floors.push_back(f.total());
    converts.push_back(run_convert(jobs));
  }
  for (const Job& job : jobs) {
    remove_output(job);
    std::filesystem::remove(job.input);
  }

  const double floor = median(floors);
  const double convert = median(converts);
  const double entries = static_cast<double>(o.count) * files;
  std::printf("bench-convert: %u file(s) of %u entries, seed %llu, median of %u rounds, %ld CPUs\n", files,
              o.count, static_cast<unsigned long long>(o.seed), o.rounds, ::sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("  input          %10.2f MB\n", mb(static_cast<double>(input_bytes)));
  std::printf("  output         %10.2f MB\n", mb(static_cast<double>(output_bytes)));
  std::printf("  floor          %10.4f s   (read %.4f s, write %.4f s, sine/cosine %.4f s)\n", floor,
              median(reads), median(writes), median(trigs));
  std::printf("  convert        %10.4f s   (%.2f M entries/s, %.1f MB/s output)\n", convert,
              entries / convert / 1e6, mb(static_cast<double>(output_bytes)) / convert);
  std::printf("  time / floor   %10.2f\n", convert / floor);
  if (batch) {
    std::printf("  per file       %10.1f us convert, %.1f us floor, %.1f us overhead\n",
                convert / files * 1e6, floor / files * 1e6, (convert - floor) / files * 1e6);
  } else {
    std::printf("  peak RSS       %10.2f MB   (a process that does nothing: %.2f MB)\n",
                mb(static_cast<double>(peak_rss)), mb(static_cast<double>(baseline_rss)));
    std::printf("  RSS / output   %10.2f\n",
                static_cast<double>(peak_rss) / static_cast<double>(output_bytes));
    std::printf("  a file claiming 4,294,967,295 entries, holding 3: failed in %.1f us, peak RSS %.2f MB\n",
                claim_seconds * 1e6, mb(static_cast<double>(claim_rss)));
  }
  return 0;
}

}  // namespace
}  // namespace orvane::bench

int main(int argc, char** argv) { return orvane::bench::run(orvane::bench::parse_options(argc, argv)); }
