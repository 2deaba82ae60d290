// The workspace of named tables of one run.
//
// Tables are known by name, compared without regard to case. The workspace
// owns them until they are closed, and generates private names ("_"
// followed by nine letters or digits, unique within the run).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/table.h"

namespace tallevo {

class Workspace {
 public:
  // `seed` varies the generated names between runs (main passes the clock);
  // tests pass a fixed seed.
  explicit Workspace(uint64_t seed = 0);

  // Creates an empty table, closing an open table of the same name first.
  // Returns a reference that stays valid until it is closed.
  Table& create(std::string name, std::vector<Column> columns);

  // The open table of that name, or nullptr.
  Table* find(std::string_view name);
  const Table* find(std::string_view name) const;
  bool is_open(std::string_view name) const { return find(name) != nullptr; }

  // Opens `table` under its own name, closing an open table of that name
  // first; returns a reference that stays valid until it is closed.
  Table& adopt(Table table);
  // Moves the open table of that name out of the workspace (it is no longer
  // open), or gives nullopt when none is.
  std::optional<Table> take(std::string_view name);

  // Closes the table; returns false when none of that name is open.
  bool close(std::string_view name);
  void close_all();

  // Names of the open tables, in order of creation.
  std::vector<std::string> open_tables() const;

  // A fresh name, "_" plus nine characters from 0-9 and A-Z, that no open
  // table has and that was not generated before in this workspace.
  std::string generate_name();

 private:
  std::vector<std::unique_ptr<Table>> tables_;
  uint64_t counter_;
};

}  // namespace tallevo
