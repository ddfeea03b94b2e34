/*
 * Splits a Windows command line in one left-to-right pass, with one loop for the program path and
 * another, with backslash rules, for the arguments after it. Separately, the parser owns a list of
 * arguments and removes matching switches from it, so what is left is the free arguments.
 */
#include "skald/command_line.hpp"

#include <algorithm>
#include <type_traits>

namespace skald {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> split_windows_command_line(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  std::size_t pos = 0;
  const std::size_t end = line.size();

  // The program's path: quotes only protect blanks, backslashes are literal.
  if (end == 0) return arguments;
  {
    std::u16string program;
    bool quoted = false;
    while (pos < end && (quoted || !is_blank(line[pos]))) {
      if (line[pos] == u'"') {
        quoted = !quoted;
      } else {
        program += line[pos];
      }
      ++pos;
    }
    arguments.push_back(std::move(program));
  }

  for (;;) {
    while (pos < end && is_blank(line[pos])) ++pos;
    // Blanks at the end of the line add no argument.
    if (pos == end) break;

    std::u16string argument;
    bool quoted = false;
    while (pos < end) {
      // The run is counted first because its meaning depends on whether a quote follows.
      std::size_t backslashes = 0;
      while (pos < end && line[pos] == u'\\') {
        ++backslashes;
        ++pos;
      }
      if (pos < end && line[pos] == u'"') {
        // Before a quote, each two backslashes give one: a\\\"b has three, so it yields one
        // backslash, then a literal quote from the odd one.
        argument.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          argument += u'"';
          ++pos;
        } else if (quoted && pos + 1 < end && line[pos + 1] == u'"') {
          // "" inside quotes: one literal quote, and quoted mode goes on.
          argument += u'"';
          pos += 2;
        } else {
          quoted = !quoted;
          ++pos;
        }
        continue;
      }
      argument.append(backslashes, u'\\');
      // Tested after the backslashes are appended, so those at the very end of an argument are
      // kept.
      if (pos == end || (!quoted && is_blank(line[pos]))) break;
      argument += line[pos];
      ++pos;
    }
    // Pushed even when empty, so that "" counts as an argument.
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

ArgumentParser::ArgumentParser(std::vector<NativeString> arguments) : arguments_(std::move(arguments)) {}

bool ArgumentParser::take_switch(std::string_view key) {
  const auto matches = [key](const NativeString& argument) {
    // Code unit against code unit: bytes on POSIX, UTF-16 units on Windows.
    return std::ranges::equal(argument, key, [](NativeString::value_type a, char k) {
      using Unit = std::make_unsigned_t<NativeString::value_type>;
      // Going through the unsigned types stops a negative char from being sign-extended: 0xC3
      // compares as 0xC3, not 0xFFFFFFC3.
      return static_cast<char32_t>(static_cast<Unit>(a)) ==
             static_cast<char32_t>(static_cast<unsigned char>(k));
    });
  };
  auto found = std::ranges::find_if(arguments_, matches);
  if (found == arguments_.end()) return false;
  // Erasing shifts the later arguments down, which keeps their order.
  arguments_.erase(found);
  return true;
}

}  // namespace skald
