// The reading side of the Vorn format: the exact inverse of VornFile's
// writer.
//
// The reader trusts nothing in the file. It checks the magic, the version,
// the reserved word, every record's size against its header and contents,
// every count against the bytes present (before anything is built from it),
// every type code, identifier, name and string, and that nothing follows the
// last record. A file that fails any check is refused with invalid data whose
// detail names the byte offset and the reason ("offset 0x2c: ..."). Nothing
// is ever read outside the bytes present, no allocation is sized from a field
// of the file, and nesting depth costs no stack.
//
// Round trip: for every tree that VornFile::write accepts, parsing its bytes
// gives an equal VornFile, and writing that again gives the same bytes.
// Files that break the scene library's own contracts are refused:
// identifiers that are not four lower-case letters, property names that are
// not valid UTF-8 or not already lower-case. String values are taken byte for
// byte up to their terminator, as the writer stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "skald/file_system.hpp"
#include "skald/growing_bytes.hpp"
#include "skald/input_file.hpp"
#include "skald/io_error.hpp"
#include "skald/vorn_file.hpp"
#include "skald/vorn_visitor.hpp"

namespace skald {

// Every Vorn file starts with these: the magic, then version, reserved word
// and root count (u32 each).
inline constexpr char kVornMagic[] = "vorn";
inline constexpr std::size_t kVornFileHeaderSize = 16;

// Parses a complete Vorn file held in `bytes`. Fails with invalid data (the
// detail names the offset) when the bytes are not exactly a valid file.
IoResult<VornFile> parse_vorn_bytes(std::span<const std::byte> bytes);

// Checks `bytes` as parse_vorn_bytes does, calling `visitor` for each node as
// soon as the node's properties are checked. On failure the visitor has seen
// the nodes before the fault.
IoResult<void> visit_vorn_bytes(std::span<const std::byte> bytes, VornVisitor& visitor);

// A Vorn file read and checked, held as its bytes: about the size of the
// file, where its tree takes more.
class VornRecords {
 public:
  // The whole file.
  std::span<const std::byte> bytes() const { return bytes_.bytes(); }
  std::uint32_t root_count() const;

  // Calls `visitor` for every node in pre-order. The records were checked
  // when they were read, so nothing can fail.
  void visit(VornVisitor& visitor) const;

  // Visits as visit() does, giving the memory of the bytes already visited
  // back to the system as it goes, for a reader whose own data grows as it
  // visits; the records are empty afterwards.
  void consume(VornVisitor& visitor) &&;

 private:
  friend IoResult<VornRecords> read_vorn_records(InputFile& file, std::span<const std::byte> head);
  friend IoResult<VornRecords> check_vorn_bytes(std::span<const std::byte> bytes);
  explicit VornRecords(GrowingBytes bytes) : bytes_(std::move(bytes)) {}
  GrowingBytes bytes_;
};

// Reads a Vorn file from `file`, of which `head` are the first bytes, already
// read, and checks it. The input is read only as far as the file's own
// records say (its reported size is not trusted): the header first, so that
// anything else fails at once, then each root record by its declared size,
// then at most 64 KiB more to see that nothing follows. So memory stays
// within the size of the file, and an endless input fails as soon as its
// bytes stop making sense. Fails with the operating system's error when it
// cannot be read, with out of memory when the records do not fit in memory,
// and as parse_vorn_bytes (with "at least" for trailing bytes beyond the
// 64 KiB), though of bytes with several faults it may name another first:
// it cannot hold the root count against the file's size before it has read
// to the end.
IoResult<VornRecords> read_vorn_records(InputFile& file, std::span<const std::byte> head = {});

// Reads a Vorn file from `file` as read_vorn_records does, into `buffer`
// (whose bytes it replaces, using its memory again, so that a reader of one
// file after another takes fresh memory only for a larger one), and checks
// it in one pass with `visitor`, which sees each node as soon as its
// properties are checked. Fails as read_vorn_records does; the visitor has
// then seen the nodes before the fault, so that a reader that must show
// nothing of an invalid file keeps what it saw until this returns.
IoResult<void> visit_vorn_file(InputFile& file, std::span<const std::byte> head, VornVisitor& visitor,
                               GrowingBytes& buffer);

// Checks `bytes` as parse_vorn_bytes does and holds a copy of them. Running
// out of memory for the copy fails with out of memory.
IoResult<VornRecords> check_vorn_bytes(std::span<const std::byte> bytes);

// Reads a Vorn file as read_vorn_records does and builds its tree.
IoResult<VornFile> read_vorn_file(InputFile& file, std::span<const std::byte> head = {});

// Opens the file at `path` on `files` and reads it as above. Fails with the
// operating system's error when it cannot be opened.
IoResult<VornFile> read_vorn_file(const std::filesystem::path& path,
                                  FileSystem& files = system_file_system());

}  // namespace skald
