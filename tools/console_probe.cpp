// console_probe.exe REPORT [--inject-after FILE] PROGRAM [ARGS...]
//
// Runs PROGRAM in this process's console and writes what the console looked
// like afterwards to REPORT, one "key=value" line each: the window title
// (UTF-8), the colour table, the visible window rectangle before and after,
// the output mode and PROGRAM's exit code. Before PROGRAM starts, the colour
// table is filled with sentinel values (0x00F0F0F0 + entry), so that the
// report shows which entries PROGRAM set.
//
// With --inject-after, once FILE exists the probe waits a second (PROGRAM is
// then in its key wait), writes key events for Shift, Ctrl, Caps Lock, Num
// Lock, Scroll Lock and a lone Alt press and release into the console input,
// waits another second and reports whether PROGRAM still runs and how many
// of the events are still unread. No terminal can send these keys on their
// own, so they are put straight into the console.
//
// Tests only; every wait is bounded.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "skald/utf16.hpp"

namespace {

// Quotes one argument for the C runtime's rules (backslashes before a quote
// doubled, quotes escaped).
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

INPUT_RECORD key(WORD code, bool down) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = code;
  record.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(::MapVirtualKeyW(code, MAPVK_VK_TO_VSC));
  record.Event.KeyEvent.uChar.UnicodeChar = 0;
  return record;
}

bool wait_for_file(const std::wstring& path, DWORD timeout_ms) {
  for (DWORD waited = 0; waited < timeout_ms; waited += 50) {
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    ::Sleep(50);
  }
  return false;
}

void report_window(FILE* out, const char* name, const CONSOLE_SCREEN_BUFFER_INFOEX& info) {
  std::fprintf(out, "%s=%d,%d,%d,%d\n", name, info.srWindow.Left, info.srWindow.Top, info.srWindow.Right,
               info.srWindow.Bottom);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {  // NOLINT(misc-use-internal-linkage): the entry point (-municode)
  int first = 2;
  std::wstring inject_after;
  if (argc > 3 && std::wstring(argv[2]) == L"--inject-after") {
    inject_after = argv[3];
    first = 4;
  }
  if (argc <= first) {
    std::fputs("usage: console_probe REPORT [--inject-after FILE] PROGRAM [ARGS...]\n", stderr);
    return 125;
  }
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);

  CONSOLE_SCREEN_BUFFER_INFOEX before{};
  before.cbSize = sizeof before;
  if (!::GetConsoleScreenBufferInfoEx(output, &before)) {
    std::fputs("console_probe: standard output is not a console\n", stderr);
    return 125;
  }
  CONSOLE_SCREEN_BUFFER_INFOEX sentinel = before;
  for (DWORD i = 0; i < 16; ++i) sentinel.ColorTable[i] = 0x00F0F0F0 + i;
  // Windows reads the rectangle inclusive and writes it exclusive; wine
  // takes both inclusive and refuses the larger one.
  ++sentinel.srWindow.Right;
  ++sentinel.srWindow.Bottom;
  if (!::SetConsoleScreenBufferInfoEx(output, &sentinel)) {
    --sentinel.srWindow.Right;
    --sentinel.srWindow.Bottom;
    ::SetConsoleScreenBufferInfoEx(output, &sentinel);
  }
  ::GetConsoleScreenBufferInfoEx(output, &before);
  // Some consoles (wine's in a terminal) accept a colour table but keep none.
  bool stored = true;
  for (DWORD i = 0; i < 16; ++i) stored = stored && before.ColorTable[i] == 0x00F0F0F0 + i;

  std::wstring command_line = quoted(argv[first]);
  for (int i = first + 1; i < argc; ++i) command_line += L" " + quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(argv[first], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    std::fprintf(stderr, "console_probe: CreateProcessW failed with error %lu\n", ::GetLastError());
    return 125;
  }
  ::CloseHandle(process.hThread);

  std::string injected;
  if (!inject_after.empty()) {
    if (!wait_for_file(inject_after, 60000)) {
      ::TerminateProcess(process.hProcess, 126);
      std::fputs("console_probe: the signal file never came\n", stderr);
      return 125;
    }
    ::Sleep(1000);
    std::vector<INPUT_RECORD> events;
    for (WORD code : {VK_SHIFT, VK_CONTROL, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL, VK_MENU}) {
      events.push_back(key(code, true));
      events.push_back(key(code, false));
    }
    DWORD written = 0;
    ::WriteConsoleInputW(input, events.data(), static_cast<DWORD>(events.size()), &written);
    ::Sleep(1000);
    DWORD unread = 0;
    ::GetNumberOfConsoleInputEvents(input, &unread);
    bool running = ::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
    injected = "injected=" + std::to_string(written) + "\nunread=" + std::to_string(unread) +
               "\nrunning_after_modifiers=" + (running ? "yes" : "no") + "\n";
  }

  if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 126);
    ::WaitForSingleObject(process.hProcess, 5000);
  }
  DWORD exit_code = 0;
  ::GetExitCodeProcess(process.hProcess, &exit_code);
  ::CloseHandle(process.hProcess);

  CONSOLE_SCREEN_BUFFER_INFOEX after{};
  after.cbSize = sizeof after;
  ::GetConsoleScreenBufferInfoEx(output, &after);
  wchar_t title[1024] = {};
  DWORD title_length = ::GetConsoleTitleW(title, 1024);
  DWORD mode = 0;
  BOOL have_mode = ::GetConsoleMode(output, &mode);

  FILE* out = _wfopen(argv[1], L"wb");
  if (!out) return 125;
  std::fprintf(out, "exit_code=%lu\n", exit_code);
  std::fprintf(out, "colour_table_kept=%s\n", stored ? "yes" : "no");
  const std::u16string_view title_units(reinterpret_cast<const char16_t*>(title), title_length);
  std::fprintf(out, "title=%s\n", skald::utf16_to_utf8(title_units).c_str());
  for (int i = 0; i < 16; ++i) std::fprintf(out, "color%d=0x%08lX\n", i, after.ColorTable[i]);
  report_window(out, "window_before", before);
  report_window(out, "window_after", after);
  std::fprintf(out, "output_mode=%s\n", have_mode ? std::to_string(mode).c_str() : "none");
  std::fputs(injected.c_str(), out);
  std::fclose(out);
  return 0;
}
