#include "mprt_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model_path.hpp"
#include "rotation.hpp"
#include "skald/input_file.hpp"
#include "skald/little_endian.hpp"
#include "skald/utf8.hpp"

namespace orvane {
namespace {

using skald::IoError;
using skald::IoResult;

// The bytes of an MPRT file in order, the bytes not consumed yet always
// side by side in memory: either all of them in memory at once, or a
// file's, read into a buffer that grows only for an entry longer than it.
// When the bytes are kept, consumed bytes stay where they are: a full
// buffer is kept up to what was consumed, and the rest moves to the next.
class ByteSource {
 public:
  explicit ByteSource(std::span<const std::byte> bytes) : data_(bytes.data()), end_(bytes.size()) {}
  // The file's bytes from where it stands, after `head`, which was read from
  // it before. When `kept` is given, every block whose bytes were consumed
  // is appended to it, the last one by keep_rest().
  ByteSource(skald::InputFile& file, std::span<const std::byte> head,
             std::vector<MprtRecordBlock>* kept = nullptr)
      : file_(&file),
        kept_(kept),
        // Not zero-filled: every byte is written by a read before it is read.
        block_(skald::allocate_arena_block(std::max(kMprtReadBufferSize, head.size()), 1)),
        capacity_(std::max(kMprtReadBufferSize, head.size())),
        data_(block_.get()),
        end_(head.size()) {
    if (!head.empty()) std::memcpy(block_.get(), head.data(), head.size());  // no null source
  }

  // Bytes at hand and not consumed yet.
  std::span<const std::byte> available() const { return {data_ + pos_, end_ - pos_}; }
  void consume(std::size_t n) { pos_ += n; }

  // Reads more bytes after available(), which keeps its bytes, though maybe
  // at another address. Returns false at the end. Fails with the read's
  // error, or out of memory when the bytes not consumed cannot grow.
  IoResult<bool> more() {
    if (file_ == nullptr) return false;
    if (end_ == capacity_) {
      if (auto room = make_room(); !room) return std::unexpected(std::move(room.error()));
    }
    auto n = file_->read_some({block_.get() + end_, capacity_ - end_});
    if (!n) return std::unexpected(std::move(n.error()));
    end_ += *n;
    return *n != 0;
  }

  // Whether at least `n` bytes are at hand, reading more as needed: false
  // when the bytes end first.
  IoResult<bool> ensure(std::size_t n) {
    while (end_ - pos_ < n) {
      auto read = more();
      if (!read || !*read) return read;
    }
    return true;
  }

  // Keeps the bytes consumed from the last block. Requires: kept.
  void keep_rest() {
    if (pos_ != 0) kept_->push_back({std::move(block_), pos_});
  }

 private:
  // Room after the bytes not consumed, in a full buffer.
  IoResult<void> make_room() {
    const std::size_t rest = end_ - pos_;
    if (kept_ == nullptr && rest <= capacity_ / 2) {
      // Streaming: the bytes consumed are done with.
      if (rest != 0) std::memmove(block_.get(), block_.get() + pos_, rest);
    } else {
      // Kept blocks double from the read buffer's size, so that a small file
      // takes little, up to an arena chunk, which goes to the tree built
      // from the entries once they are consumed.
      const std::size_t ordinary =
          kept_ != nullptr ? std::min(2 * capacity_, skald::kArenaChunkSize) : capacity_;
      const bool long_entry = rest > ordinary / 2;
      const std::size_t size = long_entry ? std::max(ordinary, 2 * rest) : ordinary;
      skald::ArenaBlock next;
      if (!long_entry) {
        // Memory to keep more entries: running out of it is no fault of the
        // file's, and stops the program as a list of entries would.
        next = skald::allocate_arena_block(size, 1);
      } else {
        try {
          next = skald::allocate_arena_block(size, 1);
        } catch (const std::bad_alloc&) {
          return std::unexpected(IoError::out_of_memory("an entry larger than the memory available"));
        }
      }
      if (rest != 0) std::memcpy(next.get(), block_.get() + pos_, rest);
      if (kept_ != nullptr && pos_ != 0) kept_->push_back({std::move(block_), pos_});
      block_ = std::move(next);
      capacity_ = size;
      data_ = block_.get();
    }
    pos_ = 0;
    end_ = rest;
    return {};
  }

  skald::InputFile* file_ = nullptr;  // null for bytes in memory
  std::vector<MprtRecordBlock>* kept_ = nullptr;
  skald::ArenaBlock block_;
  std::size_t capacity_ = 0;
  const std::byte* data_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

std::string entry_text(std::uint64_t index) { return "entry " + std::to_string(index); }

// Where the parser puts the entries: into a list, the stored angles beside
// them when asked. A sink takes each entry as its name and the 28 bytes
// after the name's 0x00.
struct ListSink {
  MprtEntryList& entries;
  std::vector<float>* angles;
  void add(std::string_view name, const std::byte* tail) {
    if (angles) {
      const std::array<float, 3> stored = detail::mprt_angles_of(tail);
      angles->insert(angles->end(), stored.begin(), stored.end());
    }
    const auto path = model_path_parts(name);
    entries.push_back_joined(detail::mprt_entry_of(tail), {path[0], path[1], path[2], path[3]});
  }
};

// Hands each entry to a caller as soon as it is read.
struct FunctionSink {
  const MprtEntryFunction& take;
  std::string path;
  void add(std::string_view name, const std::byte* tail) {
    MprtEntry entry = detail::mprt_entry_of(tail);
    detail::join_model_path(path, name);
    entry.model_path = path;
    take(entry, detail::mprt_angles_of(tail));
  }
};

// Only checks the entries.
struct CheckSink {
  void add(std::string_view, const std::byte*) {}
};

template <class Sink>
class MprtParser {
 public:
  MprtParser(ByteSource& in, Sink& sink) : in_(in), sink_(sink) {}

  // Reads the header and every entry; returns the entry count.
  IoResult<std::uint32_t> parse() {
    auto header = in_.ensure(kMprtHeaderSize);
    if (!header) return std::unexpected(std::move(header.error()));
    if (!*header) return std::unexpected(IoError::unexpected_eof("header"));
    if (std::memcmp(in_.available().data(), kMprtMagic, 4) != 0)
      return std::unexpected(IoError::invalid_data("magic is not mprt"));
    const std::uint32_t count = skald::load_le<std::uint32_t>(in_.available().data() + 8);
    in_.consume(kMprtHeaderSize);

    for (std::uint64_t index = 0; index < count; ++index) {
      if (auto r = read_entry(index); !r) return std::unexpected(std::move(r.error()));
    }
    return count;
  }

 private:
  // Inlined into the loop over the entries, wherever the compiler puts that
  // loop: a call per entry would cost a fifth of the reader's own work.
  // An entry is consumed only once all of it is at hand.
  [[gnu::always_inline]] IoResult<void> read_entry(std::uint64_t index) {
    // The name, up to its 0x00, which may need more bytes read.
    std::size_t scanned = 0;
    std::size_t n = 0;
    for (;;) {
      const std::span<const std::byte> at = in_.available();
      if (const void* zero = std::memchr(at.data() + scanned, 0, at.size() - scanned)) {
        n = static_cast<std::size_t>(static_cast<const std::byte*>(zero) - at.data());
        break;
      }
      scanned = at.size();
      auto more = in_.more();
      if (!more) return std::unexpected(name_error(std::move(more.error()), index));
      if (!*more) return std::unexpected(IoError::unexpected_eof("name of " + entry_text(index)));
    }
    if (std::optional<std::size_t> bad = skald::find_invalid_utf8(name_at(n))) {
      return std::unexpected(IoError::invalid_data("invalid UTF-8 at byte " + std::to_string(*bad) +
                                                   " of the name of " + entry_text(index)));
    }
    // The rest of the entry.
    const std::size_t size = n + 1 + kMprtEntryTailSize;
    if (in_.available().size() < size) [[unlikely]] {
      auto whole = in_.ensure(size);
      if (!whole && whole.error().kind == skald::IoErrorKind::out_of_memory)
        return std::unexpected(name_error(std::move(whole.error()), index));
      if (!whole) {
        whole.error().detail += " in " + entry_text(index);
        return std::unexpected(std::move(whole.error()));
      }
      if (!*whole) return std::unexpected(IoError::unexpected_eof("entry data in " + entry_text(index)));
    }
    sink_.add(name_at(n), in_.available().data() + n + 1);
    in_.consume(size);
    return {};
  }

  // The name of `n` bytes at the start of the bytes at hand.
  std::string_view name_at(std::size_t n) const {
    return {reinterpret_cast<const char*>(in_.available().data()), n};
  }

  // A failure to read more of the name of entry `index`: out of memory says
  // whose name did not fit.
  static IoError name_error(IoError error, std::uint64_t index) {
    if (error.kind != skald::IoErrorKind::out_of_memory) return error;
    return IoError::out_of_memory("name of " + entry_text(index));
  }

  ByteSource& in_;
  Sink& sink_;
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

IoResult<MprtFile> read_mprt_file(const std::filesystem::path& path, skald::FileSystem& files) {
  auto file = skald::InputFile::open(path, files);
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

void MprtRecords::visit(const MprtEntryFunction& take) const {
  FunctionSink sink{take, {}};
  each_entry([&sink](std::string_view name, const std::byte* tail) { sink.add(name, tail); },
             [](std::size_t) {});
}

IoResult<MprtRecords> read_mprt_records(skald::InputFile& file, std::span<const std::byte> head) {
  std::vector<MprtRecordBlock> kept;
  ByteSource in(file, head, &kept);
  CheckSink sink;
  auto count = MprtParser(in, sink).parse();
  if (!count) return std::unexpected(std::move(count.error()));
  in.keep_rest();
  return MprtRecords(std::move(kept), *count);
}

}  // namespace orvane
