#include "platform/dbf/dbf.h"

#include <algorithm>
#include <optional>

#include "platform/os/atomic_file.h"
#include "platform/os/signal_cleanup.h"
#include "platform/text/text.h"
#include "platform/dbf/dbf_internal.h"

namespace tallevo {
namespace {

// Removes the memo files beside `memo_path` whose names differ from its
// own in letter case alone, except one of another stem whose own table file
// (that stem with the extension DBF in any case) is there too.
void remove_other_case_memos(Env& env, const std::string& memo_path) {
  const std::string folder = path_folder(memo_path);
  const std::string own = path_file_name(memo_path);
  const std::string own_stem = own.substr(0, own.rfind('.'));
  const std::string folded = to_lower(own);
  const std::vector<std::string> names = env.list_dir(folder.empty() ? "." : folder);
  // Where the file system ignores letter case, the listing may give the new
  // memo file under the case of the file it replaced: there is no other.
  if (std::find(names.begin(), names.end(), own) == names.end()) return;
  for (const std::string& name : names) {
    if (name == own || to_lower(name) != folded) continue;
    const std::string stem = name.substr(0, name.rfind('.'));
    const bool has_table =
        stem != own_stem && std::any_of(names.begin(), names.end(), [&](const std::string& n) {
          return n.size() == stem.size() + 4 && n.starts_with(stem) &&
                 ascii_lower(n.substr(stem.size())) == ".dbf";
        });
    if (!has_table) env.remove_file(path_join(folder, name));
  }
}

}  // namespace

std::string dbf_memo_path(const std::string& path) { return path_with_extension(path, "fpt"); }

Result<DbfWrite> write_dbf(Env& env, const Table& table, const std::string& path,
                           std::chrono::milliseconds lock_wait) {
  const Status table_failed(StatusCode::kTableWriteFailed, {.file = path});
  const auto today = std::chrono::floor<std::chrono::days>(env.now()).time_since_epoch().count();
  std::optional<dbf::DbfImage> image = dbf::encode_dbf(table, Date::from_days(today));
  if (!image) return table_failed;

  // One lock for the table's name in any letter case: a reader that finds
  // the memo file without regard to case sees the tables of those names
  // as one.
  const FileLockAttempt locked =
      env.lock_file(path_join(path_folder(path), to_lower(path_file_name(path))), lock_wait);
  if (!locked.lock)
    return locked.busy ? Status(StatusCode::kTableBusy, {.file = path}) : table_failed;

  // Both files are written without a name beside their targets, so that
  // each is put in place whole; the memo file first, since a table file
  // whose memo file is missing cannot be read. Each takes its hidden name
  // only once both are written, so that the time in which a SIGKILL or a
  // power cut leaves a hidden file behind is short.
  AtomicFile table_file(env, path);
  if (!table_file.append(image->table)) return table_failed;
  const DbfWrite written{image->inexact, image->first_inexact_row, image->first_inexact_column};
  if (image->memo.empty()) {
    if (!table_file.commit()) return table_failed;
    return written;
  }
  const std::string memo_path = dbf_memo_path(path);
  const Status memo_failed(StatusCode::kMemoWriteFailed, {.file = memo_path});
  AtomicFile memo_file(env, memo_path);
  if (!memo_file.append(image->memo) || !memo_file.prepare()) return memo_failed;
  if (!table_file.prepare()) return table_failed;
  {
    HoldSignals hold;
    if (!memo_file.place()) return memo_failed;
    if (!table_file.place()) {
      // A memo file without its table is of no use.
      env.remove_file(memo_path);
      return table_failed;
    }
  }
  remove_other_case_memos(env, memo_path);
  return written;
}

}  // namespace tallevo
