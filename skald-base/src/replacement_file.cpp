#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "file_system.hpp"
#include "plan_replacement.hpp"
#include "skald/file_io.hpp"
#include "unfinished_files.hpp"

namespace skald {
namespace {

using detail::file_system;
using detail::kNoFile;
using detail::PathState;
using detail::ReplacementFacts;
using detail::ReplacementPlan;

constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

std::filesystem::path temp_path_beside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const std::string name =
      ".orvane-" + std::to_string(detail::current_process_id()) + "-" + std::to_string(counter++) + ".tmp";
  std::filesystem::path dir = target.parent_path();
  return dir.empty() ? std::filesystem::path(name) : dir / name;
}

// The path that `path` leads to after every symbolic link on the way that
// may be followed, and what is there.
struct FinalTarget {
  std::filesystem::path path;
  PathState state;
  bool refused_link = false;
};

IoResult<FinalTarget> follow_links(std::filesystem::path path) {
  constexpr int kMaxLinks = 40;  // as the systems' own path lookup
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    auto state = file_system().inspect(path);
    if (!state) return std::unexpected(state.error());
    if (state->kind != PathState::Kind::link) return FinalTarget{std::move(path), std::move(*state)};
    if (!state->link_followable) return FinalTarget{std::move(path), std::move(*state), true};
    path = state->link_text.is_absolute() ? state->link_text : path.parent_path() / state->link_text;
  }
  return std::unexpected(IoError::system(detail::too_many_links_error(), "follow links"));
}

IoError refusal(const ReplacementFacts& f) {
  if (f.refused_link)
    return IoError::system(detail::access_denied_error(), "a link that may not be followed");
  if (f.target.kind != PathState::Kind::regular)
    return IoError::system(detail::not_a_file_error(), "not a file");
  if (f.is_an_input) return IoError::system(detail::not_a_file_error(), "the output is an input");
  return IoError::system(detail::access_denied_error(), "write-protected");
}

}  // namespace

IoResult<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target,
                                                  const ReplacementOptions& options) {
  auto final_target = follow_links(target);
  if (!final_target) return std::unexpected(final_target.error());
  const PathState& state = final_target->state;
  const ReplacementFacts facts{
      .target = state,
      .refused_link = final_target->refused_link,
      .is_an_input = state.kind == PathState::Kind::regular && options.untouchable.contains(state.identity),
  };
  std::filesystem::path& path = final_target->path;

  switch (plan_replacement(facts)) {
    case ReplacementPlan::refuse:
      return std::unexpected(refusal(facts));
    case ReplacementPlan::create:
      return create_beside(std::move(path), Method::create);
    case ReplacementPlan::in_place:
      return open_in_place(std::move(path), state.identity, state.size, options.size);
    case ReplacementPlan::rename:
      break;
  }
  auto made = create_beside(path, Method::replace);
  // The folder refused the new file after all: the earlier one is written
  // in place, as truncation would.
  if (!made && detail::is_permission_error(made.error().code))
    return open_in_place(std::move(path), state.identity, state.size, options.size);
  if (!made) return made;
  auto kept = file_system().copy_owner(made->handle_, state);
  if (!kept) return std::unexpected(kept.error());
  if (!*kept) {
    // The owner or group could not be given to a new file.
    made->discard();
    return open_in_place(std::move(path), state.identity, state.size, options.size);
  }
  return made;
}

IoResult<ReplacementFile> ReplacementFile::create_beside(std::filesystem::path target, Method method) {
  auto unnamed = file_system().create_unnamed(target.parent_path());
  if (!unnamed) return std::unexpected(unnamed.error());
  if (*unnamed != kNoFile) {
    ReplacementFile file(*unnamed, method, std::move(target));
    file.unnamed_ = true;
    return file;
  }
  ReplacementFile named(kNoFile, method, std::move(target));
  auto created = named.take_fresh_name([&](const std::filesystem::path& temp) -> IoResult<bool> {
    auto file = file_system().create_new(temp);
    if (!file) return std::unexpected(file.error());
    named.handle_ = *file;
    return *file != kNoFile;
  });
  if (!created) return std::unexpected(created.error());
  return named;
}

IoResult<ReplacementFile> ReplacementFile::open_in_place(std::filesystem::path target,
                                                         const FileIdentity& identity,
                                                         std::uint64_t earlier_size,
                                                         std::optional<std::uint64_t> size) {
  auto opened = file_system().open_in_place(target, identity);
  if (!opened) return std::unexpected(opened.error());
  ReplacementFile file(*opened, Method::in_place, std::move(target));
  // Another Orvane writing the same file waits for this one to finish.
  if (auto locked = file_system().lock(file.handle_); !locked) return std::unexpected(locked.error());
  // A full disk, a quota or a file-size limit fails here, before the
  // earlier content changes. Without reservation they may fail a write.
  if (size) {
    auto reserved = file_system().reserve(file.handle_, *size);
    if (!reserved) return std::unexpected(reserved.error());
    // The reservation lengthens a shorter file; until the first write
    // that is undone on failure.
    if (*reserved && *size > earlier_size) file.grown_from_ = earlier_size;
  }
  return file;
}

IoResult<void> ReplacementFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto n = file_system().write(handle_, bytes.data(), std::min(bytes.size(), detail::kMaxFileTransfer));
    if (!n) return std::unexpected(marked(std::move(n.error())));
    if (*n == 0)
      return std::unexpected(marked(IoError::system(detail::disk_full_error(), "write took no bytes")));
    if (method_ == Method::in_place) touched_ = true;
    written_ += *n;
    bytes = bytes.subspan(*n);
    // A replacement is put on the disk before its rename: writing it back
    // while the rest is produced leaves the final flush little to wait for.
    if (method_ == Method::replace && written_ - written_back_ >= kWritebackStep) {
      file_system().start_writeback(handle_, written_back_, written_ - written_back_);
      written_back_ = written_;
    }
  }
  return {};
}

IoResult<void> ReplacementFile::commit() {
  IoResult<void> done = method_ == Method::create    ? finish_new()
                        : method_ == Method::replace ? finish_replacement()
                                                     : finish_in_place();
  if (done) {
    forget_temp_name();
    return {};
  }
  discard();
  return std::unexpected(marked(std::move(done.error())));
}

IoResult<void> ReplacementFile::finish_new() {
  // Linked straight to its name; should a file of that name have appeared
  // meanwhile, it is replaced as any earlier output would be.
  if (unnamed_) {
    auto linked = file_system().link_unnamed(handle_, target_);
    if (!linked) return std::unexpected(linked.error());
    if (!*linked) {
      if (auto named = link_under_fresh_name(); !named) return named;
      if (auto moved = move_over_target(); !moved) return moved;
    }
  } else if (auto moved = move_over_target(); !moved) {
    return moved;
  }
  // A failing close means that the content may be incomplete: the new name
  // goes again.
  auto closed = file_system().close(std::exchange(handle_, kNoFile));
  if (!closed) detail::remove_file(target_.c_str());
  return closed;
}

IoResult<void> ReplacementFile::finish_replacement() {
  // On the disk before it is named, so that the rename is short (an
  // interruption during it leaves a full-size temporary file) and the
  // replacement survives a power cut.
  if (auto synced = file_system().sync(handle_); !synced) return synced;
  if (unnamed_) {
    if (auto named = link_under_fresh_name(); !named) return named;
  }
  if (auto moved = move_over_target(); !moved) return moved;
  // The content is on the disk and in place: a failing close loses nothing.
  (void)file_system().close(std::exchange(handle_, kNoFile));
  return {};
}

IoResult<void> ReplacementFile::finish_in_place() {
  // The earlier content may have been longer.
  if (auto cut = file_system().set_length(handle_, written_); !cut) return cut;
  return file_system().close(std::exchange(handle_, kNoFile));
}

IoResult<void> ReplacementFile::move_over_target() {
  // Another program (a virus scanner, an indexer, a viewer) may hold either
  // file for a moment: tried again for about a second. A file marked for
  // deletion cannot be renamed, so the mark is cleared just before each
  // attempt and set again after a failed one: an interruption while waiting
  // still takes the file away.
  using std::chrono::milliseconds;
  milliseconds delay{5};
  milliseconds waited{0};
  for (;;) {
    if (auto kept = file_system().set_deletion(handle_, false); !kept) return kept;
    auto renamed = file_system().rename(handle_, temp_path_, target_);
    if (renamed) {
      forget_temp_name();
      return {};
    }
    if (auto remarked = file_system().set_deletion(handle_, true); !remarked) return remarked;
    if (!detail::is_busy_error(renamed.error().code) || waited >= milliseconds{1000}) return renamed;
    std::this_thread::sleep_for(delay);
    waited += delay;
    delay = std::min(delay * 2, milliseconds{250});
  }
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
    forget_temp_name();
    if (!taken) return std::unexpected(taken.error());
  }
}

IoResult<void> ReplacementFile::link_under_fresh_name() {
  return take_fresh_name(
      [&](const std::filesystem::path& temp) { return file_system().link_unnamed(handle_, temp); });
}

IoError ReplacementFile::marked(IoError error) const {
  error.earlier_file_incomplete = error.earlier_file_incomplete || touched_;
  return error;
}

void ReplacementFile::forget_temp_name() noexcept {
  detail::forget_unfinished(std::exchange(unfinished_slot_, -1));
  temp_path_.clear();
}

void ReplacementFile::discard() noexcept {
  if (handle_ != kNoFile && grown_from_ && !touched_) (void)file_system().set_length(handle_, *grown_from_);
  if (handle_ != kNoFile) detail::release_file(std::exchange(handle_, kNoFile));
  if (!temp_path_.empty()) detail::remove_file(temp_path_.c_str());
  forget_temp_name();
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoFile)),
      method_(other.method_),
      target_(std::move(other.target_)),
      unnamed_(other.unnamed_),
      written_(other.written_),
      written_back_(other.written_back_),
      touched_(other.touched_),
      grown_from_(other.grown_from_),
      temp_path_(std::exchange(other.temp_path_, {})),
      unfinished_slot_(std::exchange(other.unfinished_slot_, -1)) {}

ReplacementFile::~ReplacementFile() { discard(); }

}  // namespace skald
