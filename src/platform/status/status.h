// Errors as values: what went wrong, as the message box that tells the user.
//
// A stage returns a Status (or a Result<T>, its value or its error) and
// shows nothing; the subsystem's entry, or the driver, decides to show it,
// so every message keeps its text, title, icon and order.
//
//   Result<Table> built = build_facturi_saga(antet, detalii);
//   if (!built.ok()) return show(dialogs, built.error());
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/dialogs/dialogs.h"

namespace tallevo {

struct Error {
  std::string text;  // line breaks are CR LF
  Icon icon = Icon::kWarning;
  std::string title = kCaption;

  friend bool operator==(const Error&, const Error&) = default;
};

// Success, or the error that ended the step.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  // REQUIRES: !ok().
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

// A value, or the error that kept it from being made.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  // REQUIRES: ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // REQUIRES: !ok().
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Shows `error` as its box; returns false, so that an entry that reports
// success as a bool can end with `return show(dialogs, error);`.
inline bool show(Dialogs& dialogs, const Error& error) {
  dialogs.message_box(error.text, error.icon, error.title);
  return false;
}

}  // namespace tallevo
