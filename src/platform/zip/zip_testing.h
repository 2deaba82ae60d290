// Test helpers for damaged and hostile archives: header fields rewritten in
// the bytes of an archive that make_zip() wrote (no data descriptors, no
// archive comment).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tallevo::testing {

enum class ZipField { kCrc, kSize };

inline uint32_t zip_field_at(const std::string& zip, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(zip[at + i]);
  return v;
}

// The span [first, end) of the entry `name`, its local header and data; an
// empty span at the archive's end when there is none.
inline std::pair<size_t, size_t> zip_entry_span(const std::string& zip, const std::string& name) {
  size_t at = 0;
  while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\3\4") == 0) {
    size_t name_size = zip_field_at(zip, at + 26, 2), extra = zip_field_at(zip, at + 28, 2);
    size_t end = at + 30 + name_size + extra + zip_field_at(zip, at + 18, 4);
    if (zip.compare(at + 30, name_size, name) == 0) return {at, end};
    at = end;
  }
  return {zip.size(), zip.size()};
}

// `zip` with the checksum or the inflated size of the entry `name` set to
// `value`, in its local and its central header alike.
inline std::string patch_zip(std::string zip, const std::string& name, ZipField field,
                             uint32_t value) {
  auto put = [&](size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  const size_t local = zip_entry_span(zip, name).first;
  if (local < zip.size()) put(local + (field == ZipField::kCrc ? 14 : 22));
  const size_t directory_end = zip.rfind("PK\5\6");
  if (directory_end == std::string::npos) return zip;
  size_t at = zip_field_at(zip, directory_end + 16, 4);
  while (at + 46 <= zip.size() && zip.compare(at, 4, "PK\1\2") == 0) {
    size_t name_size = zip_field_at(zip, at + 28, 2);
    if (zip.compare(at + 46, name_size, name) == 0) put(at + (field == ZipField::kCrc ? 16 : 24));
    at += 46 + name_size + zip_field_at(zip, at + 30, 2) + zip_field_at(zip, at + 32, 2);
  }
  return zip;
}

}  // namespace tallevo::testing
