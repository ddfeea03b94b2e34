// A small conversion, and the ways of writing its output that the fault
// walk and the crash model go through.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "faulty_file_system.hpp"
#include "file_contents.hpp"
#include "mprt_builder.hpp"

namespace orvane::testing_support {

// 60 entries, one with a name long enough that the reader's name buffer
// grows, and an output of about 11 KiB, more than one write buffer.
inline Bytes small_mprt() {
  std::vector<RawEntry> entries;
  for (int k = 0; k < 60; ++k)
    entries.push_back({std::string(k == 1 ? 300 : 12, static_cast<char>('a' + k % 26)), float(k), 2.0f, -3.5f,
                       90.0f, 0.0f, 45.0f, 1.5f});
  return mprt_bytes(entries);
}

// A way of writing the output, and the file system it happens on.
struct WriteCase {
  const char* what;
  bool earlier = true;     // an earlier output exists
  bool hard_link = false;  // it has a second name, so it is written in place
  // The {} is not redundant for g++, which reports the cases that leave it out.
  std::set<IoOp> absent{};  // NOLINT(readability-redundant-member-init): features the file system lacks
};

inline const WriteCase kWriteCases[] = {
    {"replaced by a rename, unnamed"}, {"replaced by a rename, named", true, false, {IoOp::create_unnamed}},
    {"a new output, unnamed", false},  {"a new output, named", false, false, {IoOp::create_unnamed}},
    {"written in place", true, true},  {"written in place without reservation", true, true, {IoOp::reserve}},
};

// The rules of the case's file system, which lacks its absent features,
// with `fault` first where given.
inline std::vector<FaultRule> write_case_rules(const WriteCase& setup, std::optional<FaultRule> fault = {}) {
  std::vector<FaultRule> out;
  if (fault) out.push_back(*fault);
  for (IoOp op : setup.absent) out.push_back(on_every(op, absent()));
  return out;
}

}  // namespace orvane::testing_support
