// Case mapping and code pages through ICU.
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "platform/text/text.h"
#include "platform/text/text_system.h"

namespace tallevo {
namespace {

// Lets unique_ptr own a UConverter, so that early returns close it too.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(charset.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  return c;
}

}  // namespace

std::string map_case_unicode(std::string_view text, bool upper) {
  // Valid UTF-8 is mapped as it is, into the result: no UTF-16 in between.
  // Not valid, it goes through UTF-16, which replaces each fault by U+FFFD.
  if (is_valid_utf8(text)) {
    using Mapper = int32_t (*)(const char*, uint32_t, const char*, int32_t, char*, int32_t,
                               icu::Edits*, UErrorCode&);
    const Mapper mapper = upper ? static_cast<Mapper>(icu::CaseMap::utf8ToUpper)
                                : static_cast<Mapper>(icu::CaseMap::utf8ToLower);
    // Most mappings keep the length; a few grow a character to three.
    std::string out(text.size() + 16, '\0');
    // On overflow ICU reports the full length needed, so the second attempt has exactly enough
    // room. Ten U+0390 take 20 bytes, get room for 36 and need 60 in upper case: the first attempt
    // fails with n = 60, the second succeeds.
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      const int32_t n = mapper("", 0, text.data(), static_cast<int32_t>(text.size()), out.data(),
                               static_cast<int32_t>(out.size()), nullptr, status);
      // A result that fills the buffer with no room for a terminating NUL is only a warning in
      // ICU, and counts as success.
      if (U_SUCCESS(status)) {
        out.resize(static_cast<size_t>(n));
        return out;
      }
      // Any other failure leaves the loop for the UTF-16 way below.
      if (status != U_BUFFER_OVERFLOW_ERROR) break;
      out.resize(static_cast<size_t>(n));
    }
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the machine's language settings: "i" becomes
  // "I" even on a Turkish system.
  if (upper)
    u.toUpper(icu::Locale::getRoot());
  else
    u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string without_diacritics_unicode(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(status);
  // ICU calls do nothing once `status` holds a failure, so one check covers both lookups.
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString decomposed =
      decompose->normalize(icu::UnicodeString::fromUTF8(
                               icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                           status);
  icu::UnicodeString kept;
  // Going by UTF-16 units is enough: the marks dropped are single units, and surrogates lie
  // outside their range, so pairs are kept whole. "ș" decomposes into "s" and U+0326, and only the
  // "s" stays.
  for (int32_t i = 0; i < decomposed.length(); ++i)
    if (decomposed[i] < 0x300 || decomposed[i] > 0x36F) kept.append(decomposed[i]);
  // Composed again, so that what decomposes into more than letters and marks
  // (a Hangul syllable) is whole again.
  const icu::UnicodeString composed = compose->normalize(kept, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

// The pivot of ucnv_convertEx: the UTF-16 between the two converters, kept
// between pieces with whatever a cut character left in it.
constexpr size_t kPivotUnits = 4096;

// The pivot pointers point into this object's own array, so a State must stay where it was made;
// it is created on the heap and only its unique_ptr moves.
struct CharsetDecoder::State {
  Converter source;
  Converter utf8;
  UChar pivot[kPivotUnits];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  // Set by the first conversion; from then on the converters and the pivot carry their state from
  // piece to piece.
  bool started = false;
};

CharsetDecoder::CharsetDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
CharsetDecoder::~CharsetDecoder() = default;

std::unique_ptr<CharsetDecoder> CharsetDecoder::open(const std::string& charset,
                                                     Malformed malformed) {
  auto state = std::make_unique<State>();
  state->source = open_converter(charset);
  state->utf8 = open_converter("UTF-8");
  if (!state->source || !state->utf8) return nullptr;
  // ICU substitutes U+FFFD by default, so only kFail needs a callback of its own.
  if (malformed == Malformed::kFail) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(state->source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) return nullptr;
  }
  // The constructor is private, which make_unique could not call.
  return std::unique_ptr<CharsetDecoder>(new CharsetDecoder(std::move(state)));
}

// Converts through the pivot in as many rounds as the output room and the span limit require.
// `source` and `used` carry the progress between rounds, and `start` marks where the caller's own
// text ends.
bool CharsetDecoder::decode(std::string_view bytes, bool last, std::string& out) {
  // ICU refuses a source or target of 2 GiB or more in one call.
  constexpr size_t kMaxSpan = size_t{1} << 30;
  State& s = *state_;
  const size_t start = out.size();
  const char* source = bytes.data();
  const char* const source_end = source + bytes.size();
  // Most texts are mostly ASCII; the room doubles when it runs out.
  out.resize(start + bytes.size() + bytes.size() / 4 + 64);
  size_t used = start;
  for (;;) {
    const char* source_limit = source + std::min<size_t>(source_end - source, kMaxSpan);
    // Taken afresh each round, since a resize may have moved the buffer.
    char* target = out.data() + used;
    char* target_limit = target + std::min(out.size() - used, kMaxSpan);
    UErrorCode status = U_ZERO_ERROR;
    // The reset flag is set for the first call alone, or a character begun in an earlier piece
    // would be lost. The flush flag needs both the last piece and its final span; set sooner, it
    // would make a character that crosses a span border malformed.
    ucnv_convertEx(s.utf8.get(), s.source.get(), &target, target_limit, &source, source_limit,
                   s.pivot, &s.pivot_source, &s.pivot_target, s.pivot + kPivotUnits, !s.started,
                   last && source_limit == source_end, &status);
    s.started = true;
    used = static_cast<size_t>(target - out.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // Overflow with room left in `out` means that the target was capped at kMaxSpan; the next
      // round goes on from `used` without growing.
      if (used == out.size()) out.resize(out.size() * 2);
      continue;
    }
    if (U_FAILURE(status)) {
      // Drops what was already converted in this call, which keeps the promise that `out` is
      // unchanged on failure.
      out.resize(start);
      return false;
    }
    // Source left over here lies beyond the span limit and is taken by the next round.
    if (source == source_end) break;
  }
  out.resize(used);
  return true;
}

std::optional<std::string> encode_charset(std::string_view utf8, const std::string& charset,
                                          char substitute) {
  Converter c = open_converter(charset);
  if (!c) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const char sub[1] = {substitute};
  // Must come before the extraction, which writes these bytes for characters that the charset
  // lacks. A charset that refuses the substitute gives nullopt.
  ucnv_setSubstChars(c.get(), sub, 1, &status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // Four bytes per UTF-16 unit and some spare: "şţ€✓" is 4 units, gets room for 32 bytes and uses
  // 4 in windows-1250. A result that did not fit would be a failure, not a cut text.
  std::string out(static_cast<size_t>(u.length()) * 4 + 16, '\0');
  int32_t n = u.extract(out.data(), static_cast<int32_t>(out.size()), c.get(), status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace tallevo
