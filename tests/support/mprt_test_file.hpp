// Test helpers: MPRT file bytes built by hand, and a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing_support {

using Bytes = std::vector<unsigned char>;

inline void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void put_f32(Bytes& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }

// The count is written as given and not checked against entries, so a test can announce more than
// it appends.
inline Bytes mprt_header(std::uint32_t count, std::uint32_t unread = 0) {
  Bytes out = {'m', 'p', 'r', 't'};
  put_u32(out, unread);
  put_u32(out, count);
  return out;
}

struct RawEntry {
  std::string name;
  float px = 0, py = 0, pz = 0;
  float ax = 0, ay = 0, az = 0;
  float scale = 1;
};

// Adds the name's length plus 29 bytes: one for the terminating NUL and 28 for the seven floats. A
// two-letter name gives 31.
inline void put_entry(Bytes& out, const RawEntry& e) {
  out.insert(out.end(), e.name.begin(), e.name.end());
  out.push_back(0);
  for (float v : {e.px, e.py, e.pz, e.ax, e.ay, e.az, e.scale}) put_f32(out, v);
}

inline Bytes mprt_bytes(const std::vector<RawEntry>& entries) {
  Bytes out = mprt_header(static_cast<std::uint32_t>(entries.size()));
  for (const RawEntry& e : entries) put_entry(out, e);
  return out;
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE returns from the enclosing function on failure, so this function must stay void.
  ASSERT_TRUE(f.good()) << path;
}

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A fresh, empty directory for the running test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    // Needs a running test: outside one, current_test_info() returns null.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::path(::testing::TempDir()) /
            (std::string("orvane_") + info->test_suite_name() + "_" + info->name());
    // The path depends on the test's name alone, so a folder left by an earlier run has the same
    // path and is cleared first.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // The error_code overload reports a failed removal instead of throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvane::testing_support
