#include <windows.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include <algorithm>

#include "skald/fatal_stop.hpp"
#include "standard_error.hpp"

namespace skald {
namespace {

constexpr unsigned kFastFailFatalAppExit = 7;           // FAST_FAIL_FATAL_APP_EXIT
constexpr UINT kStatusStackBufferOverrun = 0xC0000409;  // what a fail-fast exit reports

}  // namespace

void write_standard_error(std::string_view bytes) {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

void end_process_now() {
#if defined(_MSC_VER)
  __fastfail(kFastFailFatalAppExit);
#else
  // mingw-w64 has no __fastfail; it is this interrupt with the code in ecx.
  asm volatile("int $0x29" : : "c"(kFastFailFatalAppExit) : "memory");
  // Not reached on Windows; in case a host ignores the interrupt.
  ::TerminateProcess(::GetCurrentProcess(), kStatusStackBufferOverrun);
  __builtin_unreachable();
#endif
}

}  // namespace skald
