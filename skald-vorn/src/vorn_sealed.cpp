// Sealing nodes into their final form, and the shapes they refer to.
#include "vorn_sealed.hpp"

#include <cstring>

#include "skald/fatal_stop.hpp"
#include "vorn_property_layout.hpp"
#include "vorn_tree.hpp"

namespace skald::detail {

namespace {

using L = PropertyLayout;

// The tag only narrows the lookup in index_: different keys may share one, so find() compares the
// whole stored key before it takes a shape.
std::uint32_t key_tag(VornNodeId id, std::uint8_t form, const std::vector<std::uint32_t>& key) {
  const std::uint64_t h = vorn_hash_bytes(reinterpret_cast<const std::byte*>(key.data()), key.size() * 4);
  return static_cast<std::uint32_t>((h ^ (static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15) ^ form) >> 32);
}

// The values of each property of `node`, in order.
template <class Visit>
void for_each_held(const VornTree& tree, const VornNode& node, Visit visit) {
  // The properties form a circular list with no null at its end, so the count alone stops the
  // loop. After the last one, p is back at the first. With no properties, p is null and never
  // read.
  std::uint32_t left = VornTree::property_count(node);
  for (const VornProperty* p = tree.first_property(node); left != 0; p = &tree.next_property(*p), --left) {
    const VornShape& shape = tree.intern.shape_at(L::shape_index(*p));
    visit(*p, shape, L::held(*p, shape, tree.arena));
  }
}

// `n` bytes at the end of the runs from `first` to `last`.
std::byte* append_to_runs(VornArena& arena, std::uint32_t& first, std::uint32_t& last, std::size_t n) {
  // A last of 0 means that there is no run yet. Otherwise the last run grows in place if the arena
  // can extend its data right where the run ends, and only its byte count has to change.
  if (last != 0) {
    std::byte* run = arena.at(last);
    const std::uint32_t used = load_le<std::uint32_t>(run + 4);
    std::byte* end = run + VornSealing::kRunHead + used;
    if (n <= VornArena::kPageSize && arena.try_extend_data(end, n)) {
      store_le(run + 4, static_cast<std::uint32_t>(used + n));
      return end;
    }
  }
  // A new run starts with no successor and n bytes used. It is then linked behind the old last
  // run, or becomes the first, so that a walk from first reaches every record in the order it was
  // put.
  const VornArena::Placed placed = arena.allocate_data(VornSealing::kRunHead + n);
  store_le(placed.at, std::uint32_t{0});
  store_le(placed.at + 4, static_cast<std::uint32_t>(n));
  if (last != 0)
    store_le(arena.at(last), placed.ref);
  else
    first = placed.ref;
  last = placed.ref;
  return placed.at + VornSealing::kRunHead;
}

// Puts the sealed record of `b`, whose children are of `form`, at the end
// of the runs from `first` to `last`.
void put_record(VornTree& tree, const VornTree::Building& b, std::uint8_t form, std::uint32_t& first,
                std::uint32_t& last) {
  const VornNode& node = *b.node;
  // A kMany record has two more words before its values, the child count and the first run: 16 + 8
  // = 24.
  const std::size_t values_at = form == VornNodeShape::kMany ? 24 : 16;
  // For example, a leaf with 5 bytes of values takes 16 + 5 = 21 bytes, rounded up to 24, which
  // leaves 3 bytes of padding.
  const std::size_t bytes = VornArena::round_up(values_at + b.values);
  std::byte* record = append_to_runs(tree.arena, first, last, bytes);
  // Most nodes take the shape that their identifier took last: it is
  // checked while the values are copied, and looked up only if it differs.
  const std::uint32_t guess = tree.node_shapes.recent(node.identifier(), form);
  // The guess is an index + 1, with 0 for none.
  const VornNodeShape* expected = guess != 0 ? &tree.node_shapes.at(guess - 1) : nullptr;
  const VornNodeShape::Property* entry =
      expected != nullptr ? tree.node_shapes.properties(*expected) : nullptr;
  // Identifiers and forms share the few slots of recent(), so the guess may belong to another node
  // and must be checked in full. Equal property counts also keep entry within the shape's
  // properties below.
  bool same = expected != nullptr && expected->form == form &&
              load_le<std::uint32_t>(expected->header) == static_cast<std::uint32_t>(node.identifier()) &&
              expected->property_count == VornTree::property_count(node);
  std::byte* at = record + values_at;
  for_each_held(tree, node, [&](const VornProperty& p, const VornShape& s, const L::Held& held) {
    if (same) {
      // After the first mismatch entry is left alone, but the values are still copied, since the
      // record holds them in the same way whatever its shape turns out to be.
      same = entry->shape == L::shape_index(p) && entry->count == held.count;
      ++entry;
    }
    if (s.width == 0) at = store_le(at, static_cast<std::uint32_t>(held.bytes));
    copy_bytes(at, held.values, held.bytes);
    at += held.bytes;
  });
  // The padding, at most 3 bytes.
  while (at != record + bytes) *at++ = std::byte{0};
  // Without a guess this wraps around, but then same is false and the index is replaced below.
  std::uint32_t index = guess - 1;
  if (!same) {
    std::vector<std::uint32_t>& key = tree.seal_key;
    key.clear();
    for_each_held(tree, node, [&](const VornProperty& p, const VornShape&, const L::Held& held) {
      key.push_back(L::shape_index(p));
      key.push_back(held.count);
    });
    // This also makes the shape found the recent one, so a run of like nodes pays for the lookup
    // once.
    index = tree.node_shapes.find(tree.intern, node.identifier(), form, key);
  }
  // Sizes past 4 GiB leave the tree unwritable, which the root's size shows.
  at = store_le(record, index);
  at = store_le(at, static_cast<std::uint32_t>(b.size));
  at = store_le(at, node.hash());
  if (form == VornNodeShape::kMany) {
    // These words lie at offsets 16 and 20, where VornViews::children reads them. The first run is
    // already final here: a kMany node has sealed children, and a child sealed later only goes
    // behind them.
    at = store_le(at, VornTree::child_count(node));
    store_le(at, VornSealing::first_run_of(node));
  }
}

// Gives back the objects of `node` (its record and its properties').
void release_objects(VornTree& tree, const VornNode& node) {
  std::uint32_t left = VornTree::property_count(node);
  for (const VornProperty* p = tree.first_property(node); left != 0; --left) {
    // The next property is taken before this one is given back. For the last property it is the
    // first again, already released, but left ends the loop before it is read.
    const VornProperty* next = &tree.next_property(*p);
    // The values of a kMoved property lie outside its record, in arena data that the record refers
    // to, and have to be released on their own.
    if (L::form(*p) == L::kMoved) tree.arena.release_data(L::word(L::area(*p)));
    tree.arena.release_object(p);
    p = next;
  }
  tree.arena.release_object(&node);
}

}  // namespace

std::uint32_t VornNodeShapes::find(const VornIntern& intern, VornNodeId id, std::uint8_t form,
                                   const std::vector<std::uint32_t>& key) {
  // A stored key is the identifier, the form and then the pairs, so a node with two properties has
  // 2 + 4 = 6 words. The lengths are compared first, which keeps memcmp within both keys.
  auto same = [&](std::uint32_t at) {
    const std::uint32_t* k = keys_.data() + key_at_[at];
    const std::size_t n = key_at_[at + 1] - key_at_[at];
    return n == key.size() + 2 && k[0] == static_cast<std::uint32_t>(id) && k[1] == form &&
           (key.empty() || std::memcmp(k + 2, key.data(), key.size() * 4) == 0);
  };
  const std::uint32_t tag = key_tag(id, form, key);
  // index_ holds index + 1, so that 0 can mean that nothing was found.
  const std::uint32_t found = index_.find(tag, [&](std::uint32_t v) { return same(v - 1); });
  const std::uint32_t index = found != 0 ? found - 1 : add(intern, id, form, key, tag);
  recent_[recent_slot(id, form)] = index + 1;
  return index;
}

std::uint32_t VornNodeShapes::add(const VornIntern& intern, VornNodeId id, std::uint8_t form,
                                  const std::vector<std::uint32_t>& key, std::uint32_t tag) {
  // Index + 1 has to fit in 32 bits, here as in index_ and recent_.
  if (shapes_.size() >= 0xFFFFFFFEu) fatal_stop("skald-vorn: more than 2^32 node shapes");
  // key_at_ has one entry more than there are shapes: the end of each key is the start of the
  // next, so the first start has to be there beforehand.
  if (key_at_.empty()) key_at_.push_back(0);
  keys_.push_back(static_cast<std::uint32_t>(id));
  keys_.push_back(form);
  keys_.insert(keys_.end(), key.begin(), key.end());
  key_at_.push_back(static_cast<std::uint32_t>(keys_.size()));

  VornNodeShape& shape = shapes_.emplace_back();
  const auto property_count = static_cast<std::uint32_t>(key.size() / 2);
  // The header is identifier, size, hash, property count and child count: 4 + 4 + 8 + 4 + 4 = 24
  // bytes. Size and hash vary by node and stay 0 here.
  std::byte* at = store_le(shape.header, static_cast<std::uint32_t>(id));
  at = store_le(at, std::uint32_t{0});
  at = store_le(at, std::uint64_t{0});
  at = store_le(at, property_count);
  store_le(at, std::uint32_t{form == VornNodeShape::kOne ? 1u : 0u});
  shape.first_property = static_cast<std::uint32_t>(properties_.size());
  shape.property_count = property_count;
  shape.form = form;
  shape.has_strings = false;
  // This must agree with the offset at which put_record starts the values.
  shape.values_at = form == VornNodeShape::kMany ? 24 : 16;
  std::uint64_t fixed = 0;
  shape.own_file_bytes = 24;
  for (std::size_t i = 0; i < key.size(); i += 2) {
    const VornShape& s = intern.shape_at(key[i]);
    VornNodeShape::Property& p = properties_.emplace_back();
    p.shape = key[i];
    p.count = key[i + 1];
    p.head = static_cast<std::uint32_t>(heads_.size());
    // The 8 bytes are type code, name size and value count. A v3 property named "pos" with one
    // value has a head of 8 + 3 = 11 bytes and 12 fixed bytes; alone in a leaf, it gives
    // own_file_bytes = 24 + 11 + 12 = 47 and a sealed record of 16 + 12 = 28.
    p.head_size = 8 + s.name_size;
    p.fixed_bytes = std::uint64_t{s.width} * p.count;
    p.is_string = s.width == 0;
    // Growing heads_ may move it, so the property keeps an offset, and the pointer is taken only
    // after the resize.
    heads_.resize(heads_.size() + p.head_size);
    std::byte* head = store_le(heads_.data() + p.head, s.code);
    head = store_le(head, s.name_size);
    head = store_le(head, p.count);
    if (s.name_size != 0) std::memcpy(head, s.name_bytes, s.name_size);
    shape.has_strings = shape.has_strings || s.width == 0;
    fixed += p.fixed_bytes;
    shape.own_file_bytes += p.head_size + p.fixed_bytes;
  }
  // With strings this leaves out their bytes and counts, so sealed_bytes() uses it only when
  // has_strings is false.
  shape.fixed_record_bytes = VornArena::round_up(shape.values_at + fixed);
  const auto index = static_cast<std::uint32_t>(shapes_.size() - 1);
  index_.insert(tag, index + 1);
  return index;
}

void VornSealing::seal_last_child(VornTree& tree, VornNode& parent) {
  std::vector<VornTree::Building>& chain = tree.seal_chain;
  chain.clear();
  // At most one child of each node is still built, so the unsealed part of the subtree is a single
  // chain, listed here from the top down.
  for (const VornNode* n = tree.building_child(parent); n != nullptr; n = tree.building_child(*n))
    chain.push_back({const_cast<VornNode*>(n), 0, 0});
  // Sizes from the deepest up: each record holds the one below it.
  std::uint64_t below = 0;
  for (std::size_t i = chain.size(); i-- > 0;) {
    VornTree::Building& b = chain[i];
    std::uint64_t own = 24;
    b.values = 0;
    for_each_held(tree, *b.node, [&](const VornProperty&, const VornShape& shape, const L::Held& held) {
      own += 8 + std::uint64_t{shape.name_size} + held.bytes;
      // The byte count before a string property's values is part of the sealed record but not of
      // the file record, so it goes into values and not into own.
      b.values += held.bytes + (shape.width == 0 ? 4 : 0);
    });
    // For example, without properties, a node with 48 bytes of sealed children and one built leaf
    // below it gets 24 + 48 + 24 = 96.
    b.size = own + b.node->sealed_bytes() + below;
    below = b.size;
  }
  // Records from the top down: a node with one child is followed by it in
  // the same runs; one with more takes the next in its own runs, after its
  // children sealed before.
  std::uint32_t* first = &parent.first_run_;
  std::uint32_t* last = &parent.last_run_;
  for (const VornTree::Building& b : chain) {
    VornNode& n = *b.node;
    // A node with children but no runs has only the child still built, which makes it kOne. If a
    // run exists, earlier children were sealed into it, and the built one is the last of several.
    const std::uint8_t form = n.child_count_ == 0 ? VornNodeShape::kLeaf
                              : n.first_run_ == 0 ? VornNodeShape::kOne
                                                  : VornNodeShape::kMany;
    put_record(tree, b, form, *first, *last);
    if (form == VornNodeShape::kMany) {
      first = &n.first_run_;
      last = &n.last_run_;
    }
  }
  // The front's size already covers the whole chain below it.
  parent.set_sealed_bytes(parent.sealed_bytes() + chain.front().size);
  // The child count stays as it is, so the child now counts as sealed.
  parent.last_child_ = 0;
  // The objects go back only after all records are put, because first and last may point into a
  // node of the chain and each record is copied from its node.
  for (const VornTree::Building& b : chain) release_objects(tree, *b.node);
}

std::uint64_t VornSealing::own_file_bytes(const VornTree& tree, const VornNode& node) {
  // The same sum as own in seal_last_child, so a node's size does not change when it is sealed.
  std::uint64_t total = 24;
  for_each_held(tree, node, [&](const VornProperty&, const VornShape& shape, const L::Held& held) {
    total += 8 + std::uint64_t{shape.name_size} + held.bytes;
  });
  return total;
}

std::uint64_t VornSealing::string_bytes(const VornNodeShapes& shapes, const VornNodeShape& shape,
                                        const std::byte* record) {
  std::uint64_t total = 0;
  const std::byte* at = record + shape.values_at;
  const VornNodeShape::Property* p = shapes.properties(shape);
  for (std::uint32_t i = 0; i < shape.property_count; ++i) {
    // This is 0 for a string property, so at then stays on its byte count.
    at += p[i].fixed_bytes;
    if (!p[i].is_string) continue;
    const std::uint32_t n = load_le<std::uint32_t>(at);
    // The count includes each string's 0x00 but not the 4 bytes of the count itself, which a file
    // record does not hold.
    total += n;
    at += 4 + std::size_t{n};
  }
  return total;
}

std::uint64_t VornSealing::record_size(const VornTree& tree, const VornNode& node) {
  std::uint64_t total = 0;
  // Goes down the chain of nodes still built, adding what each has sealed. A bare root with 96
  // sealed bytes and one built leaf gives 24 + 96 + 24 = 144.
  for (const VornNode* n = &node; n != nullptr; n = tree.building_child(*n))
    total += VornSealing::own_file_bytes(tree, *n) + n->sealed_bytes();
  return total;
}

std::size_t VornSealing::bytes_with_strings(const VornNodeShapes& shapes, const VornNodeShape& shape,
                                            const std::byte* record) {
  const std::byte* at = record + shape.values_at;
  const VornNodeShape::Property* p = shapes.properties(shape);
  for (std::uint32_t i = 0; i < shape.property_count; ++i) {
    at += p[i].fixed_bytes;
    if (p[i].is_string) at += 4 + std::size_t{load_le<std::uint32_t>(at)};
  }
  // Rounds as put_record does, or the cursor would miss the next record. A leaf with one string
  // property of 6 bytes ends at 16 + 4 + 6 = 26, so its record takes 28.
  return VornArena::round_up(static_cast<std::size_t>(at - record));
}

VornRunCursor VornSealing::skip_subtree(const VornTree& tree, VornRunCursor cursor) {
  while (true) {
    const VornNodeShape& shape = tree.node_shapes.at(load_le<std::uint32_t>(cursor.at));
    // Each step goes through advance, since the one child of a kOne record may start the next run.
    cursor = advance(tree.arena, cursor, sealed_bytes(tree.node_shapes, shape, cursor.at));
    // A kLeaf record has nothing below it, and the children of a kMany record lie in runs of their
    // own, so the next record here is a sibling. After the last sibling the cursor is at the end
    // and must not be read.
    if (shape.form != VornNodeShape::kOne) return cursor;
  }
}

}  // namespace skald::detail
