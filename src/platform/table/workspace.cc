/*
 * Holds the open tables in a vector of owning pointers and looks them up by a linear scan with
 * names_equal(). create() and adopt() close a table of the same name before they add theirs, so
 * the first match of a scan is the only one. Each table has its own heap allocation, which keeps
 * references to it valid while the vector grows or other tables close.
 */
#include "platform/table/workspace.h"

#include <algorithm>

namespace tallevo {

Workspace::Workspace(uint64_t seed) : counter_(seed) {}

Table& Workspace::create(std::string name, std::vector<Column> columns) {
  close(name);
  tables_.push_back(std::make_unique<Table>(std::move(name), std::move(columns)));
  return *tables_.back();
}

Table& Workspace::adopt(Table table) {
  close(table.name());
  tables_.push_back(std::make_unique<Table>(std::move(table)));
  return *tables_.back();
}

std::optional<Table> Workspace::take(std::string_view name) {
  auto it = std::find_if(tables_.begin(), tables_.end(),
                         [&](const auto& t) { return names_equal(t->name(), name); });
  if (it == tables_.end()) return std::nullopt;
  // The contents must be moved out before erase() destroys the table that held them.
  std::optional<Table> table(std::move(**it));
  tables_.erase(it);
  return table;
}

Table* Workspace::find(std::string_view name) {
  for (auto& t : tables_)
    if (names_equal(t->name(), name)) return t.get();
  return nullptr;
}

const Table* Workspace::find(std::string_view name) const {
  for (const auto& t : tables_)
    if (names_equal(t->name(), name)) return t.get();
  return nullptr;
}

bool Workspace::close(std::string_view name) {
  auto it = std::find_if(tables_.begin(), tables_.end(),
                         [&](const auto& t) { return names_equal(t->name(), name); });
  if (it == tables_.end()) return false;
  tables_.erase(it);
  return true;
}

void Workspace::close_all() { tables_.clear(); }

std::vector<std::string> Workspace::open_tables() const {
  std::vector<std::string> names;
  for (const auto& t : tables_) names.push_back(t->name());
  return names;
}

std::string Workspace::generate_name() {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (;;) {
    // Multiplying by a prime coprime to 36^9 maps counters one-to-one onto
    // the name space, so names never repeat within a run yet look unrelated.
    constexpr unsigned __int128 kSpace = 101559956668416ull;  // 36^9
    // The product needs 128 bits: in 64 it would wrap for counters above about 1.8e10, and names
    // could then repeat. With seed 0 the first counter is 1, v is 1000000007 and the name is
    // "_000GJDGXZ".
    uint64_t v = static_cast<uint64_t>((static_cast<unsigned __int128>(++counter_) * 1000000007u) % kSpace);
    std::string name(10, '_');
    for (int i = 9; i >= 1; --i) {
      name[static_cast<size_t>(i)] = kDigits[v % 36];
      v /= 36;
    }
    // A caller may have opened a table under this very name; the next counter is then tried.
    if (!find(name)) return name;
  }
}

}  // namespace tallevo
