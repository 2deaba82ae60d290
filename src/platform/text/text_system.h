// What text.cc takes from ICU (on every system); CharsetDecoder and
// encode_charset are defined beside it, in text_icu.cc.
#pragma once

#include <string>
#include <string_view>

namespace tallevo {

// `text` (UTF-8, not all ASCII) in upper or lower case, by Unicode's rules
// for no language in particular.
std::string map_case_unicode(std::string_view text, bool upper);
// `text` (UTF-8, not all ASCII) without its combining marks (U+0300 to
// U+036F) once decomposed, composed again.
std::string without_diacritics_unicode(std::string_view text);

}  // namespace tallevo
