#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "faulty_file_system.hpp"
#include "file_contents.hpp"
#include "interrupt_handlers.hpp"
#include "scratch_dir.hpp"
#include "skald/replacement_file.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing_support::IoOp;

class InterruptHandlers : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::write_file(dir_ / "out", "earlier"); }

  std::vector<std::string> names() const { return scratch_.names(); }

  // In a child process: starts replacing `out` through a named temporary
  // file (as on a file system without unnamed ones), then raises `signal`.
  void write_then_raise(int signal) const {
    install_interrupt_handlers();
    // Never removed: the process ends here.
    testing_support::FaultyFileSystem files(
        {testing_support::on_every(IoOp::create_unnamed, testing_support::absent())});
    auto file = skald::ReplacementFile::create(dir_ / "out", {.file_system = &files});
    if (!file || !file->write_all(std::as_bytes(std::span(std::string_view("new content"))))) ::_exit(2);
    if (std::distance(fs::directory_iterator(dir_), fs::directory_iterator()) != 2) ::_exit(3);
    // Delivered before kill returns, to this one-threaded process.
    ::kill(::getpid(), signal);
    ::_exit(0);
  }

  testing_support::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

// No core file from SIGQUIT.
constexpr rlimit kNoCore{0, 0};

TEST_F(InterruptHandlers, EndingSignalsRemoveTheTemporaryFileAndStillEndTheProcess) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                     SIGPWR, SIGPIPE, SIGIO, SIGABRT, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(::strsignal(signal));
    EXPECT_EXIT(
        {
          ::setrlimit(RLIMIT_CORE, &kNoCore);
          write_then_raise(signal);
        },
        ::testing::KilledBySignal(signal), "");
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
  }
}

TEST_F(InterruptHandlers, IgnoredSignalsStayIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        write_then_raise(SIGHUP);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvane
