#include "platform/regex/regex.h"

#include <pcre2.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/text/text.h"
#include "platform/regex/regex_internal.h"

namespace tallevo {
namespace {

// Without limits a catastrophic pattern backtracks for hours. These let an
// ordinary match over a text of a few hundred thousand characters through
// (`(a|b)*c` on 200,000 characters needs about 60 MB of backtracking frames)
// and stop a runaway one within a fraction of a second.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 10'000'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;

// PCRE2 applies those limits to each start position on its own, so a search
// that fails at every start position after scanning the rest of the text
// ([0-9]+$ on a long run of digits followed by a letter) costs the square of
// the text's length. One operation therefore has a budget for all its start
// positions and all the calls of its global loop. Callouts before every item
// of the pattern charge one unit each, plus the bytes the match pointer moved
// since the previous callout of the same start position (a possessive repeat
// scans without callouts). The budget grows with the text and the pattern,
// so work linear in both always fits: an ordinary pattern takes a few units
// per item and byte.
constexpr uint64_t kWorkBase = 10'000'000;
constexpr uint64_t kWorkPerItemAndByte = 20;

struct CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// The error `status` with PCRE2's `code` and its message.
Status failure(StatusCode status, int code) {
  PCRE2_UCHAR buf[256];
  const int n = pcre2_get_error_message(code, buf, sizeof buf);
  std::string message = n < 0 ? "PCRE2 error " + std::to_string(code)
                              : std::string(reinterpret_cast<const char*>(buf), n);
  return Status(status, {.detail = std::move(message), .engine_code = code});
}

Status pattern_failure(int code) { return failure(StatusCode::kRegexBadPattern, code); }

Status match_failure(int code) {
  if (code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT ||
      code == PCRE2_ERROR_HEAPLIMIT)
    return failure(StatusCode::kRegexTooCostly, code);
  if (code <= PCRE2_ERROR_UTF8_ERR1 && code >= PCRE2_ERROR_UTF8_ERR21)
    return failure(StatusCode::kRegexBadText, code);
  return failure(StatusCode::kRegexFailed, code);
}

Status out_of_memory() { return match_failure(PCRE2_ERROR_NOMEMORY); }

// Byte length of the UTF-8 character that starts at `text[i]` (the text is
// known to be valid).
size_t char_bytes(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

struct WorkBudget {
  uint64_t left = 0;
  size_t position = 0;  // of the previous callout of the current start position
};

int charge_work(pcre2_callout_block* block, void* data) {
  auto* budget = static_cast<WorkBudget*>(data);
  if (block->callout_flags & PCRE2_CALLOUT_STARTMATCH) budget->position = block->start_match;
  const size_t now = block->current_position;
  const uint64_t cost =
      1 + (now > budget->position ? now - budget->position : budget->position - now);
  budget->position = now;
  if (cost > budget->left) return PCRE2_ERROR_MATCHLIMIT;
  budget->left -= cost;
  return 0;
}

int count_item(pcre2_callout_enumerate_block*, void* data) {
  ++*static_cast<uint64_t*>(data);
  return 0;
}

// The match data and match context of one operation. A context of its own
// carries the operation's work budget, as the compiled pattern is shared by
// every thread that matches with it.
struct MatchScratch {
  std::unique_ptr<pcre2_match_data, MatchDataFree> data;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context;
};

// A text longer than this may have grown PCRE2's backtracking frames, which
// the match data keeps, far beyond what a short one needs: its scratch is not
// kept for the next operation, nor is that of an operation that failed.
constexpr size_t kPooledTextBytes = 64 * 1024;

// The scratch of a pattern that no operation holds: a pattern applied to a
// text per row allocates its match data once per thread rather than once per
// row. A thread looks first in the slot its id picks, then in the next few,
// so that threads matching at once seldom touch the same slot, and no lock
// is taken.
class ScratchPool {
 public:
  ScratchPool() = default;
  ScratchPool(const ScratchPool&) = delete;
  ScratchPool& operator=(const ScratchPool&) = delete;
  ~ScratchPool() {
    for (Slot& slot : slots_) delete slot.scratch.load(std::memory_order_acquire);
  }

  // An idle scratch near this thread's slot, or null.
  std::unique_ptr<MatchScratch> take() {
    const size_t home = home_slot();
    for (size_t i = 0; i < kProbes; ++i) {
      std::atomic<MatchScratch*>& slot = slots_[(home + i) % kSlots].scratch;
      if (slot.load(std::memory_order_relaxed) == nullptr) continue;
      if (MatchScratch* found = slot.exchange(nullptr, std::memory_order_acquire))
        return std::unique_ptr<MatchScratch>(found);
    }
    return nullptr;
  }

  // Keeps `scratch` in a free slot near this thread's; frees it when there
  // is none.
  void give_back(std::unique_ptr<MatchScratch> scratch) {
    const size_t home = home_slot();
    for (size_t i = 0; i < kProbes; ++i) {
      MatchScratch* empty = nullptr;
      if (slots_[(home + i) % kSlots].scratch.compare_exchange_strong(
              empty, scratch.get(), std::memory_order_release, std::memory_order_relaxed)) {
        scratch.release();
        return;
      }
    }
  }

 private:
  static constexpr size_t kSlots = 32;
  static constexpr size_t kProbes = 4;
  // One cache line a slot: a slot in use stays in its thread's cache.
  struct alignas(64) Slot {
    std::atomic<MatchScratch*> scratch{nullptr};
  };

  static size_t home_slot() { return std::hash<std::thread::id>()(std::this_thread::get_id()); }

  Slot slots_[kSlots];
};

// A scratch borrowed from a pool for the span of one operation, a new one
// when none is idle; given back when the lease ends.
class ScratchLease {
 public:
  // `code` and `limits` (the context with the limits) are those of the
  // pattern that owns `pool`.
  ScratchLease(ScratchPool& pool, const pcre2_code* code, pcre2_match_context* limits)
      : pool_(pool), scratch_(pool.take()) {
    if (scratch_) return;
    auto scratch = std::make_unique<MatchScratch>();
    scratch->data.reset(pcre2_match_data_create_from_pattern(code, nullptr));
    scratch->context.reset(pcre2_match_context_copy(limits));
    if (scratch->data && scratch->context) scratch_ = std::move(scratch);
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease() {
    if (scratch_ && keep_) pool_.give_back(std::move(scratch_));
  }

  // Null when PCRE2 could not allocate it.
  MatchScratch* get() const { return scratch_.get(); }
  // The scratch is freed when the lease ends instead of going back.
  void discard() { keep_ = false; }

 private:
  ScratchPool& pool_;
  std::unique_ptr<MatchScratch> scratch_;
  bool keep_ = true;
};

}  // namespace

struct Regex::Compiled {
  std::unique_ptr<pcre2_code, CodeFree> code;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context;  // with the limits
  size_t group_count = 0;
  uint64_t items = 0;  // callouts in the pattern
  bool global = false;
  ScratchPool scratch;
};

Regex::Regex(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

size_t Regex::group_count() const { return compiled_->group_count; }

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
  // A pattern that is not UTF-8 goes to PCRE2 untranslated, for its own
  // UTF-8 error code.
  std::string translated(pattern);
  if (is_valid_utf8(pattern)) {
    auto t = regex_internal::translate_pattern(pattern, options.multiline, options.ignore_case);
    if (t.error_code != 0) return pattern_failure(t.error_code);
    translated = std::move(t.pattern);
  }
  // ALLOW_EMPTY_CLASS keeps "[]" (never matches) and "[^]" (any character)
  // of the source should PCRE2 see them; NEVER_UCP keeps \d \w \b ASCII;
  // NEVER_BACKSLASH_C keeps a match from splitting a character;
  // AUTO_CALLOUT lets the work budget see the match's progress.
  const uint32_t flags = PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                         PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C | PCRE2_AUTO_CALLOUT;
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  auto compiled = std::make_unique<Compiled>();
  compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                                     translated.size(), flags, &error, &error_offset, nullptr));
  if (!compiled->code) return pattern_failure(error);
  compiled->context.reset(pcre2_match_context_create(nullptr));
  if (!compiled->context) return out_of_memory();
  pcre2_set_match_limit(compiled->context.get(), kMatchLimit);
  pcre2_set_depth_limit(compiled->context.get(), kDepthLimit);
  pcre2_set_heap_limit(compiled->context.get(), kHeapLimitKiB);
  uint32_t captures = 0;
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
  compiled->group_count = captures;
  pcre2_callout_enumerate(compiled->code.get(), count_item, &compiled->items);
  compiled->global = options.global;
  return Regex(std::move(compiled));
}

Result<std::vector<RegexMatch>> Regex::match(std::string_view text) const {
  ScratchLease lease(compiled_->scratch, compiled_->code.get(), compiled_->context.get());
  if (!lease.get()) return out_of_memory();
  if (text.size() > kPooledTextBytes) lease.discard();
  pcre2_match_data* data = lease.get()->data.get();
  pcre2_match_context* context = lease.get()->context.get();
  WorkBudget budget{kWorkBase + kWorkPerItemAndByte * compiled_->items * text.size()};
  pcre2_set_callout(context, charge_work, &budget);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::vector<RegexMatch> matches;
  // The running character count up to `counted_bytes`: matches come in
  // order, so positions cost one pass over the text in all.
  size_t counted_bytes = 0;
  size_t counted_chars = 0;
  uint32_t check = 0;  // PCRE2 checks the UTF-8 of the whole text on the first call
  for (size_t from = 0; from <= text.size();) {
    const int rc = pcre2_match(compiled_->code.get(), subject, text.size(), from, check, data,
                               context);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      lease.discard();
      return match_failure(rc);
    }
    check = PCRE2_NO_UTF_CHECK;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    const size_t begin = ov[0];
    const size_t end = ov[1];
    RegexMatch m;
    m.text = text.substr(begin, end - begin);
    m.byte_offset = begin;
    counted_chars += char_count(text.substr(counted_bytes, begin - counted_bytes));
    counted_bytes = begin;
    m.position = counted_chars;
    m.length = char_count(m.text);
    m.groups.resize(compiled_->group_count);
    for (size_t g = 1; g <= compiled_->group_count && g < static_cast<size_t>(rc); ++g) {
      if (ov[2 * g] != PCRE2_UNSET)
        m.groups[g - 1] = text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
    }
    matches.push_back(std::move(m));
    if (!compiled_->global) break;
    // As ECMAScript's global matching does: after an empty match the next
    // search starts one character further on.
    if (end > begin)
      from = end;
    else if (end < text.size())
      from = end + char_bytes(text, end);
    else
      break;
  }
  return matches;
}

Result<std::string> Regex::replace(std::string_view text, std::string_view replacement) const {
  auto found = match(text);
  if (!found.ok()) return found.status();
  const auto pieces = regex_internal::parse_replacement(replacement, compiled_->group_count);
  std::string out;
  size_t copied = 0;
  for (const RegexMatch& m : found.value()) {
    out += text.substr(copied, m.byte_offset - copied);
    regex_internal::append_replacement(pieces, text, m, out);
    copied = m.byte_offset + m.text.size();
  }
  out += text.substr(copied);
  return out;
}

}  // namespace tallevo
