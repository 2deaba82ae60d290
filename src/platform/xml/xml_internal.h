// The stages of the XML-to-table conversion: the type description, the
// typed reading of field texts and the parser's reasons.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/value.h"

namespace tallevo::xml_internal {

// The zero bytes that follow the text of a parsed document, so that its
// names and texts can be read a word (8 bytes) at a time, past their
// terminators, up to this many bytes from where they start.
inline constexpr size_t kTextPadding = 64;

// Words are read in memory order, their first byte lowest.
static_assert(std::endian::native == std::endian::little);
inline constexpr uint64_t kLowBits = 0x0101010101010101ULL;
inline constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// The high bit of the bytes of `word` that equal `b`, and perhaps of bytes
// above the lowest of them: exact as to whether there is one and where the
// lowest is.
inline uint64_t bytes_equal_to(uint64_t word, char b) {
  const uint64_t x = word ^ (kLowBits * static_cast<unsigned char>(b));
  return (x - kLowBits) & ~x & kHighBits;
}

// Name of the element that carries a type description.
inline constexpr std::string_view kDescriptionElement = "table-fields";

// The fields of a description text ("pret N(20,4); um C(10); nr I"), in
// order. Returns nullopt and sets `reason` when a part cannot be read.
std::optional<std::vector<Column>> parse_description(std::string_view text, std::string& reason);

// Reads the text of a field described by `field`: a decimal for N (blank
// text is zero; more decimals than the field has are rounded), a 32-bit
// integer for I (blank text is zero), the text cut or padded to the width
// for C.
// Returns nullopt and sets `reason` when the text is not a number of that
// kind or its integer part does not fit the width.
std::optional<Value> typed_value(const Column& field, std::string_view text, std::string& reason);

// As typed_value(), but a C text as a table column stores it: cut to the
// width and without the blanks at its end (the column pads it again).
std::optional<Value> stored_value(const Column& field, std::string_view text, std::string& reason);

// The text of a C field as stored_value() gives it: a view of `text` cut to
// the width and without the blanks at its end. REQUIRES: a C field.
std::string_view stored_text(const Column& field, std::string_view text);

// The text of an element: its text children with their entity and
// character references decoded (a reference to U+0000 is dropped) and its
// CDATA children as they stand, joined, each with its line ends read as XML
// reads them (CR LF and CR by itself become LF, but not a CR written as a
// reference), as valid UTF-8 (invalid sequences become U+FFFD). REQUIRES:
// the document was parsed in place, with pugi::parse_embed_pcdata and
// without pugi::parse_escapes and pugi::parse_eol, from a text followed by
// kTextPadding bytes. The view
// points into the parsed document or into `scratch`.
std::string_view element_text(pugi::xml_node element, std::string& scratch);

// The text of an element whose only content is `raw`, a text as it stands
// in the document (no markup, no '\0'): what element_text() gives for it.
// The view is `raw` itself or points into `scratch`.
std::string_view plain_text(std::string_view raw, std::string& scratch);

// Why the parser rejected a text, in Romanian.
std::string parse_reason(const pugi::xml_parse_result& result);

}  // namespace tallevo::xml_internal
