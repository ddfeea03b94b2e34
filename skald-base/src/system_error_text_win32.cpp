/*
 * Fetches the Windows system message for an error code, trims its line ending and returns it as
 * UTF-8.
 */
#include <windows.h>

#include <string>

#include "skald/utf16.hpp"
#include "system_error_text.hpp"

namespace skald {

std::string system_error_text(std::uint32_t code) {
  wchar_t buffer[1024];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  // Zero means no message was produced, so code 5 would then read "error 5".
  if (length == 0) return "error " + std::to_string(code);
  // System messages end in ".\r\n"; the callers want one line.
  while (length > 0 &&
         (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
    --length;
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
}

}  // namespace skald
