/*
 * Gives Folder its ownership rules: one object holds the handle, a moved-from one holds kNoFile,
 * and assignment releases the old handle before taking the new one.
 */
#include "skald/file_system.hpp"

#include <utility>

#include "system_files.hpp"

namespace skald {

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoFile)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoFile) detail::release_file(handle_);
    handle_ = std::exchange(other.handle_, kNoFile);
    path_ = std::move(other.path_);
  }
  return *this;
}

Folder::~Folder() {
  if (handle_ != kNoFile) detail::release_file(handle_);
}

}  // namespace skald
