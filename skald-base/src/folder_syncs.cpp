#include "skald/folder_syncs.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "skald/file_identity.hpp"
#include "skald/file_system.hpp"

namespace skald {

// A folder that received a name, and the file system it was opened on.
struct FolderSyncs::Waiting {
  Folder folder;
  FileSystem* files;
  std::optional<FileIdentity> identity;
};

FolderSyncs::FolderSyncs() = default;
FolderSyncs::~FolderSyncs() = default;

void FolderSyncs::add(Folder folder, FileSystem& files) {
  // Without an identity the folder is simply synced on its own.
  auto identity = files.identify(folder.handle());
  const std::optional<FileIdentity> known = identity ? std::optional(*identity) : std::nullopt;
  if (known && std::ranges::any_of(waiting_, [&](const Waiting& w) { return w.identity == known; })) return;
  constexpr std::size_t kMaxWaiting = 32;
  if (waiting_.size() == kMaxWaiting) {
    sync(waiting_.front());
    waiting_.erase(waiting_.begin());
  }
  waiting_.push_back({std::move(folder), &files, known});
}

void FolderSyncs::sync(Waiting& waiting) {
  if (!waiting.files->sync_folder(waiting.folder)) failed_.push_back(waiting.folder.path());
}

std::vector<std::filesystem::path> FolderSyncs::sync_all() {
  for (Waiting& w : waiting_) sync(w);
  waiting_.clear();
  return std::exchange(failed_, {});
}

}  // namespace skald
