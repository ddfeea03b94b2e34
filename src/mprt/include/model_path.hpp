// The path by which an instance names its model's file: a model N is the
// file N/N_LOD0.vorn. The converter writes every path in this form; tools
// that show paths may carry N alone and rebuild the path from it.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

inline constexpr std::string_view kModelPathSuffix = "_LOD0.vorn";

// The pieces that, joined, are the path of the model named `name`.
constexpr std::array<std::string_view, 4> model_path_parts(std::string_view name) {
  return {name, "/", name, kModelPathSuffix};
}

// The name N of `path` when it is exactly N/N_LOD0.vorn; otherwise nothing.
std::optional<std::string_view> model_name(std::string_view path);

}  // namespace orvane
