// Errors as values: what went wrong, as a code and its context.
//
// A step that can fail returns a Status, or a Result<T> (its value or its
// Status), and shows nothing. The program's front ends alone turn a Status
// into the text, title and icon of its box (the driver's and the importer's
// message catalogues), so that each text lives in one place and every
// message keeps its text, title, icon and order.
//
//   Result<Table> built = build_facturi_saga(antet, detalii);
//   if (!built.ok()) return show(dialogs, message_of(built.status()));
//
// and a test compares the code and its context whole:
//
//   EXPECT_EQ(built.status(), Status(StatusCode::kSagaFieldMissing, {.field = "tva"}));
//
// A Status that is ok holds a null pointer: making, copying and testing one
// costs nothing. Running out of memory is thrown (std::bad_alloc) up to the
// one place that catches it: the SAGA reader's and the importer's entries
// give it as their OutOfMemory code, the driver words it for other steps.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tallevo {

// What went wrong; each code lists the context it carries.
enum class StatusCode : uint8_t {
  kOk = 0,

  // The conversion run.
  kOutputIsAnExport,  // file: the workbook to write, which is one of the exports

  // The SAGA export (file: its path where given).
  kSagaUnreadable,      // file
  kSagaUnknownCharset,  // file; value: the charset the declaration names
  kSagaUndecodable,     // file; value: the charset the bytes are not valid in
  kSagaNoInvoices,      // -
  kSagaCountsDiffer,    // count: headers; other_count: line groups
  kSagaOutOfOrder,      // row: the first invoice out of order, from 1
  kSagaIncomplete,      // row: the last invoice read whole (0: none); value: its number
  kSagaBadHeader,       // row: the invoice; detail: the XML reader's reason
  kSagaBadLines,        // row: the invoice; detail: the XML reader's reason
  kSagaBadValue,        // row: the invoice; value: its number; field; detail
  kSagaOutOfMemory,     // file

  // The ledger's tables.
  kSagaFieldMissing,           // field: a field the export's tables lack
  kXlsxColumnMissing,          // field: a column the XLSX export lacks
  kXlsxColumnTwice,            // field: a column named more than once
  kNrfactTooLong,              // file: "xml" or "xlsx"; value: the number; limit: characters
  kInvoiceNumberRepeated,      // values: the first repeated number, then others;
                               // count: invoices of the first; other_count: repeated
                               // numbers beyond those in values; limit: the
                               // characters by which a number is named
  kInvoiceNumberUnsplittable,  // value: the number as read
  kSeriesTooLong,              // value: the number; limit: series characters;
                               // other_limit: number digits

  // The import workbook's save (file: the workbook).
  kSaveFailed,           // file
  kSaveTemporaryFolder,  // file; value: the temporary folder
  kSaveTooManyRows,      // file; limit: the records a sheet holds
  kSaveReadOnly,         // file
  kSaveNameTooLong,      // file
  kSaveNoSpace,          // file
  kSaveNoPermission,     // file
  kSaveInUse,            // file
  kSaveOutOfMemory,      // file; never shown: the ledger throws std::bad_alloc for it

  // The XLSX importer.
  kImportNothing,         // -
  kImportUnreadable,      // file: the workbook
  kImportSheetMissing,    // part: the sheet's name; value: its number, as text, when by number
  kImportTooManyColumns,  // -
  kImportOutOfMemory,     // file: the workbook or the part being read
  kPartMissing,           // part: the part's file name, or empty text
  kPartDamaged,           // part: the part's file name
  kPartTooLarge,          // part: the part's file name
  kTableWriteFailed,      // file: the table file
  kMemoWriteFailed,       // file: the memo file
  kTableBusy,             // file: the table file
  kInexactValues,         // file: the table; count: the values; row: the first's record,
                          // from 1; field: its column

  // XML tables (detail: the reason, Romanian, without diacritics).
  kXmlNotWellFormed,   // the parser rejected the text
  kXmlBadDescription,  // the type description cannot be read
  kXmlBadValue,        // a described field is not a number or does not fit its type; row: the
                       // record within the text, from 1; field: the element's name as
                       // written; value: its text

  // Regular expressions (detail: PCRE2's message; engine_code: its code).
  kRegexBadPattern,  // the pattern is rejected (or is not UTF-8)
  kRegexBadText,     // the text is not UTF-8
  kRegexTooCostly,   // a match limit or the operation's work budget was exceeded
  kRegexFailed,      // any other failed match, such as memory the engine lacked
};

// The name of `code` ("kPartDamaged"), for test output and logs.
const char* code_name(StatusCode code);

// What a failure is about; each code uses the members its comment names and
// leaves the others empty.
struct StatusContext {
  std::string file{};                 // a path, or the label of an export ("xml")
  std::string part{};                 // an archive part or a sheet
  std::string field{};                // a field or column
  std::string value{};                // the value at fault
  std::string detail{};               // a lower layer's reason, in its own words
  std::vector<std::string> values{};  // more values at fault, in their order
  uint64_t row = 0;                   // an element, invoice or record, from 1
  uint64_t count = 0;
  uint64_t other_count = 0;
  uint64_t limit = 0;
  uint64_t other_limit = 0;
  int64_t engine_code = 0;  // a lower layer's own error code

  friend bool operator==(const StatusContext&, const StatusContext&) = default;
};

// Success, or the code and context of what ended the step.
class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  // A failure. REQUIRES: code != StatusCode::kOk.
  Status(StatusCode code, StatusContext context = {})
      : rep_(std::make_unique<Rep>(Rep{code, std::move(context)})) {}
  Status(const Status& other) : rep_(other.rep_ ? std::make_unique<Rep>(*other.rep_) : nullptr) {}
  Status(Status&&) noexcept = default;
  Status& operator=(const Status& other) { return *this = Status(other); }
  Status& operator=(Status&&) noexcept = default;

  bool ok() const { return !rep_; }
  // kOk when ok().
  StatusCode code() const { return rep_ ? rep_->code : StatusCode::kOk; }
  // REQUIRES: !ok().
  const StatusContext& context() const { return rep_->context; }

  friend bool operator==(const Status& a, const Status& b) {
    return a.code() == b.code() && (a.ok() || a.context() == b.context());
  }

 private:
  struct Rep {
    StatusCode code;
    StatusContext context;
  };
  std::unique_ptr<Rep> rep_;
};

// "kOk", or the code and the context members that are set, numbers first
// and the detail last: `kSagaBadValue(row=3, field="Pret", value="F3",
// detail="...")`. Also how the tests print a Status.
std::string to_string(const Status& status);
void PrintTo(const Status& status, std::ostream* out);

// A value, or the Status that kept it from being made.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  // REQUIRES: !status.ok().
  Result(Status status) : v_(std::move(status)) {}

  bool ok() const { return v_.index() == 0; }
  // REQUIRES: ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // REQUIRES: !ok().
  const Status& status() const { return std::get<1>(v_); }

 private:
  std::variant<T, Status> v_;
};

}  // namespace tallevo
