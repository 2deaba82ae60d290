// Rewrites an ECMAScript pattern into a PCRE2 pattern with the same meaning.
//
// PCRE2 is close to ECMAScript but differs where this matters: its `.`, `^`
// and `$` follow its newline convention, its `\s` is ASCII only without UCP
// (and UCP would make `\d` and `\w` Unicode), `\v` is a class, unknown letter
// escapes are errors or other features, `[` inside a class may open a POSIX
// class, and its ignore-case folds s and k together with U+017F and U+212A.
// So every character class is parsed into an explicit set of code points and
// written out as ranges, the anchors and `.` become explicit assertions and
// classes, and ignore case is applied here: ASCII letters get both cases
// spelled out, other characters are wrapped in (?i:...). Groups,
// quantifiers, alternation and look-ahead pass through unchanged, so the
// group numbers stay those of the source pattern.
#include <pcre2.h>

#include <optional>

#include "platform/regex/regex_internal.h"

namespace tallevo::regex_internal {
namespace {

// The two non-ASCII characters whose case partners are ASCII letters.
constexpr char32_t kLongS = 0x17F;
constexpr char32_t kKelvin = 0x212A;

const CharSet kDigits{{'0', '9'}};
const CharSet kWord{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
// ECMAScript's WhiteSpace (with every Zs character and U+FEFF) and LineTerminator.
const CharSet kSpace{{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                     {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                     {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
const CharSet kLineTerminators{{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};

// The set of a class escape: \d \D \w \W \s \S.
std::optional<CharSet> class_escape(char32_t c) {
  switch (c) {
    case 'd':
      return kDigits;
    case 'D':
      return kDigits.complement();
    case 'w':
      return kWord;
    case 'W':
      return kWord.complement();
    case 's':
      return kSpace;
    case 'S':
      return kSpace.complement();
    default:
      return std::nullopt;
  }
}

bool is_hex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char32_t hex_value(char32_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// One element of a class: a single character (which may start a range) or
// a class escape such as \d.
struct ClassAtom {
  std::optional<char32_t> character;
  CharSet set;
};

class Translator {
 public:
  Translator(std::string_view pattern, bool multiline, bool ignore_case)
      : p_(decode_utf8(pattern)), multiline_(multiline), ignore_case_(ignore_case) {}

  Translation run() {
    while (i_ < p_.size() && error_ == 0) term();
    if (error_ != 0) return {"", error_};
    return {std::move(out_), 0};
  }

 private:
  bool at_end() const { return i_ >= p_.size(); }
  char32_t peek(size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : 0; }

  void term() {
    const char32_t c = p_[i_++];
    switch (c) {
      case '\\':
        escape();
        break;
      case '[':
        char_class();
        break;
      case '.':
        out_ += kLineTerminators.complement().to_pcre2();
        break;
      case '^':
        out_ += multiline_ ? "(?<!" + kLineTerminators.complement().to_pcre2() + ")" : "\\A";
        break;
      case '$':
        out_ += multiline_ ? "(?!" + kLineTerminators.complement().to_pcre2() + ")" : "\\z";
        break;
      case '(':
        group_opening();
        break;
      case '{':
        if (!quantifier_braces()) literal(c);
        break;
      case ')':
      case '|':
      case '*':
      case '+':
      case '?':
        out_ += static_cast<char>(c);
        break;
      default:
        literal(c);
    }
  }

  // "(", "(?:", "(?=", "(?!" and the later "(?<=", "(?<!", "(?<name>" are
  // copied as they are; anything else after "(?" is left for PCRE2 to judge.
  void group_opening() {
    out_ += '(';
    if (peek() != '?') return;
    out_ += '?';
    ++i_;
    const char32_t c = peek();
    if (c == ':' || c == '=' || c == '!') {
      out_ += static_cast<char>(c);
      ++i_;
    } else if (c == '<') {
      while (!at_end() && p_[i_] < 0x80) {
        const char32_t d = p_[i_++];
        out_ += static_cast<char>(d);
        if (d == '>' || d == '=' || d == '!') break;
      }
    }
  }

  // Copies {n}, {n,} or {n,m}; anything else is a literal brace.
  bool quantifier_braces() {
    size_t j = i_;
    auto digits = [&] {
      const size_t from = j;
      while (j < p_.size() && is_digit(p_[j])) ++j;
      return j > from;
    };
    if (!digits()) return false;
    if (j < p_.size() && p_[j] == ',') {
      ++j;
      digits();
    }
    if (j >= p_.size() || p_[j] != '}') return false;
    out_ += '{';
    for (; i_ <= j; ++i_) out_ += static_cast<char>(p_[i_]);
    return true;
  }

  void escape() {
    if (at_end()) {
      error_ = PCRE2_ERROR_END_BACKSLASH;
      return;
    }
    const char32_t c = p_[i_];
    if (c == 'b' || c == 'B') {
      ++i_;
      out_ += c == 'b' ? "\\b" : "\\B";
      return;
    }
    if (auto set = class_escape(c)) {
      ++i_;
      out_ += set->to_pcre2();
      return;
    }
    if (c >= '1' && c <= '9') {
      std::string number;
      while (!at_end() && is_digit(p_[i_])) number += static_cast<char>(p_[i_++]);
      out_ += ignore_case_ ? "(?i:\\g{" + number + "})" : "\\g{" + number + "}";
      return;
    }
    literal(character_escape());
  }

  // The character of an escape that stands for one (i_ at the character
  // after the backslash): \f \n \r \t \v, \cX, \0, \xHH, \uHHHH (a pair of
  // surrogate escapes joined into one character), else the character itself.
  char32_t character_escape() {
    const char32_t c = p_[i_++];
    switch (c) {
      case 'f':
        return 0x0C;
      case 'n':
        return 0x0A;
      case 'r':
        return 0x0D;
      case 't':
        return 0x09;
      case 'v':
        return 0x0B;
      case '0':
        return 0;
      case 'c':
        if (is_ascii_letter(peek())) return p_[i_++] % 32;
        --i_;  // not a control escape: a backslash, then "c" as it is
        return '\\';
      case 'x':
        if (auto v = hex_digits(2)) return *v;
        return c;
      case 'u':
        if (auto v = hex_digits(4)) {
          if (*v >= 0xD800 && *v <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
            const size_t back = i_;
            i_ += 2;
            if (auto low = hex_digits(4); low && *low >= 0xDC00 && *low <= 0xDFFF)
              return 0x10000 + ((*v - 0xD800) << 10) + (*low - 0xDC00);
            i_ = back;
          }
          return *v;
        }
        return c;
      default:
        return c;
    }
  }

  std::optional<char32_t> hex_digits(size_t n) {
    if (i_ + n > p_.size()) return std::nullopt;
    char32_t v = 0;
    for (size_t k = 0; k < n; ++k) {
      if (!is_hex(p_[i_ + k])) return std::nullopt;
      v = v * 16 + hex_value(p_[i_ + k]);
    }
    i_ += n;
    return v;
  }

  void literal(char32_t c) {
    if (ignore_case_ && is_ascii_letter(c)) {
      out_ += CharSet{{c, c}}.with_ascii_cases().to_pcre2();
    } else if (c < 0x80 && (is_ascii_letter(c) || is_digit(c))) {
      out_ += static_cast<char>(c);
    } else if (ignore_case_ && c >= 0x80 && c != kLongS && c != kKelvin) {
      out_ += "(?i:" + escaped(c) + ")";
    } else {
      out_ += escaped(c);
    }
  }

  void char_class() {
    const bool negated = peek() == '^';
    if (negated) ++i_;
    CharSet set;
    while (true) {
      if (at_end()) {
        error_ = PCRE2_ERROR_MISSING_SQUARE_BRACKET;
        return;
      }
      if (p_[i_] == ']') {
        ++i_;
        break;
      }
      ClassAtom from = class_atom();
      if (error_ != 0) return;
      if (from.character && peek() == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
        ++i_;
        ClassAtom to = class_atom();
        if (error_ != 0) return;
        if (to.character) {
          if (*from.character > *to.character) {
            error_ = PCRE2_ERROR_CLASS_RANGE_ORDER;
            return;
          }
          set.add(*from.character, *to.character);
          continue;
        }
        // A class escape cannot end a range: both atoms and the hyphen stand for themselves.
        set.add(*from.character);
        set.add('-');
        set.add(to.set);
        continue;
      }
      if (from.character)
        set.add(*from.character);
      else
        set.add(from.set);
    }
    out_ += class_text(set, negated);
  }

  ClassAtom class_atom() {
    const char32_t c = p_[i_++];
    if (c != '\\') return {c, {}};
    if (at_end()) {
      error_ = PCRE2_ERROR_MISSING_SQUARE_BRACKET;
      return {};
    }
    if (auto set = class_escape(p_[i_])) {
      ++i_;
      return {std::nullopt, *set};
    }
    if (p_[i_] == 'b') {
      ++i_;
      return {0x08, {}};
    }
    if (p_[i_] == 'B') {
      error_ = PCRE2_ERROR_ESCAPE_INVALID_IN_CLASS;
      return {};
    }
    return {character_escape(), {}};
  }

  // A class for the characters of `set` (all others when negated). With
  // ignore case a character matches when a character of the set is the same
  // letter in another case: ASCII letters are paired here, so that s and k
  // never meet U+017F and U+212A; the other non-ASCII characters are left to
  // PCRE2's caseless matching, and a negated class becomes a look-ahead.
  std::string class_text(const CharSet& set, bool negated) const {
    if (!ignore_case_) return (negated ? set.complement() : set).to_pcre2();
    CharSet exact = set.intersect(0, 0x7F).with_ascii_cases();
    CharSet folded = set.intersect(0x80, kMaxCodePoint).without(kLongS).without(kKelvin);
    if (set.contains(kLongS)) exact.add(kLongS);
    if (set.contains(kKelvin)) exact.add(kKelvin);
    if (folded.empty()) return (negated ? exact.complement() : exact).to_pcre2();
    std::string any = "(?i:" + folded.to_pcre2() + ")";
    if (!exact.empty()) any = exact.to_pcre2() + "|" + any;
    if (!negated) return "(?:" + any + ")";
    return "(?:(?!" + any + ")" + CharSet{{0, kMaxCodePoint}}.to_pcre2() + ")";
  }

  const std::u32string p_;
  const bool multiline_;
  const bool ignore_case_;
  size_t i_ = 0;
  int error_ = 0;
  std::string out_;
};

}  // namespace

Translation translate_pattern(std::string_view pattern, bool multiline, bool ignore_case) {
  return Translator(pattern, multiline, ignore_case).run();
}

}  // namespace tallevo::regex_internal
