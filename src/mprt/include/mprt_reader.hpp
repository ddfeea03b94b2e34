// The MPRT file format and its reader.
//
// Layout, little-endian, nothing aligned:
//   header  "mprt", 4 bytes never read, u32 entry count
//   entry   name bytes (UTF-8) and a 0x00 byte, position x y z, angles about
//           X Y Z in degrees, scale: seven binary32 values
// Bytes after the last counted entry are never read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model_path.hpp"
#include "mprt_file.hpp"
#include "rotation.hpp"
#include "skald/arena_block.hpp"
#include "skald/file_system.hpp"
#include "skald/input_file.hpp"
#include "skald/io_error.hpp"
#include "skald/little_endian.hpp"

namespace orvane {

// The header above: what every MPRT file starts with.
inline constexpr char kMprtMagic[] = "mprt";
inline constexpr std::size_t kMprtHeaderSize = 12;

// Size of the read buffer: the file is read in pieces of this size, never
// whole, unless a single entry is larger.
inline constexpr std::size_t kMprtReadBufferSize = std::size_t{64} * 1024;

// The bytes of an entry after its name's 0x00: position, angles, scale.
inline constexpr std::size_t kMprtEntryTailSize = 28;

// Parses the MPRT file held in `bytes`. On success holds exactly the header's
// count of entries, each with its own copy of its text, so `bytes` need only
// live for the call. Fails, discarding everything read, with:
//   unexpected_eof  the bytes end inside the header or an entry
//   invalid_data    the magic is not "mprt", or a name is not valid UTF-8
//                   (the detail names the offset)
// Memory grows only with the data actually present, never with the count the
// header claims. Running out of memory throws std::bad_alloc (the program's
// fatal stop).
skald::IoResult<MprtFile> parse_mprt_bytes(std::span<const std::byte> bytes);

// Reads the MPRT file at `path` as parse_mprt_bytes parses bytes, opening it
// for reading only and closing it before returning. Fails as
// parse_mprt_bytes does, and also with:
//   the operating system's error  the file cannot be opened or read
//   out_of_memory                 a name too long for the memory available
// An entry longer than the read buffer makes the buffer grow as needed;
// running out of memory for anything else throws std::bad_alloc.
skald::IoResult<MprtFile> read_mprt_file(const std::filesystem::path& path,
                                         skald::FileSystem& files = skald::system_file_system());

// Reads an MPRT file from `file`, whose first bytes `head` were read from it
// already (a caller that looked at the magic), so that a pipe can be read
// too. When `angles` is given, it also receives the three stored angles of
// every entry, in degrees and file order. Fails as read_mprt_file does.
// Requires: head.size() <= kMprtReadBufferSize.
skald::IoResult<MprtFile> read_mprt_file(skald::InputFile& file, std::span<const std::byte> head,
                                         std::vector<float>* angles = nullptr);

// Takes one entry, as the reader delivers it, and its three stored angles in
// degrees. The entry's model_path is valid only during the call.
using MprtEntryFunction = std::function<void(const MprtEntry& entry, const std::array<float, 3>& angles)>;

// Reads an MPRT file from `file` as read_mprt_file does, handing each entry
// to `take` as soon as it is read and keeping none. Fails as read_mprt_file
// does; `take` has then seen the entries before the fault.
// Requires: head.size() <= kMprtReadBufferSize.
skald::IoResult<void> read_mprt_entries(skald::InputFile& file, std::span<const std::byte> head,
                                        const MprtEntryFunction& take);

namespace detail {

// The entry whose name ends just before `tail`, the 28 bytes of position,
// angles and scale: everything but its model_path.
inline MprtEntry mprt_entry_of(const std::byte* tail) {
  MprtEntry entry;
  for (int i = 0; i < 3; ++i)
    entry.position[i] = skald::load_le<float>(tail + 4 * static_cast<std::ptrdiff_t>(i));
  entry.rotation = angles_to_quaternion(skald::load_le<float>(tail + 12), skald::load_le<float>(tail + 16),
                                        skald::load_le<float>(tail + 20));
  const float scale = skald::load_le<float>(tail + 24);
  entry.scale = {scale, scale, scale};
  return entry;
}

// The three stored angles of the entry whose tail is `tail`.
inline std::array<float, 3> mprt_angles_of(const std::byte* tail) {
  return {skald::load_le<float>(tail + 12), skald::load_le<float>(tail + 16),
          skald::load_le<float>(tail + 20)};
}

// `path` set to the model path of `name`, its memory kept from call to call.
inline void join_model_path(std::string& path, std::string_view name) {
  // Sized at once: growing by appends would hold a long name's path twice
  // over.
  const std::size_t size = 2 * name.size() + 1 + kModelPathSuffix.size();
  // The size is returned as computed: g++ 12's library hands the callback
  // the capacity in place of the size asked for.
  path.resize_and_overwrite(size, [name, size](char* at, std::size_t) {
    for (std::string_view part : model_path_parts(name)) {
      if (!part.empty()) std::memcpy(at, part.data(), part.size());  // an empty name may have no address
      at += part.size();
    }
    return size;
  });
}

// Calls take(name, tail) for each entry of [at, end), which holds whole
// entries already checked, in order.
template <class Take>
void for_each_mprt_entry(const std::byte* at, const std::byte* end, Take&& take) {
  while (at != end) {
    const auto* zero = static_cast<const std::byte*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
    take(std::string_view(reinterpret_cast<const char*>(at), static_cast<std::size_t>(zero - at)), zero + 1);
    at = zero + 1 + kMprtEntryTailSize;
  }
}

}  // namespace detail

// Part of the bytes of an MPRT file: `size` bytes at the start of `bytes`,
// whole entries (the first block starts with the header).
struct MprtRecordBlock {
  skald::ArenaBlock bytes;
  std::size_t size = 0;
};

// An MPRT file read and checked, held as its bytes: about the size of the
// file, where its entries take twice that. The bytes lie in blocks that
// each end at the end of an entry; full-size blocks are recycled arena
// chunks (skald/arena_block.hpp), so that consuming the records hands their
// memory to what is built from them.
class MprtRecords {
 public:
  std::uint32_t entry_count() const { return count_; }

  // Hands every entry to `take`, in file order. The entries were checked
  // when they were read, so nothing can fail.
  void visit(const MprtEntryFunction& take) const;

  // Hands every entry, in file order, to `visit` (a callable taking a const
  // MprtEntry&) and leaves the records empty. Each block of bytes is given
  // back as soon as its entries have been visited. An entry and its
  // model_path are valid only during the call that receives them.
  template <class Visit>
  void consume(Visit&& visit) && {
    std::string path;
    each_entry(
        [&](std::string_view name, const std::byte* tail) {
          MprtEntry entry = detail::mprt_entry_of(tail);
          detail::join_model_path(path, name);
          entry.model_path = path;
          visit(std::as_const(entry));
        },
        [this](std::size_t block) { blocks_[block].bytes.reset(); });
    blocks_.clear();
    count_ = 0;
  }

 private:
  friend skald::IoResult<MprtRecords> read_mprt_records(skald::InputFile& file,
                                                        std::span<const std::byte> head);
  MprtRecords(std::vector<MprtRecordBlock> blocks, std::uint32_t count)
      : blocks_(std::move(blocks)), count_(count) {}

  // Calls take(name, tail) for every entry in order, and done(i) once the
  // entries of block i are done.
  template <class Take, class Done>
  void each_entry(Take&& take, Done&& done) const {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const std::byte* at = blocks_[i].bytes.get();
      detail::for_each_mprt_entry(at + (i == 0 ? kMprtHeaderSize : 0), at + blocks_[i].size, take);
      done(i);
    }
  }

  std::vector<MprtRecordBlock> blocks_;
  std::uint32_t count_ = 0;
};

// Reads and checks an MPRT file from `file` as read_mprt_file does, keeping
// its bytes up to the end of the last entry instead of its entries. Fails
// as read_mprt_file does: out_of_memory for an entry whose name does not
// fit in memory; running out of memory to keep more entries throws
// std::bad_alloc, as a list of entries would.
// Requires: head.size() <= kMprtReadBufferSize.
skald::IoResult<MprtRecords> read_mprt_records(skald::InputFile& file, std::span<const std::byte> head);

}  // namespace orvane
