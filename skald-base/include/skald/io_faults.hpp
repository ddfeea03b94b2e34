// A test seam in the file layer: a hook that sees every file operation before
// it happens and may make it fail, or transfer fewer bytes than asked.
// Without a hook installed, file operations run untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace skald::io_faults {

// create_unnamed is the attempt at a temporary file without a name: a
// failure there stands for a file system that has none, and the file layer
// falls back to a named temporary file.
enum class IoOp : std::uint8_t { open, read, create, write, close, rename, create_unnamed };
inline constexpr std::size_t kIoOpCount = 7;

struct Fault {
  enum class Action : std::uint8_t { none, fail, short_transfer };
  Action action = Action::none;
  // For `fail`: the system error number reported (errno / GetLastError value).
  std::uint32_t error_code = 0;
  // For `short_transfer`: at most this many bytes are read or written.
  std::size_t max_bytes = 0;
};

// Called with the operation and, for reads and writes, the bytes asked for.
using Hook = std::function<Fault(IoOp op, std::size_t requested)>;

// Installs `hook` (an empty function removes it). Not thread-safe: tests
// install hooks on the thread that does the I/O.
void set_hook(Hook hook);

// Asks the installed hook about one operation; Action::none without a hook.
Fault consult(IoOp op, std::size_t requested = 0);

// Installs a hook for the lifetime of the object.
class ScopedHook {
 public:
  explicit ScopedHook(Hook hook) { set_hook(std::move(hook)); }
  ~ScopedHook() { set_hook({}); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
};

}  // namespace skald::io_faults
