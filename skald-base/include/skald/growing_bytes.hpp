// Bytes held in memory that grow as input arrives.
//
// Growing never holds the bytes twice: the block is grown with realloc,
// which lets the C library move a large block by remapping its pages rather
// than copying them; and nothing is zero-filled that the input overwrites.
// So a reader that keeps a whole file stays within the file's size.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>

namespace skald {

class GrowingBytes {
 public:
  GrowingBytes() = default;

  std::byte* data() { return block_.get(); }
  const std::byte* data() const { return block_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::span<const std::byte> bytes() const { return {block_.get(), size_}; }

  // Makes room for at least `capacity` bytes in all, keeping those held.
  // False, changing nothing, when the memory is not available.
  bool reserve(std::size_t capacity);

  // Counts `count` more bytes, already written past size() into the room
  // that reserve made. Requires: size() + count <= capacity().
  void extend(std::size_t count) { size_ += count; }

  // Appends `bytes`, at least doubling the room when it runs out. False,
  // changing nothing, when the memory is not available.
  bool append(std::span<const std::byte> bytes);

  // Keeps only the first `size` bytes. Requires: size <= size().
  void truncate(std::size_t size) { size_ = size; }

  // Gives the memory of the bytes before `end` back to the system where it
  // can take it, for a reader that is done with them; their contents become
  // unspecified, the rest stays as it is. Requires: end <= size().
  void release_front(std::size_t end) noexcept;

 private:
  struct Free {
    void operator()(std::byte* block) const noexcept { std::free(block); }
  };
  std::unique_ptr<std::byte[], Free> block_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace skald
