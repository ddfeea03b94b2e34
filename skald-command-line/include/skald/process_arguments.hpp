// The process's command-line arguments as the operating system's text.
#pragma once

#include <vector>

#include "skald/native_text.hpp"

namespace skald {

// The arguments after the program's path, in order and without loss. POSIX:
// argv[1..] as bytes. Windows: GetCommandLineW() split by the Microsoft C
// runtime's rules (split_windows_command_line), never the toolchain's own
// argv, so every build splits alike and unpaired surrogates survive.
std::vector<NativeString> process_arguments(int argc, char** argv);

}  // namespace skald
