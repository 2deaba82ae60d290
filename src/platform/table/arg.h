// A loose argument: absent, text, number or logical, as the callers of the
// pattern helpers and of the importer pass them. The accessors keep each
// operation's defaults in one place: "the value, or `def` when absent or of another kind".
#pragma once

#include <string>
#include <variant>

namespace tallevo {

class Arg {
 public:
  Arg() = default;  // absent
  Arg(const char* text) : value_(std::string(text)) {}
  Arg(std::string text) : value_(std::move(text)) {}
  Arg(double number) : value_(number) {}
  Arg(int number) : value_(static_cast<double>(number)) {}
  Arg(bool logical) : value_(logical) {}

  bool is_absent() const { return std::holds_alternative<std::monostate>(value_); }
  bool is_text() const { return std::holds_alternative<std::string>(value_); }
  bool is_number() const { return std::holds_alternative<double>(value_); }
  bool is_logical() const { return std::holds_alternative<bool>(value_); }

  std::string as_text(const std::string& def) const {
    return is_text() ? std::get<std::string>(value_) : def;
  }
  double as_number(double def) const { return is_number() ? std::get<double>(value_) : def; }
  bool as_logical(bool def) const { return is_logical() ? std::get<bool>(value_) : def; }

 private:
  std::variant<std::monostate, std::string, double, bool> value_;
};

}  // namespace tallevo
