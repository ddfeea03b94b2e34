// The rule that decides which console input event ends the final key wait.
#pragma once

#include "console_backend.hpp"

namespace skald {

// True when `input` ends the wait: a key press, or an Alt press or release,
// that carries a character or is not a modifier or lock key (Shift, Ctrl,
// Alt, Caps Lock, Num Lock, Scroll Lock); and "no input", which must not be
// waited on. Other events and key releases keep the wait going.
bool input_ends_wait(const ConsoleInput& input);

}  // namespace skald
