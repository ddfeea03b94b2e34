// Feeds arbitrary bytes to the UTF-8 and path text conversions and checks
// them against each other and against an independent validity test:
// validation agrees with the reference, sanitizing gives valid UTF-8 that
// leaves valid text alone, decoding walks the text in steps that replace
// exactly the invalid parts, and the UTF-16 round trip equals sanitizing.
// The same bytes read as UTF-16 units check the other direction: the lossy
// conversion gives valid UTF-8, and the exact one (WTF-8) comes back
// unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "mprt_reference.hpp"
#include "skald/native_text.hpp"
#include "skald/utf16.hpp"
#include "skald/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvane::fuzz::finding;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = orvane::fuzz::is_valid_utf8(text);
  const auto invalid_at = skald::find_invalid_utf8(text);
  if (valid == invalid_at.has_value()) finding("find_invalid_utf8 disagrees with the reference");
  if (invalid_at && orvane::fuzz::is_valid_utf8(text.substr(0, *invalid_at)) == false) {
    finding("find_invalid_utf8 reports a later offset than the first invalid byte");
  }

  const std::string sanitized = skald::sanitize_utf8(text);
  if (!orvane::fuzz::is_valid_utf8(sanitized)) finding("sanitize_utf8 gives invalid UTF-8");
  if (valid && sanitized != text) finding("sanitize_utf8 changed valid text");

  std::string rebuilt;
  for (std::string_view rest = text; !rest.empty();) {
    const skald::Utf8Decoded d = skald::decode_utf8(rest);
    if (d.length == 0 || d.length > rest.size()) finding("decode_utf8 consumed a wrong length");
    if (d.valid != orvane::fuzz::is_valid_utf8(rest.substr(0, d.length))) {
      finding("decode_utf8 validity disagrees with the reference");
    }
    skald::append_utf8(rebuilt, d.valid ? d.code_point : U'\uFFFD');
    rest.remove_prefix(d.length);
  }
  if (rebuilt != sanitized) finding("decoding step by step differs from sanitize_utf8");

  if (skald::utf16_to_utf8(skald::utf8_to_utf16(text)) != sanitized) {
    finding("the UTF-16 round trip differs from sanitize_utf8");
  }
  if (skald::native_to_utf8(skald::utf8_to_native(text)) != sanitized) {
    finding("the native text round trip differs from sanitize_utf8");
  }

  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  const std::string shown = skald::utf16_to_utf8(units);
  if (!orvane::fuzz::is_valid_utf8(shown)) finding("utf16_to_utf8 gives invalid UTF-8");
  const std::string exact = skald::utf16_to_wtf8(units);
  if (skald::wtf8_to_utf16(exact) != units) finding("the WTF-8 round trip changed the units");
  const bool unpaired = skald::has_unpaired_surrogate(units);
  if (unpaired != (exact != shown)) finding("has_unpaired_surrogate disagrees with the conversions");
  if (!unpaired && skald::utf8_to_utf16(shown) != units) finding("valid UTF-16 did not come back from UTF-8");
  return 0;
}
