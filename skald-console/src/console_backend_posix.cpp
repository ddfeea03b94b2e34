#include "console_backend_posix.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "skald/control_characters.hpp"
#include "skald/fatal_stop.hpp"
#include "skald/utf16.hpp"
#include "skald/utf8.hpp"

namespace skald {
namespace {

IoResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::system(static_cast<std::uint32_t>(errno), {}));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// What the signal handler needs to put the terminal back. Only one key wait
// runs at a time; the handler reads these while a wait is in progress.
int g_raw_fd = -1;
termios g_saved_termios{};

constexpr std::array<int, 4> kRestoringSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_terminal_and_reraise(int signal_number) {
  ::tcsetattr(g_raw_fd, TCSANOW, &g_saved_termios);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);  // delivered as soon as this handler returns
}

// Non-canonical, echo-less terminal input for the lifetime of the object,
// with handlers that restore the terminal before a terminating signal ends
// the process. Signals that were ignored stay ignored.
class RawTerminal {
 public:
  RawTerminal(int fd, const termios& saved) : fd_(fd) {
    g_raw_fd = fd;
    g_saved_termios = saved;
    for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
      struct sigaction action{};
      action.sa_handler = restore_terminal_and_reraise;
      sigemptyset(&action.sa_mask);
      ::sigaction(kRestoringSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) ::sigaction(kRestoringSignals[i], &action, nullptr);
    }
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &raw);
  }
  ~RawTerminal() {
    ::tcsetattr(fd_, TCSANOW, &g_saved_termios);
    for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
      ::sigaction(kRestoringSignals[i], &previous_[i], nullptr);
    }
    g_raw_fd = -1;
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  int fd_;
  std::array<struct sigaction, kRestoringSignals.size()> previous_{};
};

}  // namespace

PosixConsoleBackend::PosixConsoleBackend(int input_fd, int output_fd, int error_fd)
    : input_fd_(input_fd), output_fd_(output_fd), error_fd_(error_fd) {
  std::signal(SIGPIPE, SIG_IGN);
}

bool PosixConsoleBackend::stdout_present() { return ::fcntl(output_fd_, F_GETFD) != -1; }

bool PosixConsoleBackend::stdout_is_console() { return ::isatty(output_fd_) == 1; }

std::optional<std::uint32_t> PosixConsoleBackend::stdout_mode() {
  if (!stdout_is_console()) return std::nullopt;
  return kVirtualTerminalProcessing;
}

bool PosixConsoleBackend::set_stdout_mode(std::uint32_t mode) {
  return stdout_is_console() && (mode & kVirtualTerminalProcessing) != 0;
}

IoResult<void> PosixConsoleBackend::write_stdout(std::string_view bytes) {
  return write_all(output_fd_, bytes);
}

std::optional<std::uint16_t> PosixConsoleBackend::text_attributes() { return std::nullopt; }

IoResult<void> PosixConsoleBackend::set_text_attributes(std::uint16_t) {
  return std::unexpected(IoError::system(ENOTSUP, "text attributes"));
}

void PosixConsoleBackend::set_title(std::u16string_view title) {
  if (!stdout_is_console()) return;
  std::string sequence = "\x1b]0;";
  while (!title.empty()) {
    const Utf16Decoded d = decode_utf16(title);
    title.remove_prefix(d.length);
    // Control characters could end the sequence early or start another one.
    if (!is_control_character(d.code_point)) append_utf8(sequence, d.code_point);
  }
  sequence += '\a';
  (void)write_all(output_fd_, sequence);
}

void PosixConsoleBackend::apply_palette(const std::array<std::uint32_t, 8>&) {}

EnvironmentValue PosixConsoleBackend::environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return {};
  const std::string_view raw = value;
  return {.set = true, .valid_unicode = !find_invalid_utf8(raw), .value = sanitize_utf8(raw)};
}

void PosixConsoleBackend::flush_input() {
  if (::isatty(input_fd_) == 1) ::tcflush(input_fd_, TCIFLUSH);
}

ConsoleInput PosixConsoleBackend::read_input() {
  termios saved{};
  if (::isatty(input_fd_) != 1 || ::tcgetattr(input_fd_, &saved) != 0) return {};
  const RawTerminal raw(input_fd_, saved);
  // One read takes a whole key, including the several bytes that keys such
  // as the arrows send, so that none of it is left for the shell.
  std::array<unsigned char, 64> buffer{};
  ssize_t n = 0;
  do {
    n = ::read(input_fd_, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return {};
  return {.kind = ConsoleInput::Kind::key, .key_down = true, .virtual_key = 0, .character = buffer[0]};
}

void PosixConsoleBackend::write_stderr(std::string_view bytes) { (void)write_all(error_fd_, bytes); }

void PosixConsoleBackend::end_process() { end_process_now(); }

ConsoleBackend& platform_console_backend() {
  static PosixConsoleBackend backend;
  return backend;
}

}  // namespace skald
