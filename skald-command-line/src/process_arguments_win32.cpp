/*
 * Takes the process's whole command line from Windows, splits it and returns everything after the
 * program path; both parameters are ignored.
 */
#include <windows.h>

#include <cwchar>

#include "skald/command_line.hpp"
#include "skald/process_arguments.hpp"

namespace skald {

std::vector<NativeString> process_arguments(int, char**) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  const wchar_t* line = GetCommandLineW();
  const std::u16string_view text(reinterpret_cast<const char16_t*>(line), std::wcslen(line));
  std::vector<std::u16string> split = split_windows_command_line(text);
  std::vector<NativeString> arguments;
  // Starting at 1 also covers an empty split, where the loop never runs.
  for (std::size_t i = 1; i < split.size(); ++i) arguments.emplace_back(split[i].begin(), split[i].end());
  return arguments;
}

}  // namespace skald
