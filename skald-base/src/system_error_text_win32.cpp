#include <windows.h>

#include <string>

#include "skald/utf8.hpp"
#include "system_error_text.hpp"

namespace skald {

std::string system_error_text(std::uint32_t code) {
  wchar_t buffer[1024];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  if (length == 0) return "error " + std::to_string(code);
  // System messages end in ".\r\n"; the callers want one line.
  while (length > 0 &&
         (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
    --length;
  std::string text;
  for (DWORD i = 0; i < length; ++i) {
    char32_t unit = buffer[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && buffer[i + 1] >= 0xDC00 &&
        buffer[i + 1] <= 0xDFFF) {
      append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (buffer[i + 1] - 0xDC00));
      ++i;
    } else {
      append_utf8(text, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
    }
  }
  return text;
}

}  // namespace skald
