/*
 * Puts a decision in front of the calls to the real file system: decide logs the request and asks
 * choose_, and the result says whether the real call runs, runs on fewer bytes or is replaced by
 * an injected error. Plain steps go through step, reads and writes through transfer, and steps
 * with a special outcome call decide themselves. An attached model hears of a change only after
 * the real call has made it, so it holds nothing that an injected failure prevented. Closing is
 * the exception, reported whatever the result.
 */
#include "faulty_file_system.hpp"

#include <algorithm>
#include <utility>

namespace orvane::testing_support {

using skald::FileIdentity;
using skald::Folder;
using skald::IoError;
using skald::IoResult;
using skald::PathState;

Fault failure(std::uint32_t error_code) { return Fault{Fault::Action::fail, error_code, 0}; }

Fault short_transfer(std::size_t max_bytes) { return Fault{Fault::Action::short_transfer, 0, max_bytes}; }

Fault absent() { return Fault{Fault::Action::absent, 0, 0}; }

namespace {

IoError injected_error(const Fault& fault) { return IoError::system(fault.error_code, "injected fault"); }

}  // namespace

// Turns the rules into a FaultChoice, so both constructors share one path. The lambda owns the
// rules and a zeroed counter per kind of step, and is mutable because it advances those counters.
FaultyFileSystem::FaultyFileSystem(std::vector<FaultRule> rules)
    : choose_([rules = std::move(rules), nth = std::array<std::size_t, kIoOpCount>{}](IoOp op,
                                                                                      std::size_t) mutable {
        // Counts from 0, and also when no rule matches, so a rule's `first` refers to calls made,
        // not to calls matched.
        const std::size_t n = nth[static_cast<std::size_t>(op)]++;
        // For first = 2 and count = 1, call 2 gives 0 < 1 and matches, call 3 gives 1 < 1 and does
        // not. Subtracting avoids the overflow that first + count would have with the default
        // count, the largest size_t; testing n >= first beforehand keeps the subtraction from
        // wrapping.
        for (const FaultRule& rule : rules)
          if (rule.op == op && n >= rule.first && n - rule.first < rule.count) return rule.fault;
        return Fault{};
      }) {}

FaultyFileSystem::FaultyFileSystem(FaultChoice choose) : choose_(std::move(choose)) {}

Fault FaultyFileSystem::decide(IoOp op, std::size_t requested) {
  // Logged before the choice, so a choose_ that looks at calls(op) finds the present step already
  // counted, the first one as 1.
  requested_[index(op)].push_back(requested);
  const Fault fault = choose_(op, requested);
  if (fault.action == Fault::Action::fail || fault.action == Fault::Action::short_transfer) ++injected_;
  return fault;
}

// On `fail` the real call never runs, so the disk is untouched; any other action lets it run
// whole. The return type is the call's own, which lets one template serve results of different
// kinds.
template <class Call>
auto FaultyFileSystem::step(IoOp op, Call call) -> decltype(call()) {
  const Fault fault = decide(op);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected_error(fault));
  return call();
}

IoResult<std::size_t> FaultyFileSystem::transfer(IoOp op, std::size_t size) {
  const Fault fault = decide(op, size);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected_error(fault));
  // The smaller of the two, so a limit never stretches a request past the caller's buffer: a limit
  // of 10 turns 100 into 10 but leaves 4 as it is.
  if (fault.action == Fault::Action::short_transfer) size = std::min(size, fault.max_bytes);
  return size;
}

IoResult<std::intptr_t> FaultyFileSystem::open_for_reading(const std::filesystem::path& path) {
  return step(IoOp::open, [&] { return real_.open_for_reading(path); });
}
IoResult<FileIdentity> FaultyFileSystem::identify(std::intptr_t file) {
  return step(IoOp::identify, [&] { return real_.identify(file); });
}
IoResult<Folder> FaultyFileSystem::open_folder(const Folder* base, const std::filesystem::path& path) {
  auto folder = step(IoOp::open_folder, [&] { return real_.open_folder(base, path); });
  // Told at opening, so that the model scans the folder before later steps change it.
  if (folder && model_) model_->saw_folder(*folder);
  return folder;
}
IoResult<PathState> FaultyFileSystem::inspect(const Folder& folder, const std::filesystem::path& name) {
  return step(IoOp::inspect, [&] { return real_.inspect(folder, name); });
}
IoResult<std::intptr_t> FaultyFileSystem::create_unnamed(const Folder& folder) {
  const Fault fault = decide(IoOp::create_unnamed);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected_error(fault));
  // A missing feature is a successful result with no file, not an error, which is why this method
  // does not use step.
  if (fault.action == Fault::Action::absent) return skald::kNoFile;
  auto file = real_.create_unnamed(folder);
  // The real system can answer kNoFile as well, and then there is no handle to record.
  if (file && *file != skald::kNoFile && model_) model_->created(*file, folder, std::nullopt);
  return file;
}
IoResult<bool> FaultyFileSystem::link_unnamed(std::intptr_t file, const Folder& folder,
                                              const std::filesystem::path& name) {
  auto linked = step(IoOp::link_unnamed, [&] { return real_.link_unnamed(file, folder, name); });
  // Three results are possible: an error, false for a link that was not made, and true. Only the
  // last gives the file a name in the model.
  if (linked && *linked && model_) model_->linked(file, folder, name);
  return linked;
}
IoResult<std::intptr_t> FaultyFileSystem::create_new(const Folder& folder,
                                                     const std::filesystem::path& name) {
  auto file = step(IoOp::create, [&] { return real_.create_new(folder, name); });
  if (file && *file != skald::kNoFile && model_) model_->created(*file, folder, name);
  return file;
}
IoResult<std::intptr_t> FaultyFileSystem::open_in_place(const Folder& folder,
                                                        const std::filesystem::path& name,
                                                        const FileIdentity& expected) {
  auto file = step(IoOp::open_in_place, [&] { return real_.open_in_place(folder, name, expected); });
  if (file && model_) model_->opened(*file, folder, name);
  return file;
}
IoResult<void> FaultyFileSystem::lock(std::intptr_t file) {
  return step(IoOp::lock, [&] { return real_.lock(file); });
}
IoResult<bool> FaultyFileSystem::reserve(std::intptr_t file, std::uint64_t size) {
  const Fault fault = decide(IoOp::reserve);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected_error(fault));
  // As with unnamed files, absence is a plain answer, here false, and the model sees no change of
  // length.
  if (fault.action == Fault::Action::absent) return false;
  auto reserved = real_.reserve(file, size);
  if (reserved && *reserved && model_) model_->reserved(file, size);
  return reserved;
}
IoResult<std::uint64_t> FaultyFileSystem::free_space(const Folder& folder) {
  return step(IoOp::free_space, [&] { return real_.free_space(folder); });
}
IoResult<void> FaultyFileSystem::set_length(std::intptr_t file, std::uint64_t size) {
  auto done = step(IoOp::set_length, [&] { return real_.set_length(file, size); });
  if (done && model_) model_->resized(file, size);
  return done;
}
IoResult<skald::CopiedOwner> FaultyFileSystem::copy_owner(std::intptr_t file, const PathState& earlier) {
  return step(IoOp::copy_owner, [&] { return real_.copy_owner(file, earlier); });
}
IoResult<std::size_t> FaultyFileSystem::write(std::intptr_t file, const std::byte* bytes, std::size_t size) {
  auto allowed = transfer(IoOp::write, size);
  // An allowance of 0 returns at once without a real call, so short_transfer(0) shows the caller a
  // write that succeeds but moves nothing.
  if (!allowed || *allowed == 0) return allowed;
  auto written = real_.write(file, bytes, *allowed);
  // Records what the real write reports, not what was allowed, since the system may itself take
  // fewer bytes.
  if (written && model_) model_->wrote(file, bytes, *written);
  return written;
}
IoResult<std::size_t> FaultyFileSystem::read(std::intptr_t file, std::byte* buffer, std::size_t size) {
  auto allowed = transfer(IoOp::read, size);
  if (!allowed || *allowed == 0) return allowed;
  return real_.read(file, buffer, *allowed);
}
IoResult<std::size_t> FaultyFileSystem::read_at(std::intptr_t file, std::uint64_t offset, std::byte* buffer,
                                                std::size_t size) {
  auto allowed = transfer(IoOp::read, size);
  if (!allowed || *allowed == 0) return allowed;
  return real_.read_at(file, offset, buffer, *allowed);
}
IoResult<void> FaultyFileSystem::sync(std::intptr_t file) {
  auto synced = step(IoOp::sync, [&] { return real_.sync(file); });
  // After a failed sync the model keeps the data pending, so its crash outcomes still include
  // their loss.
  if (synced && model_) model_->synced(file);
  return synced;
}
IoResult<void> FaultyFileSystem::sync_folder(const Folder& folder) {
  auto synced = step(IoOp::sync_folder, [&] { return real_.sync_folder(folder); });
  if (synced && model_) model_->folder_synced(folder);
  return synced;
}
// Neither decided nor counted: it returns nothing through which a fault could be reported. The
// model is not told either, so the data stay pending until a sync.
void FaultyFileSystem::start_writeback(std::intptr_t file, std::uint64_t offset,
                                       std::uint64_t size) noexcept {
  real_.start_writeback(file, offset, size);
}
IoResult<void> FaultyFileSystem::set_deletion(std::intptr_t file, bool marked) {
  return step(IoOp::set_deletion, [&] { return real_.set_deletion(file, marked); });
}
IoResult<void> FaultyFileSystem::rename(std::intptr_t file, const Folder& folder,
                                        const std::filesystem::path& from, const std::filesystem::path& to) {
  auto renamed = step(IoOp::rename, [&] { return real_.rename(file, folder, from, to); });
  if (renamed && model_) model_->renamed(folder, from, to);
  return renamed;
}
IoResult<void> FaultyFileSystem::close(std::intptr_t file) {
  // The handle goes whatever is decided, as a real failing close releases
  // it too.
  const Fault fault = decide(IoOp::close);
  auto closed = real_.close(file);
  // Dropped even when the close fails, or a later file given the same handle number could be
  // mistaken for this one.
  if (model_) model_->closed(file);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected_error(fault));
  return closed;
}

}  // namespace orvane::testing_support
