// A workbook part held in memory, for the tests and fuzz targets of the
// part readers and the passes over a sheet.
#pragma once

#include <memory>
#include <string>

#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {

// The part `name` holding `bytes`. With `fails_at` set, a read that reaches
// that offset, or finish(), fails the part with the state `failure`, as a
// part does whose damage lies there.
class BytesPart : public Part {
 public:
  BytesPart(std::string name, std::string bytes)
      : name_(std::move(name)), bytes_(std::move(bytes)) {}

  const std::string& name() const override { return name_; }
  State state() const override { return state_; }
  uint64_t size() const override { return bytes_.size(); }
  bool read_at(uint64_t offset, size_t n, std::string& out) override {
    out.clear();
    if (state_ == State::kOk && offset + n > fails_at) state_ = failure;
    if (state_ != State::kOk) return false;
    if (offset < bytes_.size()) out = bytes_.substr(offset, n);
    return true;
  }
  State finish() override {
    if (fails_at != UINT64_MAX) state_ = failure;
    return state_;
  }

  uint64_t fails_at = UINT64_MAX;
  State failure = State::kDamaged;

 private:
  std::string name_, bytes_;
  State state_ = State::kOk;
};

}  // namespace tallevo::xlsximport
