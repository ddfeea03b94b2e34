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
#include <string>

namespace {

// UTF-8 with surrogates allowed to UTF-16. Returns false on bytes that are
// not such text.
bool wtf8_to_utf16(const std::string& bytes, std::wstring& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
    i += length;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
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
  std::wstring command_line;
  if (!wtf8_to_utf16(bytes, command_line)) {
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
  if (!::CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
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
