// The instances of a Vorn scene, as the map shows them: every `inst` node,
// with its "p" position, "r" rotation and "s" scale (the first property of
// that name and type that holds a value), and the "p" path of the `file`
// child that its "rf" names (else of its first `file` child). A value that
// is missing is NaN, a missing path is empty.
#pragma once

#include <functional>

#include "mprt_file.hpp"
#include "skald/vorn_reader.hpp"

namespace orvane::dump {

// Calls `take` with every `inst` node of `records` in file order (nested
// instances after the one that holds them), consuming the records. The
// entry and its model_path are valid only during the call. `also`, when
// given, visits every node in the same pass.
void for_each_vorn_instance(skald::VornRecords&& records, const std::function<void(const MprtEntry&)>& take,
                            skald::VornVisitor* also = nullptr);

// Reads a Vorn file from `file` into `buffer` and calls `take` with its
// instances as above, checking and visiting it in one pass
// (skald::visit_vorn_file). Fails as that does, `take` having seen the
// instances before the fault.
skald::IoResult<void> read_vorn_instances(skald::InputFile& file, std::span<const std::byte> head,
                                          const std::function<void(const MprtEntry&)>& take,
                                          skald::GrowingBytes& buffer, skald::VornVisitor* also = nullptr);

}  // namespace orvane::dump
