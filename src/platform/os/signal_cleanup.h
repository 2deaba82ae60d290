// Temporary paths that an interrupted run must not leave behind.
//
// A small fixed registry of paths, read by the handlers of SIGINT, SIGTERM
// and SIGHUP, which remove every registered file (then every registered
// folder, once emptied) with async-signal-safe calls only and end the
// process with 128 + the signal's number: 130, 143 and 129. SIGKILL cannot
// be handled, which is why temporary files are made without a name where
// the file system allows it (TempFile in env.h); the registry covers the
// names that remain. A HoldSignals keeps a handled signal from ending the
// process in the middle of steps that belong together.
//
// On Windows the handler is the console's (Ctrl+C, Ctrl+Break, the window
// closed), ending the process with 130; temporary files are deleted by the
// system as their handles close, so nothing is registered there.
#pragma once

#include <string>

namespace tallevo {

// Installs the handlers; main() calls it once, before any stage runs.
void install_signal_cleanup();

// Registers `path` for removal by the handlers while the object lives; its
// destructor only unregisters (removing the path stays the owner's task).
// When the registry is full or the path too long, nothing is registered.
class RemoveOnSignal {
 public:
  explicit RemoveOnSignal(const std::string& path);
  ~RemoveOnSignal();
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

  // Whether the path found a place in the registry.
  bool registered() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// Holds the handlers' work off while the object lives: a signal that
// arrives meanwhile removes the registered paths and ends the process
// only when the last hold goes, so that steps that must not be parted (two
// renames that replace a pair of files) are done whole. Holds may nest and
// be taken on any thread; a hold is short, since a signal waits for it.
// Without install_signal_cleanup() signals keep their default action.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;
};

}  // namespace tallevo
