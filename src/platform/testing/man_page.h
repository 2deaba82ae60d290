// What the tests of a program's manual page compare with its --help text.
#pragma once

#include <cctype>
#include <set>
#include <string>

namespace tallevo::testing {

// The options that a usage text or a manual page's roff source names: the
// words "--name" and "-x" that stand at the start of a word. The roff minus
// (\-) and the font changes (\fB, \fI, \fR, \fP) are read through first.
inline std::set<std::string> named_options(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\-") == 0) {
      plain += '-';
      ++i;
    } else if (text.compare(i, 2, "\\f") == 0 && i + 2 < text.size()) {
      i += 2;
    } else {
      plain += text[i];
    }
  }
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
  std::set<std::string> options;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != '-' || (i > 0 && word_char(plain[i - 1]))) continue;
    size_t end = i;
    while (end < plain.size() && word_char(plain[end])) ++end;
    const std::string word = plain.substr(i, end - i);
    const bool long_option = word.size() > 2 && word[1] == '-' && std::isalpha(word[2]);
    const bool short_option = word.size() == 2 && std::isalpha(static_cast<unsigned char>(word[1]));
    if (long_option || short_option) options.insert(word);
    i = end;
  }
  return options;
}

}  // namespace tallevo::testing
