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
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "mprt_file.hpp"
#include "skald/file_io.hpp"
#include "skald/growing_bytes.hpp"
#include "skald/io_error.hpp"

namespace orvane {

// The header above: what every MPRT file starts with.
inline constexpr char kMprtMagic[] = "mprt";
inline constexpr std::size_t kMprtHeaderSize = 12;

// Size of the read buffer: the file is read in pieces of this size, never
// whole.
inline constexpr std::size_t kMprtReadBufferSize = std::size_t{64} * 1024;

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
// A name that crosses a piece of the file is collected in a buffer that
// grows as needed; running out of memory for anything else throws
// std::bad_alloc.
skald::IoResult<MprtFile> read_mprt_file(const std::filesystem::path& path);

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

// An MPRT file read and checked, held as its bytes: about the size of the
// file, where its entries take twice that.
class MprtRecords {
 public:
  std::uint32_t entry_count() const;

  // Hands every entry to `take`, in file order. The entries were checked
  // when they were read, so nothing can fail.
  void visit(const MprtEntryFunction& take) const;

 private:
  friend skald::IoResult<MprtRecords> read_mprt_records(skald::InputFile& file,
                                                        std::span<const std::byte> head);
  explicit MprtRecords(skald::GrowingBytes bytes) : bytes_(std::move(bytes)) {}
  skald::GrowingBytes bytes_;
};

// Reads and checks an MPRT file from `file` as read_mprt_file does, keeping
// its bytes (up to the end of the last entry, and at most one read buffer
// beyond) instead of its entries. Fails as read_mprt_file does, and with
// out_of_memory when the bytes do not fit in memory.
// Requires: head.size() <= kMprtReadBufferSize.
skald::IoResult<MprtRecords> read_mprt_records(skald::InputFile& file, std::span<const std::byte> head);

}  // namespace orvane
