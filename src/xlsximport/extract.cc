// extract and cleanup: the private folder that holds the workbook's parts
// while one import runs.
//
// libzip reads the workbook in place, through the Env, and each part is
// complete on disk when extract_entry() returns. So no copy of the workbook
// is made beside the folder and there is nothing to wait for: the waits that
// a shell's asynchronous ZIP copies need have no counterpart here.
#include <set>

#include "platform/core/text.h"
#include "platform/zip/zip_archive.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {
namespace {

constexpr int kFolderAttempts = 16;
constexpr std::string_view kWorksheets = "worksheets";
constexpr std::string_view kRels = "_rels";

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && names_equal(text.substr(0, prefix.size()), prefix);
}

// Entry names come from the archive, that is from outside. A name is used
// only when it is one plain file name that stays inside the folder: not
// empty, not "." or "..", and free of separators and drive letters.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Where the entry goes, relative to the extraction folder, or empty text
// when it is not one of the parts that the mode takes.
std::string target_of(std::string_view entry, bool server_mode) {
  if (!starts_with_nocase(entry, "xl/")) return "";
  std::string_view rest = entry.substr(3);
  if (is_plain_name(rest)) {
    std::string lower = ascii_lower(rest);
    if (lower == "workbook.xml") return "workbook.xml";
    if (lower == "styles.xml") return "styles.xml";
    if (lower == "sharedstrings.xml") return "sharedStrings.xml";
    return "";
  }
  if (!starts_with_nocase(rest, "worksheets/")) return "";
  std::string_view sheet = rest.substr(11);
  // Part names are matched without regard to case; the sheet parts are
  // stored in lower case, the form in which the sheet's name is looked up.
  if (!server_mode) {
    return is_plain_name(sheet) && starts_with_nocase(sheet, "sheet") ? ascii_lower(sheet) : "";
  }
  if (is_plain_name(sheet)) return std::string(kWorksheets) + "/" + ascii_lower(sheet);
  if (starts_with_nocase(sheet, "_rels/") && is_plain_name(sheet.substr(6)))
    return std::string(kWorksheets) + "/" + std::string(kRels) + "/" + ascii_lower(sheet.substr(6));
  return "";
}

// Creates the sub-folders of `relative` (at most "worksheets/_rels") that
// are missing.
bool make_parents(Env& env, const std::string& folder, const std::string& relative) {
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    std::string sub = path_join(folder, relative.substr(0, slash));
    if (!env.dir_exists(sub) && !env.create_dir_exclusive(sub)) return false;
  }
  return true;
}

// Removes the files of `dir` and then `dir`; true when nothing is left. A
// folder that is not there (one that extraction never made) is no failure.
bool remove_folder(Env& env, const std::string& dir) {
  if (!env.dir_exists(dir)) return true;
  bool ok = true;
  for (const std::string& name : env.list_dir(dir)) {
    std::string file = path_join(dir, name);
    if (env.file_exists(file)) ok = env.remove_file(file) && ok;
  }
  return env.remove_dir(dir) && ok;
}

}  // namespace

std::string extract(Platform& platform, const std::string& workbook_path, bool server_mode) {
  Env& env = platform.env;
  // Created exclusively, so that an existing folder of the same name (a
  // leftover, or another process's) is never written into or removed.
  std::string folder;
  for (int i = 0; i < kFolderAttempts && folder.empty(); ++i) {
    std::string candidate = path_join(env.temp_dir(), platform.workspace.generate_name());
    if (env.create_dir_exclusive(candidate)) folder = candidate;
  }
  if (folder.empty()) return "";

  // A file that is no ZIP archive, or one without the parts, leaves the
  // folder short of them; the part readers then report what is missing.
  std::unique_ptr<ZipArchive> archive = ZipArchive::open(env.open_readable(workbook_path));
  if (!archive) return folder;
  std::set<std::string> written;
  const std::vector<std::string>& entries = archive->entry_names();
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string target = target_of(entries[i], server_mode);
    // The first of two entries whose names differ only in case is kept.
    if (target.empty() || !written.insert(target).second) continue;
    if (make_parents(env, folder, target))
      archive->extract_entry(i, env, path_join(folder, target));
  }
  return folder;
}

bool cleanup(Platform& platform, const std::string& folder, bool server_mode) {
  if (folder.empty()) return true;
  Env& env = platform.env;
  bool ok = true;
  if (server_mode) {
    std::string worksheets = path_join(folder, std::string(kWorksheets));
    ok = remove_folder(env, path_join(worksheets, std::string(kRels))) && ok;
    ok = remove_folder(env, worksheets) && ok;
  }
  return remove_folder(env, folder) && ok;
}

}  // namespace tallevo::xlsximport
