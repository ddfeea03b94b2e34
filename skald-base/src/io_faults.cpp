/*
 * Holds one process-wide hook that consult() asks for a Fault; while none is set, the answer is a
 * default Fault.
 */
#include "skald/io_faults.hpp"

#include <utility>

namespace skald::io_faults {
namespace {
// A local static is built on first use, whatever the order of static initialisation.
Hook& installed_hook() {
  static Hook hook;
  return hook;
}
}  // namespace

void set_hook(Hook hook) { installed_hook() = std::move(hook); }

bool hooked() { return static_cast<bool>(installed_hook()); }

Fault consult(IoOp op, std::size_t requested) {
  const Hook& hook = installed_hook();
  return hook ? hook(op, requested) : Fault{};
}

}  // namespace skald::io_faults
