#include <csignal>
#include <vector>

#include "interrupt_handlers.hpp"
#include "skald/unfinished_files.hpp"

namespace orvane {
namespace {

// Every signal whose default action ends the process, but SIGKILL and
// SIGSTOP, which cannot be caught, and SIGXFSZ, which is ignored instead.
std::vector<int> ending_signals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) signals.push_back(rt);
#endif
  return signals;
}

// Only async-signal-safe calls: the removals, then the default action,
// which takes effect as soon as the handler returns and the signal, blocked
// while it runs, is delivered again (a fault comes again from the faulting
// instruction).
extern "C" void remove_temporary_files_and_end(int signal_number) {
  skald::remove_unfinished_files();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action{};
  action.sa_handler = remove_temporary_files_and_end;
  sigfillset(&action.sa_mask);  // one handler at a time, and no other ending meanwhile
  for (int signal_number : ending_signals()) {
    struct sigaction previous{};
    if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
    // Ignored (nohup, a background job) stays ignored; a handler of its own
    // (a sanitizer's) stays in charge.
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
  // A write past the file-size limit then fails with EFBIG.
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace orvane
