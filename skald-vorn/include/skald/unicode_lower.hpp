// Unicode default lower-casing (Unicode 15.0), as the scene library applies
// it to property names.
#pragma once

#include <string>
#include <string_view>

namespace skald {

// `text` lower-cased by the default full lower-case mapping: A-Z become a-z,
// other characters take their (possibly multi-character) lower-case form, and
// U+03A3 becomes final sigma U+03C2 when the nearest character before it that
// is not Case_Ignorable is Cased and the nearest one after it that is not
// Case_Ignorable is not Cased (or there is none), U+03C3 otherwise. Invalid
// UTF-8 sequences are copied unchanged and count as neither cased nor
// case-ignorable.
std::string lower_case(std::string_view text);

// The Unicode properties Cased and Case_Ignorable.
bool is_cased(char32_t cp);
bool is_case_ignorable(char32_t cp);

}  // namespace skald
