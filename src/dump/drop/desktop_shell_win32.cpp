#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>
#include <shellapi.h>

#include <system_error>

#include "desktop_shell.hpp"

namespace orvane::dump {

bool started_in_own_console() {
  // A prompt (cmd.exe, PowerShell, a terminal) shares its console with the
  // programs it starts, so a console whose only process is this one was made
  // for it. Two slots suffice to tell one process from more.
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

skald::IoResult<void> open_in_default_program(const std::filesystem::path& document) {
  // Shell extensions that the open may run expect COM on the thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The open completes before the call returns, so that the program may end
  // right after; dialogs (no program chosen yet) belong to the console
  // window.
  info.fMask = SEE_MASK_NOASYNC;
  info.hwnd = ::GetConsoleWindow();
  info.lpVerb = L"open";
  // The shell resolves a relative name against its own idea of the folder.
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(document, ignored);
  info.lpFile = full.empty() ? document.c_str() : full.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool opened = ::ShellExecuteExW(&info) != 0;
  const DWORD error = opened ? 0 : ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!opened) return std::unexpected(skald::IoError::system(error, "open in the default program"));
  return {};
}

}  // namespace orvane::dump
