#include "platform/table/table_names.h"

namespace tallevo {

std::string TableNames::next() {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Multiplying by a prime coprime to 36^9 maps counters one-to-one onto
  // the name space, so names never repeat within a run yet look unrelated.
  constexpr unsigned __int128 kSpace = 101559956668416ull;  // 36^9
  uint64_t v =
      static_cast<uint64_t>((static_cast<unsigned __int128>(++counter_) * 1000000007u) % kSpace);
  std::string name(10, '_');
  for (int i = 9; i >= 1; --i) {
    name[static_cast<size_t>(i)] = kDigits[v % 36];
    v /= 36;
  }
  return name;
}

}  // namespace tallevo
