/*
 * Reads input files and writes outputs so that the target changes at commit, not while bytes
 * arrive, unless it has to be overwritten in place. Creating a replacement follows links to the
 * final target, then picks an unnamed file, a named temporary file beside the target, or the
 * target itself. Bytes go through write_all; commit names, keeps and closes the file as its method
 * needs, then renames it over the target. Whatever is not committed goes through discard.
 */
#include "skald/file_io.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "file_handle.hpp"
#include "skald/io_faults.hpp"
#include "unfinished_files.hpp"

namespace skald {
namespace {

using detail::kNoFile;
using io_faults::Fault;
using io_faults::IoOp;

IoError injected(const Fault& fault, const char* what) { return IoError::system(fault.error_code, what); }

// The byte count the fault hook allows for one transfer of `size`, or the
// failure it asks for.
IoResult<std::size_t> allowed_transfer(IoOp op, std::size_t size, const char* what) {
  Fault fault = io_faults::consult(op, size);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, what));
  // With max_bytes 3 a request for 10 becomes 3. With 0 it becomes 0, which read_some passes on as
  // a count of 0 and write_all reports as a full disk.
  if (fault.action == Fault::Action::short_transfer) size = std::min(size, fault.max_bytes);
  return std::min(size, detail::kMaxFileTransfer);
}

// The process id keeps processes apart and the counter the calls within one: process 70 gets
// .orvane-70-0.tmp, then .orvane-70-1.tmp. Staying in the target's folder lets the final rename
// work without a move between folders.
std::filesystem::path temp_path_beside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const std::string name =
      ".orvane-" + std::to_string(detail::current_process_id()) + "-" + std::to_string(counter++) + ".tmp";
  std::filesystem::path dir = target.parent_path();
  return dir.empty() ? std::filesystem::path(name) : dir / name;
}

// The path that `path` leads to after every symbolic link on the way, and
// what is there.
struct FinalTarget {
  std::filesystem::path path;
  detail::PathState state;
};

IoResult<FinalTarget> follow_links(std::filesystem::path path) {
  constexpr int kMaxLinks = 40;  // as the systems' own path lookup
  // Follows at most 40 links: the pass with hops at 40 inspects what the fortieth led to, and if
  // that is yet another link the loop gives up. A link to itself ends here as well.
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    auto state = detail::inspect_path(path);
    if (!state) return std::unexpected(state.error());
    if (state->kind != detail::PathState::Kind::link) return FinalTarget{std::move(path), std::move(*state)};
    // A relative text counts from the folder of the link: a/out saying b/x leads to a/b/x.
    path = state->link_text.is_absolute() ? state->link_text : path.parent_path() / state->link_text;
  }
  return std::unexpected(IoError::system(detail::too_many_links_error(), "follow links"));
}

// Runs `rename` until it succeeds, fails for good, or about a second has
// passed while another program (a virus scanner, an indexer, a viewer) holds
// one of the files.
IoResult<void> rename_when_free(const std::filesystem::path& from, const std::filesystem::path& to) {
  using std::chrono::milliseconds;
  milliseconds delay{5};
  milliseconds waited{0};
  for (;;) {
    const Fault fault = io_faults::consult(IoOp::rename);
    auto renamed = fault.action == Fault::Action::fail ? std::unexpected(injected(fault, "rename"))
                                                       : detail::replace_file(from, to);
    // The pauses run 5, 10, 20, 40, 80, 160 and then three times 250 ms, 1065 ms in all, so the
    // tenth try is the last.
    if (renamed || !detail::is_busy_error(renamed.error().code) || waited >= milliseconds{1000})
      return renamed;
    std::this_thread::sleep_for(delay);
    waited += delay;
    delay = std::min(delay * 2, milliseconds{250});
  }
}

}  // namespace

IoResult<InputFile> InputFile::open(const std::filesystem::path& path) {
  Fault fault = io_faults::consult(IoOp::open);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, "open"));
  auto file = detail::open_file_for_reading(path);
  if (!file) return std::unexpected(file.error());
  return InputFile(*file);
}

IoResult<std::size_t> InputFile::read_some(std::span<std::byte> buffer) {
  if (buffer.empty()) return 0;
  auto size = allowed_transfer(IoOp::read, buffer.size(), "read");
  if (!size) return std::unexpected(size.error());
  if (*size == 0) return 0;
  return detail::read_file(handle_, buffer.data(), *size);
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoFile)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoFile) detail::release_file(handle_);
    handle_ = std::exchange(other.handle_, kNoFile);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kNoFile) detail::release_file(handle_);
}

IoResult<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target) {
  const Fault fault = io_faults::consult(IoOp::create);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, "create"));
  auto final_target = follow_links(target);
  if (!final_target) return std::unexpected(final_target.error());
  std::filesystem::path& path = final_target->path;
  const detail::PathState& state = final_target->state;

  using Kind = detail::PathState::Kind;
  if (state.kind == Kind::other)
    return std::unexpected(IoError::system(detail::not_a_file_error(), "create"));
  const bool exists = state.kind == Kind::regular;
  // On POSIX a rename over the target needs rights on the folder alone, so without this check a
  // write-protected file would be replaced in spite of its mode.
  if (exists && !state.writable)
    return std::unexpected(IoError::system(detail::access_denied_error(), "create"));

  // Moves path away, so its result is returned at once and path is not used after it.
  auto in_place = [&]() -> IoResult<ReplacementFile> {
    auto file = detail::open_for_overwriting(path);
    if (!file) return std::unexpected(file.error());
    return ReplacementFile(*file, Method::in_place, std::move(path));
  };
  // Replacing one name of a file with several would leave the others with
  // the old content.
  if (exists && state.link_count > 1) return in_place();

  auto made = create_beside(path);
  // The folder may refuse new files while the file itself can be written. A target that does not
  // exist has no such way out and gets the error.
  if (!made && exists && detail::is_permission_error(made.error().code)) return in_place();
  if (made && exists) detail::copy_permissions(made->handle_, state);
  return made;
}

IoResult<ReplacementFile> ReplacementFile::create_beside(const std::filesystem::path& target) {
  const Fault fault = io_faults::consult(IoOp::create_unnamed);
  if (fault.action != Fault::Action::fail) {
    auto file = detail::create_unnamed_file(target.parent_path());
    if (!file) return std::unexpected(file.error());
    if (*file != kNoFile) return ReplacementFile(*file, Method::unnamed, target);
  }
  // Built before its file exists, because take_fresh_name records the name in this object, whose
  // destructor cleans up on failure.
  ReplacementFile named(kNoFile, Method::named, target);
  auto created = named.take_fresh_name([&](const std::filesystem::path& temp) -> IoResult<bool> {
    auto file = detail::create_new_file(temp);
    if (!file) return std::unexpected(file.error());
    named.handle_ = *file;
    return *file != kNoFile;
  });
  if (!created) return std::unexpected(created.error());
  return named;
}

IoResult<void> ReplacementFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto size = allowed_transfer(IoOp::write, bytes.size(), "write");
    if (!size) return std::unexpected(size.error());
    std::size_t written = 0;
    if (*size != 0) {
      auto n = detail::write_file(handle_, bytes.data(), *size);
      if (!n) return std::unexpected(n.error());
      written = *n;
    }
    // Without this a write that takes nothing would be repeated forever.
    if (written == 0)
      return std::unexpected(IoError::system(detail::disk_full_error(), "write took no bytes"));
    bytes = bytes.subspan(written);
  }
  return {};
}

IoResult<void> ReplacementFile::commit() {
  // Taken out of the object first, so that discard cannot release a handle that is closed below.
  const std::intptr_t file = std::exchange(handle_, kNoFile);
  IoResult<void> done;
  if (method_ == Method::unnamed)
    done = take_fresh_name(
        [&](const std::filesystem::path& temp) { return detail::name_unnamed_file(file, temp); });
  if (done && method_ != Method::in_place) done = detail::keep_file(file);
  // A failing close means the content may be incomplete, so the target must
  // not be replaced.
  const Fault fault = io_faults::consult(IoOp::close);
  // Runs whatever happened before, and even when a failure is injected, so that the handle is not
  // leaked; an earlier error is the one reported.
  auto closed = detail::close_file(file);
  if (fault.action == Fault::Action::fail) closed = std::unexpected(injected(fault, "close"));
  if (done) done = closed;
  if (done && method_ != Method::in_place) done = rename_when_free(temp_path_, target_);
  if (done) {
    forget_temp_name();
    return {};
  }
  discard();
  return done;
}

IoResult<void> ReplacementFile::take_fresh_name(const NameAttempt& attempt) {
  for (;;) {
    // A name that another process took meanwhile is skipped, never reused.
    // The name is recorded before the file has it, so that an interruption
    // in between cannot miss it.
    temp_path_ = temp_path_beside(target_);
    unfinished_slot_ = detail::remember_unfinished(temp_path_);
    auto taken = attempt(temp_path_);
    if (taken && *taken) return {};
    // Clearing the path of a name that was taken keeps discard from deleting the other process's
    // file.
    forget_temp_name();
    if (!taken) return std::unexpected(taken.error());
  }
}

void ReplacementFile::forget_temp_name() noexcept {
  detail::forget_unfinished(std::exchange(unfinished_slot_, -1));
  temp_path_.clear();
}

// The file is released before it is removed, and its name is forgotten last, so that an
// interruption in between still finds it. A file written in place has no temporary path, so the
// target stays. A second call finds nothing left to do.
void ReplacementFile::discard() noexcept {
  if (handle_ != kNoFile) detail::release_file(std::exchange(handle_, kNoFile));
  if (!temp_path_.empty()) detail::remove_file(temp_path_.c_str());
  forget_temp_name();
}

// temp_path_ is exchanged, not just moved: a moved-from path may keep its text, and the source's
// discard would then delete the file.
ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoFile)),
      method_(other.method_),
      target_(std::move(other.target_)),
      temp_path_(std::exchange(other.temp_path_, {})),
      unfinished_slot_(std::exchange(other.unfinished_slot_, -1)) {}

ReplacementFile::~ReplacementFile() { discard(); }

}  // namespace skald
