#include <array>
#include <csignal>

#include "interrupt_handlers.hpp"
#include "skald/file_io.hpp"

namespace orvane {
namespace {

constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls: the removals, then the default action,
// which takes effect as soon as the handler returns and the signal, blocked
// while it runs, is delivered again.
extern "C" void remove_temporary_files_and_end(int signal_number) {
  skald::remove_unfinished_files();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void install_interrupt_handlers() {
  for (int signal_number : kEndingSignals) {
    struct sigaction previous{};
    ::sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;  // nohup, a background job, ...
    struct sigaction action{};
    action.sa_handler = remove_temporary_files_and_end;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal_number, &action, nullptr);
  }
  // A write past the file-size limit then fails with EFBIG.
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace orvane
