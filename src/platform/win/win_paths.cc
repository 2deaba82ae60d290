// Paths on Windows: "\" and "/" both separate, a drive ("C:") or a share
// ("\\server\share") leads; random names from the system's generator.
#include <windows.h>
#include <bcrypt.h>

#include <chrono>
#include <cstdio>

#include "platform/os/env.h"

namespace tallevo {
namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

// The length of the drive or share that leads `path`: 2 for "C:", the
// "\\server\share" part of a UNC path, 0 otherwise.
size_t root_length(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return 2;
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    size_t server_end = path.find_first_of("\\/", 2);
    if (server_end == std::string::npos) return path.size();
    size_t share_end = path.find_first_of("\\/", server_end + 1);
    return share_end == std::string::npos ? path.size() : share_end;
  }
  return 0;
}

// The position of the last separator after the root, npos when there is none.
size_t last_separator(const std::string& path) {
  const size_t root = root_length(path);
  size_t at = path.find_last_of("\\/");
  return at == std::string::npos || at < root ? std::string::npos : at;
}

}  // namespace

std::string random_hex() {
  uint64_t n = 0;
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&n), sizeof n,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    // Never on a supported system; the clock still gives a name that an
    // exclusive creation keeps exclusive.
    n = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
  return text;
}

// With the separator that the folder already uses, so that a path typed
// with "/" reads the same in messages; "\" when it has none.
std::string path_join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (separator(folder.back()) || (folder.size() == 2 && root_length(folder) == 2))
    return folder + name;
  const size_t at = folder.find_last_of("\\/");
  return folder + (at != std::string::npos ? folder[at] : '\\') + name;
}

std::string path_folder(const std::string& path) {
  const size_t root = root_length(path);
  const size_t at = last_separator(path);
  if (at == std::string::npos) return root < path.size() ? path.substr(0, root) : "";
  // The separator right after the drive (or alone) is the root folder itself.
  if (at == root) return path.substr(0, root + 1);
  return path.substr(0, at);
}

bool path_is_absolute(const std::string& path) {
  // "C:name" is relative to the drive's current folder; "\name" and a
  // share are not.
  return (!path.empty() && separator(path[0])) ||
         (root_length(path) == 2 && path.size() > 2 && separator(path[2]));
}

std::string path_file_name(const std::string& path) {
  const size_t at = last_separator(path);
  if (at != std::string::npos) return path.substr(at + 1);
  const size_t root = root_length(path);
  return root < path.size() ? path.substr(root) : "";
}

std::string path_extension(const std::string& path) {
  std::string name = path_file_name(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string path_with_extension(const std::string& path, const std::string& extension) {
  const size_t at = last_separator(path);
  const size_t dot = path.rfind('.');
  const bool in_name = dot != std::string::npos && (at == std::string::npos || dot > at) &&
                       dot >= root_length(path);
  return (in_name ? path.substr(0, dot) : path) + "." + extension;
}

}  // namespace tallevo
