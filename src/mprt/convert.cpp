#include "convert.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "skald/vorn_file.hpp"

namespace orvane {

using skald::VornNode;
using skald::VornNodeId;
using skald::VornPropertyType;

template <class Char>
std::optional<std::basic_string<Char>> mprt_output_path(std::basic_string_view<Char> input, PathStyle style) {
  const auto name = path_file_name(input, style);
  if (!name) return std::nullopt;
  const auto extension = file_name_extension(*name);
  const std::size_t stem_size = extension ? name->size() - extension->size() - 1 : name->size();
  // Whatever follows the file name (separators, "." components) is dropped.
  std::basic_string<Char> output(input.substr(0, static_cast<std::size_t>(name->data() - input.data())));
  output += name->substr(0, stem_size);
  for (const char c : std::string_view("_map.vorn")) output += static_cast<Char>(c);
  return output;
}

template std::optional<std::string> mprt_output_path(std::string_view, PathStyle);
template std::optional<std::u16string> mprt_output_path(std::u16string_view, PathStyle);
template std::optional<std::wstring> mprt_output_path(std::wstring_view, PathStyle);

std::optional<std::filesystem::path> mprt_output_path(const std::filesystem::path& input) {
  auto output = mprt_output_path(skald::NativeStringView(input.native()), native_path_style);
  if (!output) return std::nullopt;
  return std::filesystem::path(std::move(*output));
}

namespace {

// The tree of the entries that consume(visit) hands to `visit` one by one.
template <class Consume>
VornNode build_scene(Consume consume) {
  VornNode root = VornNode::make_root();
  // Flattened: with the scene library's small operations inlined, their
  // type and name arguments are constants and most of their work folds away.
  consume([&root](const MprtEntry& entry) __attribute__((flatten)) {
    VornNode& inst = root.add_child(VornNodeId::inst);
    inst.add_property(VornPropertyType::v3, "p").append(entry.position);
    inst.add_property(VornPropertyType::v4, "r").append(entry.rotation);
    inst.add_property(VornPropertyType::v3, "s").append(entry.scale);
    VornNode& model = inst.add_child(VornNodeId::file);
    model.add_property(VornPropertyType::s, "p").append_string(entry.model_path);
    inst.add_property(VornPropertyType::l, "rf").append(model.hash());
  });
  return root;
}

}  // namespace

VornNode build_mprt_scene(MprtFile&& file) {
  // The memory of entries already converted goes back for the tree to use.
  return build_scene([&file](auto&& visit) { file.entries.consume(visit); });
}

VornNode build_mprt_scene(MprtRecords&& records) {
  return build_scene([&records](auto&& visit) { std::move(records).consume(visit); });
}

namespace {

// The input's records, and the identity of the file they came from (none
// for a pipe under Windows). The file is closed on return.
struct ReadInput {
  MprtRecords records;
  std::optional<skald::FileIdentity> identity;
};

skald::IoResult<ReadInput> read_input(const std::filesystem::path& input, skald::FileSystem& files) {
  auto opened = skald::InputFile::open(input, files);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto identity = opened->identity();
  auto records = read_mprt_records(*opened, {});
  if (!records) return std::unexpected(std::move(records.error()));
  return ReadInput{std::move(*records), identity ? std::optional(*identity) : std::nullopt};
}

}  // namespace

skald::IoResult<void> convert_mprt_file(const std::filesystem::path& input, const ConvertOptions& options) {
  // A path without a file name has no output to write: it is not read.
  const std::optional<std::filesystem::path> output = mprt_output_path(input);
  if (!output) return std::unexpected(skald::IoError::invalid_data("the path names no file"));
  auto read = read_input(input, *options.file_system);
  if (!read) return std::unexpected(std::move(read.error()));
  skald::VornFile scene;
  scene.add_root(build_mprt_scene(std::move(read->records)));
  // The file read must never be written over, nor any other of the batch.
  return scene.write(*output, {.untouchable = {.sorted = options.other_inputs, .also = read->identity},
                               .folder_syncs = options.folder_syncs,
                               .file_system = options.file_system});
}

}  // namespace orvane
