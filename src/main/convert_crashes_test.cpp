// A crash (a power cut, the system stopping) after every single step of a
// small conversion, for every way of writing the output, alone and as a
// batch, cleanly and with each step made to fail in turn: whatever a crash
// could keep of what had not been put on the disk, the output's name then
// holds the earlier output or the whole new one, never a mix and never
// nothing where an output was; a new output is either missing or whole. An
// output written in place may be left incomplete from its reservation to
// its final sync, as an interruption leaves it, and is whole after that.
// Once the conversion or the batch has ended, a crash leaves the new
// output.
//
// What a crash can keep is CrashModel's (tests/support/crash_model.hpp),
// fed with the steps the file system saw. It assumes that a file's data
// survive once the file is synced and a folder's names once the folder
// is, that a rename or a link is atomic, and that
// otherwise any prefix of the changes since the last sync survives, a
// file's data independently of the names that lead to it. It does not
// model changes reaching the disk out of their order within one file or
// one folder, a crash inside a single write, or a system whose sync lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "batch.hpp"
#include "convert.hpp"
#include "crash_model.hpp"
#include "fake_console.hpp"
#include "faulty_file_system.hpp"
#include "file_contents.hpp"
#include "scratch_dir.hpp"
#include "write_cases.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Content = CrashModel::Content;

// Not a code that stands for a file held busy for a moment (see the fault
// walk).
constexpr std::uint32_t kInjectedError = 29;

std::string describe(const std::set<Content>& outcomes) {
  std::string text;
  for (const Content& content : outcomes)
    text += content ? "[" + std::to_string(content->size()) + " bytes] " : "[nothing] ";
  return text;
}

class ConvertCrashes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    write_file(input_, small_mprt());
    ASSERT_TRUE(convert_mprt_file(input_).has_value());
    clean_output_ = read_text(output_);
  }

  bool in_batch() const { return GetParam(); }

  void prepare(const WriteCase& setup) {
    fs::remove(output_);
    fs::remove(dir_ / "linked.vorn");
    if (!setup.earlier) return;
    write_file(output_, earlier_);
    if (setup.hard_link) fs::create_hard_link(output_, dir_ / "linked.vorn");
  }

  // Converts with `rules`, looking at what a crash would leave after every
  // step, and at the end; returns how many steps of each kind were asked.
  std::vector<std::size_t> convert_and_crash(const WriteCase& setup, const std::vector<FaultRule>& rules) {
    prepare(setup);
    CrashModel model;
    FaultyFileSystem faults(rules);
    faults.record_into(model);
    const Content earlier = setup.earlier ? Content(earlier_) : std::nullopt;
    const std::set<Content> either = {earlier, clean_output_};
    std::size_t crashes = 0;
    model.after_each_change([&] {
      ++crashes;
      const std::set<Content> outcomes = model.after_crash(dir_, output_.filename());
      if (setup.hard_link) {
        // In place: the earlier output until the reservation; incomplete
        // until the final sync; then whole.
        const bool writing = faults.calls(IoOp::reserve) + faults.calls(IoOp::write) > 0;
        if (faults.calls(IoOp::sync) > 0) {
          EXPECT_EQ(outcomes, std::set<Content>{clean_output_}) << "crash " << crashes;
        } else if (!writing) {
          EXPECT_EQ(outcomes, std::set<Content>{earlier}) << "crash " << crashes;
        }
        return;
      }
      for (const Content& outcome : outcomes)
        EXPECT_TRUE(either.contains(outcome)) << "crash " << crashes << " may leave " << describe(outcomes);
    });

    // Whether the conversion says that its output is in place, and that it
    // is safe from a crash.
    bool converted = false;
    bool durable = false;
    if (in_batch()) {
      const std::vector<skald::NativeString> arguments = {input_.native()};
      FakeConsole console;
      run_batch(arguments, std::chrono::steady_clock::now(), console, converting_on(faults));
      const auto said = [&](std::string_view start) {
        return std::ranges::any_of(console.log,
                                   [&](const std::string& line) { return line.starts_with(start); });
      };
      converted = !said("Error: \u2022 Failed to convert");
      durable = converted && !said("Error: \u2022 Outputs not yet safe from a power cut");
    } else {
      converted = convert_mprt_file(input_, {.file_system = &faults}).has_value();
      durable = converted;
    }
    if (converted) {
      EXPECT_EQ(read_text(output_), clean_output_);
      EXPECT_EQ(model.now(dir_, output_.filename()), read_text(output_))
          << "the model does not follow what the file system did";
    }
    if (durable) {
      const std::set<Content> outcomes = model.after_crash(dir_, output_.filename());
      EXPECT_EQ(outcomes, std::set<Content>{clean_output_})
          << "a crash after the end may leave " << describe(outcomes);
    }
    std::vector<std::size_t> counts(kIoOpCount);
    for (std::size_t k = 0; k < kIoOpCount; ++k) counts[k] = faults.calls(static_cast<IoOp>(k));
    return counts;
  }

  ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
  const fs::path input_ = dir_ / "scene.mprt";
  const fs::path output_ = dir_ / "scene_map.vorn";
  std::string clean_output_;
  const std::string earlier_ = "earlier output";
};

TEST_P(ConvertCrashes, EveryStepOfEveryWayOfWriting) {
  for (const WriteCase& setup : kWriteCases) {
    SCOPED_TRACE(setup.what);
    const std::vector<std::size_t> counts = convert_and_crash(setup, write_case_rules(setup));
    // And with each step failing in turn, which takes the ways out of
    // failure: clean-up, the fall back to writing in place.
    for (std::size_t k = 0; k < kIoOpCount; ++k) {
      const auto op = static_cast<IoOp>(k);
      if (setup.absent.contains(op)) continue;
      for (std::size_t n = 0; n < counts[k]; ++n) {
        SCOPED_TRACE("failing operation kind " + std::to_string(k) + ", position " + std::to_string(n));
        convert_and_crash(setup, write_case_rules(setup, on_nth(op, n, failure(kInjectedError))));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AloneAndInABatch, ConvertCrashes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "InABatch" : "Alone";
                         });

}  // namespace
}  // namespace orvane
