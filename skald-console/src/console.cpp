#include "skald/console.hpp"

#include "console_backend.hpp"
#include "console_session.hpp"

namespace skald {
namespace {

ConsoleSession& process_session() {
  static ConsoleSession session(platform_console_backend());
  return session;
}

// The fatal stop's message reaches a console as text, the way the console's
// own failures write theirs.
void write_fatal_message(std::string_view bytes) { platform_console_backend().write_stderr(bytes); }

}  // namespace

void install_console_fatal_writer() { set_fatal_message_writer(write_fatal_message); }

Console& process_console() { return process_session(); }

void print_line(std::string_view label, std::span<const StyledSegment> segments, bool newline) {
  process_session().print_line(label, segments, newline);
}

void initialize_console(std::string_view title) { process_session().initialize(title); }

void pause() { process_session().pause(); }

void flush_stdout() { process_session().flush_stdout(); }

}  // namespace skald
