/*
 * Reads a file through a FileSystem. An InputFile is the sole owner of its handle and releases it
 * when destroyed or assigned over; kNoFile marks one that was moved from.
 */
#include "skald/input_file.hpp"

#include <algorithm>
#include <utility>

#include "skald/file_system.hpp"
#include "system_files.hpp"

namespace skald {

IoResult<InputFile> InputFile::open(const std::filesystem::path& path, FileSystem& files) {
  auto file = files.open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  return InputFile(*file, files);
}

IoResult<std::size_t> InputFile::read_some(std::span<std::byte> buffer) {
  if (buffer.empty()) return 0;
  // May return less than the buffer holds, as requests are capped at kMaxFileTransfer, so callers
  // loop until they get 0.
  return files_->read(handle_, buffer.data(), std::min(buffer.size(), kMaxFileTransfer));
}

IoResult<FileIdentity> InputFile::identity() const { return files_->identify(handle_); }

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoFile)), files_(other.files_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoFile) detail::release_file(handle_);
    handle_ = std::exchange(other.handle_, kNoFile);
    files_ = other.files_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kNoFile) detail::release_file(handle_);
}

}  // namespace skald
