// Nodes: making trees, adding children and properties, moving roots, and
// deep equality.
#include "skald/vorn_node.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "skald/fatal_stop.hpp"
#include "skald/unicode_lower.hpp"
#include "skald/vorn_walk.hpp"
#include "vorn_property_layout.hpp"
#include "vorn_tree.hpp"

namespace skald {
namespace {

using detail::VornTree;

// Only the nodes still built are records of their own; their properties
// are, too, and conversions make millions.
static_assert(sizeof(VornNode) == 48);
static_assert(sizeof(VornProperty) == 8);
// The arena aligns its objects to 4 bytes only.
static_assert(alignof(VornNode) <= detail::VornArena::kUnit &&
              alignof(VornProperty) <= detail::VornArena::kUnit);

[[noreturn]] void fatal(const char* what) { fatal_stop(what); }

std::uint8_t kind_of(VornPropertyType type) {
  const VornValueType* t = find_vorn_value_type(static_cast<std::uint16_t>(type));
  if (t == nullptr) fatal("skald-vorn: not a property type");
  return t->index;
}

[[gnu::noinline, gnu::cold]] void mark_too_many_properties(VornTree& t) {
  t.mark_unwritable("a node with more than 4,294,967,295 properties");
}

[[gnu::noinline, gnu::cold]] void mark_too_many_children(VornTree& t) {
  t.mark_unwritable("a node with more than 4,294,967,295 children");
}

// True when lower-casing leaves `name` as it is: no upper-case ASCII letter
// and no byte outside ASCII.
bool is_plain_lower_ascii(std::string_view name) {
  return std::ranges::none_of(name, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u - unsigned{'A'} <= unsigned{'Z' - 'A'} || u >= 0x80;
  });
}

}  // namespace

detail::VornTree* VornNode::tree() const {
  if (!is_root()) return &VornTree::of(this);
  // A root keeps its tree's address in its word.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<VornTree*>(static_cast<std::uintptr_t>(word()));
}

std::uint64_t VornNode::hash() const {
  if (!is_root()) return word();
  const VornTree* t = tree();
  return t ? t->root_hash : 0;
}

VornNode VornNode::make_root() { return make_node(VornNodeId::root, kVornFirstHash); }

VornNode VornNode::make_node(VornNodeId id, std::uint64_t hash) {
  VornNode root(id, 0);
  root.set_word(reinterpret_cast<std::uintptr_t>(std::make_unique<VornTree>(hash).release()));
  root.flags_ = kRootMark;
  return root;
}

VornNode& VornNode::add_child(VornNodeId id) { return add_child(id, tree()->counter.take()); }

VornNode& VornNode::add_child(VornNodeId id, std::uint64_t hash) {
  VornTree& t = *tree();
  // The child before this one is complete: it takes its final form.
  if (last_child_ != 0) detail::VornSealing::seal_last_child(t, *this);
  if (child_count_ == std::numeric_limits<std::uint32_t>::max()) [[unlikely]] {
    mark_too_many_children(t);
    // Keep the count saturated; the extra children are still sealed.
  } else {
    ++child_count_;
  }
  const detail::VornArena::Placed placed = t.arena.allocate_object(sizeof(VornNode));
  auto* child = new (placed.at) VornNode(id, hash);
  last_child_ = placed.ref;
  return *child;
}

VornProperty& VornNode::link_property(detail::VornTree& t, VornProperty* p, std::uint32_t ref) {
  if (property_count_ == std::numeric_limits<std::uint32_t>::max()) [[unlikely]]
    mark_too_many_properties(t);
  else
    ++property_count_;
  t.link_last(last_property_, p, ref);
  return *p;
}

// Inlined into add_property (its only callers), which the conversion calls
// millions of times with constant arguments: the name's hash folds away.
[[gnu::always_inline]] inline std::pair<VornProperty*, std::uint32_t> VornTree::new_property(
    VornPropertyType type, std::string_view name) {
  const std::uint8_t kind = kind_of(type);
  const std::uint32_t shape = intern.shape(arena, kind, name);
  const detail::VornArena::Placed placed =
      arena.allocate_object(PropertyLayout::kHeaderSize + PropertyLayout::first_area(kind));
  auto* p = new (placed.at) VornProperty();
  p->shape_ = shape;
  return {p, placed.ref};
}

VornProperty& VornNode::add_property(VornPropertyType type, std::string_view name) {
  // Names are nearly always short lower-case ASCII already, and need no copy.
  if (is_plain_lower_ascii(name) && name.size() <= std::numeric_limits<std::uint16_t>::max()) [[likely]] {
    VornTree& t = *tree();
    auto [p, ref] = t.new_property(type, name);
    return link_property(t, p, ref);
  }
  return add_lowered_property(type, name);
}

VornProperty& VornNode::add_lowered_property(VornPropertyType type, std::string_view name) {
  VornTree& t = *tree();
  const std::string lower = lower_case(name);
  std::string_view stored = lower;
  if (stored.size() > std::numeric_limits<std::uint16_t>::max()) {
    t.mark_unwritable("a property name of " + std::to_string(stored.size()) + " bytes, more than 65,535");
    stored = stored.substr(0, std::numeric_limits<std::uint16_t>::max());
  }
  auto [p, ref] = t.new_property(type, stored);
  return link_property(t, p, ref);
}

std::string_view VornNode::unwritable_reason() const {
  const VornTree* t = tree();
  return t ? std::string_view(t->unwritable_reason) : std::string_view();
}

std::size_t VornNode::tree_bytes() const {
  const VornTree* t = tree();
  return t ? t->arena.bytes_held() : 0;
}

void VornNode::take_tree_of(VornNode& other) {
  id_ = other.id_;
  flags_ = other.flags_;
  set_word(other.word());
  other.set_word(0);
  property_count_ = std::exchange(other.property_count_, 0);
  child_count_ = std::exchange(other.child_count_, 0);
  last_property_ = std::exchange(other.last_property_, 0);
  last_child_ = std::exchange(other.last_child_, 0);
  first_run_ = std::exchange(other.first_run_, 0);
  last_run_ = std::exchange(other.last_run_, 0);
  set_sealed_bytes(other.sealed_bytes());
  other.set_sealed_bytes(0);
}

VornNode::VornNode(VornNode&& other) noexcept {
  if (!other.is_root()) fatal("skald-vorn: only a root node can be moved");
  take_tree_of(other);
}

VornNode& VornNode::operator=(VornNode&& other) noexcept {
  if (this == &other) return *this;
  if (!is_root() || !other.is_root()) fatal("skald-vorn: only a root node can be moved");
  std::unique_ptr<VornTree> old(tree());
  take_tree_of(other);
  return *this;
}

VornNode::~VornNode() {
  // Nodes inside the arena are never destroyed one by one: the root's tree
  // releases all their storage at once.
  if (is_root()) std::unique_ptr<VornTree> owned(tree());
}

// ---------------------------------------------------------------------------
// Deep equality, without recursion: trees read from files can be deep.

namespace {

bool same_values(const VornTreeProperty& x, const VornTreeProperty& y) {
  // Values are held encoded, so comparing bytes compares floats by bits.
  const std::span<const std::byte> bx = x.encoded(), by = y.encoded();
  return x.type() == y.type() && x.value_count() == y.value_count() && bx.size() == by.size() &&
         (bx.empty() || std::memcmp(bx.data(), by.data(), bx.size()) == 0);
}

bool same_node(const VornTreeNode& x, const VornTreeNode& y) {
  if (x.identifier() != y.identifier() || x.hash() != y.hash()) return false;
  auto xp = x.properties(), yp = y.properties();
  if (xp.size() != yp.size() || x.children().size() != y.children().size()) return false;
  for (auto i = xp.begin(), j = yp.begin(); i != xp.end(); ++i, ++j) {
    const VornTreeProperty a = *i, b = *j;
    if (a.name() != b.name() || !same_values(a, b)) return false;
  }
  return true;
}

}  // namespace

bool operator==(VornTreeNode a, VornTreeNode b) {
  // Nodes that match have as many children, so both walks keep in step.
  VornPreorder walk_a(a), walk_b(b);
  while (const std::optional<VornTreeNode> x = walk_a.next()) {
    const std::optional<VornTreeNode> y = walk_b.next();
    if (!y || !same_node(*x, *y)) return false;
  }
  return true;
}

}  // namespace skald
