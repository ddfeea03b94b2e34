// A test seam in the file layer: a hook that sees every step that the layer
// asks of the file system before it happens (one kind per method of its
// file system interface, a read at an offset counted with the reads and a
// whole file system's sync with the folders') and may make it fail,
// transfer fewer bytes than asked,
// or behave as a system without the feature. Without a hook installed, file
// operations run untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace skald::io_faults {

enum class IoOp : std::uint8_t {
  open,            // an input opened for reading
  identify,        // an input's identity
  open_folder,     // a folder opened to work in
  inspect,         // what is at a path
  create_unnamed,  // a new file without a name
  link_unnamed,    // its name
  create,          // a new file under a fresh name
  open_in_place,   // an earlier file opened to be written in place
  lock,
  reserve,
  free_space,
  set_length,
  copy_owner,
  write,
  read,  // also a read of the new content back from the temporary file
  sync,
  sync_folder,  // also a sync of a whole file system
  set_deletion,
  rename,
  close,
};
inline constexpr std::size_t kIoOpCount = 20;

struct Fault {
  // `absent`: the system lacks the feature (no unnamed files, no space
  // reservation); for other steps the same as none.
  enum class Action : std::uint8_t { none, fail, short_transfer, absent };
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

// Whether a hook is installed.
bool hooked();

// Installs a hook for the lifetime of the object.
class ScopedHook {
 public:
  explicit ScopedHook(Hook hook) { set_hook(std::move(hook)); }
  ~ScopedHook() { set_hook({}); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
};

}  // namespace skald::io_faults
