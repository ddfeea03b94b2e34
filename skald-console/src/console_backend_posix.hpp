// The console backend of POSIX systems, where a terminal plays the console:
// it interprets escape sequences itself, has no text attributes and no
// colour table the program may touch.
#pragma once

#include "console_backend.hpp"

namespace skald {

class PosixConsoleBackend final : public ConsoleBackend {
 public:
  // Works on the given descriptors (standard input, output and error by
  // default). Ignores SIGPIPE for the whole process, so that writing to a
  // closed pipe fails with EPIPE instead of ending the process silently.
  explicit PosixConsoleBackend(int input_fd = 0, int output_fd = 1, int error_fd = 2);

  bool stdout_present() override;
  // A terminal counts as a console.
  bool stdout_is_console() override;
  // A terminal reports escape-sequence processing; anything else has no mode.
  std::optional<std::uint32_t> stdout_mode() override;
  // A terminal accepts only modes with escape-sequence processing.
  bool set_stdout_mode(std::uint32_t mode) override;
  IoResult<void> write_stdout(std::string_view bytes) override;
  // Terminals have no readable attributes; setting them fails.
  std::optional<std::uint16_t> text_attributes() override;
  IoResult<void> set_text_attributes(std::uint16_t attributes) override;
  // Writes the set-title sequence ESC ] 0 ; title BEL to a terminal, with
  // control characters removed from the title; nothing otherwise.
  void set_title(std::u16string_view title) override;
  // Leaves the terminal's colours alone.
  void apply_palette(const std::array<std::uint32_t, 8>& entries) override;
  EnvironmentValue environment_variable(std::string_view name) override;
  // Discards input typed but not yet read, when input is a terminal.
  void flush_input() override;
  // Reads one key from a terminal without echo and without waiting for a
  // line; the terminal's settings come back on every path, a SIGINT,
  // SIGTERM, SIGHUP or SIGQUIT included. no_input when input is not a
  // terminal or has ended.
  ConsoleInput read_input() override;
  void write_stderr(std::string_view bytes) override;
  // std::abort, through end_process_now.
  [[noreturn]] void end_process() override;

 private:
  int input_fd_;
  int output_fd_;
  int error_fd_;
};

}  // namespace skald
