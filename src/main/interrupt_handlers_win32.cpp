#include <windows.h>

#include "interrupt_handlers.hpp"
#include "skald/unfinished_files.hpp"

namespace orvane {
namespace {

// Runs on a thread of its own that the system starts for the event. A
// temporary file still being written is marked for deletion and goes with
// the process anyway; this removes one caught between its last write and
// its rename. Returning FALSE hands the event on to the default handler,
// which ends the process.
BOOL WINAPI remove_temporary_files(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      skald::remove_unfinished_files();
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void install_interrupt_handlers() { ::SetConsoleCtrlHandler(remove_temporary_files, TRUE); }

}  // namespace orvane
