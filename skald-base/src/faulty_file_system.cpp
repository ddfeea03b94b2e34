// The file system as tests see it: every method asks the fault hook first
// and then, unless told to fail, passes the call on to the real system.
#include <algorithm>

#include "file_system.hpp"
#include "skald/io_faults.hpp"

namespace skald::detail {
namespace {

using io_faults::Fault;
using io_faults::IoOp;

// Decorates another FileSystem, so callers run their normal code paths while a test decides which
// step goes wrong. Most methods hand a lambda to step, which either returns the injected error or
// runs the real call. The byte-moving methods go through transfer instead, since they can also be
// cut short. close, can_sync_file_systems and start_writeback follow neither path.
class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

  IoResult<std::intptr_t> open_for_reading(const std::filesystem::path& path) override {
    return step(IoOp::open, [&] { return real_.open_for_reading(path); });
  }
  IoResult<FileIdentity> identify(std::intptr_t file) override {
    return step(IoOp::identify, [&] { return real_.identify(file); });
  }
  IoResult<Folder> open_folder(const Folder* base, const std::filesystem::path& path) override {
    return step(IoOp::open_folder, [&] { return real_.open_folder(base, path); });
  }
  IoResult<PathState> inspect(const Folder& folder, const std::filesystem::path& name) override {
    return step(IoOp::inspect, [&] { return real_.inspect(folder, name); });
  }
  IoResult<std::intptr_t> create_unnamed(const Folder& folder) override {
    // Consulted here rather than inside step, because absent has to be told apart from a failure.
    // The Fault already obtained is then passed on, so the hook is asked once per call.
    const Fault fault = io_faults::consult(IoOp::create_unnamed);
    // A successful result holding kNoFile, not an error: the caller sees a system without unnamed
    // files and the real one is never touched.
    if (fault.action == Fault::Action::absent) return kNoFile;
    return step(fault, [&] { return real_.create_unnamed(folder); });
  }
  IoResult<bool> link_unnamed(std::intptr_t file, const Folder& folder,
                              const std::filesystem::path& name) override {
    return step(IoOp::link_unnamed, [&] { return real_.link_unnamed(file, folder, name); });
  }
  IoResult<std::intptr_t> create_new(const Folder& folder, const std::filesystem::path& name) override {
    return step(IoOp::create, [&] { return real_.create_new(folder, name); });
  }
  IoResult<std::intptr_t> open_in_place(const Folder& folder, const std::filesystem::path& name,
                                        const FileIdentity& expected) override {
    return step(IoOp::open_in_place, [&] { return real_.open_in_place(folder, name, expected); });
  }
  IoResult<void> lock(std::intptr_t file) override {
    return step(IoOp::lock, [&] { return real_.lock(file); });
  }
  IoResult<bool> reserve(std::intptr_t file, std::uint64_t size) override {
    const Fault fault = io_faults::consult(IoOp::reserve);
    // As in create_unnamed, absent is an ordinary answer, here false, while a fail action comes
    // back as an error.
    if (fault.action == Fault::Action::absent) return false;
    return step(fault, [&] { return real_.reserve(file, size); });
  }
  IoResult<std::uint64_t> free_space(const Folder& folder) override {
    return step(IoOp::free_space, [&] { return real_.free_space(folder); });
  }
  IoResult<void> set_length(std::intptr_t file, std::uint64_t size) override {
    return step(IoOp::set_length, [&] { return real_.set_length(file, size); });
  }
  IoResult<CopiedOwner> copy_owner(std::intptr_t file, const PathState& earlier) override {
    return step(IoOp::copy_owner, [&] { return real_.copy_owner(file, earlier); });
  }
  IoResult<std::size_t> write(std::intptr_t file, const std::byte* bytes, std::size_t size) override {
    auto allowed = transfer(IoOp::write, size);
    // An error or a zero allowance ends the call before the real system is reached. Otherwise the
    // bytes allowed are really written, and the count returned is the real one, which may be lower
    // still.
    if (!allowed || *allowed == 0) return allowed;
    return real_.write(file, bytes, *allowed);
  }
  IoResult<std::size_t> read(std::intptr_t file, std::byte* buffer, std::size_t size) override {
    auto allowed = transfer(IoOp::read, size);
    // With a nonzero size, an allowance cut to 0 looks to the caller like the end of the file.
    if (!allowed || *allowed == 0) return allowed;
    return real_.read(file, buffer, *allowed);
  }
  IoResult<std::size_t> read_at(std::intptr_t file, std::uint64_t offset, std::byte* buffer,
                                std::size_t size) override {
    // Shares IoOp::read with read, and the offset isn't passed on, so the hook can't tell the two
    // apart.
    auto allowed = transfer(IoOp::read, size);
    if (!allowed || *allowed == 0) return allowed;
    return real_.read_at(file, offset, buffer, *allowed);
  }
  IoResult<void> sync(std::intptr_t file) override {
    return step(IoOp::sync, [&] { return real_.sync(file); });
  }
  IoResult<void> sync_folder(const Folder& folder) override {
    return step(IoOp::sync_folder, [&] { return real_.sync_folder(folder); });
  }
  // Only a query, with no IoResult to carry an error, so the hook is not asked.
  bool can_sync_file_systems() const override { return real_.can_sync_file_systems(); }
  IoResult<void> sync_file_system(const Folder& folder) override {
    // Reported as sync_folder too: a fault set for that operation hits both kinds of sync.
    return step(IoOp::sync_folder, [&] { return real_.sync_file_system(folder); });
  }
  // Returns nothing and is noexcept, so a failure could not be reported; the call goes straight
  // through.
  void start_writeback(std::intptr_t file, std::uint64_t offset, std::uint64_t size) noexcept override {
    real_.start_writeback(file, offset, size);
  }
  IoResult<void> set_deletion(std::intptr_t file, bool marked) override {
    return step(IoOp::set_deletion, [&] { return real_.set_deletion(file, marked); });
  }
  IoResult<void> rename(std::intptr_t file, const Folder& folder, const std::filesystem::path& from,
                        const std::filesystem::path& to) override {
    return step(IoOp::rename, [&] { return real_.rename(file, folder, from, to); });
  }
  IoResult<void> close(std::intptr_t file) override {
    // The handle goes whatever the hook says, as a real failing close
    // releases it too.
    const Fault fault = io_faults::consult(IoOp::close);
    // An injected failure replaces whatever this returned, including a real error.
    auto closed = real_.close(file);
    if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault));
    return closed;
  }

 private:
  static IoError injected(const Fault& fault) { return IoError::system(fault.error_code, "injected fault"); }

  // Runs `call` unless the hook fails this step.
  template <class Call>
  static auto step(IoOp op, Call call) -> decltype(call()) {
    return step(io_faults::consult(op), call);
  }
  template <class Call>
  static auto step(const Fault& fault, Call call) -> decltype(call()) {
    // Only fail matters here; with any other action the call runs as usual.
    if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault));
    return call();
  }

  // Gives the number of bytes the caller may move, or the injected error. For a size of 4096, a
  // short_transfer with max_bytes 100 gives 100, and one with max_bytes 8192 still gives 4096.
  static IoResult<std::size_t> transfer(IoOp op, std::size_t size) {
    const Fault fault = io_faults::consult(op, size);
    if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault));
    if (fault.action == Fault::Action::short_transfer) size = std::min(size, fault.max_bytes);
    return size;
  }

  // Not owned: it must outlive this object.
  FileSystem& real_;
};

}  // namespace

// The choice is made anew on each call, so a reference fetched before a hook was installed can
// still lead straight to the real system.
FileSystem& file_system() {
  static FaultyFileSystem faulty(system_file_system());
  return io_faults::hooked() ? static_cast<FileSystem&>(faulty) : system_file_system();
}

}  // namespace skald::detail
