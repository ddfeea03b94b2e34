#include "skald/vorn_node.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "skald/fatal_stop.hpp"
#include "skald/little_endian.hpp"
#include "skald/unicode_lower.hpp"
#include "vorn_property_layout.hpp"
#include "vorn_tree.hpp"

namespace skald {
namespace {

using detail::PropertyLayout;
using detail::VornTree;

constexpr std::uint8_t kStringKind = kVornStringIndex;

// What a tree costs per node and property on 64-bit targets; conversions hold
// millions of them.
static_assert(sizeof(void*) != 8 || sizeof(VornNode) == 48);
static_assert(sizeof(void*) != 8 || sizeof(VornProperty) == 16);

constexpr std::uint8_t kMoved = PropertyLayout::kMoved;
constexpr std::uint8_t kMovedLarge = PropertyLayout::kMovedLarge;

[[noreturn]] void fatal(const char* what) { fatal_stop(what); }

std::uint8_t kind_of(VornPropertyType type) {
  const VornValueType* t = find_vorn_value_type(static_cast<std::uint16_t>(type));
  if (t == nullptr) fatal("skald-vorn: not a property type");
  return t->index;
}

std::size_t round_up(std::size_t n) { return VornTree::round_up(n); }

std::size_t width_of(std::uint8_t kind) { return kVornValueTypes[kind].width; }
std::string_view name_of(std::uint8_t kind) { return kVornValueTypes[kind].name; }

VornValue decode_value(std::uint8_t kind, const std::byte* at) {
  return vorn_decode_value(kVornValueTypes[kind].code, at);
}

std::size_t encoded_width(std::uint8_t kind, const std::byte* at) {
  return kind == kStringKind ? std::strlen(reinterpret_cast<const char*>(at)) + 1 : width_of(kind);
}

}  // namespace

// ---------------------------------------------------------------------------
// Growing a property's data within the layout of vorn_property_layout.hpp.
namespace detail {

struct PropertyStorage {
  // Makes room for `extra` more bytes after the `used` ones; returns where
  // they go.
  static std::byte* reserve(VornProperty& p, VornTree& tree, std::size_t used, std::size_t extra) {
    std::size_t need = used + extra;
    if (!(p.flags_ & kMoved)) {
      std::byte* start = PropertyLayout::area(p);
      std::size_t have = PropertyLayout::area_size(p.kind_, p.name_size_, used);
      if (need <= have) return start + used;
      if (tree.try_extend(start + have, PropertyLayout::area_size(p.kind_, p.name_size_, need) - have))
        return start + used;
      return move_data(p, tree, start, used, need);
    }
    std::byte* start = PropertyLayout::data_start(p);
    std::uint64_t capacity;
    std::memcpy(&capacity, start - 8, sizeof capacity);
    if (need <= capacity) return start + used;
    if (!(p.flags_ & kMovedLarge) && tree.try_extend(start + capacity, round_up(need) - capacity)) {
      capacity = round_up(need);
      std::memcpy(start - 8, &capacity, sizeof capacity);
      return start + used;
    }
    return move_data(p, tree, start, used, need);
  }

  [[gnu::noinline]] static void append_other(VornProperty& p, VornTree& tree, const VornValue& value);
  static void append_string(VornProperty& p, VornTree& tree, std::string_view text);
  static void append_encoded(VornProperty& p, VornTree& tree, std::span<const std::byte> encoded);
  // True when `p` can take one more value of `kind`; otherwise marks the
  // tree unwritable and returns false.
  static bool can_take(VornProperty& p, VornTree& tree, std::uint8_t kind);

  // Moves the data to a new block with room for at least `need` bytes:
  // capacities double so that appends stay amortised constant.
  [[gnu::noinline]] static std::byte* move_data(VornProperty& p, VornTree& tree, std::byte* old,
                                                std::size_t used, std::size_t need) {
    std::size_t capacity = round_up(std::max({need, 2 * used, std::size_t{32}}));
    bool large = capacity + 8 > VornTree::kMaxArenaBlock;
    std::byte* block = large ? tree.allocate_large(capacity + 8) : tree.allocate(capacity + 8);
    std::uint64_t cap64 = capacity;
    std::memcpy(block, &cap64, sizeof cap64);
    std::byte* moved = block + 8;
    std::memcpy(moved, old, used);
    if ((p.flags_ & kMoved) && (p.flags_ & kMovedLarge)) tree.release_large(old - 8);
    std::memcpy(PropertyLayout::area(p), &moved, sizeof moved);
    p.flags_ = kMoved | (large ? kMovedLarge : 0);
    return moved + used;
  }
};

// Appends what VornProperty::append does not take on its fast path: strings,
// and values that make the tree unwritable.
void PropertyStorage::append_other(VornProperty& p, VornTree& tree, const VornValue& value) {
  if (value.index() == kStringKind) {
    append_string(p, tree, std::get<std::string>(value));
    return;
  }
  if (!can_take(p, tree, static_cast<std::uint8_t>(value.index()))) return;
  std::byte encoded[16];
  std::size_t width = static_cast<std::size_t>(vorn_encode_value(value, encoded) - encoded);
  std::byte* out =
      reserve(p, tree, p.name_size_ + static_cast<std::size_t>(PropertyLayout::value_bytes(p)), width);
  std::memcpy(out, encoded, width);
  ++p.value_count_;
}

void PropertyStorage::append_string(VornProperty& p, VornTree& tree, std::string_view text) {
  if (!can_take(p, tree, kStringKind)) return;
  std::size_t keep = text.size();
  if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) [[unlikely]] {
    tree.mark_unwritable("a string value holding a 0x00 byte in property \"" + std::string(p.name()) + "\"");
    keep = nul;
  }
  const std::uint64_t used = PropertyLayout::value_bytes(p);
  std::byte* out = reserve(p, tree, p.name_size_ + static_cast<std::size_t>(used), keep + 1);
  detail::copy_small(out, reinterpret_cast<const std::byte*>(text.data()), keep);
  out[keep] = std::byte{0};
  PropertyLayout::set_value_bytes(p, used + keep + 1);
  ++p.value_count_;
}

void PropertyStorage::append_encoded(VornProperty& p, VornTree& tree, std::span<const std::byte> encoded) {
  if (p.kind_ == kStringKind) {
    // Each string ends at its 0x00.
    while (!encoded.empty()) {
      const auto* text = reinterpret_cast<const char*>(encoded.data());
      const void* nul = std::memchr(text, 0, encoded.size());
      const std::size_t size = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : encoded.size();
      append_string(p, tree, std::string_view(text, size));
      encoded = encoded.subspan(std::min(size + 1, encoded.size()));
    }
    return;
  }
  const std::size_t width = width_of(p.kind_);
  const std::size_t count = encoded.size() / width;
  if (count > std::numeric_limits<std::uint32_t>::max() - p.value_count_) [[unlikely]] {
    tree.mark_unwritable("property \"" + std::string(p.name()) + "\" holds more than 4,294,967,295 values");
    return;
  }
  const std::size_t used = p.name_size_ + std::size_t{p.value_count_} * width;
  std::memcpy(reserve(p, tree, used, count * width), encoded.data(), count * width);
  p.value_count_ += static_cast<std::uint32_t>(count);
}

bool PropertyStorage::can_take(VornProperty& p, VornTree& tree, std::uint8_t kind) {
  if (kind != p.kind_) [[unlikely]] {
    tree.mark_unwritable("a value of kind " + std::string(name_of(kind)) + " in property \"" +
                         std::string(p.name()) + "\" of type " + std::string(name_of(p.kind_)));
    return false;
  }
  if (p.value_count_ == std::numeric_limits<std::uint32_t>::max()) [[unlikely]] {
    tree.mark_unwritable("property \"" + std::string(p.name()) + "\" holds more than 4,294,967,295 values");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The arena.

void VornTree::enter_page(std::byte* page) {
  VornTree* self = this;
  // The page's first word is a pointer to its tree.
  // cppcheck-suppress pointerSize
  std::memcpy(page, &self, sizeof(VornTree*));
  top_ = page + kAlign;
  page_end_ = page + kPageSize;
}

void VornTree::start_chunk() {
  std::size_t size = next_chunk_size_;
  chunks_.push_back(allocate_arena_block(size, kPageSize));
  std::byte* chunk = chunks_.back().get();
  chunk_end_ = chunk + size;
  next_chunk_size_ = std::min(next_chunk_size_ * 2, kMaxChunkSize);
  enter_page(chunk);
}

void VornTree::enter_next_page() {
  if (page_end_ != nullptr && page_end_ < chunk_end_)
    enter_page(page_end_);
  else
    start_chunk();
}

std::byte* VornTree::allocate_large(std::size_t size) {
  large_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
  return large_.back().get();
}

void VornTree::release_large(const std::byte* block) {
  for (auto it = large_.rbegin(); it != large_.rend(); ++it) {
    if (it->get() == block) {
      it->reset();
      return;
    }
  }
}

// Inlined into add_child and add_property (their only callers), which the
// conversion calls millions of times with constant arguments.
[[gnu::always_inline]] inline VornNode* VornTree::new_node(VornNodeId id, std::uint64_t hash) {
  ++node_count_;
  return new (allocate(sizeof(VornNode))) VornNode(id, hash);
}

[[gnu::always_inline]] inline VornProperty* VornTree::new_property(VornPropertyType type,
                                                                   std::string_view name) {
  const std::uint8_t kind = kind_of(type);
  const std::size_t used = name.size();
  const std::size_t hsize = PropertyLayout::header_size(kind);
  const std::size_t asize = PropertyLayout::area_size(kind, used, used);
  if (hsize + asize > kMaxArenaBlock) [[unlikely]]
    return new_property_out_of_line(kind, name);
  auto* p = new (allocate(hsize + asize)) VornProperty();
  p->kind_ = kind;
  p->name_size_ = static_cast<std::uint16_t>(used);
  if (kind == kStringKind) PropertyLayout::set_value_bytes(*p, 0);
  detail::copy_small(PropertyLayout::area(*p), reinterpret_cast<const std::byte*>(name.data()), used);
  return p;
}

VornProperty* VornTree::new_property_out_of_line(std::uint8_t kind, std::string_view name) {
  const std::size_t used = name.size();
  auto* p = new (allocate(PropertyLayout::header_size(kind) + 8)) VornProperty();
  p->kind_ = kind;
  p->name_size_ = static_cast<std::uint16_t>(used);
  if (kind == kStringKind) PropertyLayout::set_value_bytes(*p, 0);
  std::byte* name_at = PropertyStorage::move_data(*p, *this, PropertyLayout::area(*p), 0, used);
  std::memcpy(name_at, name.data(), used);
  return p;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Properties and their values.

VornPropertyType VornProperty::type() const { return kVornValueTypes[kind_].code; }

std::string_view VornProperty::name() const {
  return {reinterpret_cast<const char*>(PropertyLayout::data_start(*this)), name_size_};
}

std::size_t VornProperty::value_count() const { return value_count_; }

// By value as the contract has it; only the string path reads it, by reference.
void VornProperty::append(VornValue value) {  // NOLINT(performance-unnecessary-value-param)
  VornTree& tree = VornTree::of(this);
  // The common case, a fixed-width value of the property's kind, is encoded
  // straight into its place.
  if (value.index() == kind_ && kind_ != kStringKind &&
      value_count_ != std::numeric_limits<std::uint32_t>::max()) [[likely]] {
    const std::size_t width = width_of(kind_);
    // cppcheck-suppress redundantAssignment ; a misreading: nothing is assigned here
    const std::size_t used = name_size_ + std::size_t{value_count_} * width;
    vorn_encode_value(value, detail::PropertyStorage::reserve(*this, tree, used, width));
    ++value_count_;
    return;
  }
  detail::PropertyStorage::append_other(*this, tree, value);
}

void VornProperty::append_string(std::string_view text) {
  detail::PropertyStorage::append_string(*this, VornTree::of(this), text);
}

void VornProperty::append_encoded(std::span<const std::byte> encoded) {
  detail::PropertyStorage::append_encoded(*this, VornTree::of(this), encoded);
}

VornValue VornValueRange::iterator::operator*() const { return decode_value(property_->kind_, at_); }

VornValueRange::iterator& VornValueRange::iterator::operator++() {
  at_ += encoded_width(property_->kind_, at_);
  ++index_;
  return *this;
}

VornValueRange::iterator VornValueRange::begin() const {
  return iterator(property_, PropertyLayout::data_start(*property_) + property_->name_size_, 0);
}

VornValueRange::iterator VornValueRange::end() const {
  return iterator(property_, nullptr, property_->value_count_);
}

std::size_t VornValueRange::size() const { return property_->value_count_; }

VornValue VornValueRange::operator[](std::size_t index) const {
  const std::byte* at = PropertyLayout::data_start(*property_) + property_->name_size_;
  std::uint8_t kind = property_->kind_;
  if (kind != kStringKind) return decode_value(kind, at + index * width_of(kind));
  for (std::size_t i = 0; i < index; ++i) at += encoded_width(kind, at);
  return decode_value(kind, at);
}

// ---------------------------------------------------------------------------
// Nodes.

namespace {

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

detail::VornTree& VornNode::tree() const { return is_root_ ? *tree_ : VornTree::of(this); }

VornNode VornNode::make_root() { return make_node(VornNodeId::root, kVornFirstHash); }

VornNode VornNode::make_node(VornNodeId id, std::uint64_t hash) {
  VornNode root(id, hash);
  root.tree_ = std::make_unique<VornTree>(hash + 1).release();
  root.is_root_ = true;
  return root;
}

VornNode& VornNode::add_child(VornNodeId id) { return add_child(id, tree().counter.take()); }

VornNode& VornNode::add_child(VornNodeId id, std::uint64_t hash) {
  VornTree& t = tree();
  if (child_count_ == std::numeric_limits<std::uint32_t>::max()) [[unlikely]] {
    mark_too_many_children(t);
    // Keep the count saturated; the extra children still join the list.
  } else {
    ++child_count_;
  }
  VornNode* child = t.new_node(id, hash);
  if (last_child_) {
    child->next_ = last_child_->next_;
    last_child_->next_ = child;
  } else {
    child->next_ = child;
  }
  last_child_ = child;
  return *child;
}

VornProperty& VornNode::link_property(detail::VornTree& t, VornProperty* p) {
  if (property_count_ == std::numeric_limits<std::uint32_t>::max()) [[unlikely]]
    mark_too_many_properties(t);
  else
    ++property_count_;
  if (last_property_) {
    p->next_ = last_property_->next_;
    last_property_->next_ = p;
  } else {
    p->next_ = p;
  }
  last_property_ = p;
  return *p;
}

VornProperty& VornNode::add_property(VornPropertyType type, std::string_view name) {
  // Names are nearly always short lower-case ASCII already, and need no copy.
  if (is_plain_lower_ascii(name) && name.size() <= std::numeric_limits<std::uint16_t>::max()) [[likely]] {
    VornTree& t = tree();
    return link_property(t, t.new_property(type, name));
  }
  return add_lowered_property(type, name);
}

VornProperty& VornNode::add_lowered_property(VornPropertyType type, std::string_view name) {
  VornTree& t = tree();
  const std::string lower = lower_case(name);
  std::string_view stored = lower;
  if (stored.size() > std::numeric_limits<std::uint16_t>::max()) {
    t.mark_unwritable("a property name of " + std::to_string(stored.size()) + " bytes, more than 65,535");
    stored = stored.substr(0, std::numeric_limits<std::uint16_t>::max());
  }
  return link_property(t, t.new_property(type, stored));
}

std::string_view VornNode::unwritable_reason() const {
  if (is_root_ && tree_ == nullptr) return {};
  return tree().unwritable_reason;
}

VornNode::VornNode(VornNode&& other) noexcept
    : next_(nullptr),
      last_property_(other.last_property_),
      last_child_(other.last_child_),
      hash_(other.hash_),
      id_(other.id_),
      property_count_(other.property_count_),
      child_count_(other.child_count_),
      is_root_(other.is_root_) {
  if (!other.is_root_) fatal("skald-vorn: only a root node can be moved");
  tree_ = std::exchange(other.tree_, nullptr);
  other.last_property_ = nullptr;
  other.last_child_ = nullptr;
  other.property_count_ = 0;
  other.child_count_ = 0;
}

VornNode& VornNode::operator=(VornNode&& other) noexcept {
  if (this == &other) return *this;
  if (!is_root_ || !other.is_root_) fatal("skald-vorn: only a root node can be moved");
  std::unique_ptr<VornTree> old(std::exchange(tree_, std::exchange(other.tree_, nullptr)));
  last_property_ = std::exchange(other.last_property_, nullptr);
  last_child_ = std::exchange(other.last_child_, nullptr);
  hash_ = other.hash_;
  id_ = other.id_;
  property_count_ = std::exchange(other.property_count_, 0);
  child_count_ = std::exchange(other.child_count_, 0);
  return *this;
}

VornNode::~VornNode() {
  // Nodes inside the arena are never destroyed one by one: the root's tree
  // releases all their storage at once.
  if (is_root_) std::unique_ptr<VornTree> owned(tree_);
}

// ---------------------------------------------------------------------------
// Deep equality, without recursion: trees read from files can be deep.

bool operator==(const VornNode& a, const VornNode& b) {
  auto same_node = [](const VornNode& x, const VornNode& y) {
    if (x.identifier() != y.identifier() || x.hash() != y.hash()) return false;
    auto xp = x.properties(), yp = y.properties();
    if (xp.size() != yp.size() || x.children().size() != y.children().size()) return false;
    for (auto i = xp.begin(), j = yp.begin(); i != xp.end(); ++i, ++j) {
      if (i->type() != j->type() || i->value_count() != j->value_count()) return false;
      auto dx = PropertyLayout::data(*i), dy = PropertyLayout::data(*j);
      // Values are held encoded, so comparing bytes compares floats by bits.
      if (i->name().size() != j->name().size() || dx.size() != dy.size() ||
          !std::equal(dx.begin(), dx.end(), dy.begin()))
        return false;
    }
    return true;
  };
  // Nodes that match have as many children, so both walks keep in step.
  detail::VornPreorder walk_a(a), walk_b(b);
  while (const VornNode* x = walk_a.next()) {
    if (!same_node(*x, *walk_b.next())) return false;
  }
  return true;
}

}  // namespace skald
