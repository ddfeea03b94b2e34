/*
 * Writes a whole text to a standard handle in bounded pieces, repeating until all of it is taken.
 * A console gets UTF-16 through WriteConsoleW, while a file or pipe gets the bytes unchanged.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "skald/utf16.hpp"
#include "standard_streams.hpp"

namespace orvane::dump {
namespace {

bool write_all(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  // A process without standard handles gets null here, which counts as a failed write.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  DWORD mode = 0;
  // Succeeds only for a console, which is how redirected output is told apart.
  if (GetConsoleMode(handle, &mode)) {
    const std::u16string wide = skald::utf8_to_utf16(text);
    std::size_t done = 0;
    while (done < wide.size()) {
      // Consoles take bounded pieces; 16 K code units is well inside.
      DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
      // Never split a surrogate pair between two writes.
      const char16_t last = wide[done + piece - 1];
      // A piece shrinks from 16384 to 16383 units at most: when more text follows, it was a full
      // one, so it cannot become empty.
      if (done + piece < wide.size() && last >= 0xD800 && last <= 0xDBFF) --piece;
      DWORD written = 0;
      if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data() + done), piece, &written,
                         nullptr) ||
          written == 0) {
        return false;
      }
      done += written;
    }
    return true;
  }
  while (!text.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), piece, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool write_standard_output(std::string_view text) { return write_all(STD_OUTPUT_HANDLE, text); }
bool write_standard_error(std::string_view text) { return write_all(STD_ERROR_HANDLE, text); }

}  // namespace orvane::dump
