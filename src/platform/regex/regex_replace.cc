// The replace template of ECMAScript's String.prototype.replace
// (GetSubstitution): parsed once per call, expanded once per match.
#include "platform/regex/regex_internal.h"

namespace tallevo::regex_internal {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Scans once from left to right. Text from `literal_from` up to the current dollar is pending and
// becomes a literal piece only when a reference or the end of the template closes it.
std::vector<ReplacementPiece> parse_replacement(std::string_view replacement, size_t group_count) {
  using Kind = ReplacementPiece::Kind;
  std::vector<ReplacementPiece> pieces;
  size_t literal_from = 0;
  auto reference = [&](size_t at, size_t length, ReplacementPiece piece) {
    // Skips the empty literal that a reference at the very start, or right after another one,
    // would give.
    if (at > literal_from)
      pieces.push_back({Kind::kLiteral, replacement.substr(literal_from, at - literal_from), 0});
    pieces.push_back(piece);
    literal_from = at + length;
  };
  // Stops one short of the end because every reference needs a character after its dollar; a
  // trailing dollar stays in the last literal.
  for (size_t i = 0; i + 1 < replacement.size(); ++i) {
    if (replacement[i] != '$') continue;
    const char next = replacement[i + 1];
    if (next == '$') {
      // The first of the two dollars serves as the literal, so the piece is still a view into the
      // template.
      reference(i, 2, {Kind::kLiteral, replacement.substr(i, 1), 0});
    } else if (next == '&') {
      reference(i, 2, {Kind::kMatch, {}, 0});
    } else if (next == '`') {
      reference(i, 2, {Kind::kBefore, {}, 0});
    } else if (next == '\'') {
      reference(i, 2, {Kind::kAfter, {}, 0});
    } else if (is_digit(next)) {
      // Two digits when they name an existing group, else one digit followed
      // by a literal digit; $0 and $00 are no references.
      size_t digits = 1;
      size_t group = static_cast<size_t>(next - '0');
      if (i + 2 < replacement.size() && is_digit(replacement[i + 2])) {
        const size_t two = group * 10 + static_cast<size_t>(replacement[i + 2] - '0');
        // With one group, $10 gives two = 10, which is too large, so group 1 is used and the 0
        // stays literal. $01 gives two = 1 and takes both digits.
        if (two <= group_count) {
          digits = 2;
          group = two;
        }
      }
      // Leaves literal_from alone, so the dollar and its digits join the pending literal.
      if (group == 0 || group > group_count) continue;
      reference(i, 1 + digits, {Kind::kGroup, {}, group});
    } else {
      continue;
    }
    // The loop's ++i then lands just past the reference. Otherwise the second dollar of $$1 would
    // be read as the start of $1.
    i = literal_from - 1;
  }
  if (literal_from < replacement.size())
    pieces.push_back({Kind::kLiteral, replacement.substr(literal_from), 0});
  return pieces;
}

void append_replacement(const std::vector<ReplacementPiece>& pieces, std::string_view text,
                        const RegexMatch& match, std::string& out) {
  using Kind = ReplacementPiece::Kind;
  for (const ReplacementPiece& piece : pieces) {
    switch (piece.kind) {
      case Kind::kLiteral:
        out += piece.literal;
        break;
      case Kind::kGroup:
        // Groups are numbered from 1 but stored from 0. The index is in range only if the pieces
        // were parsed with the group count of the pattern that gave `match`.
        if (const auto& group = match.groups[piece.group - 1]) out += *group;
        break;
      case Kind::kMatch:
        out += match.text;
        break;
      case Kind::kBefore:
        // Cuts by byte_offset, as `position` counts characters and would be wrong after a
        // non-ASCII one. The text comes from the searched text, not from `out`, so earlier
        // replacements do not show in it.
        out += text.substr(0, match.byte_offset);
        break;
      case Kind::kAfter:
        out += text.substr(match.byte_offset + match.text.size());
        break;
    }
  }
}

}  // namespace tallevo::regex_internal
