/*
 * Copies argv from index 1, so an argc of 0 or 1 gives none.
 */
#include "skald/process_arguments.hpp"

namespace skald {

std::vector<NativeString> process_arguments(int argc, char** argv) {
  std::vector<NativeString> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace skald
