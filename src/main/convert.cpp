#include "convert.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "native_text.hpp"
#include "skald/vorn_file.hpp"

namespace orvane {

using skald::VornNode;
using skald::VornNodeId;
using skald::VornPropertyType;

std::filesystem::path mprt_output_path(const std::filesystem::path& input) {
  std::string name = native_to_utf8(input.filename().stem().native());
  name += "_map.vorn";
  std::filesystem::path output = input;
  output.replace_filename(utf8_to_native(name));
  return output;
}

// Flattened: with the scene library's small operations inlined, their type
// and name arguments are constants and most of their work folds away.
[[gnu::flatten]] VornNode build_mprt_scene(MprtFile&& file) {
  VornNode root = VornNode::make_root();
  // The memory of entries already converted goes back for the tree to use.
  file.entries.consume([&root](const MprtEntry& entry) {
    VornNode& inst = root.add_child(VornNodeId::inst);
    inst.add_property(VornPropertyType::v3, "p").append(entry.position);
    inst.add_property(VornPropertyType::v4, "r").append(entry.rotation);
    inst.add_property(VornPropertyType::v3, "s").append(entry.scale);
    VornNode& model = inst.add_child(VornNodeId::file);
    model.add_property(VornPropertyType::s, "p").append_string(entry.model_path);
    inst.add_property(VornPropertyType::l, "rf").append(std::uint64_t{model.hash()});
  });
  return root;
}

skald::IoResult<void> convert_mprt_file(const std::filesystem::path& input) {
  auto file = read_mprt_file(input);
  if (!file) return std::unexpected(std::move(file.error()));
  const std::filesystem::path output = mprt_output_path(input);
  skald::VornFile scene;
  scene.add_root(build_mprt_scene(std::move(*file)));
  return scene.write(output);
}

}  // namespace orvane
