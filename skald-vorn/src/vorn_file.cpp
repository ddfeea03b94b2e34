/*
 * Turns a list of root trees into one Vorn document, in a file or in a byte vector. Both outputs
 * first run the same check, which refuses trees that cannot be encoded and adds up the exact size,
 * and then feed the same writer through a sink of their own. A document that fails the check
 * therefore creates no file and reserves no output.
 */
#include "skald/vorn_file.hpp"

#include <limits>
#include <string>
#include <utility>

#include "skald/replacement_file.hpp"
#include "vorn_writer.hpp"

namespace skald {
namespace {

// The size of the whole document, or why it cannot be a Vorn file.
IoResult<std::uint64_t> check_and_size(std::span<const VornNode> roots) {
  // This bound keeps the cast to 32 bits in write_document lossless.
  if (roots.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(IoError::invalid_data("more than 4,294,967,295 roots"));
  // The header alone; a document without roots is just these 16 bytes.
  std::uint64_t size = 16;
  for (const VornNode& root : roots) {
    if (std::string_view why = root.unwritable_reason(); !why.empty())
      return std::unexpected(IoError::invalid_data(std::string(why)));
    // A root's record holds every other record of its tree.
    const std::uint64_t record = detail::vorn_root_record_size(root);
    if (record > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(IoError::invalid_data("a node record of 4 GiB or more"));
    // Cannot overflow: fewer than 2^32 records of less than 2^32 bytes each.
    size += record;
  }
  return size;
}

IoResult<void> write_document(std::span<const VornNode> roots, detail::VornSink sink) {
  detail::VornWriter writer(std::move(sink));
  if (auto r = writer.write_header(static_cast<std::uint32_t>(roots.size())); !r) return r;
  for (const VornNode& root : roots)
    if (auto r = writer.write_node(root); !r) return r;
  // Hands over what the writer still buffers; without it the document would lose its end.
  return writer.flush();
}

}  // namespace

void VornFile::add_root(VornNode root) { roots_.push_back(std::move(root)); }

IoResult<void> VornFile::write(const std::filesystem::path& path, ReplacementOptions options) const {
  auto size = check_and_size(roots_);
  if (!size) return std::unexpected(size.error());
  options.size = *size;
  auto file = ReplacementFile::create(vorn_output_path(path), options);
  if (!file) return std::unexpected(file.error());
  // On any failure the temporary file goes with `file`; the target stays,
  // unless it is written in place (then the error says so).
  auto written =
      write_document(roots_, [&](std::span<const std::byte> bytes) { return file->write_all(bytes); });
  if (!written) return written;
  return file->commit();
}

IoResult<std::vector<std::byte>> VornFile::to_bytes() const {
  auto size = check_and_size(roots_);
  if (!size) return std::unexpected(size.error());
  std::vector<std::byte> out;
  // The checked size is exact, so the inserts below never reallocate.
  out.reserve(*size);
  auto written = write_document(roots_, [&](std::span<const std::byte> bytes) -> IoResult<void> {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  });
  if (!written) return std::unexpected(written.error());
  return out;
}

std::filesystem::path vorn_output_path(const std::filesystem::path& path) {
  using String = std::filesystem::path::string_type;
  const std::filesystem::path name = path.filename();
  const String& text = name.native();
  // No file name to rename, as in "dir/" or "dir/..".
  if (text.empty() || name == "." || name == "..") return path;
  // Only the last dot counts, and a leading one starts a name: "a.b.vorn" keeps "a.b", ".hidden"
  // stays whole.
  std::size_t dot = text.rfind(std::filesystem::path::value_type('.'));
  String renamed = dot == String::npos || dot == 0 ? text : text.substr(0, dot);
  renamed += std::filesystem::path(".vorn").native();
  std::filesystem::path out = path;
  out.replace_filename(renamed);
  return out;
}

// The first size is the node's own, descendants included.
std::uint32_t node_size(const VornNode& node) { return detail::vorn_record_sizes(node).sizes.front(); }

}  // namespace skald
