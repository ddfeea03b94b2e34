// The fatal stop: how a process ends when an internal assumption broke or its
// memory ran out.
#pragma once

#include <string_view>

namespace skald {

// Writes `message` and a newline to standard error and ends the process at
// once: no unwinding, no clean-up, no flushing of buffered output. On Windows
// the end is the fail-fast stop with code 7 (FAST_FAIL_FATAL_APP_EXIT);
// elsewhere it is std::abort. Allocates nothing, so it also reports
// exhausted memory.
[[noreturn]] void fatal_stop(std::string_view message);

// Ends the process at once, the way fatal_stop does, writing nothing.
[[noreturn]] void end_process_now();

// How fatal_stop writes its message. The default writes the bytes to the
// standard error handle as they are; the console library installs a writer
// that shows them in a console as text. Null restores the default.
// Requires: the writer allocates nothing and never fails outward.
using FatalMessageWriter = void (*)(std::string_view bytes);
void set_fatal_message_writer(FatalMessageWriter writer);

}  // namespace skald
