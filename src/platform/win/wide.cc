/*
 * Converts text in two passes, a first call that measures and a second that fills, and builds the
 * path form on top of widen(). Where the system cannot resolve a name, file_path() gives it back
 * widened, with its separators turned but without a prefix.
 */
#include "platform/win/wide.h"

#include <windows.h>

#include <climits>

namespace tallevo::win {

std::wstring widen(std::string_view utf8) {
  // The system takes the length as an int and refuses a length of 0.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::wstring file_path(const std::string& path) {
  std::wstring p = widen(path);
  for (wchar_t& c : p)
    if (c == L'/') c = L'\\';
  if (p.starts_with(L"\\\\?\\") || p.starts_with(L"\\\\.\\")) return p;
  // GetFullPathNameW resolves "." and "..", the current folder and drive,
  // as the system would for the plain name.
  const DWORD n = ::GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (n == 0) return p;
  // The measuring call counts the terminating null and the filling call does not, so a result that
  // fits has got < n.
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(p.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return p;
  full.resize(got);
  // "\\srv\a" loses its two leading backslashes and becomes "\\?\UNC\srv\a".
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace tallevo::win
