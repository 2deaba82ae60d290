// Interruptions on Windows: Ctrl+C, Ctrl+Break and closing the console
// window (or logging off) end the process with 130, as SIGINT does on POSIX.
// Temporary files need no registry here: they are opened to be deleted when
// their handle closes (win_env.cc), which ending the process does.
#include <windows.h>

#include <atomic>

#include "platform/os/signal_cleanup.h"

namespace tallevo {
namespace {

// Holds taken (HoldSignals); the handler, on a thread of its own, waits
// for the last to go.
std::atomic<int> holds{0};

BOOL WINAPI end_on_interrupt(DWORD) {
  while (holds.load() > 0) ::Sleep(1);
  // Handles close as the process ends, without running anything of ours
  // that another thread may be in the middle of.
  ::TerminateProcess(::GetCurrentProcess(), 130);
  return TRUE;
}

}  // namespace

void install_signal_cleanup() { ::SetConsoleCtrlHandler(end_on_interrupt, TRUE); }

RemoveOnSignal::RemoveOnSignal(const std::string&) {}

RemoveOnSignal::~RemoveOnSignal() = default;

HoldSignals::HoldSignals() { holds.fetch_add(1); }

HoldSignals::~HoldSignals() { holds.fetch_sub(1); }

}  // namespace tallevo
