/*
 * Resolves a path step by step against folder listings that are read once and then kept. For each
 * step, look_up takes the listing of the folder matched so far, tries the exact name, then one
 * equal but for case, and goes on from the name found. Because listings are kept, a change on disk
 * after a folder's first listing is not seen.
 */
#include "model_files.hpp"

#include <algorithm>
#include <system_error>

#include "skald/native_text.hpp"
#include "skald/unicode_lower.hpp"

namespace orvane::dump {

ModelFiles::Listing& ModelFiles::listing(const std::string& relative) {
  auto [at, added] = listings_.try_emplace(relative);
  Listing& listing = at->second;
  // A listing left empty by an error is kept too, so the folder is not tried again.
  if (!added) return listing;
  std::error_code error;
  std::filesystem::directory_iterator entries(root_ / std::filesystem::path(skald::utf8_to_native(relative)),
                                              error);
  std::vector<std::pair<std::string, bool>> found;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    std::error_code kind_error;
    found.emplace_back(skald::native_to_utf8(entries->path().filename().native()),
                       entries->is_directory(kind_error));
  }
  // Pairs sort by name first, which lower_bound in look_up needs. Splitting them afterwards keeps
  // names[k] and folders[k] about the same entry.
  std::ranges::sort(found);
  for (auto& [name, folder] : found) {
    listing.names.push_back(std::move(name));
    listing.folders.push_back(folder);
  }
  return listing;
}

ModelFile ModelFiles::look_up(std::string_view path) {
  std::string relative;  // the steps found so far, as they stand
  bool other_case = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view step = path.substr(start, last ? std::string_view::npos : slash - start);
    Listing& here = listing(relative);
    std::optional<std::size_t> match;
    const auto exact = std::ranges::lower_bound(here.names, step);
    if (exact != here.names.end() && *exact == step) {
      match = static_cast<std::size_t>(exact - here.names.begin());
    } else {
      if (!here.lowered) {
        // Of names equal but for case, the first in sorted order stands for all.
        for (std::size_t k = 0; k < here.names.size(); ++k) {
          here.by_lower_case.try_emplace(skald::lower_case(here.names[k]), k);
        }
        here.lowered = true;
      }
      const auto folded = here.by_lower_case.find(skald::lower_case(step));
      if (folded != here.by_lower_case.end()) {
        match = folded->second;
        other_case = true;
      }
    }
    // Steps before the last are folders; the last is not.
    if (!match || here.folders[*match] == last) return {ModelFile::State::missing, {}};
    if (!relative.empty()) relative += '/';
    // The name on disk, not the step asked for, so that the next folder also opens where case
    // matters: "props/barrel" goes on as "Props/Barrel".
    relative += here.names[*match];
    if (last) break;
    start = slash + 1;
  }
  if (other_case) return {ModelFile::State::other_case, relative};
  return {ModelFile::State::present, {}};
}

}  // namespace orvane::dump
