#include "skald/file_io.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "file_handle.hpp"
#include "skald/io_faults.hpp"

namespace skald {
namespace {

using detail::kNoFile;
using io_faults::Fault;
using io_faults::IoOp;

IoError injected(const Fault& fault, const char* what) { return IoError::system(fault.error_code, what); }

// The byte count the fault hook allows for one transfer of `size`, or the
// failure it asks for.
IoResult<std::size_t> allowed_transfer(IoOp op, std::size_t size, const char* what) {
  Fault fault = io_faults::consult(op, size);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, what));
  if (fault.action == Fault::Action::short_transfer) size = std::min(size, fault.max_bytes);
  return std::min(size, detail::kMaxFileTransfer);
}

std::filesystem::path temp_path_beside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const std::string name =
      ".orvane-" + std::to_string(detail::current_process_id()) + "-" + std::to_string(counter++) + ".tmp";
  std::filesystem::path dir = target.parent_path();
  return dir.empty() ? std::filesystem::path(name) : dir / name;
}

}  // namespace

IoResult<InputFile> InputFile::open(const std::filesystem::path& path) {
  Fault fault = io_faults::consult(IoOp::open);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, "open"));
  auto file = detail::open_file_for_reading(path);
  if (!file) return std::unexpected(file.error());
  return InputFile(*file);
}

IoResult<std::size_t> InputFile::read_some(std::span<std::byte> buffer) {
  if (buffer.empty()) return 0;
  auto size = allowed_transfer(IoOp::read, buffer.size(), "read");
  if (!size) return std::unexpected(size.error());
  if (*size == 0) return 0;
  return detail::read_file(handle_, buffer.data(), *size);
}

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

IoResult<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target) {
  Fault fault = io_faults::consult(IoOp::create);
  if (fault.action == Fault::Action::fail) return std::unexpected(injected(fault, "create"));
  for (;;) {
    // A name that another process took meanwhile is skipped, never reused.
    std::filesystem::path temp = temp_path_beside(target);
    auto file = detail::create_new_file(temp);
    if (!file) return std::unexpected(file.error());
    if (*file != kNoFile) return ReplacementFile(*file, std::move(temp), target);
  }
}

IoResult<void> ReplacementFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto size = allowed_transfer(IoOp::write, bytes.size(), "write");
    if (!size) return std::unexpected(size.error());
    std::size_t written = 0;
    if (*size != 0) {
      auto n = detail::write_file(handle_, bytes.data(), *size);
      if (!n) return std::unexpected(n.error());
      written = *n;
    }
    if (written == 0)
      return std::unexpected(IoError::system(detail::disk_full_error(), "write took no bytes"));
    bytes = bytes.subspan(written);
  }
  return {};
}

IoResult<void> ReplacementFile::commit() {
  // A failing close means the content may be incomplete, so the target must
  // not be replaced.
  const std::intptr_t file = std::exchange(handle_, kNoFile);
  Fault fault = io_faults::consult(IoOp::close);
  auto closed = detail::close_file(file);
  if (fault.action == Fault::Action::fail) closed = std::unexpected(injected(fault, "close"));
  if (closed) {
    fault = io_faults::consult(IoOp::rename);
    closed = fault.action == Fault::Action::fail ? std::unexpected(injected(fault, "rename"))
                                                 : detail::replace_file(temp_path_, target_);
    if (closed) {
      temp_path_.clear();
      return {};
    }
  }
  discard();
  return closed;
}

void ReplacementFile::discard() noexcept {
  if (handle_ != kNoFile) detail::release_file(std::exchange(handle_, kNoFile));
  if (!temp_path_.empty()) {
    detail::remove_file(temp_path_);
    temp_path_.clear();
  }
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoFile)),
      temp_path_(std::exchange(other.temp_path_, {})),
      target_(std::move(other.target_)) {}

ReplacementFile::~ReplacementFile() { discard(); }

}  // namespace skald
