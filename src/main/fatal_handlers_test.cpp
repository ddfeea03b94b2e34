#include "fatal_handlers.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace orvane {
namespace {

[[noreturn]] void raise(bool out_of_memory) {
  if (out_of_memory) throw std::bad_alloc();
  throw std::runtime_error("broken assumption");
}

// Lets an exception escape a noexcept function, the way a failed allocation
// deep inside the conversion reaches std::terminate.
// cppcheck-suppress throwInNoexceptFunction
void throw_through_noexcept(bool out_of_memory) noexcept { raise(out_of_memory); }

TEST(FatalHandlersDeathTest, EscapingExceptionsAreFatalStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        install_fatal_handlers();
        throw_through_noexcept(true);
      },
      "out of memory");
  EXPECT_DEATH(
      {
        install_fatal_handlers();
        throw_through_noexcept(false);
      },
      "unexpected exception: broken assumption");
}

TEST(FatalHandlers, CaughtAllocationFailuresStayRecoverable) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer aborts on impossible allocations instead of throwing";
#endif
  install_fatal_handlers();
  bool recovered = false;
  try {
    // Larger than any address space: fails at once without touching memory.
    std::string huge;
    huge.reserve(huge.max_size() - 1);
  } catch (const std::bad_alloc&) {
    recovered = true;
  } catch (const std::length_error&) {
    recovered = true;
  }
  EXPECT_TRUE(recovered);
}

}  // namespace
}  // namespace orvane
