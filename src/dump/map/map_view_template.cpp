#include "html_dump.hpp"

namespace orvane::dump {
namespace {

// The page as build_page.py joins it from page/, byte for byte, as the
// elements of an array generated into the build tree.
constexpr char kTemplate[] = {
#include "map_view.html.inc"
};

}  // namespace

std::string_view map_view_template() { return {kTemplate, sizeof kTemplate}; }

}  // namespace orvane::dump
