// UTF-8, as the program holds every text, and UTF-16, as Windows takes it,
// converted at the edge of the system's calls.
#pragma once

#include <string>
#include <string_view>

namespace tallevo::win {

// UTF-16 of `utf8`; an invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-8 of `utf16`; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

// The form of `path` that the wide file functions take: "\" separators, and
// an absolute path prefixed by "\\?\" ("\\?\UNC\" for "\\server\share"), so
// that no 260-character limit and no reinterpretation of the name applies.
// A relative path is made absolute against the current folder first.
std::wstring file_path(const std::string& path);

}  // namespace tallevo::win
