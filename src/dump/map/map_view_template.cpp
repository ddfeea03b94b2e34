#include "html_dump.hpp"

namespace orvane::dump {
namespace {

// map_view.html, byte for byte, generated into the build tree by CMake.
constexpr char kTemplate[] = {
#include "map_view.html.inc"
};

}  // namespace

std::string_view map_view_template() { return {kTemplate, sizeof kTemplate}; }

}  // namespace orvane::dump
