/*
 * Turns the program's arguments into a CommandLine value and supplies the help text, path
 * resolution and display test that go with it. Parsing is one pass that fills fields as options
 * are met and settles on batch mode only after the loop, once both files are known to be named. A
 * bad argument ends the pass at once with an error text in the result; nothing is printed here.
 * File names are stored as typed, and resolve_path makes them absolute in a separate call, against
 * a folder its caller passes in.
 */
#include <algorithm>
#include <charconv>
#include <filesystem>

#include "driver/driver_internal.h"
#include "platform/executor/executor.h"
#include "platform/os/process.h"
#include "platform/xlsxwriter/xlsx_writer.h"

namespace tallevo::driver {
namespace {

// Starts from a fresh CommandLine, so options read before the error are dropped.
CommandLine wrong_usage(std::string error) {
  CommandLine c;
  c.mode = CommandLine::Mode::kWrongUsage;
  c.error = std::move(error);
  return c;
}

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

// The error text for --threads follows this constant, but usage_text spells the limit out in
// digits and must be changed by hand with it.
constexpr int kMaxThreads = Executor::kMaxThreads;

// A whole number from 1 to kMaxThreads in decimal digits (from_chars takes
// no sign but the minus, no blanks); 0 for anything else.
int thread_count(const std::string& text) {
  int n = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  // The ptr test refuses trailing text: "8x" parses as 8 but stops before the end, so it gives 0.
  // "-3" parses whole and falls to the range test.
  return ec == std::errc() && ptr == end && n >= 1 && n <= kMaxThreads ? n : 0;
}

#ifndef _WIN32
// `path` (absolute) without its "." components, each ".." taken away with
// the component before it, or from the target of that component where it
// is a symbolic link: after a link, ".." leads up from where the link
// points, as the kernel takes it. A link that points nowhere leaves the rest
// to the kernel, as text.
std::filesystem::path resolved_as_the_kernel_does(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  fs::path resolved;
  for (auto part = path.begin(); part != path.end(); ++part) {
    if (*part == ".") continue;
    if (*part != "..") {
      resolved /= *part;
      continue;
    }
    std::error_code ec;
    // Only a link directly before a ".." is looked up; other links stay in the path by name. A
    // component that can't be examined counts as no link and is removed as text.
    if (fs::is_symlink(resolved, ec)) {
      fs::path target = fs::canonical(resolved, ec);
      if (ec) {
        // `part` still stands on the "..", so it is kept along with all that follows.
        for (; part != path.end(); ++part) resolved /= *part;
        return resolved;
      }
      // With /a/link pointing to /x/y, "/a/link/../f" becomes /x/f, where plain text handling
      // would give /a/f.
      resolved = std::move(target);
    }
    // The parent of the root is the root, so surplus ".." components stop there.
    resolved = resolved.parent_path();
  }
  return resolved;
}
#endif

}  // namespace

int hardware_threads() { return available_processors(); }

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine c;
  c.threads = hardware_threads();
  if (args.empty()) return c;
  // Help and version count only as the sole argument; beside others they reach the loop and are
  // refused as unknown.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    c.mode = CommandLine::Mode::kHelp;
    return c;
  }
  if (args.size() == 1 && args[0] == "--version") {
    c.mode = CommandLine::Mode::kVersion;
    return c;
  }
  // c.threads already holds the default, so it can't show whether the option was seen.
  bool threads_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--threads") {
      if (threads_given) return wrong_usage("option --threads given twice");
      threads_given = true;
      // A missing value and a bad one both become 0. The increment steps over the value, so the
      // loop goes on with the next option.
      c.threads = i + 1 < args.size() ? thread_count(args[++i]) : 0;
      if (c.threads == 0) {
        return wrong_usage("option --threads needs a whole number from 1 to " +
                           std::to_string(kMaxThreads));
      }
      continue;
    }
    if (option == "--report") {
      if (c.report) return wrong_usage("option --report given twice");
      c.report = true;
      continue;
    }
    std::string* target = option == "--saga" ? &c.saga : option == "--xlsx" ? &c.xlsx : nullptr;
    if (target == nullptr) return wrong_usage("unknown argument " + option);
    // Refusing an empty name also lets a non-empty field mean "already given" in the test below.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      return wrong_usage("option " + option + " needs a file");
    }
    if (!target->empty()) return wrong_usage("option " + option + " given twice");
    *target = args[++i];
  }
  // --threads alone leaves the run interactive.
  if (c.saga.empty() && c.xlsx.empty() && !c.report) return c;
  // --report alone gets this far too, so it is refused for want of --saga.
  if (c.saga.empty()) return wrong_usage("option --saga is missing");
  if (c.xlsx.empty()) return wrong_usage("option --xlsx is missing");
  c.mode = CommandLine::Mode::kBatch;
  return c;
}

std::string usage_text() {
  return "Usage: tallevo [--threads N]                     choose the exports in dialogs\n"
         "       tallevo --saga FILE.xml --xlsx FILE.xlsx [--report] [--threads N]\n"
         "                                                 batch mode, without a display\n"
         "       tallevo --help | --version\n"
         "  --saga FILE.xml   the SAGA XML export (batch mode; no default)\n"
         "  --xlsx FILE.xlsx  the XLSX export (batch mode; no default)\n"
         "  --report          after the final message, print the reconciliation report:\n"
         "                    counts, unmatched invoices, sums per VAT rate, the check\n"
         "                    of the written totals (default: off)\n"
         "  --threads N       work on at most N threads, 1 to 256, this one included,\n"
         "                    over the whole run: read both exports at once, each in\n"
         "                    pieces side by side, build the tables over ranges of\n"
         "                    rows and compress the workbook in blocks; the file is\n"
         "                    the same for any N (default: the processors this process\n"
         "                    may use, its affinity within its CPU quota)\n"
         "  --help, -h        print this text\n"
         "  --version         print the version\n"
         "Writes facturi_mirun.xlsx beside the XLSX export. Exit status: 0 when it was\n"
         "saved, 1 when the run ended on a failure or a refused file (or, with --report,\n"
         "when the written totals differ from the SAGA lines'), 2 on wrong usage.\n";
}

std::string version_text() { return std::string("tallevo ") + TALLEVO_VERSION + "\n"; }

std::string resolve_path(const std::string& current_folder, const std::string& path) {
  // Built from and read back as UTF-8, never the system's narrow code page.
  const auto utf8_path = [](const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  };
  std::filesystem::path p = utf8_path(path);
  // An absolute path ignores current_folder; a relative one needs that folder to be absolute.
  if (p.is_relative()) p = utf8_path(current_folder) / p;
#ifdef _WIN32
  // Windows itself takes ".." as text, before any link is looked at.
  const std::u8string resolved = p.lexically_normal().u8string();
#else
  const std::u8string resolved = resolved_as_the_kernel_does(p).u8string();
#endif
  return std::string(resolved.begin(), resolved.end());
}

// One non-empty value is enough; a variable set to empty text counts as unset.
bool has_display(const char* display, const char* wayland_display, const char* qt_qpa_platform) {
  return is_set(display) || is_set(wayland_display) || is_set(qt_qpa_platform);
}

}  // namespace tallevo::driver
