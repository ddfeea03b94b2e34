#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <system_error>

#include "desktop_shell.hpp"
#include "skald/io_error.hpp"

namespace orvane::dump {
namespace {

// How long a program started for a document may take to fail. A browser
// that is already running hands the page over and ends within this; one
// that starts anew keeps running, and only then is the whole wait spent.
constexpr DWORD kFailureWaitMs = 1500;

// The system error behind a failed ShellExecuteExW that set none (wine
// leaves GetLastError() at 0), from the shell's older result code: below
// SE_ERR_SHARE its values are Windows' own error codes, from it the shell's.
DWORD shell_error(DWORD last_error, HINSTANCE result) {
  if (last_error != ERROR_SUCCESS) return last_error;
  const auto code = static_cast<DWORD>(reinterpret_cast<INT_PTR>(result));
  switch (code) {
    case 0:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:
      return code < SE_ERR_SHARE ? code : ERROR_NO_ASSOCIATION;
  }
}

}  // namespace

bool started_in_own_console() {
  // A prompt (cmd.exe, PowerShell, a terminal) shares its console with the
  // programs it starts, so a console whose only process is this one was made
  // for it. Two slots suffice to tell one process from more.
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::expected<void, std::string> open_in_default_program(const std::filesystem::path& document) {
  // Shell extensions that the open may run expect COM on the thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The open completes before the call returns, so that the program may end
  // right after; dialogs (no program chosen yet) belong to the console
  // window. The process started, where there is one, is kept to see whether
  // it fails at once.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = ::GetConsoleWindow();
  info.lpVerb = L"open";
  // The shell resolves a relative name against its own idea of the folder.
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(document, ignored);
  info.lpFile = full.empty() ? document.c_str() : full.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool started = ::ShellExecuteExW(&info) != 0;
  const DWORD error = started ? ERROR_SUCCESS : shell_error(::GetLastError(), info.hInstApp);
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!started) return std::unexpected(skald::IoError::system(error, {}).system_text());
  if (info.hProcess == nullptr) return {};  // handed to a program already running
  DWORD status = STILL_ACTIVE;
  if (::WaitForSingleObject(info.hProcess, kFailureWaitMs) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(info.hProcess, &status);
  }
  ::CloseHandle(info.hProcess);
  if (status != STILL_ACTIVE && status != 0) {
    return std::unexpected("its program failed (exit status " + std::to_string(status) + ")");
  }
  return {};
}

}  // namespace orvane::dump
