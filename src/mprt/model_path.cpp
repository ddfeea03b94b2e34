/*
 * Recovers N by length arithmetic and comparison instead of searching for a slash, so N may itself
 * contain slashes.
 */
#include "model_path.hpp"

namespace orvane {

std::optional<std::string_view> model_name(std::string_view path) {
  if (!path.ends_with(kModelPathSuffix) || (path.size() - kModelPathSuffix.size()) % 2 == 0)
    return std::nullopt;
  // The parity test also rejects a remainder of 0, so this cannot wrap; rock/rock_LOD0.vorn leaves
  // 19 - 10 = 9, hence n = 4.
  const std::size_t n = (path.size() - kModelPathSuffix.size() - 1) / 2;
  if (path[n] != '/' || path.substr(0, n) != path.substr(n + 1, n)) return std::nullopt;
  return path.substr(0, n);
}

}  // namespace orvane
