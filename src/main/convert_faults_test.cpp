// Every single file operation of a small conversion made to fail, or to move
// fewer bytes than asked, one position at a time. Whatever happens, the
// conversion either writes exactly the file a clean run writes or returns the
// failure, and then leaves an earlier output untouched and no temporary file
// behind. The batch prints the failure line and converts the next file.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "batch.hpp"
#include "convert.hpp"
#include "fake_console.hpp"
#include "skald/io_faults.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using skald::io_faults::Fault;
using skald::io_faults::IoOp;
using skald::io_faults::ScopedHook;

// Any non-zero code that does not stand for a file held busy for a moment
// (those are retried): ESPIPE on POSIX, ERROR_WRITE_FAULT on Windows.
constexpr std::uint32_t kInjectedError = 29;

std::vector<char> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

void append_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void append_f32(std::string& out, float f) { append_u32(out, std::bit_cast<std::uint32_t>(f)); }

// 60 entries, one with a name long enough that the reader's name buffer
// grows, and an output of about 11 KiB, more than one write buffer.
std::string small_mprt() {
  std::string out = "mprt";
  append_u32(out, 0);
  constexpr std::uint32_t kCount = 60;
  append_u32(out, kCount);
  for (std::uint32_t k = 0; k < kCount; ++k) {
    out += std::string(k == 1 ? 300 : 12, static_cast<char>('a' + k % 26));
    out += '\0';
    for (float v : {float(k), 2.0f, -3.5f, 90.0f, 0.0f, 45.0f, 1.5f}) append_f32(out, v);
  }
  return out;
}

// Counts the operations of each kind that a conversion performs.
struct OpCounts {
  std::size_t by_op[skald::io_faults::kIoOpCount] = {};
  std::size_t& operator[](IoOp op) { return by_op[static_cast<std::size_t>(op)]; }
};

class ConvertFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvane-faults-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    input_ = dir_ / "scene.mprt";
    output_ = dir_ / "scene_map.vorn";
    write_bytes(input_, small_mprt());

    ASSERT_TRUE(convert_mprt_file(input_).has_value());
    clean_output_ = read_bytes(output_);
    ASSERT_GT(clean_output_.size(), 8192u);
  }
  void TearDown() override { fs::remove_all(dir_); }

  OpCounts count_operations() {
    OpCounts counts;
    ScopedHook hook([&](IoOp op, std::size_t) {
      ++counts[op];
      return Fault{};
    });
    EXPECT_TRUE(convert_mprt_file(input_).has_value());
    return counts;
  }

  // Runs one conversion whose `nth` operation of kind `target` gets `fault`;
  // returns whether the conversion succeeded after checking the directory.
  bool convert_with_fault(IoOp target, std::size_t nth, Fault fault) {
    write_bytes(output_, earlier_);
    bool injected = false;
    skald::IoResult<void> result;
    {
      std::size_t seen = 0;
      ScopedHook hook([&](IoOp op, std::size_t) {
        if (op != target || seen++ != nth) return Fault{};
        injected = true;
        return fault;
      });
      result = convert_mprt_file(input_);
    }
    EXPECT_TRUE(injected) << "operation " << nth << " never happened";
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"scene.mprt", "scene_map.vorn"}))
        << "a temporary file was left behind";
    if (result) {
      EXPECT_EQ(read_bytes(output_), clean_output_) << "a conversion that succeeded wrote other bytes";
    } else {
      EXPECT_EQ(read_bytes(output_), std::vector<char>(earlier_.begin(), earlier_.end()))
          << "a failed conversion changed the earlier output";
    }
    return result.has_value();
  }

  fs::path dir_, input_, output_;
  std::vector<char> clean_output_;
  const std::string earlier_ = "earlier output";
};

Fault fail() { return {Fault::Action::fail, kInjectedError, 0}; }
Fault short_by(std::size_t max_bytes) { return {Fault::Action::short_transfer, 0, max_bytes}; }

TEST_F(ConvertFaults, EveryFailingOperationIsReturnedAndLeavesNoTrace) {
  OpCounts counts = count_operations();
  ASSERT_EQ(counts[IoOp::open], 1u);
  ASSERT_EQ(counts[IoOp::create], 1u);
  ASSERT_GE(counts[IoOp::read], 1u);
  ASSERT_GE(counts[IoOp::write], 2u);
  for (IoOp op : {IoOp::open, IoOp::read, IoOp::create, IoOp::write, IoOp::close, IoOp::rename}) {
    for (std::size_t k = 0; k < counts[op]; ++k) {
      SCOPED_TRACE("operation kind " + std::to_string(static_cast<int>(op)) + ", position " +
                   std::to_string(k));
      EXPECT_FALSE(convert_with_fault(op, k, fail()));
    }
  }
}

TEST_F(ConvertFaults, ShortTransfersAreCompletedToTheSameBytes) {
  // A read or write that moves fewer bytes than asked is not an error: the
  // rest is asked for again and the file comes out the same.
  OpCounts counts = count_operations();
  for (IoOp op : {IoOp::read, IoOp::write}) {
    for (std::size_t k = 0; k < counts[op]; ++k) {
      SCOPED_TRACE(std::string(op == IoOp::read ? "read " : "write ") + std::to_string(k));
      EXPECT_TRUE(convert_with_fault(op, k, short_by(1)));
    }
  }
}

TEST_F(ConvertFaults, WritesThatTakeNothingFail) {
  const std::size_t writes = count_operations()[IoOp::write];
  for (std::size_t k = 0; k < writes; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    EXPECT_FALSE(convert_with_fault(IoOp::write, k, short_by(0)));
  }
}

TEST_F(ConvertFaults, ReadsThatEndEarlyFailAsATruncatedFile) {
  // A read that delivers nothing looks like the end of the file: the input is
  // then too short for its entries, unless the end was due anyway.
  const std::size_t reads = count_operations()[IoOp::read];
  for (std::size_t k = 0; k + 1 < reads; ++k) {
    SCOPED_TRACE("read " + std::to_string(k));
    EXPECT_FALSE(convert_with_fault(IoOp::read, k, short_by(0)));
  }
}

TEST_F(ConvertFaults, BatchReportsTheFailedFileAndConvertsTheNext) {
  const fs::path second = dir_ / "second.mprt";
  write_bytes(second, small_mprt());
  write_bytes(output_, earlier_);
  const std::vector<skald::NativeString> arguments = {input_.native(), second.native()};

  testing_support::FakeConsole console;
  {
    std::size_t creates = 0;
    // Only the first file's output cannot be created.
    ScopedHook hook(
        [&](IoOp op, std::size_t) { return op == IoOp::create && creates++ == 0 ? fail() : Fault{}; });
    run_batch(arguments, std::chrono::steady_clock::now(), console, convert_mprt_file);
  }

  ASSERT_EQ(console.log.size(), 6u);
  EXPECT_EQ(console.log[2], "Converter: \u2022 Converting \"scene.mprt\"");
  EXPECT_EQ(console.log[3], "Error: \u2022 Failed to convert: \"scene.mprt\"");
  EXPECT_EQ(console.log[4], "Converter: \u2022 Converting \"second.mprt\"");
  EXPECT_TRUE(console.log[5].starts_with("Converter: Finished converting in ")) << console.log[5];
  EXPECT_EQ(read_bytes(output_), std::vector<char>(earlier_.begin(), earlier_.end()));
  EXPECT_EQ(read_bytes(dir_ / "second_map.vorn"), clean_output_);
  EXPECT_EQ(names_in(dir_),
            (std::vector<std::string>{"scene.mprt", "scene_map.vorn", "second.mprt", "second_map.vorn"}));
}

}  // namespace
}  // namespace orvane
