// Holds a file open as a spreadsheet program holds the workbook it shows:
// opened without sharing, so that no other program can open, replace or
// delete it meanwhile. Prints "ready" once it holds the file and lets go
// when its standard input ends.
//
//   hold_open PATH
//
// Exit status: 0 after holding the file, 1 when it cannot be opened, 2 for
// a wrong call.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: hold_open PATH\n", stderr);
    return 2;
  }
  HANDLE held = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_open: the file cannot be opened (error %lu)\n", ::GetLastError());
    return 1;
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  char buffer[256];
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
  ::CloseHandle(held);
  return 0;
}
