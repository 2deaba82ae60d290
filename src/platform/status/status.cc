/*
 * Turns a status into text for test output and logs: the name of its code, followed in parentheses
 * by the context that was filled in. Numbers that are zero and texts that are empty are left out,
 * so the result shows only what the failure recorded. A success is its bare name, because it has
 * no context to read.
 */
#include "platform/status/status.h"

#include <ostream>

namespace tallevo {

// The switch has no default, so a compiler that warns about unhandled enumerators points out a
// code added without a name. The returned strings are literals and stay valid for the whole run.
const char* code_name(StatusCode code) {
  switch (code) {
    case StatusCode::kOk:
      return "kOk";
    case StatusCode::kOutputIsAnExport:
      return "kOutputIsAnExport";
    case StatusCode::kSagaUnreadable:
      return "kSagaUnreadable";
    case StatusCode::kSagaUnknownCharset:
      return "kSagaUnknownCharset";
    case StatusCode::kSagaUndecodable:
      return "kSagaUndecodable";
    case StatusCode::kSagaNoInvoices:
      return "kSagaNoInvoices";
    case StatusCode::kSagaCountsDiffer:
      return "kSagaCountsDiffer";
    case StatusCode::kSagaOutOfOrder:
      return "kSagaOutOfOrder";
    case StatusCode::kSagaIncomplete:
      return "kSagaIncomplete";
    case StatusCode::kSagaBadHeader:
      return "kSagaBadHeader";
    case StatusCode::kSagaBadLines:
      return "kSagaBadLines";
    case StatusCode::kSagaBadValue:
      return "kSagaBadValue";
    case StatusCode::kSagaOutOfMemory:
      return "kSagaOutOfMemory";
    case StatusCode::kSagaFieldMissing:
      return "kSagaFieldMissing";
    case StatusCode::kXlsxColumnMissing:
      return "kXlsxColumnMissing";
    case StatusCode::kXlsxColumnTwice:
      return "kXlsxColumnTwice";
    case StatusCode::kNrfactTooLong:
      return "kNrfactTooLong";
    case StatusCode::kInvoiceNumberRepeated:
      return "kInvoiceNumberRepeated";
    case StatusCode::kInvoiceNumberUnsplittable:
      return "kInvoiceNumberUnsplittable";
    case StatusCode::kSeriesTooLong:
      return "kSeriesTooLong";
    case StatusCode::kSaveFailed:
      return "kSaveFailed";
    case StatusCode::kSaveTemporaryFolder:
      return "kSaveTemporaryFolder";
    case StatusCode::kSaveTooManyRows:
      return "kSaveTooManyRows";
    case StatusCode::kSaveReadOnly:
      return "kSaveReadOnly";
    case StatusCode::kSaveNameTooLong:
      return "kSaveNameTooLong";
    case StatusCode::kSaveNoSpace:
      return "kSaveNoSpace";
    case StatusCode::kSaveNoPermission:
      return "kSaveNoPermission";
    case StatusCode::kSaveInUse:
      return "kSaveInUse";
    case StatusCode::kSaveOutOfMemory:
      return "kSaveOutOfMemory";
    case StatusCode::kImportNothing:
      return "kImportNothing";
    case StatusCode::kImportUnreadable:
      return "kImportUnreadable";
    case StatusCode::kImportSheetMissing:
      return "kImportSheetMissing";
    case StatusCode::kImportTooManyColumns:
      return "kImportTooManyColumns";
    case StatusCode::kImportOutOfMemory:
      return "kImportOutOfMemory";
    case StatusCode::kPartMissing:
      return "kPartMissing";
    case StatusCode::kPartDamaged:
      return "kPartDamaged";
    case StatusCode::kPartTooLarge:
      return "kPartTooLarge";
    case StatusCode::kTableWriteFailed:
      return "kTableWriteFailed";
    case StatusCode::kMemoWriteFailed:
      return "kMemoWriteFailed";
    case StatusCode::kTableBusy:
      return "kTableBusy";
    case StatusCode::kInexactValues:
      return "kInexactValues";
    case StatusCode::kXmlNotWellFormed:
      return "kXmlNotWellFormed";
    case StatusCode::kXmlBadDescription:
      return "kXmlBadDescription";
    case StatusCode::kXmlBadValue:
      return "kXmlBadValue";
    case StatusCode::kRegexBadPattern:
      return "kRegexBadPattern";
    case StatusCode::kRegexBadText:
      return "kRegexBadText";
    case StatusCode::kRegexTooCostly:
      return "kRegexTooCostly";
    case StatusCode::kRegexFailed:
      return "kRegexFailed";
  }
  // Reached only by a number cast to StatusCode that matches none of the names above.
  return "?";
}

std::string to_string(const Status& status) {
  std::string out = code_name(status.code());
  // Must come before context(), which may be called only on a failure: a success holds a null
  // pointer there.
  if (status.ok()) return out;
  const StatusContext& c = status.context();
  std::string members;
  // Puts the separator before each member but the first, so the callers need not know which
  // members were left out.
  auto add = [&](const char* name, const std::string& shown) {
    members += (members.empty() ? "" : ", ") + std::string(name) + "=" + shown;
  };
  // An empty text is skipped, so the output does not tell a member set to empty from one never
  // set.
  auto text = [&](const char* name, const std::string& v) {
    if (!v.empty()) add(name, "\"" + v + "\"");
  };
  // Zero means unset here. With row 3 and count 0, only row=3 appears.
  auto number = [&](const char* name, uint64_t v) {
    if (v != 0) add(name, std::to_string(v));
  };
  number("row", c.row);
  number("count", c.count);
  number("other_count", c.other_count);
  number("limit", c.limit);
  number("other_limit", c.other_limit);
  // Kept apart from number(), which takes an unsigned value: a negative code such as -8 would be
  // shown there as 18446744073709551608.
  if (c.engine_code != 0) add("engine_code", std::to_string(c.engine_code));
  text("file", c.file);
  text("part", c.part);
  text("field", c.field);
  text("value", c.value);
  // Each entry repeats the name, as in values[]="A", values[]="B". Unlike the single texts, an
  // empty entry is shown, so the number of entries stays visible.
  for (const std::string& v : c.values) add("values[]", "\"" + v + "\"");
  text("detail", c.detail);
  // The parentheses appear even when no member is set, so a failure without context reads
  // kSagaNoInvoices().
  return out + "(" + members + ")";
}

// GoogleTest finds this function by its name and argument type, so it has to stay in the namespace
// of Status for a failed comparison to print readable text.
void PrintTo(const Status& status, std::ostream* out) { *out << to_string(status); }

}  // namespace tallevo
