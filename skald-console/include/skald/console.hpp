// Labelled, coloured console lines, the console's title and palette, and the
// final key wait.
//
// A line is "[label]" padded to 20 characters in blue on grey, a white ": ",
// then the segments in their colours. Colours reach the screen as true-colour
// or 256-colour escape sequences, as console text attributes, or not at all,
// chosen for every line from the console and the TERM and NO_COLOR variables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// skald::fatal_stop, which ends the console's own failures too.
#include "skald/fatal_stop.hpp"

namespace skald {

enum class ConsoleColor : std::uint8_t {
  Red = 0,
  Blue = 1,
  Green = 2,
  Orange = 3,
  Yellow = 4,
  Pink = 5,
  Gray = 6,
  White = 7,
};

struct StyledSegment {
  std::string text;  // UTF-8, written exactly as given
  std::optional<ConsoleColor> background;
  ConsoleColor foreground = ConsoleColor::White;
};

// The console operations of a program's main sequence as one object, so that
// it can be handed to the code that prints and tests can hand in their own.
// process_console() is the process's console, which the free functions below
// use too.
class Console {
 public:
  virtual ~Console() = default;
  // As print_line below.
  virtual void print_line(std::string_view label, std::span<const StyledSegment> segments, bool newline) = 0;
  // As initialize_console below.
  virtual void initialize(std::string_view title) = 0;
  // As pause below.
  virtual void pause() = 0;
};

// The process's console, on its standard output and console window; created
// on first use, it lives until the process ends.
Console& process_console();

// Makes a fatal stop's message reach the console's standard error as text,
// as the console's own failures do. Call once, from main, before anything
// can stop.
void install_console_fatal_writer();

// Prints one labelled line to standard output under its lock; `newline`
// ends it with "\n". An output failure is a fatal stop ("failed printing to
// stdout: ..."); a process without standard output discards the line.
void print_line(std::string_view label, std::span<const StyledSegment> segments, bool newline = true);

// Sets the console window's title, prepares coloured output and loads the
// program's colours into the console's colour table. Call once, before the
// first line. A title holding a NUL before its end is a fatal stop
// ("invalid title").
void initialize_console(std::string_view title);

// Prints "Press any key to continue..." and returns once a key is pressed.
// Keys typed before the prompt do not count; modifier and lock keys alone do
// not end the wait. Returns right after the prompt when standard input is
// not an interactive console.
void pause();

// Flushes standard output; errors are ignored.
void flush_stdout();

}  // namespace skald
