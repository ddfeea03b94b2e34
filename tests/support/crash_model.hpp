// What a crash (a power cut, the system stopping) could leave of the files
// that a FaultyFileSystem has seen written: a small model of each folder's
// names and each file's data, both as they stand now and as far as they
// have been put on the disk.
//
//   CrashModel model;
//   FaultyFileSystem faults;
//   faults.record_into(model);
//   model.after_each_change([&] { EXPECT_EQ(model.after_crash(dir, "x"), ...); });
//
// What it assumes, as POSIX and journaling file systems give it:
// - what a folder held when first seen, names and data, is on the disk;
// - a file's data are on the disk once the file is synced, a folder's
//   names once the folder is synced;
// - until then, a crash keeps any prefix of the changes since the last
//   sync, in the order they were made: none of them (all dropped), some,
//   or all. A file's data and the names pointing at it are kept
//   independently (a name can survive without the data written before it);
// - a rename, or a link, is one change: atomic.
// What it does not model: changes reaching the disk out of their order
// within one file or one folder (a write's later blocks before its
// earlier ones), a crash inside a single write, a sync that succeeds
// without putting anything on the disk, and files removed in clean-up
// (which bypasses the file system): a name thought to be there may be
// gone, which can only take an outcome away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "skald/file_system.hpp"

namespace orvane::testing_support {

class CrashModel {
 public:
  // What a name holds: the content of its file, or nothing.
  using Content = std::optional<std::string>;

  // Every content that a crash at this moment could leave at `name` in the
  // folder `folder` (a path to a folder seen so far).
  std::set<Content> after_crash(const std::filesystem::path& folder, const std::filesystem::path& name) const;
  // What `name` holds now, without a crash, as the model sees it.
  Content now(const std::filesystem::path& folder, const std::filesystem::path& name) const;

  // `check` runs after every change that the model records: a crash at any
  // step is then looked at.
  void after_each_change(std::function<void()> check) { check_ = std::move(check); }

  // Fed by FaultyFileSystem with the steps that happened, as they happen.
  void saw_folder(const skald::Folder& folder);
  void created(std::intptr_t file, const skald::Folder& folder,
               const std::optional<std::filesystem::path>& name);
  void opened(std::intptr_t file, const skald::Folder& folder, const std::filesystem::path& name);
  void linked(std::intptr_t file, const skald::Folder& folder, const std::filesystem::path& name);
  void renamed(const skald::Folder& folder, const std::filesystem::path& from,
               const std::filesystem::path& to);
  void wrote(std::intptr_t file, const std::byte* bytes, std::size_t size);
  // Reserving space lengthens a shorter file, as fallocate does.
  void reserved(std::intptr_t file, std::uint64_t size);
  void resized(std::intptr_t file, std::uint64_t size);
  void synced(std::intptr_t file);
  void folder_synced(const skald::Folder& folder);
  void closed(std::intptr_t file);

 private:
  using FileId = std::size_t;
  // One change to a file's data: bytes written at an offset, or, without
  // bytes, a new length.
  struct DataChange {
    std::uint64_t offset = 0;
    std::string bytes;
    std::optional<std::uint64_t> length;
  };
  struct File {
    std::string durable;
    std::vector<DataChange> pending;
    std::string current() const;
  };
  // One change to a folder's names, made at once: each name given a file,
  // or taken away.
  using NameChange = std::vector<std::pair<std::filesystem::path, std::optional<FileId>>>;
  using Names = std::map<std::filesystem::path, FileId>;
  struct FolderState {
    std::filesystem::path path;
    Names durable;
    std::vector<NameChange> pending;
    Names current() const;
  };
  struct Handle {
    FileId file;
    std::uint64_t position = 0;
  };

  FolderState& folder_of(const skald::Folder& folder);
  const FolderState* find_folder(const std::filesystem::path& path) const;
  void change_names(const skald::Folder& folder, NameChange change);
  void change_data(std::intptr_t file, DataChange change);
  void changed() const;

  std::vector<File> files_;
  std::map<skald::FileIdentity, FolderState> folders_;
  std::map<std::intptr_t, Handle> handles_;
  std::function<void()> check_;
};

}  // namespace orvane::testing_support
