#include "platform/dbf/dbf.h"

#include <chrono>
#include <optional>
#include <vector>

#include "platform/dbf/dbf_internal.h"

namespace tallevo {
namespace {

// Files written on the way to the result; removed when it goes, unless the
// write completed.
class PendingFiles {
 public:
  explicit PendingFiles(Env& env) : env_(env) {}
  ~PendingFiles() {
    for (const std::string& path : paths_) env_.remove_file(path);
  }
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;

  void add(std::string path) { paths_.push_back(std::move(path)); }
  void release() { paths_.clear(); }

 private:
  Env& env_;
  std::vector<std::string> paths_;
};

}  // namespace

bool write_dbf(Env& env, const Table& table, const std::string& path) {
  const auto today = std::chrono::floor<std::chrono::days>(env.now()).time_since_epoch().count();
  std::optional<dbf::DbfImage> image = dbf::encode_dbf(table, Date::from_days(today));
  if (!image) return false;

  // Both files are written under temporary names beside their targets, so
  // that each rename replaces a target with a complete file.
  PendingFiles pending(env);
  const std::string temp_table = path + ".tmp";
  pending.add(temp_table);
  if (!env.write_file(temp_table, image->table)) return false;
  if (!image->memo.empty()) {
    const std::string memo_path = path_with_extension(path, "fpt");
    const std::string temp_memo = memo_path + ".tmp";
    pending.add(temp_memo);
    if (!env.write_file(temp_memo, image->memo) || !env.rename_file(temp_memo, memo_path))
      return false;
    // A memo file without its table is of no use: it goes if the table's rename fails.
    pending.add(memo_path);
  }
  if (!env.rename_file(temp_table, path)) return false;
  pending.release();
  return true;
}

}  // namespace tallevo
