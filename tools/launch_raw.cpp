// launch_raw.exe PROGRAM COMMAND-LINE-FILE
//
// Starts PROGRAM with exactly the command line held in COMMAND-LINE-FILE,
// waits for it and exits with its exit code. The file holds the command line
// in UTF-8 (no line end is added or removed); a surrogate code point written
// in UTF-8's three-byte form (ED A0 80 for U+D800, as WTF-8 does) becomes
// that lone UTF-16 unit, so that tests can hand over any UTF-16 text.
//
// Tests use it to see how a program splits raw command lines, which no
// argument vector can express: the command line is passed to CreateProcessW
// untouched, and PROGRAM is named separately, so the line's first token is
// free text too. Standard input, output and error are passed on.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "skald/utf16.hpp"

int wmain(int argc, wchar_t** argv) {  // NOLINT(misc-use-internal-linkage): the entry point (-municode)
  if (argc != 3) {
    std::fputs("usage: launch_raw PROGRAM COMMAND-LINE-FILE\n", stderr);
    return 125;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fputs("launch_raw: cannot read the command-line file\n", stderr);
    return 125;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<std::u16string> command_line = skald::wtf8_to_utf16(bytes);
  if (!command_line) {
    std::fputs("launch_raw: the command-line file is not UTF-8\n", stderr);
    return 125;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line buffer: it gets a copy.
  if (!::CreateProcessW(argv[1], reinterpret_cast<wchar_t*>(command_line->data()), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "launch_raw: CreateProcessW failed with error %lu\n", ::GetLastError());
    return 125;
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 125;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
