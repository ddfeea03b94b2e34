#include "skald/console.hpp"

#include "console_backend.hpp"
#include "console_session.hpp"

namespace skald {
namespace {

ConsoleSession& process_session() {
  static ConsoleSession session(platform_console_backend());
  return session;
}

}  // namespace

Console& process_console() { return process_session(); }

void print_line(std::string_view label, std::span<const StyledSegment> segments, bool newline) {
  process_session().print_line(label, segments, newline);
}

void initialize_console(std::string_view title) { process_session().initialize(title); }

void pause() { process_session().pause(); }

void flush_stdout() { process_session().flush_stdout(); }

void fatal_stop(std::string_view message) { process_session().fatal_stop(message); }

}  // namespace skald
