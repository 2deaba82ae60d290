#include "platform/os/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tallevo {
namespace {

constexpr int kSlots = 64;
constexpr size_t kMaxPath = 4096;

enum SlotState : int { kFree, kFilling, kReady };

// Lock-free, so that a handler that interrupts a registration sees either
// the whole path or none.
struct Slot {
  std::atomic<int> state{kFree};
  char path[kMaxPath];
};
static_assert(std::atomic<int>::is_always_lock_free);

Slot slots[kSlots];

// The holds taken, and the last signal that arrived: a handler records its
// signal before it looks at the holds, and the last hold to go looks at the
// signal after it has gone, so that one of the two ends the process.
std::atomic<int> holds{0};
std::atomic<int> arrived{0};

void remove_registered(int signal_number) {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kReady) ::unlink(slot.path);
  }
  // Folders last, twice over for a folder inside another.
  for (int pass = 0; pass < 2; ++pass) {
    for (Slot& slot : slots) {
      if (slot.state.load(std::memory_order_acquire) == kReady) ::rmdir(slot.path);
    }
  }
  ::_exit(128 + signal_number);
}

void on_signal(int signal_number) {
  arrived.store(signal_number);
  if (holds.load() == 0) remove_registered(signal_number);
}

}  // namespace

void install_signal_cleanup() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  // A handler returns during a HoldSignals: the calls it interrupted, on
  // any thread, go on rather than fail with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // One handler at a time: a second signal waits until the first has ended
  // the process.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

RemoveOnSignal::RemoveOnSignal(const std::string& path) {
  if (path.empty() || path.size() >= kMaxPath) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(kReady, std::memory_order_release);
    slot_ = i;
    return;
  }
}

RemoveOnSignal::~RemoveOnSignal() {
  if (slot_ >= 0) slots[slot_].state.store(kFree, std::memory_order_release);
}

HoldSignals::HoldSignals() { holds.fetch_add(1); }

HoldSignals::~HoldSignals() {
  if (holds.fetch_sub(1) != 1) return;
  if (const int signal_number = arrived.load(); signal_number != 0)
    remove_registered(signal_number);
}

}  // namespace tallevo
