#include "skald/folder_syncs.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "skald/file_identity.hpp"
#include "skald/file_system.hpp"

namespace skald {

// A folder that received a name, and whether the content of a new file
// there still waits for the disk (then its whole file system is synced).
struct FolderSyncs::Waiting {
  Folder folder;
  FileSystem* files;
  std::optional<FileIdentity> identity;
  bool content_pending = false;
};

FolderSyncs::FolderSyncs() = default;
FolderSyncs::~FolderSyncs() = default;

void FolderSyncs::add(Folder folder, bool content_pending, FileSystem& files) {
  auto identity = files.identify(folder.handle());
  const std::optional<FileIdentity> known = identity ? std::optional(*identity) : std::nullopt;
  auto same = std::ranges::find_if(waiting_, [&](const Waiting& w) { return known && w.identity == known; });
  if (same != waiting_.end()) {
    same->content_pending = same->content_pending || content_pending;
    return;
  }
  constexpr std::size_t kMaxWaiting = 32;
  if (waiting_.size() == kMaxWaiting) {
    sync(waiting_.front());
    waiting_.erase(waiting_.begin());
  }
  waiting_.push_back({std::move(folder), &files, known, content_pending});
}

bool FolderSyncs::sync(Waiting& waiting) {
  FileSystem& files = *waiting.files;
  const bool synced = waiting.content_pending ? files.sync_file_system(waiting.folder).has_value()
                                              : files.sync_folder(waiting.folder).has_value();
  if (!synced) failed_.push_back(waiting.folder.path());
  return synced;
}

std::vector<std::filesystem::path> FolderSyncs::sync_all() {
  // One sync of a file system puts all of it on the disk, every folder's
  // names included; the other folders are synced one by one.
  std::vector<std::uint64_t> devices_synced;
  auto covered = [&](const Waiting& w) {
    return w.identity && std::ranges::find(devices_synced, w.identity->device) != devices_synced.end();
  };
  for (Waiting& w : waiting_)
    if (w.content_pending && !covered(w) && sync(w) && w.identity)
      devices_synced.push_back(w.identity->device);
  for (Waiting& w : waiting_)
    if (!w.content_pending && !covered(w)) sync(w);
  waiting_.clear();
  return std::exchange(failed_, {});
}

}  // namespace skald
