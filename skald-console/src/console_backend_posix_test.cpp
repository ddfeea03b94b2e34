/*
 * Runs the POSIX console backend, and the session on top of it, against real pipes and
 * pseudo-terminals. Tests give the backend one end, then read or type at the other and compare
 * exact bytes, terminal settings or exit status. Since a pseudo-terminal delivers asynchronously,
 * its output is polled for an expected ending, while a pipe can be drained at once. Descriptors
 * close with their owners, but environment changes and the backend's ignoring of SIGPIPE last for
 * the rest of the process.
 */
#include "console_backend_posix.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "console_session.hpp"

namespace skald {
namespace {

// Owns one descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Setting fd_ to -1 makes a second call, or the destructor after an early reset, do nothing.
  // Otherwise a number already reused by another descriptor would be closed under its new owner.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Aborts on failure because a gtest ASSERT cannot leave a function that returns a value.
std::array<int, 2> new_pipe() {
  std::array<int, 2> fds{};
  if (::pipe(fds.data()) != 0) std::abort();
  return fds;
}

std::array<int, 2> new_pty() {
  std::array<int, 2> fds{};
  if (::openpty(&fds[0], &fds[1], nullptr, nullptr, nullptr) != 0) std::abort();
  return fds;
}

struct Pipe {
  // Delegates so that one system call fills both members, and each descriptor then has its own
  // owner.
  Pipe() : Pipe(new_pipe()) {}
  explicit Pipe(std::array<int, 2> fds) : read_end(fds[0]), write_end(fds[1]) {}
  Fd read_end, write_end;
};

// A pseudo-terminal: the test drives the master, the backend uses the slave.
struct Pty {
  Pty() : Pty(new_pty()) {}
  explicit Pty(std::array<int, 2> fds) : master(fds[0]), slave(fds[1]) {}
  Fd master, slave;
};

// Everything readable from `fd` right now.
std::string drain(int fd) {
  // O_NONBLOCK belongs to the open file itself, so the old flags must come back: a later blocking
  // read by the backend would otherwise fail at once and look like no_input.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Zero is end of file; a negative result normally means that nothing is waiting.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::fcntl(fd, F_SETFL, flags);
  return text;
}

// What `fd` yields until its text ends with `ending`, or all it yielded in
// five seconds. A pseudo-terminal passes bytes on asynchronously, so what
// one side wrote may reach the other a moment later.
std::string read_until(int fd, std::string_view ending) {
  std::string text;
  // 2500 rounds of 2 ms give the five seconds. The ending must be the last text written, because
  // anything that arrives behind it in the same drain hides it.
  for (int i = 0; i < 2500 && !text.ends_with(ending); ++i) {
    text += drain(fd);
    if (!text.ends_with(ending)) ::usleep(2000);
  }
  return text;
}

// A short write counts as a failure. The ASSERT leaves only this helper, so the calling test
// carries on.
void write_text(int fd, std::string_view text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Waits (up to a second) until the terminal's echo is off: the key wait has
// begun.
bool wait_for_raw_mode(int fd) {
  // The settings belong to the terminal, not to a descriptor, so this also sees a change made by
  // another thread or a forked child.
  for (int i = 0; i < 500; ++i) {
    termios now{};
    ::tcgetattr(fd, &now);
    if ((now.c_lflag & ECHO) == 0) return true;
    ::usleep(2000);
  }
  return false;
}

// A pipe fails isatty, so it has no mode, and set_stdout_mode refuses even the bit that a terminal
// would accept.
TEST(PosixConsoleBackend, PipeIsRedirectedOutputWithoutMode) {
  Pipe out;
  PosixConsoleBackend backend(0, out.write_end.get(), 2);
  EXPECT_TRUE(backend.stdout_present());
  EXPECT_FALSE(backend.stdout_is_console());
  EXPECT_EQ(backend.stdout_mode(), std::nullopt);
  EXPECT_FALSE(backend.set_stdout_mode(kVirtualTerminalProcessing));
  backend.set_title(u"Orvane\0");
  ASSERT_TRUE(backend.write_stdout("line\n"));
  EXPECT_EQ(drain(out.read_end.get()), "line\n") << "no title sequence in redirected output";
}

TEST(PosixConsoleBackend, ClosedPipeIsAnErrorNotASignal) {
  Pipe out;
  PosixConsoleBackend backend(0, out.write_end.get(), 2);
  // With the only read end gone, the next write raises EPIPE. The backend must exist by then,
  // since its constructor ignores the SIGPIPE that would otherwise end the test program.
  out.read_end.reset();
  const IoResult<void> result = backend.write_stdout("x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, static_cast<std::uint32_t>(EPIPE));
}

TEST(PosixConsoleBackend, ClosedDescriptorMeansNoStandardOutput) {
  Pipe out;
  // Keep the number first: after reset, get() returns -1.
  const int fd = out.write_end.get();
  out.write_end.reset();
  PosixConsoleBackend backend(0, fd, 2);
  EXPECT_FALSE(backend.stdout_present());
  ConsoleSession session(backend);
  // A descriptor opened later in the closed one's place gets no line.
  Pipe reused;
  // The system hands out the lowest free number: if the first pipe got 3 and 4 and 4 was closed,
  // this one gets 4 and 5. Without the reuse the final check would prove nothing.
  ASSERT_TRUE(reused.read_end.get() == fd || reused.write_end.get() == fd);
  session.print_line("Info", {}, true);
  session.flush_stdout();
  EXPECT_EQ(drain(reused.read_end.get()), "");
}

TEST(PosixConsoleBackend, TerminalInterpretsEscapesAndGetsATitleWithoutControls) {
  Pty pty;
  PosixConsoleBackend backend(0, pty.slave.get(), 2);
  EXPECT_TRUE(backend.stdout_is_console());
  EXPECT_EQ(backend.stdout_mode(), kVirtualTerminalProcessing);
  // ESC, BEL, a C1 control and DEL are dropped; the pair becomes one letter.
  backend.set_title(
      u"a\x1b]b\x07"
      u"c\u009b\x7f\U0001F600\0");
  // The bracket after the dropped ESC is an ordinary character and stays, which gives "a]bc" and
  // the four UTF-8 bytes of U+1F600.
  EXPECT_EQ(read_until(pty.master.get(), "\a"), "\x1b]0;a]bc\xF0\x9F\x98\x80\a");
}

TEST(PosixConsoleBackend, ReadsOneWholeKeyAndRestoresTheTerminal) {
  Pty pty;
  PosixConsoleBackend backend(pty.slave.get(), 1, 2);
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave.get(), &before), 0);
  // Three bytes and no newline: a read in line mode would block, so read_input gets them only
  // because it turns ICANON off first.
  write_text(pty.master.get(), "\x1b[A");  // the up arrow
  const ConsoleInput input = backend.read_input();
  EXPECT_EQ(input.kind, ConsoleInput::Kind::key);
  EXPECT_TRUE(input.key_down);
  EXPECT_EQ(input.character, 0x1B);
  EXPECT_EQ(drain(pty.slave.get()), "") << "the rest of the key's bytes were consumed";
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave.get(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(PosixConsoleBackend, FlushDiscardsKeysTypedBefore) {
  Pty pty;
  PosixConsoleBackend backend(pty.slave.get(), 1, 2);
  termios raw{};
  ::tcgetattr(pty.slave.get(), &raw);
  // Without line mode the early bytes are readable at once, so only the flush can keep read_input
  // from returning 'e'.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  ::tcsetattr(pty.slave.get(), TCSANOW, &raw);
  write_text(pty.master.get(), "early");
  ::usleep(20000);  // let the line discipline take it in
  backend.flush_input();
  write_text(pty.master.get(), "y");
  EXPECT_EQ(backend.read_input().character, u'y');
}

TEST(PosixConsoleBackend, NonTerminalInputIsNotWaitedOn) {
  Pipe in;
  write_text(in.write_end.get(), "x");
  PosixConsoleBackend backend(in.read_end.get(), 1, 2);
  backend.flush_input();
  EXPECT_EQ(backend.read_input().kind, ConsoleInput::Kind::no_input);
  EXPECT_EQ(drain(in.read_end.get()), "x") << "redirected input is left alone";
}

TEST(PosixConsoleBackend, InterruptDuringTheWaitRestoresTheTerminal) {
  Pty pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave.get(), &before), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixConsoleBackend backend(pty.slave.get(), 1, 2);
    // Nothing is typed, so this blocks until the signal. Should it return, the exit below shows up
    // as a normal exit instead of a death by SIGINT.
    backend.read_input();
    ::_exit(0);
  }
  // Wait until the child has switched echo off, then interrupt it.
  EXPECT_TRUE(wait_for_raw_mode(pty.slave.get()));
  ::kill(child, SIGINT);
  int status = 0;
  // Waiting for the child's end also ensures that its handler has run before the settings are
  // compared.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The handler raises the signal again under its default action, so the parent still sees SIGINT
  // as the cause.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave.get(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(PosixConsoleBackend, EnvironmentValuesAndTheirValidity) {
  ::setenv("ORVANE_CONSOLE_TEST_EMPTY", "", 1);
  ::setenv("ORVANE_CONSOLE_TEST_BAD", "ab\xFF", 1);
  ::unsetenv("ORVANE_CONSOLE_TEST_UNSET");
  PosixConsoleBackend backend;
  const EnvironmentValue empty = backend.environment_variable("ORVANE_CONSOLE_TEST_EMPTY");
  EXPECT_TRUE(empty.set && empty.valid_unicode && empty.value.empty());
  const EnvironmentValue bad = backend.environment_variable("ORVANE_CONSOLE_TEST_BAD");
  EXPECT_TRUE(bad.set);
  EXPECT_FALSE(bad.valid_unicode);
  // 0xFF cannot occur in UTF-8, so it becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(bad.value, "ab\xEF\xBF\xBD");
  EXPECT_FALSE(backend.environment_variable("ORVANE_CONSOLE_TEST_UNSET").set);
}

TEST(PosixConsoleBackend, PauseOnATerminalIgnoresEarlierKeysAndTakesTheNext) {
  Pty pty;
  ::setenv("TERM", "dumb", 1);
  write_text(pty.master.get(), "typed during the conversion");
  // Once echoed, the keys sit in the terminal's input, as keys typed during
  // a conversion do.
  ASSERT_TRUE(read_until(pty.master.get(), "typed during the conversion").ends_with("conversion"));
  PosixConsoleBackend backend(pty.slave.get(), pty.slave.get(), 2);
  ConsoleSession session(backend);
  // pause() blocks this thread, so another one types. It waits for echo to go off, because a key
  // sent before the flush would be discarded with the earlier ones.
  std::thread typist([&] {
    if (wait_for_raw_mode(pty.slave.get())) write_text(pty.master.get(), "q");
  });
  session.pause();
  // Join before pty goes out of scope: the thread uses it by reference.
  typist.join();
  const std::string shown =
      read_until(pty.master.get(), "[User Input]        : Press any key to continue...");
  EXPECT_TRUE(shown.ends_with("[User Input]        : Press any key to continue...")) << shown;
  EXPECT_EQ(drain(pty.slave.get()), "") << "nothing left over for the shell";
}

TEST(PosixConsoleBackendDeathTest, PrintingToAClosedPipeIsAFatalStop) {
  Pipe out;
  // Closed before the death test starts its child process, so that the child holds no read end
  // either and its write fails.
  out.read_end.reset();
  EXPECT_EXIT(
      {
        PosixConsoleBackend backend(0, out.write_end.get(), 2);
        ConsoleSession session(backend);
        session.print_line("Info", {}, true);
      },
      ::testing::KilledBySignal(SIGABRT), "^failed printing to stdout: Broken pipe\n$");
}

TEST(PosixConsoleBackend, RedirectedSessionWrites256ColorEscapesAndNoTitle) {
  Pipe out;
  ::unsetenv("NO_COLOR");
  ::setenv("TERM", "xterm", 1);
  PosixConsoleBackend backend(0, out.write_end.get(), 2);
  {
    // The inner scope destroys the session before the pipe is read, so anything written at its end
    // is part of the comparison.
    ConsoleSession session(backend);
    session.initialize("Orvane");
    session.print_line("Info", {}, true);
  }
  EXPECT_EQ(drain(out.read_end.get()),
            "\x1b[0m\x1b[38;5;4m\x1b[48;5;3m[Info]              \x1b[0m\x1b[38;5;7m: \x1b[0m\x1b[38;5;7m\n");
}

TEST(PosixConsoleBackend, TerminalSessionGetsTitleAndTrueColor) {
  Pty pty;
  ::unsetenv("NO_COLOR");
  ::setenv("TERM", "xterm", 1);
  PosixConsoleBackend backend(0, pty.slave.get(), 2);
  ConsoleSession session(backend);
  session.initialize("Orvane");
  // No newline here: with usual terminal settings it would reach the master as CR LF. The text is
  // pushed out by the explicit flush instead.
  session.print_line("Info", {}, false);
  session.flush_stdout();
  const std::string expected =
      "\x1b]0;Orvane\a\x1b[0m\x1b[38;2;39;155;212m\x1b[48;2;35;35;35m[Info]              "
      "\x1b[0m\x1b[38;2;255;255;255m: \x1b[0m\x1b[38;2;255;255;255m";
  EXPECT_EQ(read_until(pty.master.get(), expected), expected);
}

}  // namespace
}  // namespace skald
