/*
 * Turns a list of rules into a hook that records a call's size, then answers with the fault chosen
 * for it.
 */
#include "file_faults.hpp"

#include <utility>

namespace orvane::testing_support {

Fault failure(std::uint32_t error_code) { return Fault{Fault::Action::fail, error_code, 0}; }

Fault short_transfer(std::size_t max_bytes) { return Fault{Fault::Action::short_transfer, 0, max_bytes}; }

Fault absent() { return Fault{Fault::Action::absent, 0, 0}; }

FaultScope::FaultScope(std::vector<FaultRule> rules) : rules_(std::move(rules)) {
  // The hook keeps this pointer, so the object must stay alive until the destructor clears the
  // hook.
  skald::io_faults::set_hook([this](IoOp op, std::size_t requested) { return decide(op, requested); });
}

FaultScope::~FaultScope() { skald::io_faults::set_hook({}); }

Fault FaultScope::decide(IoOp op, std::size_t requested) {
  const std::size_t nth = calls(op);
  requested_[index(op)].push_back(requested);
  for (const FaultRule& rule : rules_) {
    // Subtracting avoids the wrap of first + count when count is the default maximum: first 2
    // would give an end of 1.
    if (rule.op != op || nth < rule.first || nth - rule.first >= rule.count) continue;
    if (rule.fault.action == Fault::Action::fail || rule.fault.action == Fault::Action::short_transfer)
      ++injected_;
    return rule.fault;
  }
  return Fault{};
}

}  // namespace orvane::testing_support
