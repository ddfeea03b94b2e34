#include "skald/fatal_stop.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

namespace skald {
namespace {

// Marks every piece it writes, so that the output shows whose writer ran.
void marking_writer(std::string_view bytes) {
  std::fputs("<", stderr);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fputs(">", stderr);
  std::fflush(stderr);  // the end skips the C runtime's clean-up
}

TEST(FatalStopDeathTest, WritesTheMessageAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(fatal_stop("tree broken: 42"), "^tree broken: 42\n$");
  EXPECT_DEATH(end_process_now(), "^$");
}

TEST(FatalStopDeathTest, AnInstalledWriterCarriesTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        set_fatal_message_writer(marking_writer);
        fatal_stop("out of memory");
      },
      "^<out of memory><\n>$");
  EXPECT_DEATH(
      {
        set_fatal_message_writer(marking_writer);
        set_fatal_message_writer(nullptr);
        fatal_stop("out of memory");
      },
      "^out of memory\n$");
}

}  // namespace
}  // namespace skald
