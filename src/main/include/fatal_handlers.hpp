// What ends the process when memory runs out or an exception escapes.
#pragma once

namespace orvane {

// Makes exhausted memory a fatal stop ("out of memory") wherever nothing
// recovers from it, and any other escaping exception a fatal stop naming it.
//
// The stop comes from std::terminate, not from a new-handler: a new-handler
// would stop the process inside every failed allocation, also where the
// program recovers on purpose (an MPRT name too long for memory fails only
// its file). An exception that no handler catches reaches std::terminate
// without unwinding, so the stop runs no clean-up. Call once, first thing.
void install_fatal_handlers();

}  // namespace orvane
