// Presses Ctrl+C in the middle of a program's save, as a user at its console
// does: starts PROGRAM with ARGS in a console of the helper's own, with
// TEMP_FOLDER as its folder for temporary files and the helper's standard
// handles as its own; as soon as a staged file (".NAME.tmp") shows in
// TEMP_FOLDER or in the current folder, sends Ctrl+C to every process of
// the console but the helper, and ends with the program's exit status.
//
//   ctrl_c TEMP_FOLDER PROGRAM [ARGS...]
//
// Exit status: the program's; 97 when it ended before anything was staged,
// or did not stage or end within two minutes; 98 when it could not be
// started or Ctrl+C not sent; 2 for a wrong call. The helper's own messages
// start "ctrl_c:".
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// ARG as one argument of a command line, as CommandLineToArgvW and the C
// runtimes split it: in quotes, with the backslashes before a quote doubled.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// Whether a staged file shows in FOLDER.
bool staged_in(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileW((folder + L"\\.*.tmp").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::FindClose(h);
  return true;
}

// An inheritable copy of one of the helper's standard handles.
HANDLE inheritable(DWORD which) {
  HANDLE copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(which), ::GetCurrentProcess(), &copy, 0,
                    TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

int fail(int status, const char* what) {
  std::fprintf(stderr, "ctrl_c: %s (error %lu)\n", what, ::GetLastError());
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: ctrl_c TEMP_FOLDER PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const std::wstring temp = argv[1];
  std::wstring command = quoted(argv[2]);
  for (int i = 3; i < argc; ++i) command += L" " + quoted(argv[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable(STD_ERROR_HANDLE);
  // A console of its own, which only the helper and the program share: the
  // helper's may be none (Wine gives a program started from a pipe no
  // console that can take control events), or that of a whole session.
  ::FreeConsole();
  if (!::AllocConsole()) return fail(98, "no console of its own");
  ::SetEnvironmentVariableW(L"TMP", temp.c_str());
  ::SetEnvironmentVariableW(L"TEMP", temp.c_str());
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(argv[2], command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &child)) {
    return fail(98, "the program did not start");
  }
  // Only now: a child inherits whether Ctrl+C is ignored.
  ::SetConsoleCtrlHandler(nullptr, TRUE);

  const ULONGLONG deadline = ::GetTickCount64() + 120000;
  bool pressed = false;
  while (!pressed && ::WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT &&
         ::GetTickCount64() < deadline) {
    if (staged_in(temp) || staged_in(L".")) {
      pressed = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      if (!pressed) return fail(98, "Ctrl+C could not be sent");
    }
  }
  if (!pressed) {
    const bool ended = ::WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0;
    ::TerminateProcess(child.hProcess, 97);
    std::fputs(ended ? "ctrl_c: the program ended before anything was staged\n"
                     : "ctrl_c: nothing was staged within two minutes\n",
               stderr);
    return 97;
  }
  if (::WaitForSingleObject(child.hProcess, 120000) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.hProcess, 97);
    std::fputs("ctrl_c: the program did not end within two minutes of Ctrl+C\n", stderr);
    return 97;
  }
  DWORD status = 97;
  ::GetExitCodeProcess(child.hProcess, &status);
  return static_cast<int>(status);
}
