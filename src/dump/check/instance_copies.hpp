// Exact copies among a level's instances: the same model, position,
// rotation and scale, bit for bit.
#pragma once

#include <cstdint>

#include "instance_columns.hpp"
#include "instance_stacks.hpp"

namespace orvane::dump {

// True when instances `a` and `b` are exact copies.
bool are_copies(const InstanceColumns& columns, std::size_t a, std::size_t b);

// The groups of two or more exact copies, each in ascending order, the
// groups by their first index. One pass over a table of 32-bit numbers
// a quarter longer than the list; its hash is seeded afresh on every call, so
// that no file can be made to fill one chain of it.
// Requires: columns.size() < 2^32.
IndexGroups find_copies(const InstanceColumns& columns);

}  // namespace orvane::dump
