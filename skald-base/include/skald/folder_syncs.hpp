// The folder syncs that a batch of outputs shares.
#pragma once

#include <filesystem>
#include <vector>

namespace skald {

class FileSystem;
class Folder;

// The folders that received new names (a new output, a replacement), each
// to be put on the disk once, at the end of a batch, rather than once per
// file (the files' content is on the disk before they are named). Keeps
// the folders open until then, at most a few dozen: beyond that, the
// oldest is synced at once.
class FolderSyncs {
 public:
  FolderSyncs();
  FolderSyncs(const FolderSyncs&) = delete;
  FolderSyncs& operator=(const FolderSyncs&) = delete;
  // Closes the folders still waiting without syncing them.
  ~FolderSyncs();

  // Syncs every folder still waiting, and returns the paths of those whose
  // sync failed, here or earlier; then starts afresh.
  std::vector<std::filesystem::path> sync_all();

 private:
  friend class ReplacementFile;
  struct Waiting;
  // Takes `folder`, opened on `files`, to be synced later; one already
  // waiting is not kept twice. Requires: `files` outlives this object.
  void add(Folder folder, FileSystem& files);
  // Syncs one folder and records a failure.
  void sync(Waiting& waiting);

  std::vector<Waiting> waiting_;
  std::vector<std::filesystem::path> failed_;
};

}  // namespace skald
