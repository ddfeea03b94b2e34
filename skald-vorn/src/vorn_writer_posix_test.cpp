#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "skald/vorn_file.hpp"
#include "vorn_writer.hpp"

namespace skald::detail {
namespace {

using Bytes = std::vector<std::byte>;

// A write buffer whose end is the start of a page that cannot be touched:
// a store past the buffer's end stops the test with SIGSEGV.
class GuardedBuffer {
 public:
  GuardedBuffer() {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t usable = (kVornWriteBufferSize + page - 1) / page * page;
    size_ = usable + page;
    void* region = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return;
    region_ = static_cast<std::byte*>(region);
    if (mprotect(region_ + usable, page, PROT_NONE) != 0) return;
    buffer_ = region_ + usable - kVornWriteBufferSize;
  }
  ~GuardedBuffer() {
    if (region_ != nullptr) munmap(region_, size_);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  bool ready() const { return buffer_ != nullptr; }
  VornWriter::Buffer span() const { return VornWriter::Buffer(buffer_, kVornWriteBufferSize); }

 private:
  std::byte* region_ = nullptr;
  std::byte* buffer_ = nullptr;
  std::size_t size_ = 0;
};

// A node with `shift` bytes of string first, then one-value properties of
// every type and of many lengths: over several buffers, their records end
// at every position near the buffer's end.
VornNode varied_tree(std::size_t shift) {
  VornNode root = VornNode::make_root();
  VornNode& inst = root.add_child(VornNodeId::inst);
  inst.add_property(VornPropertyType::s, "shift").append_string(std::string(shift, 'x'));
  for (int k = 0; k < 2000; ++k) {
    VornNode& node = k % 7 == 0 ? inst.add_child(VornNodeId::inst) : inst;
    const std::string name = "p" + std::to_string(k % 13);
    switch (k % 10) {
      case 0:
        node.add_property(VornPropertyType::b, name).append(std::uint8_t{1});
        break;
      case 1:
        node.add_property(VornPropertyType::h, name).append(std::uint16_t{2});
        break;
      case 2:
        node.add_property(VornPropertyType::i, name).append(std::uint32_t{3});
        break;
      case 3:
        node.add_property(VornPropertyType::l, name).append(std::uint64_t{4});
        break;
      case 4:
        node.add_property(VornPropertyType::f, name).append(5.0f);
        break;
      case 5:
        node.add_property(VornPropertyType::d, name).append(6.0);
        break;
      case 6:
        node.add_property(VornPropertyType::v2, name).append(VornVec2{7, 8});
        break;
      case 7:
        node.add_property(VornPropertyType::v3, name).append(VornVec3{9, 10, 11});
        break;
      case 8:
        node.add_property(VornPropertyType::v4, name).append(VornVec4{12, 13, 14, 15});
        break;
      default:
        node.add_property(VornPropertyType::s, name)
            .append_string(std::string(static_cast<std::size_t>(k % 37), 's'));
    }
  }
  return root;
}

// The fast paths store whole 16-byte pieces past a record's end only where
// the buffer has room for them.
TEST(VornWriterBuffer, NothingIsStoredPastTheBuffersEnd) {
  GuardedBuffer guarded;
  ASSERT_TRUE(guarded.ready());
  for (std::size_t shift = 0; shift < 48; ++shift) {
    const VornNode root = varied_tree(shift);
    VornFile file;
    file.add_root(varied_tree(shift));
    const auto expected = file.to_bytes();
    ASSERT_TRUE(expected.has_value());

    Bytes out;
    VornWriter writer(
        [&out](std::span<const std::byte> bytes) -> IoResult<void> {
          out.insert(out.end(), bytes.begin(), bytes.end());
          return {};
        },
        guarded.span());
    ASSERT_TRUE(writer.write_header(1).has_value());
    ASSERT_TRUE(writer.write_node(root).has_value());
    ASSERT_TRUE(writer.flush().has_value());
    ASSERT_GT(out.size(), 4 * kVornWriteBufferSize);
    ASSERT_TRUE(out == *expected) << "shift " << shift;
  }
}

}  // namespace
}  // namespace skald::detail
