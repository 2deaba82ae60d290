// What text.cc takes from the system's Unicode functions (ICU on Linux, the
// national-language functions on Windows); CharsetDecoder and
// encode_charset are defined beside it.
#pragma once

#include <string>
#include <string_view>

namespace tallevo {

// `text` (UTF-8, not all ASCII) in upper or lower case, by Unicode's rules
// for no language in particular.
std::string map_case_unicode(std::string_view text, bool upper);

}  // namespace tallevo
