// The console backend of Windows: the console functions on the standard
// handles.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_backend.hpp"
#include "skald/fatal_stop.hpp"
#include "skald/utf16.hpp"
#include "skald/utf8.hpp"

namespace skald {
namespace {

// Short enough for every console host in one WriteConsoleW call.
constexpr std::size_t kConsoleChunk = 8192;

// The size that the console functions check in cbSize.
static_assert(sizeof(CONSOLE_SCREEN_BUFFER_INFOEX) == 96);

IoError last_error() { return IoError::system(static_cast<std::uint32_t>(::GetLastError()), {}); }

bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// The wide functions take UTF-16 as wchar_t, which is two bytes here.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

IoResult<void> write_file_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return std::unexpected(last_error());
    bytes.remove_prefix(written);
  }
  return {};
}

IoResult<void> write_console_all(HANDLE handle, std::u16string_view text) {
  while (!text.empty()) {
    std::size_t chunk = std::min(text.size(), kConsoleChunk);
    // Never split a surrogate pair between two calls.
    if (chunk < text.size() && text[chunk - 1] >= 0xD800 && text[chunk - 1] <= 0xDBFF) --chunk;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text.data()), static_cast<DWORD>(chunk),
                         &written, nullptr)) {
      return std::unexpected(last_error());
    }
    if (written == 0) return std::unexpected(IoError::system(ERROR_WRITE_FAULT, {}));
    text.remove_prefix(written);
  }
  return {};
}

class Win32ConsoleBackend final : public ConsoleBackend {
 public:
  bool stdout_present() override { return valid(output()); }

  bool stdout_is_console() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    return stdout_present() && ::GetConsoleScreenBufferInfo(output(), &info);
  }

  std::optional<std::uint32_t> stdout_mode() override {
    DWORD mode = 0;
    if (!::GetConsoleMode(output(), &mode)) return std::nullopt;
    return mode;
  }

  bool set_stdout_mode(std::uint32_t mode) override { return ::SetConsoleMode(output(), mode); }

  IoResult<void> write_stdout(std::string_view bytes) override {
    HANDLE handle = output();
    if (!valid(handle)) return {};
    // A console shows bytes through its code page; UTF-16 shows them as the
    // text they are. Whole lines arrive here, so no UTF-8 sequence is split.
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) return write_console_all(handle, utf8_to_utf16(bytes));
    IoResult<void> result = write_file_all(handle, bytes);
    // A handle value that stands for no file at all (what a closed standard
    // output can leave behind) is a process without standard output.
    if (!result && result.error().code == ERROR_INVALID_HANDLE) return {};
    return result;
  }

  std::optional<std::uint16_t> text_attributes() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(output(), &info)) return std::nullopt;
    return info.wAttributes;
  }

  IoResult<void> set_text_attributes(std::uint16_t attributes) override {
    if (!::SetConsoleTextAttribute(output(), attributes)) return std::unexpected(last_error());
    return {};
  }

  void set_title(std::u16string_view title) override {
    const std::wstring text(title.begin(), title.end());
    ::SetConsoleTitleW(text.c_str());
  }

  void apply_palette(const std::array<std::uint32_t, 8>& entries) override {
    HANDLE handle = output();
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;  // 96
    // Without the console's own values, writing back would load zeros: a
    // black palette and an empty window.
    if (!::GetConsoleScreenBufferInfoEx(handle, &info)) return;
    // The call reports the window one smaller than it takes it back.
    info.srWindow.Right = static_cast<SHORT>(info.srWindow.Right + 1);
    info.srWindow.Bottom = static_cast<SHORT>(info.srWindow.Bottom + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) info.ColorTable[i] = entries[i];
    ::SetConsoleScreenBufferInfoEx(handle, &info);
  }

  EnvironmentValue environment_variable(std::string_view name) override {
    const std::u16string wide_name = utf8_to_utf16(name);
    std::vector<char16_t> buffer(256);
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD length = ::GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wide_name.c_str()),
                                                     reinterpret_cast<wchar_t*>(buffer.data()),
                                                     static_cast<DWORD>(buffer.size()));
      if (length == 0) {
        // Zero is also the length of a variable set to the empty text.
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return {};
        return {.set = true, .valid_unicode = true, .value = {}};
      }
      if (length < buffer.size()) {
        const std::u16string_view value(buffer.data(), length);
        return {.set = true, .valid_unicode = !has_unpaired_surrogate(value), .value = utf16_to_utf8(value)};
      }
      buffer.resize(length);  // the size needed, its NUL included
    }
  }

  void flush_input() override { ::FlushConsoleInputBuffer(input()); }

  ConsoleInput read_input() override {
    HANDLE handle = input();
    DWORD mode = 0;
    if (!valid(handle) || !::GetConsoleMode(handle, &mode)) return {};
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!::ReadConsoleInputW(handle, &record, 1, &read) || read != 1) return {};
    if (record.EventType != KEY_EVENT) return {.kind = ConsoleInput::Kind::other};
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    return {.kind = ConsoleInput::Kind::key,
            .key_down = key.bKeyDown != FALSE,
            .virtual_key = key.wVirtualKeyCode,
            .character = static_cast<char16_t>(key.uChar.UnicodeChar)};
  }

  void write_stderr(std::string_view bytes) override {
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!valid(handle)) return;
    DWORD mode = 0;
    if (!::GetConsoleMode(handle, &mode)) {
      (void)write_file_all(handle, bytes);
      return;
    }
    // Converted piece by piece on the stack: a fatal stop for exhausted
    // memory comes through here and must not allocate.
    wchar_t units[256];
    std::size_t count = 0;
    auto flush = [&] {
      DWORD written = 0;
      if (count > 0) ::WriteConsoleW(handle, units, static_cast<DWORD>(count), &written, nullptr);
      count = 0;
    };
    while (!bytes.empty()) {
      const Utf8Decoded d = decode_utf8(bytes);
      bytes.remove_prefix(d.length);
      if (count + 2 > std::size(units)) flush();
      for (const char16_t unit : encode_utf16(d.code_point).view())
        units[count++] = static_cast<wchar_t>(unit);
    }
    flush();
  }

  [[noreturn]] void end_process() override { end_process_now(); }

 private:
  static HANDLE output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }
  static HANDLE input() { return ::GetStdHandle(STD_INPUT_HANDLE); }
};

}  // namespace

ConsoleBackend& platform_console_backend() {
  static Win32ConsoleBackend backend;
  return backend;
}

}  // namespace skald
