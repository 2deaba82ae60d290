// The ways a step builds a column in ranges of rows; none knows what the
// column holds.
#include <utility>

#include "ledger/ledger_internal.h"

namespace tallevo::ledger_internal {

// Row i of the column takes `from` at rows[i]. A piece holds just its own range and starts at row
// 0, hence the subspan. `from` and the storage behind `rows` are only referred to, so both must
// outlive the build.
RangedColumn gathered_column(Table& table, size_t column, const Table& from, size_t from_col,
                             std::span<const size_t> rows) {
  return {&table, column, [&from, from_col, rows](Table& piece, size_t begin, size_t end) {
            piece.gather_column(0, 0, from, from_col, rows.subspan(begin, end - begin));
          }};
}

// `value_of` gets the row number in the whole table, not in the piece: for the range 256 to 512,
// value_of(256) lands in piece row 0.
RangedColumn computed_column(Table& table, size_t column, std::function<Value(size_t)> value_of) {
  return {&table, column, [value_of = std::move(value_of)](Table& piece, size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) piece.set(i - begin, 0, value_of(i));
          }};
}

// Text k becomes row k, so a choice number serves directly as the row to gather.
Table choice_table(const Column& column, std::span<const char* const> texts) {
  Table table(column.name, {column});
  for (const char* text : texts) table.append(make_row(std::string(text)));
  return table;
}

RangedColumn chosen_column(Table& table, size_t column, const Table& texts,
                           const Choices& choices) {
  return {&table, column, [&texts, &choices](Table& piece, size_t begin, size_t end) {
            const std::vector<size_t> rows(choices.begin() + begin, choices.begin() + end);
            piece.gather_column(0, 0, texts, 0, rows);
          }};
}

// Each row repeats row 0 of `text`, which must therefore have a row.
RangedColumn filled_column(Table& table, size_t column, const Table& text) {
  return {&table, column, [&text](Table& piece, size_t begin, size_t end) {
            piece.gather_column(0, 0, text, 0, std::vector<size_t>(end - begin, 0));
          }};
}

// The rows that take the first source are gathered at once; only the
// others are set one by one.
RangedColumn sourced_column(Table& table, size_t column, const Table& from,
                            std::vector<size_t> from_cols, std::span<const size_t> rows,
                            const Choices& choices) {
  return {&table, column,
          [&from, from_cols = std::move(from_cols), rows, &choices](Table& piece, size_t begin,
                                                                    size_t end) {
            piece.gather_column(0, 0, from, from_cols[0], rows.subspan(begin, end - begin));
            for (size_t i = begin; i < end; ++i)
              if (choices[i] != 0) {
                // A nonzero choice overwrites what the gather put there: with choice 1 the value
                // comes from from_cols[1] of the same source row.
                const size_t row = rows[i];
                piece.set(
                    i - begin, 0,
                    row == Table::kNoRow ? Value{Null{}} : from.at(row, from_cols[choices[i]]));
              }
          }};
}

TextRuns text_runs(Executor& executor, const Table& table, size_t column) {
  const size_t rows = table.row_count();
  // Chars rather than vector<bool>, whose neighbouring elements share a byte that two ranges could
  // write at once.
  std::vector<char> starts_run(rows);
  for_ranges(&executor, rows, [&](size_t, size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r)
      starts_run[r] = r == 0 || table.text(r, column) != table.text(r - 1, column);
  });
  TextRuns runs;
  runs.of_row.resize(rows);
  // Run numbers depend on the rows before, so this pass is sequential. Texts A, A, B, A give
  // starts 0, 2, 3 and of_row 0, 0, 1, 2. Row 0 starts a run, which keeps size() - 1 from
  // wrapping.
  for (size_t r = 0; r < rows; ++r) {
    if (starts_run[r]) runs.starts.push_back(r);
    runs.of_row[r] = runs.starts.size() - 1;
  }
  return runs;
}

}  // namespace tallevo::ledger_internal
