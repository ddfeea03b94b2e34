#include "skald/native_text.hpp"

#include "skald/utf16.hpp"
#include "skald/utf8.hpp"

namespace skald {

// Outside a template both branches of an `if constexpr` must compile, so the
// native text type is chosen by the preprocessor.
std::string native_to_utf8(NativeStringView text) {
#ifdef _WIN32
  return skald::utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
#else
  return skald::sanitize_utf8(text);
#endif
}

NativeString utf8_to_native(std::string_view text) {
#ifdef _WIN32
  const std::u16string wide = skald::utf8_to_utf16(text);
  return NativeString(wide.begin(), wide.end());
#else
  return skald::sanitize_utf8(text);
#endif
}

}  // namespace skald
