#include "platform/dbf/dbf.h"

#include <chrono>
#include <optional>

#include "platform/core/atomic_file.h"
#include "platform/dbf/dbf_internal.h"

namespace tallevo {

bool write_dbf(Env& env, const Table& table, const std::string& path) {
  const auto today = std::chrono::floor<std::chrono::days>(env.now()).time_since_epoch().count();
  std::optional<dbf::DbfImage> image = dbf::encode_dbf(table, Date::from_days(today));
  if (!image) return false;

  // Both files are written without a name beside their targets, so that
  // each is put in place whole; the memo file first, since a table file
  // whose memo file is missing cannot be read.
  AtomicFile table_file(env, path);
  if (!table_file.append(image->table)) return false;
  if (image->memo.empty()) return table_file.commit();
  const std::string memo_path = path_with_extension(path, "fpt");
  AtomicFile memo_file(env, memo_path);
  if (!memo_file.append(image->memo) || !memo_file.commit()) return false;
  if (table_file.commit()) return true;
  // A memo file without its table is of no use.
  env.remove_file(memo_path);
  return false;
}

}  // namespace tallevo
