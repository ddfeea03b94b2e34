// The command line: splitting a Windows command line into arguments, and the
// parser that picks the one switch out of the arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "skald/native_text.hpp"

namespace skald {

// Splits `command_line` the way the Microsoft C runtime's start-up code does.
// The first element is the program's path: it ends at the first space or tab
// outside double quotes, its quotes are dropped and backslashes mean nothing
// in it. Every later argument follows the runtime's rules for quotes (quoted
// mode, "" inside quotes giving one literal quote) and for backslashes before
// a quote (2n give n and toggle quoted mode, 2n+1 give n and a literal
// quote). Returns an empty vector for an empty line.
std::vector<std::u16string> split_windows_command_line(std::u16string_view command_line);

// The process's arguments without the program path, from which switches are
// taken one at a time.
class ArgumentParser {
 public:
  // Requires: `arguments` excludes the program path.
  explicit ArgumentParser(std::vector<NativeString> arguments);

  // True when some argument equals `key` exactly (case-sensitive, whole
  // argument); the first such argument is then removed and later copies stay.
  // `key` is ASCII.
  bool take_switch(std::string_view key);

  // The arguments not taken, in their original order.
  const std::vector<NativeString>& remaining() const& { return arguments_; }
  std::vector<NativeString> remaining() && { return std::move(arguments_); }

 private:
  std::vector<NativeString> arguments_;
};

}  // namespace skald
