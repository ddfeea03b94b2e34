/*
 * Gives the fuzz targets their file access and their way to stop. The scratch directory is made on
 * first use and its path kept in a function-local static, so later calls in the process return the
 * same one. A disagreement ends in finding and a failed read or write in harness_failure; both
 * abort, told apart by the prefix on stderr.
 */
#include "fuzz_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace orvane::fuzz {
namespace {

[[noreturn]] void harness_failure(std::string_view what, const std::filesystem::path& path) {
  std::fprintf(stderr, "fuzz harness: %.*s %s\n", static_cast<int>(what.size()), what.data(), path.c_str());
  std::abort();
}

void remove_scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_directory(), ignored);
}

std::filesystem::path make_scratch() {
  // /dev/shm keeps the many small files of a fuzzing run off the disk.
  std::filesystem::path base = "/dev/shm";
  std::error_code ec;
  // With an error_code, a missing /dev/shm gives false instead of an exception, and the system's
  // temporary directory is used.
  if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
  // mkdtemp overwrites the six X characters in place, so this must be a writable string;
  // afterwards it holds the real path.
  std::string pattern = (base / "orvane-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) harness_failure("cannot create a scratch directory in", base);
  return pattern;
}

}  // namespace

const std::filesystem::path& scratch_directory() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path made = make_scratch();
    std::atexit(remove_scratch);
    return made;
  }();
  return dir;
}

void write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the test below also sees a write that fails only
  // then, as on a full disk.
  out.close();
  if (!out) harness_failure("cannot write", path);
}

std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) harness_failure("cannot open", path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) harness_failure("cannot read", path);
  return bytes;
}

std::vector<std::string> directory_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  // A directory is listed in no specified order, and callers compare with a fixed list.
  std::ranges::sort(names);
  return names;
}

void finding(std::string_view what) {
  std::fprintf(stderr, "FINDING: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace orvane::fuzz
