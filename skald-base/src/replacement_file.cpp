#include "skald/replacement_file.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plan_replacement.hpp"
#include "skald/file_system.hpp"
#include "system_files.hpp"
#include "unfinished_files.hpp"

namespace skald {
namespace {

using detail::ReplacementDecision;
using detail::ReplacementFacts;
using detail::ReplacementPlan;

constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

std::filesystem::path fresh_temp_name() {
  static std::atomic<unsigned> counter{0};
  return ".orvane-" + std::to_string(detail::current_process_id()) + "-" + std::to_string(counter++) + ".tmp";
}

// The folder and name that a path leads to after every symbolic link on the
// way that may be followed, what was found there, and the plan for it.
struct FinalTarget {
  Folder folder;
  std::filesystem::path name;
  ReplacementFacts facts;
  ReplacementDecision decision;
};

// Whether the last part of `name` names a folder rather than an entry in one.
bool names_a_folder(const std::filesystem::path& name) { return name.empty() || name == "." || name == ".."; }

IoResult<FinalTarget> follow_links(FileSystem& files, const std::filesystem::path& path,
                                   const UntouchableFiles& untouchable) {
  auto folder = files.open_folder(nullptr, path.parent_path());
  if (!folder) return std::unexpected(folder.error());
  FinalTarget found{std::move(*folder), path.filename(), {}, {}};
  ReplacementFacts& facts = found.facts;
  constexpr int kMaxLinks = 40;  // as the systems' own path lookup
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    if (names_a_folder(found.name)) {
      facts.target = PathState{};
      facts.target.kind = PathState::Kind::other;
    } else {
      auto state = files.inspect(found.folder, found.name);
      if (!state) return std::unexpected(state.error());
      facts.target = std::move(*state);
    }
    const PathState& state = facts.target;
    facts.is_an_input = state.kind == PathState::Kind::regular && untouchable.contains(state.identity);
    found.decision = plan_replacement(facts);
    if (found.decision.plan != ReplacementPlan::follow) return found;
    // A link that the system follows to an open file: its text must lead
    // there too, for that file is what the kernel would write.
    if (state.link_object) facts.link_object = state.link_object;
    // Each text is followed from the folder of its link, never joined into
    // one path, so that a chain of links may lead as far as the system's
    // own lookup does.
    const std::filesystem::path& text = state.link_text;
    if (!text.parent_path().empty() || text.is_absolute()) {
      auto next = files.open_folder(&found.folder, text.parent_path());
      if (!next) return std::unexpected(next.error());
      found.folder = std::move(*next);
    }
    found.name = text.filename();
  }
  return std::unexpected(IoError::system(detail::too_many_links_error(), "follow links"));
}

}  // namespace

ReplacementFile::ReplacementFile(FileSystem& files, std::intptr_t handle, Method method, Folder folder,
                                 std::filesystem::path name)
    : files_(&files),
      handle_(handle),
      method_(method),
      folder_(std::make_unique<Folder>(std::move(folder))),
      name_(std::move(name)),
      target_(folder_->path_of(name_)) {}

IoResult<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target,
                                                  const ReplacementOptions& options) {
  FileSystem& files = *options.file_system;
  auto found = follow_links(files, target, options.untouchable);
  if (!found) return std::unexpected(found.error());
  auto made = [&]() -> IoResult<ReplacementFile> {
    ReplacementFacts& facts = found->facts;
    const PathState& state = facts.target;
    switch (found->decision.plan) {
      case ReplacementPlan::follow:  // never the end of the walk
      case ReplacementPlan::refuse:
        return std::unexpected(detail::refusal_error(found->decision.reason));
      case ReplacementPlan::create:
        return create_beside(files, std::move(found->folder), std::move(found->name), Method::create);
      case ReplacementPlan::in_place:
        return open_in_place(files, std::move(found->folder), std::move(found->name), state.identity,
                             state.size, options.size);
      case ReplacementPlan::rename:
        break;
    }
    auto same_folder = files.open_folder(&found->folder, {});
    if (!same_folder) return std::unexpected(same_folder.error());
    auto beside = create_beside(files, std::move(*same_folder), found->name, Method::replace);
    if (beside) {
      auto copied = files.copy_owner(beside->handle_, state);
      if (!copied) return std::unexpected(copied.error());
      facts.new_file = *copied;
    } else if (detail::is_permission_error(beside.error().code)) {
      facts.new_file_refused = true;
    } else {
      return beside;
    }
    if (plan_replacement(facts).plan == ReplacementPlan::in_place) {
      if (beside) beside->discard();
      return open_in_place(files, std::move(found->folder), std::move(found->name), state.identity,
                           state.size, options.size);
    }
    beside->facts_ = std::make_unique<ReplacementFacts>(std::move(facts));
    return beside;
  }();
  if (made) made->folder_syncs_ = options.folder_syncs;
  return made;
}

IoResult<ReplacementFile> ReplacementFile::create_beside(FileSystem& files, Folder folder,
                                                         std::filesystem::path name, Method method) {
  auto unnamed = files.create_unnamed(folder);
  if (!unnamed) return std::unexpected(unnamed.error());
  if (*unnamed != kNoFile) {
    ReplacementFile file(files, *unnamed, method, std::move(folder), std::move(name));
    file.unnamed_ = true;
    return file;
  }
  ReplacementFile named(files, kNoFile, method, std::move(folder), std::move(name));
  auto created = named.take_fresh_name([&](const std::filesystem::path& temp) -> IoResult<bool> {
    auto file = files.create_new(*named.folder_, temp);
    if (!file) return std::unexpected(file.error());
    named.handle_ = *file;
    return *file != kNoFile;
  });
  if (!created) return std::unexpected(created.error());
  return named;
}

IoResult<ReplacementFile> ReplacementFile::open_in_place(FileSystem& files, Folder folder,
                                                         std::filesystem::path name,
                                                         const FileIdentity& identity,
                                                         std::uint64_t earlier_size,
                                                         std::optional<std::uint64_t> size) {
  auto opened = files.open_in_place(folder, name, identity);
  if (!opened) return std::unexpected(opened.error());
  ReplacementFile file(files, *opened, Method::in_place, std::move(folder), std::move(name));
  // Another Orvane writing the same file waits for this one to finish.
  if (auto locked = files.lock(file.handle_); !locked) return std::unexpected(locked.error());
  if (!size) return file;
  // A full disk, a quota or a file-size limit fails here, before the
  // earlier content changes.
  auto reserved = files.reserve(file.handle_, *size);
  if (!reserved) {
    // Part of the range may have been allocated, and the file lengthened
    // with zeros: it gets its earlier length back.
    if (*size > earlier_size && !files.set_length(file.handle_, earlier_size)) {
      IoError error = std::move(reserved.error());
      error.earlier_file_incomplete = true;
      return std::unexpected(std::move(error));
    }
    return std::unexpected(reserved.error());
  }
  if (*reserved) {
    // The reservation lengthens a shorter file; until the first write
    // that is undone on failure.
    if (*size > earlier_size) file.grown_from_ = earlier_size;
    return file;
  }
  // Where nothing can be reserved, the free space is checked instead: only
  // another writer filling the disk meanwhile can still fail a write.
  auto free = files.free_space(*file.folder_);
  if (!free) return std::unexpected(free.error());
  if (*size > earlier_size && *size - earlier_size > *free)
    return std::unexpected(IoError::system(detail::disk_full_error(), "not enough free space"));
  return file;
}

IoResult<void> ReplacementFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto n = files_->write(handle_, bytes.data(), std::min(bytes.size(), kMaxFileTransfer));
    if (!n) return std::unexpected(marked(std::move(n.error())));
    if (*n == 0)
      return std::unexpected(marked(IoError::system(detail::disk_full_error(), "write took no bytes")));
    if (method_ == Method::in_place) touched_ = true;
    written_ += *n;
    bytes = bytes.subspan(*n);
    // A file that is put on the disk later is written back while the rest
    // is produced, so that the final flush has little left to wait for.
    if (method_ != Method::in_place && written_ - written_back_ >= kWritebackStep) {
      files_->start_writeback(handle_, written_back_, written_ - written_back_);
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
  // On the disk before it is named: a power cut may lose the name until
  // its folder is synced, but never leaves the name with less than the
  // whole file.
  if (auto synced = files_->sync(handle_); !synced) return synced;
  // Linked straight to its name; should a file of that name have appeared
  // meanwhile, it is replaced as any earlier output would be.
  if (unnamed_) {
    auto linked = files_->link_unnamed(handle_, *folder_, name_);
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
  auto closed = files_->close(std::exchange(handle_, kNoFile));
  if (!closed) {
    detail::remove_file_in(*folder_, name_);
    return closed;
  }
  return sync_folder();
}

IoResult<void> ReplacementFile::finish_replacement() {
  // On the disk before it is named, so that the rename is short (an
  // interruption during it leaves a full-size temporary file) and the
  // replacement survives a power cut.
  if (auto synced = files_->sync(handle_); !synced) return synced;
  if (unnamed_) {
    if (auto named = link_under_fresh_name(); !named) return named;
  }
  if (auto moved = move_over_target(); !moved) {
    facts_->rename_held = detail::is_busy_error(moved.error().code);
    if (plan_replacement(*facts_).plan != ReplacementPlan::in_place) return moved;
    auto rewritten = rewrite_in_place();
    if (rewritten) discard();  // the temporary file goes at once
    return rewritten;
  }
  // The content is on the disk and in place: a failing close loses nothing.
  (void)files_->close(std::exchange(handle_, kNoFile));
  return sync_folder();
}

IoResult<void> ReplacementFile::rewrite_in_place() {
  auto same_folder = files_->open_folder(folder_.get(), {});
  if (!same_folder) return std::unexpected(same_folder.error());
  auto earlier = open_in_place(*files_, std::move(*same_folder), name_, facts_->target.identity,
                               facts_->target.size, written_);
  if (!earlier) return std::unexpected(earlier.error());
  std::vector<std::byte> buffer(std::size_t{1} << 16);
  for (std::uint64_t at = 0; at < written_;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), written_ - at));
    auto got = files_->read_at(handle_, at, buffer.data(), want);
    if (!got) return std::unexpected(earlier->marked(std::move(got.error())));
    if (*got == 0) return std::unexpected(earlier->marked(IoError::unexpected_eof("the new content")));
    if (auto copied = earlier->write_all(std::span(buffer).first(*got)); !copied) return copied;
    at += *got;
  }
  // Finished as its own commit would (not called, so that the two commits
  // stay apart); a failure is marked, and `earlier` discards itself.
  if (auto done = earlier->finish_in_place(); !done)
    return std::unexpected(earlier->marked(std::move(done.error())));
  return {};
}

IoResult<void> ReplacementFile::finish_in_place() {
  // The earlier content may have been longer.
  if (auto cut = files_->set_length(handle_, written_); !cut) return cut;
  if (auto synced = files_->sync(handle_); !synced) return synced;
  return files_->close(std::exchange(handle_, kNoFile));
}

IoResult<void> ReplacementFile::sync_folder() {
  if (folder_syncs_ == nullptr) return files_->sync_folder(*folder_);
  folder_syncs_->add(std::move(*folder_), *files_);
  return {};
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
    if (auto kept = files_->set_deletion(handle_, false); !kept) return kept;
    auto renamed = files_->rename(handle_, *folder_, temp_name_, name_);
    if (renamed) {
      forget_temp_name();
      return {};
    }
    if (auto remarked = files_->set_deletion(handle_, true); !remarked) return remarked;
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
    temp_name_ = fresh_temp_name();
    unfinished_slot_ = detail::remember_unfinished(folder_->path_of(temp_name_));
    auto taken = attempt(temp_name_);
    if (taken && *taken) return {};
    forget_temp_name();
    if (!taken) return std::unexpected(taken.error());
  }
}

IoResult<void> ReplacementFile::link_under_fresh_name() {
  return take_fresh_name(
      [&](const std::filesystem::path& temp) { return files_->link_unnamed(handle_, *folder_, temp); });
}

IoError ReplacementFile::marked(IoError error) const {
  error.earlier_file_incomplete = error.earlier_file_incomplete || touched_;
  return error;
}

void ReplacementFile::forget_temp_name() noexcept {
  detail::forget_unfinished(std::exchange(unfinished_slot_, -1));
  temp_name_.clear();
}

void ReplacementFile::discard() noexcept {
  if (handle_ != kNoFile && grown_from_ && !touched_) (void)files_->set_length(handle_, *grown_from_);
  if (handle_ != kNoFile) detail::release_file(std::exchange(handle_, kNoFile));
  if (!temp_name_.empty()) detail::remove_file_in(*folder_, temp_name_);
  forget_temp_name();
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : files_(other.files_),
      handle_(std::exchange(other.handle_, kNoFile)),
      method_(other.method_),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      target_(std::move(other.target_)),
      folder_syncs_(other.folder_syncs_),
      facts_(std::move(other.facts_)),
      unnamed_(other.unnamed_),
      written_(other.written_),
      written_back_(other.written_back_),
      touched_(other.touched_),
      grown_from_(other.grown_from_),
      temp_name_(std::exchange(other.temp_name_, {})),
      unfinished_slot_(std::exchange(other.unfinished_slot_, -1)) {}

ReplacementFile::~ReplacementFile() { discard(); }

}  // namespace skald
