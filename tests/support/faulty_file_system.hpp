// A file system for tests: the real one, except that rules (or a function)
// make chosen steps fail, move fewer bytes than asked, or behave as a
// system without the feature. It counts every step it sees, and can tell
// a CrashModel each step that happened, to show what a crash would leave.
//
//   FaultyFileSystem faults({on_nth(IoOp::write, 2, failure(EIO))});
//   ... the code under test, given `faults` as its file system ...
//   EXPECT_TRUE(faults.injected());  // the third write happened and failed
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "crash_model.hpp"
#include "skald/file_system.hpp"

namespace orvane::testing_support {

// The steps, one kind per method of the file system (a read at an offset
// counted with the reads).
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
  sync_folder,
  set_deletion,
  rename,
  close,  // the last kind
};
inline constexpr std::size_t kIoOpCount = static_cast<std::size_t>(IoOp::close) + 1;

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

Fault failure(std::uint32_t error_code);      // fails with this system error number
Fault short_transfer(std::size_t max_bytes);  // reads or writes at most this many bytes
Fault absent();                               // the system lacks the feature (unnamed files, reservations)

// Which calls of kind `op` get `fault`: `count` calls from the `first`
// (counted from 0 in the order the calls are made).
struct FaultRule {
  IoOp op;
  Fault fault;
  std::size_t first = 0;
  std::size_t count = std::numeric_limits<std::size_t>::max();
};

inline FaultRule on_every(IoOp op, Fault fault) { return {op, fault}; }
inline FaultRule on_nth(IoOp op, std::size_t n, Fault fault) { return {op, fault, n, 1}; }
inline FaultRule on_first(IoOp op, std::size_t count, Fault fault) { return {op, fault, 0, count}; }

// Decides one step before it happens, from its kind and, for reads and
// writes, the bytes asked for; it may act on the world meanwhile (rename a
// folder at the first write, ...).
using FaultChoice = std::function<Fault(IoOp op, std::size_t requested)>;

class FaultyFileSystem final : public skald::FileSystem {
 public:
  // The first rule that matches a step decides it; steps no rule matches
  // run untouched.
  explicit FaultyFileSystem(std::vector<FaultRule> rules = {});
  // `choose` decides every step.
  explicit FaultyFileSystem(FaultChoice choose);
  // Handed out by address: a copy would count apart.
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  // How many steps of kind `op` were asked for so far.
  std::size_t calls(IoOp op) const { return requested_[index(op)].size(); }
  // The bytes each read or write of kind `op` asked for, in order.
  const std::vector<std::size_t>& requested(IoOp op) const { return requested_[index(op)]; }
  // How many steps failed or moved fewer bytes (an absent feature is part
  // of the setting, not counted): a rule that never fired tests nothing.
  std::size_t injected() const { return injected_; }
  // Tells `model` every step that happens from now on, as it happens.
  // Requires: `model` outlives this object.
  void record_into(CrashModel& model) { model_ = &model; }

  skald::IoResult<std::intptr_t> open_for_reading(const std::filesystem::path& path) override;
  skald::IoResult<skald::FileIdentity> identify(std::intptr_t file) override;
  skald::IoResult<skald::Folder> open_folder(const skald::Folder* base,
                                             const std::filesystem::path& path) override;
  skald::IoResult<skald::PathState> inspect(const skald::Folder& folder,
                                            const std::filesystem::path& name) override;
  skald::IoResult<std::intptr_t> create_unnamed(const skald::Folder& folder) override;
  skald::IoResult<bool> link_unnamed(std::intptr_t file, const skald::Folder& folder,
                                     const std::filesystem::path& name) override;
  skald::IoResult<std::intptr_t> create_new(const skald::Folder& folder,
                                            const std::filesystem::path& name) override;
  skald::IoResult<std::intptr_t> open_in_place(const skald::Folder& folder, const std::filesystem::path& name,
                                               const skald::FileIdentity& expected) override;
  skald::IoResult<void> lock(std::intptr_t file) override;
  skald::IoResult<bool> reserve(std::intptr_t file, std::uint64_t size) override;
  skald::IoResult<std::uint64_t> free_space(const skald::Folder& folder) override;
  skald::IoResult<void> set_length(std::intptr_t file, std::uint64_t size) override;
  skald::IoResult<skald::CopiedOwner> copy_owner(std::intptr_t file,
                                                 const skald::PathState& earlier) override;
  skald::IoResult<std::size_t> write(std::intptr_t file, const std::byte* bytes, std::size_t size) override;
  skald::IoResult<std::size_t> read(std::intptr_t file, std::byte* buffer, std::size_t size) override;
  skald::IoResult<std::size_t> read_at(std::intptr_t file, std::uint64_t offset, std::byte* buffer,
                                       std::size_t size) override;
  skald::IoResult<void> sync(std::intptr_t file) override;
  skald::IoResult<void> sync_folder(const skald::Folder& folder) override;
  void start_writeback(std::intptr_t file, std::uint64_t offset, std::uint64_t size) noexcept override;
  skald::IoResult<void> set_deletion(std::intptr_t file, bool marked) override;
  skald::IoResult<void> rename(std::intptr_t file, const skald::Folder& folder,
                               const std::filesystem::path& from, const std::filesystem::path& to) override;
  skald::IoResult<void> close(std::intptr_t file) override;

 private:
  static std::size_t index(IoOp op) { return static_cast<std::size_t>(op); }
  // Records the step and decides it.
  Fault decide(IoOp op, std::size_t requested = 0);
  // Runs `call` unless the step is made to fail.
  template <class Call>
  auto step(IoOp op, Call call) -> decltype(call());
  // How many of `size` bytes a read or write may move.
  skald::IoResult<std::size_t> transfer(IoOp op, std::size_t size);

  skald::FileSystem& real_ = skald::system_file_system();
  FaultChoice choose_;
  std::array<std::vector<std::size_t>, kIoOpCount> requested_;
  std::size_t injected_ = 0;
  CrashModel* model_ = nullptr;
};

}  // namespace orvane::testing_support
