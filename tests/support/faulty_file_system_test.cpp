#include "faulty_file_system.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "file_contents.hpp"
#include "scratch_dir.hpp"
#include "skald/input_file.hpp"

namespace orvane::testing_support {
namespace {

// What each read of `size` bytes from the start of `file` returned: a
// count, or the error code as a negative number.
std::vector<long> reads(skald::InputFile& file, int times, std::size_t size) {
  std::vector<long> got;
  std::vector<std::byte> buffer(size);
  for (int i = 0; i < times; ++i) {
    auto n = file.read_some(buffer);
    got.push_back(n ? static_cast<long>(*n) : -static_cast<long>(n.error().code));
  }
  return got;
}

// The error code of each of `times` opens of `path`, 0 for one that opened.
std::vector<std::uint32_t> opens(FaultyFileSystem& files, const std::filesystem::path& path, int times) {
  std::vector<std::uint32_t> codes;
  for (int i = 0; i < times; ++i) {
    auto file = skald::InputFile::open(path, files);
    codes.push_back(file ? 0 : file.error().code);
  }
  return codes;
}

class FaultyFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { write_file(path_, std::string(10, 'x')); }
  ScratchDir scratch_;
  const std::filesystem::path path_ = scratch_ / "ten";
};

TEST_F(FaultyFileSystemTest, RulesPickTheirStepsByKindAndPosition) {
  FaultyFileSystem files({on_nth(IoOp::open, 1, failure(29)), on_first(IoOp::read, 2, short_transfer(3)),
                          on_every(IoOp::reserve, absent())});
  EXPECT_EQ(opens(files, path_, 3), (std::vector<std::uint32_t>{0, 29, 0}));
  auto file = skald::InputFile::open(path_, files);
  ASSERT_TRUE(file);
  EXPECT_EQ(reads(*file, 4, 8), (std::vector<long>{3, 3, 4, 0}));
  EXPECT_EQ(files.calls(IoOp::open), 4u);
  EXPECT_EQ(files.requested(IoOp::read), (std::vector<std::size_t>{8, 8, 8, 8}));
  EXPECT_EQ(files.calls(IoOp::write), 0u);
  EXPECT_EQ(files.injected(), 3u);  // one open, two reads
}

TEST_F(FaultyFileSystemTest, TheFirstMatchingRuleDecides) {
  FaultyFileSystem files({on_nth(IoOp::open, 0, failure(7)), on_every(IoOp::open, failure(8))});
  EXPECT_EQ(opens(files, path_, 2), (std::vector<std::uint32_t>{7, 8}));
}

TEST_F(FaultyFileSystemTest, WithoutRulesItOnlyCounts) {
  FaultyFileSystem files;
  auto file = skald::InputFile::open(path_, files);
  ASSERT_TRUE(file);
  EXPECT_EQ(reads(*file, 2, 16), (std::vector<long>{10, 0}));
  EXPECT_EQ(files.calls(IoOp::open), 1u);
  EXPECT_EQ(files.calls(IoOp::read), 2u);
  EXPECT_EQ(files.injected(), 0u);
}

TEST_F(FaultyFileSystemTest, AChoiceSeesEveryStepWithItsBytes) {
  std::vector<std::size_t> seen;
  FaultyFileSystem files([&](IoOp op, std::size_t requested) {
    if (op == IoOp::read) seen.push_back(requested);
    return seen.size() == 2 ? failure(5) : Fault{};
  });
  auto file = skald::InputFile::open(path_, files);
  ASSERT_TRUE(file);
  EXPECT_EQ(reads(*file, 3, 4), (std::vector<long>{4, -5, 4}));
  EXPECT_EQ(seen, (std::vector<std::size_t>{4, 4, 4}));
}

}  // namespace
}  // namespace orvane::testing_support
