#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interrupt_handlers.hpp"
#include "skald/file_io.hpp"
#include "skald/io_faults.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using skald::io_faults::Fault;
using skald::io_faults::IoOp;

class InterruptHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-interrupt-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "out", std::ios::binary) << "earlier";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    return out;
  }

  // In a child process: starts replacing `out` through a named temporary
  // file (as on a file system without unnamed ones), then raises `signal`.
  void write_then_raise(int signal) const {
    install_interrupt_handlers();
    skald::io_faults::set_hook([](IoOp op, std::size_t) {
      return op == IoOp::create_unnamed ? Fault{Fault::Action::absent} : Fault{};
    });
    auto file = skald::ReplacementFile::create(dir_ / "out");
    if (!file || !file->write_all(std::as_bytes(std::span(std::string_view("new content"))))) ::_exit(2);
    if (std::distance(fs::directory_iterator(dir_), fs::directory_iterator()) != 2) ::_exit(3);
    // Delivered before kill returns, to this one-threaded process.
    ::kill(::getpid(), signal);
    ::_exit(0);
  }

  fs::path dir_;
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
