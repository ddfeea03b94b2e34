// The elapsed-time text of the summary line.
#pragma once

#include <chrono>
#include <string>

namespace orvane {

// `elapsed` in the largest unit that keeps it at least 1 (s, ms, µs, ns, with
// no unit above the second), every non-zero digit down to the nanosecond
// kept and trailing zeros cut: 2s, 2.34s, 12.345ms, 1.5µs, 999ns, 0ns. Never
// rounds. A negative duration is shown as 0ns.
std::string format_duration(std::chrono::nanoseconds elapsed);

}  // namespace orvane
