// What happens when the user or the system ends the program while it writes.
#pragma once

namespace orvane {

// Makes an interruption leave no temporary file behind: on POSIX every
// signal whose default action ends the process (but SIGKILL), and on Windows
// the console's Ctrl+C, Ctrl+Break, close, logoff and shutdown events,
// remove every unfinished output's temporary file and then end the process
// as they would have (signals that were ignored at start stay ignored, and
// those with a handler keep it). A file-size limit (SIGXFSZ) fails the write
// that passes it instead of ending the batch. Call once, first thing.
void install_interrupt_handlers();

}  // namespace orvane
