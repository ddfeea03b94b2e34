#include "skald/input_file.hpp"

#include <algorithm>
#include <utility>

#include "file_system.hpp"

namespace skald {

using detail::file_system;
using detail::kNoFile;

IoResult<InputFile> InputFile::open(const std::filesystem::path& path) {
  auto file = file_system().open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  return InputFile(*file);
}

IoResult<std::size_t> InputFile::read_some(std::span<std::byte> buffer) {
  if (buffer.empty()) return 0;
  return file_system().read(handle_, buffer.data(), std::min(buffer.size(), detail::kMaxFileTransfer));
}

IoResult<FileIdentity> InputFile::identity() const { return file_system().identify(handle_); }

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoFile)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoFile) detail::release_file(handle_);
    handle_ = std::exchange(other.handle_, kNoFile);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kNoFile) detail::release_file(handle_);
}

}  // namespace skald
