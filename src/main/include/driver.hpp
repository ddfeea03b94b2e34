// The program's main sequence, from console set-up to the final key wait.
#pragma once

#include <vector>

#include "batch.hpp"
#include "skald/console.hpp"
#include "skald/native_text.hpp"

namespace orvane {

// Sets up `console` (title "Orvane", colours), prints the banner, takes the
// first "--skip-pause" out of `arguments_without_program`, starts the clock,
// then warns when nothing is left or runs the batch over what is left with
// `convert`, and waits for a key unless the switch was given. Returns the
// exit status: 0 on every ordinary end.
int run_orvane(std::vector<skald::NativeString> arguments_without_program, skald::Console& console,
               const ConvertFile& convert);

}  // namespace orvane
