/*
 * Tests the Windows backend through the process-wide object that platform_console_backend returns.
 * Standard handles are swapped for pipes or null during a test, which works because the backend
 * asks for the handle again on each use. The pipe must be declared before the ScopedStdHandle that
 * points at it, so that the old handle is back before the pipe closes.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "console_backend.hpp"

namespace skald {
namespace {

// Replaces one standard handle for the lifetime of the object.
class ScopedStdHandle {
 public:
  // The old handle is saved in the initializer list, before the body replaces it. The replacement
  // stays owned by the caller.
  ScopedStdHandle(DWORD which, HANDLE replacement) : which_(which), saved_(::GetStdHandle(which)) {
    ::SetStdHandle(which_, replacement);
  }
  ~ScopedStdHandle() { ::SetStdHandle(which_, saved_); }
  ScopedStdHandle(const ScopedStdHandle&) = delete;
  ScopedStdHandle& operator=(const ScopedStdHandle&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

struct Win32Pipe {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // Tests write and then read on one thread, so their output must fit the 65536-byte buffer or the
  // write could block.
  Win32Pipe() { ::CreatePipe(&read_end, &write_end, nullptr, 1 << 16); }
  ~Win32Pipe() {
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);
  }
  Win32Pipe(const Win32Pipe&) = delete;
  Win32Pipe& operator=(const Win32Pipe&) = delete;

  std::string read_available() {
    std::string text;
    DWORD available = 0;
    // Peeking first avoids ReadFile on an empty pipe, which would block while the write end is
    // open.
    while (::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      std::string chunk(available, '\0');
      DWORD got = 0;
      if (!::ReadFile(read_end, chunk.data(), available, &got, nullptr)) break;
      text.append(chunk, 0, got);
    }
    return text;
  }
};

TEST(Win32ConsoleBackend, PipedOutputIsRedirectedAndGetsUtf8Bytes) {
  Win32Pipe pipe;
  const ScopedStdHandle out(STD_OUTPUT_HANDLE, pipe.write_end);
  ConsoleBackend& backend = platform_console_backend();
  EXPECT_TRUE(backend.stdout_present());
  EXPECT_FALSE(backend.stdout_is_console());
  EXPECT_EQ(backend.stdout_mode(), std::nullopt);
  EXPECT_EQ(backend.text_attributes(), std::nullopt);
  // GetConsoleMode fails on a pipe, so the bytes go out unchanged and not as UTF-16.
  ASSERT_TRUE(backend.write_stdout("G\xC3\xA4r\xC3\xB6n \xE2\x80\xA2\n"));
  EXPECT_EQ(pipe.read_available(), "G\xC3\xA4r\xC3\xB6n \xE2\x80\xA2\n");
}

TEST(Win32ConsoleBackend, MissingStandardOutputDiscards) {
  const ScopedStdHandle out(STD_OUTPUT_HANDLE, nullptr);
  ConsoleBackend& backend = platform_console_backend();
  EXPECT_FALSE(backend.stdout_present());
  // Without a valid handle the write reports success and drops the text.
  EXPECT_TRUE(backend.write_stdout("lost\n"));
}

TEST(Win32ConsoleBackend, RedirectedInputIsNotWaitedOn) {
  Win32Pipe pipe;
  const ScopedStdHandle in(STD_INPUT_HANDLE, pipe.read_end);
  ConsoleBackend& backend = platform_console_backend();
  backend.flush_input();
  EXPECT_EQ(backend.read_input().kind, ConsoleInput::Kind::no_input);
}

TEST(Win32ConsoleBackend, EnvironmentValuesAndTheirValidity) {
  ConsoleBackend& backend = platform_console_backend();
  ::SetEnvironmentVariableW(L"ORVANE_CONSOLE_TEST_EMPTY", L"");
  ::SetEnvironmentVariableW(L"ORVANE_CONSOLE_TEST_BAD", L"ab\xD800");
  // 1000 units exceed the backend's first buffer of 256, so the lookup returns 1001, NUL included,
  // and is repeated with a larger buffer.
  const std::wstring long_value(1000, L'\x00E9');
  ::SetEnvironmentVariableW(L"ORVANE_CONSOLE_TEST_LONG", long_value.c_str());
  ::SetEnvironmentVariableW(L"ORVANE_CONSOLE_TEST_UNSET", nullptr);

  const EnvironmentValue empty = backend.environment_variable("ORVANE_CONSOLE_TEST_EMPTY");
  EXPECT_TRUE(empty.set && empty.valid_unicode && empty.value.empty());
  const EnvironmentValue bad = backend.environment_variable("ORVANE_CONSOLE_TEST_BAD");
  EXPECT_TRUE(bad.set);
  EXPECT_FALSE(bad.valid_unicode);
  // A lone surrogate has no UTF-8 form and becomes U+FFFD.
  EXPECT_EQ(bad.value, "ab\xEF\xBF\xBD");
  std::string long_utf8;
  for (int i = 0; i < 1000; ++i) long_utf8 += "\xC3\xA9";
  EXPECT_EQ(backend.environment_variable("ORVANE_CONSOLE_TEST_LONG").value, long_utf8);
  EXPECT_FALSE(backend.environment_variable("ORVANE_CONSOLE_TEST_UNSET").set);
}

}  // namespace
}  // namespace skald
