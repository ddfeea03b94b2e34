// The narrow platform layer under the console library: everything that the
// portable code needs from the operating system's console, standard streams,
// environment and process. One implementation per platform
// (console_backend_posix.cpp, console_backend_win32.cpp); the tests use a
// scripted fake.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "skald/io_error.hpp"

namespace skald {

// The console-mode bit that makes a console interpret escape sequences.
inline constexpr std::uint32_t kVirtualTerminalProcessing = 0x0004;

// One environment variable as the process sees it.
struct EnvironmentValue {
  bool set = false;
  bool valid_unicode = false;  // false when the stored text is not Unicode
  std::string value;           // UTF-8; invalid parts replaced by U+FFFD
};

// One event read from the console's input.
struct ConsoleInput {
  enum class Kind : std::uint8_t {
    key,       // a keyboard event; the fields below describe it
    other,     // any other console event (mouse, focus, window size)
    no_input,  // no interactive input exists or reading failed: stop waiting
  };
  Kind kind = Kind::no_input;
  bool key_down = false;
  std::uint16_t virtual_key = 0;
  char16_t character = 0;  // 0 when the key produces no character
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // Whether the process has a standard output at all (an open descriptor, a
  // valid handle).
  virtual bool stdout_present() = 0;

  // Whether standard output is an interactive console (a screen buffer on
  // Windows, a terminal on POSIX).
  virtual bool stdout_is_console() = 0;

  // Standard output's console mode; nullopt when it cannot be read.
  virtual std::optional<std::uint32_t> stdout_mode() = 0;

  // Sets standard output's console mode; false when refused.
  virtual bool set_stdout_mode(std::uint32_t mode) = 0;

  // Writes all of `bytes` (UTF-8) to standard output, unbuffered.
  virtual IoResult<void> write_stdout(std::string_view bytes) = 0;

  // The console's current text attributes; nullopt when they cannot be read.
  virtual std::optional<std::uint16_t> text_attributes() = 0;

  // Sets the console's text attributes for text written from now on.
  virtual IoResult<void> set_text_attributes(std::uint16_t attributes) = 0;

  // Sets the window title. Requires: `title` ends with its one NUL code unit.
  // Failures are ignored.
  virtual void set_title(std::u16string_view title) = 0;

  // Reads the console's screen-buffer information, corrects its window
  // rectangle, puts `entries` (COLORREFs) into colour-table entries 0 to 7 and
  // writes the whole back. Failures are ignored.
  virtual void apply_palette(const std::array<std::uint32_t, 8>& entries) = 0;

  // Looks up one environment variable.
  virtual EnvironmentValue environment_variable(std::string_view name) = 0;

  // Discards all input events queued so far. Failures are ignored.
  virtual void flush_input() = 0;

  // Blocks until one input event arrives, or reports Kind::no_input at once
  // when there is no interactive input to wait for.
  virtual ConsoleInput read_input() = 0;

  // Writes `bytes` to standard error; failures are ignored.
  virtual void write_stderr(std::string_view bytes) = 0;

  // Ends the process at once: no unwinding, no clean-up, no flushing.
  [[noreturn]] virtual void end_process() = 0;
};

// The process's own backend, created on first use and living until the
// process ends.
ConsoleBackend& platform_console_backend();

}  // namespace skald
