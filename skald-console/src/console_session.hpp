// The console library's operations over one backend. The public functions of
// skald/console.hpp use one process-wide session over the platform backend;
// tests build their own over a fake.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

#include "console_backend.hpp"
#include "line_layout.hpp"
#include "skald/console.hpp"
#include "stdout_buffer.hpp"

namespace skald {

class ConsoleSession final : public Console {
 public:
  explicit ConsoleSession(ConsoleBackend& backend) : backend_(backend), stdout_(backend) {}
  // Writes what is still buffered; errors are ignored.
  ~ConsoleSession() override;
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // skald::print_line: lays out one line in the form chosen from the
  // environment right now and prints it under the standard output lock.
  void print_line(std::string_view label, std::span<const StyledSegment> segments, bool newline) override;

  // skald::initialize_console: title, writer, palette.
  void initialize(std::string_view title) override;

  // skald::pause: prompt, flush, discard queued input, wait for a key.
  void pause() override;

  // skald::flush_stdout: writes buffered bytes, ignoring errors.
  void flush_stdout();

  // skald::fatal_stop: message and newline to standard error, then the end.
  [[noreturn]] void fatal_stop(std::string_view message);

  // Whether standard output's console mode has escape-sequence processing.
  // Computed once, after the writer has been created.
  bool true_color();

  // Whether the writer kept a console handle, that is standard output is a
  // console that refused escape-sequence processing. Creates the writer on
  // first use: that may switch the console's escape-sequence processing on.
  bool has_console_handle();

 private:
  LineForm choose_form();
  void print_buffer(const LineBuffer& line, LineForm form);
  void check(const IoResult<void>& result);

  ConsoleBackend& backend_;

  std::once_flag writer_once_;
  bool has_console_handle_ = false;
  std::once_flag true_color_once_;
  bool true_color_ = false;

  std::mutex stdout_mutex_;  // the standard output lock
  StdoutBuffer stdout_;      // guarded by stdout_mutex_

  // The writer's console state, taken after stdout_mutex_.
  std::mutex attributes_mutex_;
  std::uint16_t last_attributes_ = 0x07;
};

}  // namespace skald
