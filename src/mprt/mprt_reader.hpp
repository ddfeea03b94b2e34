// The MPRT file format and its reader.
//
// Layout, little-endian, nothing aligned:
//   header  "mprt", 4 bytes never read, u32 entry count
//   entry   name bytes (UTF-8) and a 0x00 byte, position x y z, angles about
//           X Y Z in degrees, scale: seven binary32 values
// Bytes after the last counted entry are never read.
#pragma once

#include <cstddef>
#include <filesystem>

#include "mprt_file.hpp"
#include "skald/io_error.hpp"

namespace orvane {

// Size of the read buffer: the file is read in pieces of this size, never
// whole.
inline constexpr std::size_t kMprtReadBufferSize = std::size_t{64} * 1024;

// Reads the whole MPRT file at `path`, which is opened for reading only and
// closed before returning. On success holds exactly the header's count of
// entries. Fails, discarding everything read, with:
//   the operating system's error  the file cannot be opened or read
//   unexpected_eof                the file ends inside the header or an entry
//   invalid_data                  the magic is not "mprt", or a name is not
//                                 valid UTF-8 (the detail names the offset)
//   out_of_memory                 a name too long for the memory available
// Memory grows only with the data actually present, never with the count the
// header claims. Running out of memory for anything but a name's buffer
// throws std::bad_alloc (the program's fatal stop).
skald::IoResult<MprtFile> read_mprt_file(const std::filesystem::path& path);

}  // namespace orvane
