// How an output is written: ReplacementFile, and the options of its
// creation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "skald/file_identity.hpp"
#include "skald/file_system.hpp"
#include "skald/folder_syncs.hpp"
#include "skald/io_error.hpp"
#include "skald/untouchable_files.hpp"

namespace skald {

namespace detail {
struct ReplacementFacts;
}  // namespace detail

// How ReplacementFile::create treats its target.
struct ReplacementOptions {
  // The size of the new content, where known: an earlier file written in
  // place then has the space reserved before its first byte changes.
  std::optional<std::uint64_t> size = std::nullopt;
  // Files that must never be written.
  UntouchableFiles untouchable = {};
  // Where the folder of a new name goes to be synced later; without it,
  // commit syncs the folder itself.
  FolderSyncs* folder_syncs = nullptr;
  // Where every step goes. Requires: not null, and outlives the file and
  // the FolderSyncs.
  FileSystem* file_system = &system_file_system();
};

// A new file that will replace `target` as a whole, as create-or-truncate
// would but, wherever it can, without ever showing a half-written file.
//
// A symbolic link at `target` is followed to its final target (a dangling
// link's target is created), and the link stays. What is found there
// decides whether the content goes to a new file (named, or renamed over
// the earlier one, once complete), into the earlier file in place, or
// nowhere (refused, touching nothing; one of `options.untouchable` too):
// docs/robustness.md says which file gets which. Every step after the look
// acts in the folder that was looked at, even when its path is renamed or
// a link put in its place meanwhile. Whatever fails before commit, or when
// the object is destroyed uncommitted, a new file is removed and an earlier
// file stays as it was, except one written in place: once its first byte
// has changed, a failure comes with IoError::earlier_file_incomplete set.
class ReplacementFile {
 public:
  // Looks at `target` and prepares the new content as above. Fails with the
  // system's error (no such folder, no permission, ...), or refuses with
  // access denied or "not a file", touching nothing.
  static IoResult<ReplacementFile> create(const std::filesystem::path& target,
                                          const ReplacementOptions& options = {});

  // Writes all of `bytes`, retrying short writes. A write that takes no bytes
  // at all fails.
  IoResult<void> write_all(std::span<const std::byte> bytes);

  // Finishes the file: puts its content on the disk, then names a new one,
  // renames a replacement over the target (or, held up by another program,
  // writes the earlier file in place), or sets the length of one written in
  // place, and closes it.
  // The folder of a new name is synced here or handed to the options'
  // FolderSyncs; a failure of that sync comes after the new content is in
  // place. Requires: not committed yet.
  IoResult<void> commit();

  // The path that the content goes to, after links.
  const std::filesystem::path& target() const { return target_; }

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

 private:
  enum class Method : std::uint8_t { create, replace, in_place };
  ReplacementFile(FileSystem& files, std::intptr_t handle, Method method, Folder folder,
                  std::filesystem::path name);
  static IoResult<ReplacementFile> create_beside(FileSystem& files, Folder folder, std::filesystem::path name,
                                                 Method method);
  static IoResult<ReplacementFile> open_in_place(FileSystem& files, Folder folder, std::filesystem::path name,
                                                 const FileIdentity& identity, std::uint64_t earlier_size,
                                                 std::optional<std::uint64_t> size);
  // Gives the temporary file a fresh name beside the target through
  // `attempt`, which reports false for a name already taken.
  using NameAttempt = std::function<IoResult<bool>(const std::filesystem::path&)>;
  IoResult<void> take_fresh_name(const NameAttempt& attempt);
  // The unnamed file linked under a fresh temporary name beside the target.
  IoResult<void> link_under_fresh_name();
  IoResult<void> move_over_target();
  IoResult<void> finish_new();
  IoResult<void> finish_replacement();
  IoResult<void> finish_in_place();
  // The content written so far copied into the earlier file, in place.
  IoResult<void> rewrite_in_place();
  IoResult<void> sync_folder();
  IoError marked(IoError error) const;
  void forget_temp_name() noexcept;
  void discard() noexcept;

  FileSystem* files_;
  std::intptr_t handle_;
  Method method_;
  // The folder looked at, and the target's name in it.
  std::unique_ptr<Folder> folder_;
  std::filesystem::path name_;
  std::filesystem::path target_;
  FolderSyncs* folder_syncs_ = nullptr;
  // What was known of the earlier file a replacement stands in for, should
  // it be written in place after all.
  std::unique_ptr<detail::ReplacementFacts> facts_;
  // Whether the new file has no name yet (O_TMPFILE).
  bool unnamed_ = false;
  // Bytes written so far, and of them those whose writeback has started; in
  // place, whether the earlier content changed.
  std::uint64_t written_ = 0;
  std::uint64_t written_back_ = 0;
  bool touched_ = false;
  // The earlier length, while the reservation has lengthened the file.
  std::optional<std::uint64_t> grown_from_;
  // The temporary file's name in the folder while it has one on disk, and
  // its entry among the files that remove_unfinished_files removes.
  std::filesystem::path temp_name_;
  int unfinished_slot_ = -1;
};

}  // namespace skald
