/*
 * Carries a styled line from the environment check through layout to the standard output buffer,
 * or to the console as bytes interleaved with attribute changes. Console setup is settled once per
 * session on first use, while the line form is chosen again for each line. Output and flushing
 * share one lock. A failed write while printing ends the process, whereas explicit flushes ignore
 * errors.
 */
#include "console_session.hpp"

#include <cstdlib>
#include <string>

#include "console_colors.hpp"
#include "console_title.hpp"
#include "key_wait.hpp"

namespace skald {

ConsoleSession::~ConsoleSession() { flush_stdout(); }

bool ConsoleSession::has_console_handle() {
  // Absent or redirected output leaves the flag false, and so does a console that has or accepts
  // escape processing; an unreadable mode makes it true, because no switch is tried.
  std::call_once(writer_once_, [this] {
    if (!backend_.stdout_present() || !backend_.stdout_is_console()) return;
    const std::optional<std::uint32_t> mode = backend_.stdout_mode();
    if (mode && ((*mode & kVirtualTerminalProcessing) != 0 ||
                 backend_.set_stdout_mode(*mode | kVirtualTerminalProcessing))) {
      return;  // the console now interprets escape sequences itself
    }
    has_console_handle_ = true;
  });
  return has_console_handle_;
}

bool ConsoleSession::true_color() {
  // This must run before the mode is read, since it may switch escape processing on; a console
  // that accepts the switch would otherwise be recorded as lacking it.
  has_console_handle();
  std::call_once(true_color_once_, [this] {
    const std::optional<std::uint32_t> mode = backend_.stdout_mode();
    true_color_ = mode && (*mode & kVirtualTerminalProcessing) != 0;
  });
  return true_color_;
}

LineForm ConsoleSession::choose_form() {
  const EnvironmentValue term = backend_.environment_variable("TERM");
  const EnvironmentValue no_color = backend_.environment_variable("NO_COLOR");
  return choose_line_form({
      .term_set = term.set,
      .term_valid_unicode = term.valid_unicode,
      .term = term.value,
      .no_color_set = no_color.set,
      .has_console_handle = has_console_handle(),
  });
}

void ConsoleSession::check(const IoResult<void>& result) {
  if (!result) fatal_stop("failed printing to stdout: " + result.error().message());
}

void ConsoleSession::print_line(std::string_view label, std::span<const StyledSegment> segments,
                                bool newline) {
  const LineForm form = choose_form();
  const LineBuffer line = build_line(label, segments, newline, form, true_color());
  print_buffer(line, form);
}

void ConsoleSession::print_buffer(const LineBuffer& line, LineForm form) {
  const std::lock_guard stdout_lock(stdout_mutex_);
  const std::string_view bytes = line.bytes;
  if (form != LineForm::console_attribute) {
    check(stdout_.write(bytes));
    return;
  }
  const std::lock_guard attributes_lock(attributes_mutex_);
  std::size_t written = 0;
  for (const ColorChange& change : line.changes) {
    check(stdout_.write(bytes.substr(written, change.position - written)));
    written = change.position;
    // Bytes still buffered here would reach the console after the attribute change and take the
    // next segment's colours.
    check(stdout_.flush());
    // Starting from the current attributes keeps the bits that the spec leaves alone, such as an
    // absent background; the last applied value stands in when they cannot be read.
    const std::uint16_t current = backend_.text_attributes().value_or(last_attributes_);
    last_attributes_ = apply_spec_to_attributes(current, change.spec);
    check(backend_.set_text_attributes(last_attributes_));
  }
  check(stdout_.write(bytes.substr(written)));
  check(stdout_.flush());
}

void ConsoleSession::initialize(std::string_view title) {
  const std::optional<std::u16string> title16 = title_to_utf16(title);
  // Rejected before the lock is taken, so a bad title leaves the console unchanged.
  if (!title16) fatal_stop("invalid title");
  {
    // Anything already buffered goes out before the title, in order.
    const std::lock_guard stdout_lock(stdout_mutex_);
    (void)stdout_.flush();
    backend_.set_title(*title16);
  }
  has_console_handle();
  backend_.apply_palette(palette_entries(true_color()));
}

void ConsoleSession::flush_stdout() {
  const std::lock_guard stdout_lock(stdout_mutex_);
  (void)stdout_.flush();
}

void ConsoleSession::pause() {
  const StyledSegment prompt[] = {{.text = "Press any key to continue...",
                                   .background = std::nullopt,
                                   .foreground = ConsoleColor::White}};
  print_line("User Input", prompt, false);
  // The prompt has no newline and could stay buffered while the wait blocks.
  flush_stdout();
  backend_.flush_input();
  while (!input_ends_wait(backend_.read_input())) {
  }
}

void ConsoleSession::fatal_stop(std::string_view message) {
  // No allocation here: this also reports exhausted memory.
  backend_.write_stderr(message);
  backend_.write_stderr("\n");
  backend_.end_process();
  // cppcheck-suppress unreachableCode
  std::abort();  // not reached: the backend does not return
}

}  // namespace skald
