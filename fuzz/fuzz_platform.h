// What the fuzz targets share: a scratch folder that lives as long as the
// process, into which each input is written as a workbook part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallevo::fuzz {

// Writes `data` as the file `name` in the scratch folder (replacing it) and
// returns its path.
std::string write_part(const std::string& name, std::string_view data);

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace tallevo::fuzz
