#include "mprt_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model_path.hpp"
#include "rotation.hpp"
#include "skald/file_io.hpp"
#include "skald/growing_bytes.hpp"
#include "skald/little_endian.hpp"
#include "skald/utf8.hpp"

namespace orvane {
namespace {

using skald::IoError;
using skald::IoResult;

constexpr std::size_t kHeaderSize = kMprtHeaderSize;
constexpr std::size_t kEntryTailSize = 28;  // position, angles, scale
constexpr std::size_t kInitialNameCapacity = 256;

// The bytes of an MPRT file in order: either all of them in memory at once,
// or a file's, read through one fixed buffer.
class ByteSource {
 public:
  explicit ByteSource(std::span<const std::byte> bytes) : data_(bytes.data()), end_(bytes.size()) {}
  // The file's bytes from where it stands, after `head`, which was read from
  // it before. When `kept` is given, every byte read from the file, `head`
  // first, is appended to it too.
  ByteSource(skald::InputFile& file, std::span<const std::byte> head, skald::GrowingBytes* kept = nullptr)
      : file_(&file),
        kept_(kept),
        // Not zero-filled: every byte is written by a read before it is read.
        buffer_(std::make_unique_for_overwrite<std::byte[]>(kMprtReadBufferSize)),
        data_(buffer_.get()),
        end_(head.size()) {
    if (!head.empty()) std::memcpy(buffer_.get(), head.data(), head.size());  // no null source
    kept_failed_ = kept_ != nullptr && !kept_->append(head);
  }

  // Whether the memory to keep the bytes ran out; the bytes are then no
  // longer read.
  bool kept_failed() const { return kept_failed_; }

  // Bytes at hand and not consumed yet.
  std::span<const std::byte> available() const { return {data_ + pos_, end_ - pos_}; }
  void consume(std::size_t n) { pos_ += n; }

  // Whether available() holds everything that is left.
  bool at_last_piece() const { return file_ == nullptr; }

  // Replaces the (fully consumed) bytes at hand with the next piece of the
  // file. Returns false at the end.
  IoResult<bool> refill() {
    if (file_ == nullptr) return false;
    pos_ = end_ = 0;
    if (kept_failed_) return std::unexpected(IoError::out_of_memory("the file does not fit in memory"));
    auto n = file_->read_some({buffer_.get(), kMprtReadBufferSize});
    if (!n) return std::unexpected(std::move(n.error()));
    end_ = *n;
    if (kept_ != nullptr && !kept_->append({buffer_.get(), end_})) {
      kept_failed_ = true;
      return std::unexpected(IoError::out_of_memory("the file does not fit in memory"));
    }
    return end_ != 0;
  }

  // Copies exactly `out.size()` bytes; the end of the bytes first is an error.
  IoResult<void> read_exact(std::span<std::byte> out, const char* what) {
    while (!out.empty()) {
      if (pos_ == end_) {
        auto more = refill();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return std::unexpected(IoError::unexpected_eof(what));
      }
      std::size_t n = std::min(out.size(), end_ - pos_);
      std::memcpy(out.data(), data_ + pos_, n);
      pos_ += n;
      out = out.subspan(n);
    }
    return {};
  }

 private:
  skald::InputFile* file_ = nullptr;  // null for bytes in memory
  skald::GrowingBytes* kept_ = nullptr;
  bool kept_failed_ = false;
  std::unique_ptr<std::byte[]> buffer_;
  const std::byte* data_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// Appends `bytes` to `name`, doubling its capacity as often as needed. Returns
// false when the memory for that is not available.
bool append_growing(std::string& name, std::span<const std::byte> bytes) {
  const std::size_t needed = name.size() + bytes.size();
  if (needed > name.capacity()) {
    std::size_t capacity = name.capacity();
    while (capacity < needed) {
      if (capacity > name.max_size() / 2) return false;
      capacity *= 2;
    }
    try {
      name.reserve(capacity);
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }
  name.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

std::string entry_text(std::uint64_t index) { return "entry " + std::to_string(index); }

// Where the parser puts the entries: into a list, the stored angles beside
// them when asked.
struct ListSink {
  static constexpr bool kTakesEntries = true;
  MprtEntryList& entries;
  std::vector<float>* angles;
  void add(const MprtEntry& entry, std::string_view name, const std::array<float, 3>& stored) {
    if (angles) angles->insert(angles->end(), stored.begin(), stored.end());
    const auto path = model_path_parts(name);
    entries.push_back_joined(entry, {path[0], path[1], path[2], path[3]});
  }
};

// Hands each entry to a caller as soon as it is read.
struct FunctionSink {
  static constexpr bool kTakesEntries = true;
  const MprtEntryFunction& take;
  std::string path;
  void add(MprtEntry entry, std::string_view name, const std::array<float, 3>& stored) {
    path.clear();
    for (std::string_view part : model_path_parts(name)) path += part;
    entry.model_path = path;
    take(entry, stored);
  }
};

// Only checks the entries.
struct CheckSink {
  static constexpr bool kTakesEntries = false;
  void add(const MprtEntry&, std::string_view, const std::array<float, 3>&) {}
};

template <class Sink>
class MprtParser {
 public:
  MprtParser(ByteSource& in, Sink& sink) : in_(in), sink_(sink) { pending_.reserve(kInitialNameCapacity); }

  // Reads the header and every entry; returns the entry count.
  IoResult<std::uint32_t> parse() {
    std::byte header[kHeaderSize];
    if (auto r = in_.read_exact(header, "header"); !r) return std::unexpected(std::move(r.error()));
    if (std::memcmp(header, kMprtMagic, 4) != 0)
      return std::unexpected(IoError::invalid_data("magic is not mprt"));
    const std::uint32_t count = skald::load_le<std::uint32_t>(header + 8);

    for (std::uint64_t index = 0; index < count; ++index) {
      if (auto r = read_entry(index); !r) return std::unexpected(std::move(r.error()));
    }
    return count;
  }

 private:
  // Inlined into the loop over the entries, wherever the compiler puts that
  // loop: a call per entry would cost a fifth of the reader's own work.
  [[gnu::always_inline]] IoResult<void> read_entry(std::uint64_t index) {
    auto name = read_name(index);
    if (!name) return std::unexpected(std::move(name.error()));

    std::byte tail_copy[kEntryTailSize];
    const std::byte* tail;
    if (in_.available().size() >= kEntryTailSize) {
      tail = in_.available().data();
      in_.consume(kEntryTailSize);
    } else {
      // The rest of the entry needs a refill, which the name, if it is still
      // in the buffer, must survive. The last piece is never refilled: there
      // the entry is cut short.
      if (name->data() != pending_.data() && !in_.at_last_piece()) {
        pending_.clear();
        if (!append_growing(pending_, std::as_bytes(std::span(*name))))
          return std::unexpected(IoError::out_of_memory("name of " + entry_text(index)));
        *name = pending_;
      }
      if (auto r = in_.read_exact(tail_copy, "entry data"); !r) {
        r.error().detail += " in " + entry_text(index);
        return std::unexpected(std::move(r.error()));
      }
      tail = tail_copy;
    }
    if constexpr (!Sink::kTakesEntries) return {};
    MprtEntry entry;
    for (int i = 0; i < 3; ++i)
      entry.position[i] = skald::load_le<float>(tail + 4 * static_cast<std::ptrdiff_t>(i));
    const float scale = skald::load_le<float>(tail + 24);
    entry.scale = {scale, scale, scale};
    const float x = skald::load_le<float>(tail + 12);
    const float y = skald::load_le<float>(tail + 16);
    const float z = skald::load_le<float>(tail + 20);
    entry.rotation = angles_to_quaternion(x, y, z);
    sink_.add(entry, *name, {x, y, z});
    return {};
  }

  // Reads a name up to its 0x00 byte and checks that it is UTF-8. A name that
  // lies wholly inside the buffer is returned in place, valid until the next
  // refill; one that crosses the buffer's end is collected in `pending_`.
  IoResult<std::string_view> read_name(std::uint64_t index) {
    pending_.clear();
    for (;;) {
      std::span<const std::byte> chunk = in_.available();
      const void* zero = std::memchr(chunk.data(), 0, chunk.size());
      if (zero != nullptr) {
        const std::size_t n = static_cast<std::size_t>(static_cast<const std::byte*>(zero) - chunk.data());
        std::string_view name;
        if (pending_.empty()) {
          name = {reinterpret_cast<const char*>(chunk.data()), n};
        } else {
          if (!append_growing(pending_, chunk.first(n)))
            return std::unexpected(IoError::out_of_memory("name of " + entry_text(index)));
          name = pending_;
        }
        in_.consume(n + 1);
        if (std::optional<std::size_t> bad = skald::find_invalid_utf8(name)) {
          return std::unexpected(IoError::invalid_data("invalid UTF-8 at byte " + std::to_string(*bad) +
                                                       " of the name of " + entry_text(index)));
        }
        return name;
      }
      if (in_.at_last_piece())
        return std::unexpected(IoError::unexpected_eof("name of " + entry_text(index)));
      if (!append_growing(pending_, chunk))
        return std::unexpected(IoError::out_of_memory("name of " + entry_text(index)));
      in_.consume(chunk.size());
      auto more = in_.refill();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return std::unexpected(IoError::unexpected_eof("name of " + entry_text(index)));
    }
  }

  ByteSource& in_;
  Sink& sink_;
  std::string pending_;  // a name that crosses the end of the buffer or must outlive it
};

IoResult<MprtFile> parse_with(ByteSource& in, std::vector<float>* angles) {
  MprtFile file;
  ListSink sink{file.entries, angles};
  if (auto parsed = MprtParser(in, sink).parse(); !parsed) return std::unexpected(std::move(parsed.error()));
  return file;
}

}  // namespace

IoResult<MprtFile> parse_mprt_bytes(std::span<const std::byte> bytes) {
  ByteSource in(bytes);
  return parse_with(in, nullptr);
}

IoResult<MprtFile> read_mprt_file(const std::filesystem::path& path) {
  auto file = skald::InputFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return read_mprt_file(*file, {});
}

IoResult<MprtFile> read_mprt_file(skald::InputFile& file, std::span<const std::byte> head,
                                  std::vector<float>* angles) {
  ByteSource in(file, head);
  return parse_with(in, angles);
}

IoResult<void> read_mprt_entries(skald::InputFile& file, std::span<const std::byte> head,
                                 const MprtEntryFunction& take) {
  ByteSource in(file, head);
  FunctionSink sink{take, {}};
  // cppcheck-suppress danglingTemporaryLifetime ; the {} is the value member `path`, no reference
  if (auto parsed = MprtParser(in, sink).parse(); !parsed) return std::unexpected(std::move(parsed.error()));
  return {};
}

std::uint32_t MprtRecords::entry_count() const { return skald::load_le<std::uint32_t>(bytes_.data() + 8); }

void MprtRecords::visit(const MprtEntryFunction& take) const {
  ByteSource in(bytes_.bytes());
  FunctionSink sink{take, {}};
  // cppcheck-suppress danglingTemporaryLifetime ; the {} is the value member `path`, no reference
  (void)MprtParser(in, sink).parse();
}

IoResult<MprtRecords> read_mprt_records(skald::InputFile& file, std::span<const std::byte> head) {
  skald::GrowingBytes kept;
  ByteSource in(file, head, &kept);
  CheckSink sink;
  auto checked = MprtParser(in, sink).parse();
  if (in.kept_failed()) return std::unexpected(IoError::out_of_memory("the file does not fit in memory"));
  if (!checked) return std::unexpected(std::move(checked.error()));
  return MprtRecords(std::move(kept));
}

}  // namespace orvane
