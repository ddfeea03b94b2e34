// Faults in the file layer, for tests: rules that say which calls of which
// kind fail or move fewer bytes, installed as the layer's fault hook for a
// scope, which also counts the calls it saw.
//
//   FaultScope faults({on_nth(IoOp::write, 2, failure(EIO))});
//   ... the code under test ...
//   EXPECT_TRUE(faults.injected());  // the third write happened and failed
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "skald/io_faults.hpp"

namespace orvane::testing_support {

using skald::io_faults::Fault;
using skald::io_faults::IoOp;

// The faults themselves.
Fault failure(std::uint32_t error_code);      // fails with this system error number
Fault short_transfer(std::size_t max_bytes);  // reads or writes at most this many bytes
Fault absent();                               // the system lacks the feature (unnamed files, reservations)

// Which calls of kind `op` get `fault`: `count` calls from the `first`
// (counted from 0 in the order the calls are made).
struct FaultRule {
  IoOp op;
  Fault fault;
  std::size_t first = 0;
  std::size_t count = std::numeric_limits<std::size_t>::max();
};

inline FaultRule on_every(IoOp op, Fault fault) { return {op, fault}; }
inline FaultRule on_nth(IoOp op, std::size_t n, Fault fault) { return {op, fault, n, 1}; }
inline FaultRule on_first(IoOp op, std::size_t count, Fault fault) { return {op, fault, 0, count}; }

// Installs `rules` as the file layer's hook for its lifetime (the first rule
// that matches a call decides it; calls no rule matches run untouched) and
// records every call. One at a time, on the thread that does the I/O.
class FaultScope {
 public:
  explicit FaultScope(std::vector<FaultRule> rules = {});
  ~FaultScope();
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;

  // How many calls of kind `op` were made so far.
  std::size_t calls(IoOp op) const { return requested_[index(op)].size(); }
  // The bytes each read or write of kind `op` asked for, in order.
  const std::vector<std::size_t>& requested(IoOp op) const { return requested_[index(op)]; }
  // How many calls failed or moved fewer bytes (an absent feature is part
  // of the setting, not counted): a rule that never fired tests nothing.
  std::size_t injected() const { return injected_; }

 private:
  static std::size_t index(IoOp op) { return static_cast<std::size_t>(op); }
  Fault decide(IoOp op, std::size_t requested);

  std::vector<FaultRule> rules_;
  std::vector<std::size_t> requested_[skald::io_faults::kIoOpCount];
  std::size_t injected_ = 0;
};

}  // namespace orvane::testing_support
