/*
 * Rebuilds folders and files from reported steps, each as a durable part plus a list of pending
 * changes that replay on top of it. Folder names and open handles both hold indices into files_,
 * so a rename or link moves no data and a write through a handle shows under whatever name the
 * file has. files_ only grows, which keeps those indices valid. A sync folds the pending list into
 * the durable part, while after_crash tries its prefixes. Steps that alter names or data run the
 * check last, on the updated state.
 */
#include "crash_model.hpp"

#include <system_error>

#include "file_contents.hpp"

namespace orvane::testing_support {

namespace {

// The identity of the file or folder open as `handle`, on the real system.
std::optional<skald::FileIdentity> identity_of(std::intptr_t handle) {
  // Asked of the system itself, so the model's lookups use up no fault rule and count as no step.
  auto identity = skald::system_file_system().identify(handle);
  return identity ? std::optional(*identity) : std::nullopt;
}

}  // namespace

std::string CrashModel::File::current() const {
  std::string data = durable;
  for (const DataChange& change : pending) {
    if (change.length) {
      data.resize(*change.length);
    } else {
      // A write past the end leaves a gap of zero bytes: 3 bytes at offset 5 of "ab" grow it to 8
      // first, since replace throws when the offset lies beyond the end.
      const std::size_t end = change.offset + change.bytes.size();
      if (data.size() < end) data.resize(end);
      data.replace(change.offset, change.bytes.size(), change.bytes);
    }
  }
  return data;
}

CrashModel::Names CrashModel::FolderState::current() const {
  Names names = durable;
  for (const NameChange& change : pending)
    for (const auto& [name, file] : change) {
      if (file) {
        names[name] = *file;
      } else {
        names.erase(name);
      }
    }
  return names;
}

std::set<CrashModel::Content> CrashModel::after_crash(const std::filesystem::path& folder,
                                                      const std::filesystem::path& name) const {
  std::set<Content> outcomes;
  const FolderState* state = find_folder(folder);
  // An unseen folder gives an empty set, unlike a missing name, which gives a set holding nullopt.
  if (state == nullptr) return outcomes;
  // Every prefix of the folder's pending changes, and for the file named
  // there, every prefix of its pending data.
  Names names = state->durable;
  for (std::size_t kept = 0;; ++kept) {
    if (auto at = names.find(name); at == names.end()) {
      outcomes.insert(std::nullopt);
    } else {
      // Works on a copy, whose pending list is refilled one change at a time: durable "" with a
      // pending write of "new" yields "" and then "new".
      File file = files_[at->second];
      std::vector<DataChange> pending = std::move(file.pending);
      file.pending.clear();
      outcomes.insert(file.current());
      for (DataChange& change : pending) {
        file.pending.push_back(std::move(change));
        outcomes.insert(file.current());
      }
    }
    // Tested after the outcomes are added, so that n pending changes give n + 1 rounds, and before
    // pending[kept] could be read past the end.
    if (kept == state->pending.size()) break;
    for (const auto& [changed, file] : state->pending[kept]) {
      if (file) {
        names[changed] = *file;
      } else {
        names.erase(changed);
      }
    }
  }
  return outcomes;
}

CrashModel::Content CrashModel::now(const std::filesystem::path& folder,
                                    const std::filesystem::path& name) const {
  const FolderState* state = find_folder(folder);
  if (state == nullptr) return std::nullopt;
  const Names names = state->current();
  const auto at = names.find(name);
  if (at == names.end()) return std::nullopt;
  return files_[at->second].current();
}

const CrashModel::FolderState* CrashModel::find_folder(const std::filesystem::path& path) const {
  for (const auto& [identity, state] : folders_) {
    std::error_code error;
    if (std::filesystem::equivalent(state.path, path, error)) return &state;
  }
  return nullptr;
}

CrashModel::FolderState& CrashModel::folder_of(const skald::Folder& folder) {
  const auto identity = identity_of(folder.handle());
  // A folder without an identity is kept apart under its path alone.
  const skald::FileIdentity key = identity.value_or(skald::FileIdentity{~std::uint64_t{0}, folders_.size()});
  auto [at, fresh] = folders_.try_emplace(key);
  // The scan below runs once, at first sight, and must come before any change there is made: a
  // later scan would take pending names for durable ones.
  if (!fresh) return at->second;
  // What the folder holds when first seen has been on the disk for long.
  FolderState& state = at->second;
  state.path = folder.path().empty() ? std::filesystem::current_path() : folder.path();
  std::map<skald::FileIdentity, FileId> known;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(state.path, error)) {
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    auto opened = skald::system_file_system().open_for_reading(entry.path());
    if (!opened) continue;
    const auto file = identity_of(*opened);
    (void)skald::system_file_system().close(*opened);
    if (!file) continue;
    // Hard links within the folder share one identity and so one index. files_.size() is the index
    // that the push_back below fills if the file is new.
    auto [same, first] = known.try_emplace(*file, files_.size());
    if (first) files_.push_back({read_text(entry.path()), {}});
    state.durable[entry.path().filename()] = same->second;
  }
  return state;
}

void CrashModel::saw_folder(const skald::Folder& folder) { folder_of(folder); }

void CrashModel::created(std::intptr_t file, const skald::Folder& folder,
                         const std::optional<std::filesystem::path>& name) {
  // The index is taken before emplace_back adds the entry it refers to; the position starts at 0
  // even if the handle number was used before.
  handles_[file] = {files_.size()};
  files_.emplace_back();
  if (name) {
    change_names(folder, {{*name, handles_[file].file}});
  } else {
    folder_of(folder);
  }
}

void CrashModel::opened(std::intptr_t file, const skald::Folder& folder, const std::filesystem::path& name) {
  const Names names = folder_of(folder).current();
  if (auto at = names.find(name); at != names.end()) handles_[file] = {at->second};
}

void CrashModel::linked(std::intptr_t file, const skald::Folder& folder, const std::filesystem::path& name) {
  if (auto at = handles_.find(file); at != handles_.end()) change_names(folder, {{name, at->second.file}});
}

void CrashModel::renamed(const skald::Folder& folder, const std::filesystem::path& from,
                         const std::filesystem::path& to) {
  const Names names = folder_of(folder).current();
  auto at = names.find(from);
  if (at == names.end()) return;
  // Both names go into one change, so no prefix can split the rename. Erasing first keeps the name
  // when `from` equals `to`.
  change_names(folder, {{from, std::nullopt}, {to, at->second}});
}

void CrashModel::wrote(std::intptr_t file, const std::byte* bytes, std::size_t size) {
  auto at = handles_.find(file);
  if (at == handles_.end()) return;
  // The call carries no offset, so the handle's position supplies it: writes of 4 and 3 bytes land
  // at 0 and 4.
  const std::uint64_t offset = at->second.position;
  at->second.position += size;
  change_data(file, {offset, std::string(reinterpret_cast<const char*>(bytes), size), std::nullopt});
}

void CrashModel::reserved(std::intptr_t file, std::uint64_t size) {
  auto at = handles_.find(file);
  if (at == handles_.end()) return;
  // Measured with pending changes included: reserving 10 on 3 bytes records a new length,
  // reserving 2 records nothing.
  const std::uint64_t length = files_[at->second.file].current().size();
  if (size > length) change_data(file, {0, {}, size});
}

void CrashModel::resized(std::intptr_t file, std::uint64_t size) { change_data(file, {0, {}, size}); }

void CrashModel::synced(std::intptr_t file) {
  auto at = handles_.find(file);
  if (at == handles_.end()) return;
  File& data = files_[at->second.file];
  data.durable = data.current();
  data.pending.clear();
  changed();
}

void CrashModel::folder_synced(const skald::Folder& folder) {
  FolderState& state = folder_of(folder);
  state.durable = state.current();
  state.pending.clear();
  changed();
}

// Only the handle is forgotten, as the system may reuse its number; the data stay in files_ for
// the names that point there.
void CrashModel::closed(std::intptr_t file) { handles_.erase(file); }

void CrashModel::change_names(const skald::Folder& folder, NameChange change) {
  folder_of(folder).pending.push_back(std::move(change));
  changed();
}

void CrashModel::change_data(std::intptr_t file, DataChange change) {
  auto at = handles_.find(file);
  if (at == handles_.end()) return;
  files_[at->second.file].pending.push_back(std::move(change));
  changed();
}

void CrashModel::changed() const {
  if (check_) check_();
}

}  // namespace orvane::testing_support
