#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <bit>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "platform/os/process.h"
#include "platform/win/wide.h"

namespace tallevo {
namespace {

// Text for a console window: the UTF-8 written is shown through the
// console's own UTF-16 call, whatever code page the console is set to. A
// character cut between two writes waits for the rest of it.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    // Up to the last complete character.
    size_t end = pending_.size();
    for (size_t back = 0; back < 4 && back < end; ++back) {
      const unsigned char c = static_cast<unsigned char>(pending_[end - 1 - back]);
      if ((c & 0xC0) == 0x80) continue;
      const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      if (back + 1 < length) end -= back + 1;
      break;
    }
    const std::wstring text = win::widen(std::string_view(pending_).substr(0, end));
    pending_.erase(0, end);
    DWORD wrote = 0;
    if (!text.empty() &&
        !::WriteConsoleW(console_, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr))
      return 0;
    return n;
  }

 private:
  HANDLE console_;
  std::string pending_;
};

void set_up(FILE* file, DWORD handle_id, std::ostream& stream) {
  // No line ends translated: the bytes written are the bytes that arrive.
  ::_setmode(::_fileno(file), _O_BINARY);
  HANDLE h = ::GetStdHandle(handle_id);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || h == nullptr || !::GetConsoleMode(h, &mode)) return;
  // Never destroyed: the streams are flushed once more as the program ends,
  // after every static object of ours is gone.
  stream.rdbuf(new ConsoleBuffer(h));
}

}  // namespace

std::vector<std::string> command_arguments(int, char**) {
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) return args;
  for (int i = 1; i < n; ++i) args.push_back(win::narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::string program_folder(const char*) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return ".";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path_folder(win::narrow(path));
}

std::string current_folder() {
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return "";
  std::wstring path(n, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(n, path.data());
  if (got == 0 || got >= n) return "";
  path.resize(got);
  return win::narrow(path);
}

void set_up_console_output() {
  set_up(stdout, STD_OUTPUT_HANDLE, std::cout);
  set_up(stderr, STD_ERROR_HANDLE, std::cerr);
}

int available_processors() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<unsigned long long>(process));
  // More than one processor group: the process may use all of them.
  const DWORD all = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 0 ? static_cast<int>(all) : 1;
}

}  // namespace tallevo
