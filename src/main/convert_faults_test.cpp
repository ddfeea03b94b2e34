// Every single step that a small conversion asks of the file system made to
// fail, or to move fewer bytes than asked, one position at a time, for every
// way of writing the output: a new one, a replacement renamed over the
// earlier one, named or unnamed, and one written in place with and without
// a space reservation. Whatever happens, the conversion either writes
// exactly the file a clean run writes or returns the failure, and then
// leaves an earlier output untouched (or, written in place, says that it is
// now incomplete) and no temporary file behind. The batch prints the failure
// line and converts the next file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch.hpp"
#include "convert.hpp"
#include "fake_console.hpp"
#include "faulty_file_system.hpp"
#include "file_contents.hpp"
#include "scratch_dir.hpp"
#include "write_cases.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Any non-zero code that does not stand for a file held busy for a moment
// (those are retried): ESPIPE on POSIX, ERROR_WRITE_FAULT on Windows.
constexpr std::uint32_t kInjectedError = 29;

constexpr std::size_t kOps = kIoOpCount;

// Counts the operations of each kind that a conversion performs.
struct OpCounts {
  std::size_t by_op[kOps] = {};
  std::size_t& operator[](IoOp op) { return by_op[static_cast<std::size_t>(op)]; }
};

IoOp op_at(std::size_t k) { return static_cast<IoOp>(k); }

class ConvertFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(input_, small_mprt());
    ASSERT_TRUE(convert_mprt_file(input_).has_value());
    clean_output_ = read_text(output_);
    ASSERT_GT(clean_output_.size(), 8192u);
  }

  void prepare(const WriteCase& setup) {
    fs::remove(output_);
    fs::remove(second_name());
    if (!setup.earlier) return;
    write_file(output_, earlier_);
    if (setup.hard_link) fs::create_hard_link(output_, second_name());
  }
  fs::path second_name() const { return dir_ / "linked.vorn"; }

  std::vector<std::string> expected_names(const WriteCase& setup, bool output_exists) const {
    std::vector<std::string> names = {"scene.mprt"};
    if (setup.hard_link) names.insert(names.begin(), "linked.vorn");
    if (output_exists) names.push_back("scene_map.vorn");
    return names;
  }

  OpCounts count_operations(const WriteCase& setup) {
    prepare(setup);
    FaultyFileSystem faults(write_case_rules(setup));
    auto converted = convert_mprt_file(input_, {.file_system = &faults});
    EXPECT_TRUE(converted) << converted.error().message();
    OpCounts counts;
    for (std::size_t k = 0; k < kOps; ++k) counts.by_op[k] = faults.calls(op_at(k));
    return counts;
  }

  // Runs one conversion whose `nth` operation of kind `target` gets `fault`;
  // returns whether the conversion succeeded after checking the directory.
  bool convert_with_fault(const WriteCase& setup, IoOp target, std::size_t nth, Fault fault) {
    prepare(setup);
    skald::IoResult<void> result;
    {
      FaultyFileSystem faults(write_case_rules(setup, on_nth(target, nth, fault)));
      result = convert_mprt_file(input_, {.file_system = &faults});
      EXPECT_EQ(faults.injected(), 1u) << "operation " << nth << " never happened";
    }
    const bool output_exists = fs::exists(output_);
    // The folder is synced once the new content has its name: a failure
    // there leaves that content in place.
    const bool named = result || target == IoOp::sync_folder;
    EXPECT_EQ(scratch_.names(), expected_names(setup, setup.earlier || (named && output_exists)))
        << "a temporary file was left behind";
    if (named) {
      EXPECT_EQ(read_text(output_), clean_output_) << "a conversion that succeeded wrote other bytes";
    } else if (!setup.earlier) {
      EXPECT_FALSE(output_exists) << "a failed conversion left a new output";
    } else if (!result.error().earlier_file_incomplete) {
      EXPECT_EQ(read_text(output_), earlier_)
          << "a failed conversion changed the earlier output without saying so";
    } else {
      EXPECT_TRUE(setup.hard_link) << "only an output written in place can be left incomplete";
    }
    if (setup.hard_link && output_exists) {
      EXPECT_TRUE(fs::equivalent(output_, second_name()));
    }
    return result.has_value();
  }

  ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
  const fs::path input_ = dir_ / "scene.mprt";
  const fs::path output_ = dir_ / "scene_map.vorn";
  std::string clean_output_;
  const std::string earlier_ = "earlier output";
};

Fault fail() { return failure(kInjectedError); }

// Steps whose failure loses nothing: a close after the new content is on
// the disk and renamed into place, and the input's identity (an input
// without one cannot be an output).
bool may_succeed_despite(const WriteCase& setup, IoOp op) {
  return op == IoOp::identify || (op == IoOp::close && setup.earlier && !setup.hard_link);
}

TEST_F(ConvertFaults, EveryFailingOperationIsReturnedAndLeavesNoTrace) {
  std::set<IoOp> reached;
  for (const WriteCase& setup : kWriteCases) {
    SCOPED_TRACE(setup.what);
    OpCounts counts = count_operations(setup);
    ASSERT_EQ(counts[IoOp::open], 1u);
    ASSERT_EQ(counts[IoOp::inspect], 1u);
    ASSERT_GE(counts[IoOp::read], 1u);
    ASSERT_GE(counts[IoOp::write], 2u);
    for (std::size_t k = 0; k < kOps; ++k) {
      const IoOp op = op_at(k);
      if (counts[op] != 0 && !setup.absent.contains(op)) reached.insert(op);
      for (std::size_t n = 0; n < counts[op]; ++n) {
        SCOPED_TRACE("operation kind " + std::to_string(k) + ", position " + std::to_string(n));
        const bool converted = convert_with_fault(setup, op, n, fail());
        if (!may_succeed_despite(setup, op)) {
          EXPECT_FALSE(converted);
        }
      }
    }
  }
  // Every step of the file system's interface is reached by the walk; a
  // system without unnamed files never links one.
  std::set<IoOp> every;
  for (std::size_t k = 0; k < kOps; ++k) every.insert(op_at(k));
#ifdef _WIN32
  every.erase(IoOp::link_unnamed);
#endif
  EXPECT_EQ(reached, every);
}

TEST_F(ConvertFaults, ShortTransfersAreCompletedToTheSameBytes) {
  // A read or write that moves fewer bytes than asked is not an error: the
  // rest is asked for again and the file comes out the same.
  for (const WriteCase& setup : {kWriteCases[0], kWriteCases[4]}) {
    SCOPED_TRACE(setup.what);
    OpCounts counts = count_operations(setup);
    for (IoOp op : {IoOp::read, IoOp::write}) {
      for (std::size_t k = 0; k < counts[op]; ++k) {
        SCOPED_TRACE(std::string(op == IoOp::read ? "read " : "write ") + std::to_string(k));
        EXPECT_TRUE(convert_with_fault(setup, op, k, short_transfer(1)));
      }
    }
  }
}

TEST_F(ConvertFaults, WritesThatTakeNothingFail) {
  for (const WriteCase& setup : {kWriteCases[0], kWriteCases[4]}) {
    SCOPED_TRACE(setup.what);
    const std::size_t writes = count_operations(setup)[IoOp::write];
    for (std::size_t k = 0; k < writes; ++k) {
      SCOPED_TRACE("write " + std::to_string(k));
      EXPECT_FALSE(convert_with_fault(setup, IoOp::write, k, short_transfer(0)));
    }
  }
}

TEST_F(ConvertFaults, ReadsThatEndEarlyFailAsATruncatedFile) {
  // A read that delivers nothing looks like the end of the file: the input is
  // then too short for its entries, unless the end was due anyway.
  const std::size_t reads = count_operations(kWriteCases[0])[IoOp::read];
  for (std::size_t k = 0; k + 1 < reads; ++k) {
    SCOPED_TRACE("read " + std::to_string(k));
    EXPECT_FALSE(convert_with_fault(kWriteCases[0], IoOp::read, k, short_transfer(0)));
  }
}

TEST_F(ConvertFaults, AFailureAfterTheFirstByteInPlaceSaysTheEarlierOutputIsIncomplete) {
  // Failing the reservation changes nothing; failing a later write does.
  const WriteCase& in_place = kWriteCases[4];
  struct Case {
    IoOp op;
    std::size_t nth;
    bool incomplete;
  };
  for (const Case& c : {Case{IoOp::reserve, 0, false}, Case{IoOp::write, 0, false},
                        Case{IoOp::write, 1, true}, Case{IoOp::set_length, 0, true}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " " + std::to_string(c.nth));
    prepare(in_place);
    skald::IoResult<void> result;
    {
      FaultyFileSystem faults(write_case_rules(in_place, on_nth(c.op, c.nth, fail())));
      result = convert_mprt_file(input_, {.file_system = &faults});
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().earlier_file_incomplete, c.incomplete);
  }
}

TEST_F(ConvertFaults, BatchReportsTheFailedFileAndConvertsTheNext) {
  const fs::path second = dir_ / "second.mprt";
  write_file(second, small_mprt());
  write_file(output_, earlier_);
  const std::vector<skald::NativeString> arguments = {input_.native(), second.native()};

  testing_support::FakeConsole console;
  {
    // Only the first file's output cannot be looked at.
    FaultyFileSystem faults({on_nth(IoOp::inspect, 0, fail())});
    run_batch(arguments, std::chrono::steady_clock::now(), console, converting_on(faults));
  }

  ASSERT_EQ(console.log.size(), 6u);
  EXPECT_EQ(console.log[2], "Converter: \u2022 Converting \"scene.mprt\"");
  EXPECT_EQ(console.log[3], "Error: \u2022 Failed to convert: \"scene.mprt\"");
  EXPECT_EQ(console.log[4], "Converter: \u2022 Converting \"second.mprt\"");
  EXPECT_TRUE(console.log[5].starts_with("Converter: Finished converting in ")) << console.log[5];
  EXPECT_EQ(read_text(output_), earlier_);
  EXPECT_EQ(read_text(dir_ / "second_map.vorn"), clean_output_);
  EXPECT_EQ(scratch_.names(),
            (std::vector<std::string>{"scene.mprt", "scene_map.vorn", "second.mprt", "second_map.vorn"}));
}

TEST_F(ConvertFaults, BatchSaysWhenAnEarlierOutputWasLeftIncomplete) {
  prepare(kWriteCases[4]);
  const std::vector<skald::NativeString> arguments = {input_.native()};
  testing_support::FakeConsole console;
  {
    FaultyFileSystem faults({on_nth(IoOp::write, 1, fail())});
    run_batch(arguments, std::chrono::steady_clock::now(), console, converting_on(faults));
  }
  ASSERT_EQ(console.log.size(), 6u);
  EXPECT_EQ(console.log[3], "Error: \u2022 Failed to convert: \"scene.mprt\"");
  EXPECT_EQ(console.log[4], "Error: \u2022 Earlier output now incomplete: \"scene_map.vorn\"");
}

}  // namespace
TEST_F(ConvertFaults, BatchSyncsEachFolderOnceAtTheEnd) {
  // Three outputs in two folders, each folder synced once after the last
  // file, new outputs and replacements alike. A folder whose sync fails is
  // named.
  fs::create_directory(dir_ / "sub");
  const fs::path second = dir_ / "second.mprt";
  const fs::path third = dir_ / "sub" / "third.mprt";
  write_file(second, small_mprt());
  write_file(third, small_mprt());
  fs::remove(output_);
  const std::vector<skald::NativeString> arguments = {input_.native(), second.native(), third.native()};
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacements, the first sync failing" : "new outputs");
    testing_support::FakeConsole console;
    {
      FaultyFileSystem faults(replacing ? std::vector{on_nth(IoOp::sync_folder, 0, fail())}
                                        : std::vector<FaultRule>{});
      run_batch(arguments, std::chrono::steady_clock::now(), console, converting_on(faults));
      EXPECT_EQ(faults.calls(IoOp::sync_folder), 2u);
    }
    ASSERT_EQ(console.log.size(), replacing ? 7u : 6u);
    EXPECT_EQ(console.log[4], "Converter: \u2022 Converting \"third.mprt\"");
    if (replacing) {
      EXPECT_TRUE(console.log[5].starts_with("Error: \u2022 Outputs not yet safe from a power cut in: \""))
          << console.log[5];
      EXPECT_TRUE(console.log[5].ends_with(dir_.filename().string() + "\"")) << console.log[5];
    }
    EXPECT_EQ(read_text(dir_ / "sub" / "third_map.vorn"), clean_output_);
  }
}

}  // namespace orvane
