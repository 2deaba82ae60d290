// Names for the tables that are given none: "_" followed by nine
// characters from 0-9 and A-Z, unique within the run.
#pragma once

#include <cstdint>
#include <string>

namespace tallevo {

class TableNames {
 public:
  // `seed` varies the names between runs (a program passes the clock);
  // tests pass a fixed seed.
  explicit TableNames(uint64_t seed = 0) : counter_(seed) {}

  // A name that this generator has not given before: 36^9 calls in a row
  // give 36^9 different names.
  std::string next();

 private:
  uint64_t counter_;
};

}  // namespace tallevo
