/*
 * Checks the relational steps against results reached in two ways. Small hand-written tables pin
 * down single rules, such as blanks, case, nulls, ties and empty input. Larger generated tables
 * are checked against slow, direct models built from values_equal() and compare_values(), which
 * use no hashes, indexes or ranges and so share little with the code they judge. The tables of
 * mixed_keys() and runs_of_keys() number their rows in the last column, so that a sorted copy
 * still tells which source row stands where. Tests that take an Executor repeat the work with
 * several thread counts and expect the identical sequence, order included.
 */
#include "platform/relational/relational.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tallevo {
namespace {

// Goes through std::string so that the Value holds a text of its own, trailing blanks included;
// several tests depend on those blanks.
Value text(const char* s) { return std::string(s); }
// The parse result is dereferenced unchecked, so `s` must be a well-formed number. The literal's
// scale matters too: "1.50" and "1.5" are written apart on purpose and must compare equal.
Value dec(const char* s) { return *Decimal::parse(s); }
// Dereferenced unchecked like dec(), so the three numbers must form a real calendar date. The
// empty date is written Date() instead.
Value date(int y, int m, int d) { return *Date::from_ymd(y, m, d); }

// Each row is a pair and the answer expected for it. The pairs that look alike but differ, such as
// a text "1" and the integer 1, matter as much as the equal ones, since joins and grouping build
// on this rule.
TEST(ValuesTest, EqualityFollowsTheRelationalRule) {
  struct Row {
    Value a, b;
    bool equal;
  } rows[] = {
      {text("SB012"), text("SB012   "), true},  // trailing blanks set aside
      {text("SB012"), text("SB0123"), false},   // no prefix match
      {text("SB01"), text("SB012"), false},
      {text("sb012"), text("SB012"), false},   // case counts
      {text(" SB012"), text("SB012"), false},  // leading blanks count
      {text(""), text("   "), true},
      {Null{}, Null{}, false},
      {Null{}, text(""), false},
      {dec("1.50"), dec("1.5"), true},
      {dec("3.00"), int32_t{3}, true},
      {0.1, dec("0.1"), true},
      {text("1"), int32_t{1}, false},
      {Date(), Date(), true},
      {date(2024, 1, 1), DateTime(*Date::from_ymd(2024, 1, 1), 0), false},
      {true, true, true},
  };
  // Counts along with the loop only to name the failing pair in the message.
  int n = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(values_equal(row.a, row.b), row.equal) << "row " << n;
    // The swapped call checks symmetry: a comparison that trimmed blanks or converted numbers on
    // one side only would pass one direction and fail the other.
    EXPECT_EQ(values_equal(row.b, row.a), row.equal) << "row " << n;
    ++n;
  }
}

TEST(ValuesTest, ContainmentAndOrder) {
  EXPECT_TRUE(value_contains(text("TAXA GIFT CARD  "), "GIFT CARD"));
  EXPECT_FALSE(value_contains(text("GIFTCARD"), "GIFT CARD"));
  // Padded texts: a needle ending in blanks may reach into the padding.
  const Value padded = "GIFT CARD" + std::string(91, ' '), blanks = std::string(100, ' ');
  // The padded text is 9 letters and 91 blanks. The needle matches at offset 5, where "CARD" is
  // followed by two blanks of the padding, so a search that trimmed the text first would miss it.
  EXPECT_TRUE(value_contains(padded, "CARD  "));
  EXPECT_FALSE(value_contains(padded, "CARDS"));
  EXPECT_TRUE(value_contains(blanks, ""));
  EXPECT_TRUE(value_contains(blanks, " "));
  // The empty needle is found in a text of blanks but not in a null: the kind of the value is
  // tested before the search.
  EXPECT_FALSE(value_contains(Null{}, ""));
  EXPECT_FALSE(value_contains(dec("12"), "1"));

  EXPECT_TRUE(compare_values(Null{}, text("")) < 0);
  EXPECT_TRUE(compare_values(Null{}, Date()) < 0);
  EXPECT_TRUE(compare_values(Date(), date(1, 1, 1)) < 0);
  EXPECT_TRUE(compare_values(text("ab"), text("ab  ")) == 0);
  // With trailing blanks set aside, "ab" is a proper prefix of "ab c" and so comes first; the
  // blank inside "ab c" still counts.
  EXPECT_TRUE(compare_values(text("ab"), text("ab c")) < 0);
  // By value 2 comes before 10; compared as texts, "10" would come first.
  EXPECT_TRUE(compare_values(int32_t{2}, dec("10")) < 0);
  EXPECT_TRUE(compare_values(Null{}, Null{}) == 0);
}

// A table of (key, payload) rows with the key's column given.
Table keyed(const char* name, Column key, std::vector<std::pair<Value, int>> rows) {
  // The key is column 0 and the payload column 1. The LeftJoinTest cases rely on that when they
  // pass {0} as both key lists and read a partner's column 1.
  Table t(name, {key, {"payload", ColumnType::kInteger, 4, 0}});
  for (auto& [k, p] : rows) t.append({k, int32_t{p}});
  return t;
}

// The left key is a memo and the right one a C column of width 5, so the stored texts can differ
// in padding and must still match. Both sides hold a null key, and those two rows must not find
// each other.
TEST(LeftJoinTest, PairsEveryLeftRowWithItsMatchesInOrder) {
  Column m{"k", ColumnType::kMemo};
  Table left = keyed("l", m,
                     {{text("A"), 0},
                      {text("B "), 1},
                      {text("b"), 2},
                      {Null{}, 3},
                      {text("C"), 4},
                      {text("A"), 5}});
  Table right = keyed("r", {"k", ColumnType::kChar, 5, 0},
                      {{text("B"), 10}, {text("A"), 11}, {Null{}, 12}, {text("A"), 13}});

  // Left row 0, "A", matches right rows 1 and 3: kAll gives payloads 11 and 13 in that order,
  // kFirst only 11. "b" finds nothing because case counts, yet it still gives one pair.
  struct Expect {
    JoinMatches matches;
    std::vector<std::pair<size_t, int>> pairs;  // left row, right payload or -1
  } cases[] = {
      {JoinMatches::kAll, {{0, 11}, {0, 13}, {1, 10}, {2, -1}, {3, -1}, {4, -1}, {5, 11}, {5, 13}}},
      {JoinMatches::kFirst, {{0, 11}, {1, 10}, {2, -1}, {3, -1}, {4, -1}, {5, 11}}},
  };
  for (const Expect& c : cases) {
    auto joined = left_join(left, {0}, right, {0}, c.matches);
    std::vector<std::pair<size_t, int>> got;
    for (const JoinedRow& j : joined) {
      // Comparing payloads rather than row numbers also exercises partner_value(), which gives
      // null for a missing partner. The -1 put in its place cannot be mistaken for a payload, as
      // those run from 10 to 13.
      Value p = partner_value(right, j.right, 1);
      got.push_back({j.left, is_null(p) ? -1 : std::get<int32_t>(p)});
    }
    EXPECT_EQ(got, c.pairs) << "matches " << static_cast<int>(c.matches);
  }
}

// An integer key meets a numeric one with two decimals, so 2 and 2.00 must get the same hash as
// well as compare equal; otherwise the probe would look in the wrong place.
TEST(LeftJoinTest, NumbersOfDifferentKindsAndSeveralKeysMatch) {
  Table left("l", {{"n", ColumnType::kInteger, 4, 0}, {"s", ColumnType::kMemo}});
  left.append({int32_t{1}, text("x")});
  left.append({int32_t{2}, text("x")});
  left.append({int32_t{2}, text("y")});
  Table right("r", {{"n", ColumnType::kNumeric, 10, 2}, {"s", ColumnType::kChar, 3, 0}});
  right.append({dec("2.00"), text("y")});
  right.append({dec("1"), text("x")});

  auto joined = left_join(left, {0, 1}, right, {0, 1});
  // An ASSERT, because the lines below index into `joined` and must not run on a shorter result.
  ASSERT_EQ(joined.size(), 3u);
  EXPECT_EQ(joined[0].right, std::optional<size_t>(1));
  // Left row 1 is (2, "x"). The right table has a 2 and has an "x", but in different rows, so a
  // join that matched the keys singly would wrongly find a partner here.
  EXPECT_EQ(joined[1].right, std::nullopt);
  EXPECT_EQ(joined[2].right, std::optional<size_t>(0));
}

// With no right rows at all, each left row must still come out once, without a partner.
TEST(LeftJoinTest, EmptyRightTableLeavesEveryRowWithoutPartner) {
  Column m{"k", ColumnType::kMemo};
  Table left = keyed("l", m, {{text("A"), 0}, {text("B"), 1}});
  Table right = keyed("r", m, {});
  auto joined = left_join(left, {0}, right, {0});
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_FALSE(joined[0].right);
  EXPECT_FALSE(joined[1].right);
}

// Group "a" gathers rows 0, 3 and 5: three times 0.10 is 0.3, and its second sum is -1 because the
// two nulls are skipped. The null group sums to 5 in one column and to null in the other, where it
// has nothing to add. "A" stays a group of its own.
TEST(GroupSumTest, GroupsNullsTogetherAndSumsExactly) {
  Table src("src", {{"k", ColumnType::kChar, 4, 0},
                    {"v", ColumnType::kNumeric, 10, 2},
                    {"w", ColumnType::kNumeric, 10, 2}});
  src.append({text("a"), dec("0.10"), Null{}});
  src.append({Null{}, Null{}, Null{}});
  src.append({text("b"), dec("1"), dec("2")});
  src.append({text("a  "), dec("0.10"), Null{}});
  src.append({Null{}, dec("5"), Null{}});
  src.append({text("a"), dec("0.10"), dec("-1")});
  src.append({text("A"), dec("7"), dec("7")});

  // One key and two sums need three columns, which is just what the source has, so its column list
  // serves for the output too.
  Table out("out", src.columns());
  group_sum(src, {0}, {1, 2}, out);

  std::vector<std::string> got;
  for (size_t r = 0; r < out.row_count(); ++r)
    got.push_back(display_text(out.at(r, 0)) + "|" + display_text(out.at(r, 1)) + "|" +
                  display_text(out.at(r, 2)));
  EXPECT_EQ(got,
            (std::vector<std::string>{"a   |0.3|-1", ".NULL.|5|.NULL.", "b   |1|2", "A   |7|7"}));
}

// The empty date is a key value like another, not a null: rows 0 and 2 share it and sum to 1 + 3 =
// 4, while the row with a real date keeps its 2.
TEST(GroupSumTest, SeveralKeysAndAnEmptySource) {
  Table src("src",
            {{"a", ColumnType::kMemo}, {"b", ColumnType::kDate}, {"v", ColumnType::kInteger}});
  src.append({text("x"), Date(), int32_t{1}});
  src.append({text("x"), date(2024, 1, 1), int32_t{2}});
  src.append({text("x"), Date(), int32_t{3}});
  Table out("out", src.columns());
  group_sum(src, {0, 1}, {2}, out);
  ASSERT_EQ(out.row_count(), 2u);
  EXPECT_EQ(display_text(out.at(0, 2)), "4");
  EXPECT_EQ(display_text(out.at(1, 2)), "2");

  Table empty("e", src.columns());
  Table none("n", src.columns());
  // No source rows means no groups, hence no output row, not a single row with a null total.
  group_sum(empty, {0, 1}, {2}, none);
  EXPECT_EQ(none.row_count(), 0u);
}

// In date order the null of r4 precedes the empty date of r1. Among the three rows of 1 January,
// r3 and r5 tie on 3 as well and must keep their order, with r2 and its 12 behind them.
TEST(OrderByTest, SortsStablyWithNullsAndEmptyDatesFirst) {
  Table t(
      "t",
      {{"d", ColumnType::kDate}, {"n", ColumnType::kNumeric, 14, 0}, {"tag", ColumnType::kMemo}});
  t.append({date(2024, 2, 1), dec("5"), text("r0")});
  t.append({Date(), dec("9"), text("r1")});
  t.append({date(2024, 1, 1), dec("12"), text("r2")});
  t.append({date(2024, 1, 1), dec("3"), text("r3")});
  t.append({Null{}, dec("1"), text("r4")});
  t.append({date(2024, 1, 1), dec("3"), text("r5")});

  struct Case {
    std::vector<SortKey> keys;
    std::string order;
  } cases[] = {
      {{{0}, {1}}, "r4 r1 r3 r5 r2 r0"},
      {{{0, true}, {1}}, "r0 r3 r5 r2 r1 r4"},
      {{{1}}, "r4 r3 r5 r0 r1 r2"},
  };
  for (const Case& c : cases) {
    // order_by() reorders in place, so each case starts from a fresh copy; ties would otherwise
    // depend on the case before.
    Table copy = t;
    order_by(copy, c.keys);
    std::string got;
    for (size_t r = 0; r < copy.row_count(); ++r)
      got += (r ? " " : "") + std::get<std::string>(copy.at(r, 2));
    EXPECT_EQ(got, c.order) << c.order;
  }
}

TEST(GroupSumTest, DecimalColumnsSumExactlyBesideDoubleColumns) {
  const std::vector<Column> columns = {{"k", ColumnType::kChar, 1, 0},
                                       {"n", ColumnType::kNumeric, 10, 2},
                                       {"b", ColumnType::kDouble, 8, 2}};
  Table src("src", columns);
  // Even `i` gives "b" and odd `i` "a", so "b" is the group of row 0 and comes out first, with
  // five rows. "a" has its five and the extra row below: 0.50 - 0.50 is exactly 0 in the decimal
  // column.
  for (int i = 0; i < 10; ++i) src.append({text(i % 2 ? "a" : "b"), dec("0.10"), Value{0.1}});
  src.append({text("a"), dec("-0.50"), Value{int32_t{2}}});
  Table out("out", columns);
  group_sum(src, {0}, {1, 2}, out);
  ASSERT_EQ(out.row_count(), 2u);
  // Five times 0.10 is exactly 0.50 as decimals; the doubles sum as doubles.
  double five_tenths = 0;
  // The expected double is built by the same five additions, so it carries the same rounding and
  // can be compared exactly, without a tolerance.
  for (int i = 0; i < 5; ++i) five_tenths += 0.1;
  EXPECT_EQ(std::get<Decimal>(out.at(0, 1)), std::get<Decimal>(dec("0.50")));
  EXPECT_EQ(std::get<double>(out.at(0, 2)), five_tenths);
  EXPECT_EQ(std::get<Decimal>(out.at(1, 1)), std::get<Decimal>(dec("0")));
  EXPECT_EQ(std::get<double>(out.at(1, 2)), five_tenths + 2);
}

TEST(OrderByTest, DozensOfEqualKeysKeepTheirOrder) {
  Table t("t", {{"k", ColumnType::kInteger, 4, 0}, {"tag", ColumnType::kInteger, 4, 0}});
  // Enough rows that an unstable sort (an introsort past its insertion-sort
  // threshold) would reorder the equal keys.
  constexpr int kRows = 90;
  // As 7 leaves 1 when divided by 3, the keys run 0, 1, 2, 0, 1, 2 and so on, thirty rows of each.
  // The tag is the row number, so it rises within each key before the sort.
  for (int i = 0; i < kRows; ++i) t.append({Value{int32_t{(i * 7) % 3}}, Value{int32_t{i}}});
  order_by(t, {{0}});
  ASSERT_EQ(t.row_count(), static_cast<size_t>(kRows));
  for (size_t r = 1; r < t.row_count(); ++r) {
    const int32_t k0 = std::get<int32_t>(t.at(r - 1, 0)), k1 = std::get<int32_t>(t.at(r, 0));
    ASSERT_LE(k0, k1) << "row " << r;
    if (k0 == k1) {
      // Rows of equal key must still have rising tags; a single swapped pair of ties breaks this.
      EXPECT_LT(std::get<int32_t>(t.at(r - 1, 1)), std::get<int32_t>(t.at(r, 1))) << "row " << r;
    }
  }
}

// A table whose keys repeat under every rule of equality: texts that differ
// only in trailing blanks, numbers of other scales and kinds, nulls, empty
// dates; the tag column numbers the rows.
Table mixed_keys() {
  // Column 6, the tag, holds the source row number; the tests read it by that position, so a new
  // column has to go elsewhere or the tests change with it.
  Table t("t", {{"c", ColumnType::kChar, 6, 0},
                {"m", ColumnType::kMemo, 0, 0},
                {"n", ColumnType::kNumeric, 10, 2},
                {"i", ColumnType::kInteger, 4, 0},
                {"d", ColumnType::kDate, 8, 0},
                {"b", ColumnType::kDouble, 8, 2},
                {"tag", ColumnType::kInteger, 4, 0}});
  const Value texts[] = {text("A"), text("A  "), text("b"), Null{}, text("")};
  const Value numbers[] = {dec("1.5"), dec("1.50"), int32_t{2}, Null{}, dec("-0")};
  const Value dates[] = {Date(), date(2024, 1, 2), Null{}, date(2023, 12, 31)};
  // The text and number picks repeat every 5 rows and the dates every 4, so the whole key pattern
  // repeats every 20 rows. The 240 rows thus hold 12 copies of each combination, which gives every
  // sort and grouping plenty of ties. Row 1, for example, takes texts[2], texts[1], numbers[3] and
  // dates[1].
  for (int k = 0; k < 240; ++k) {
    const Value& tx = texts[(k * 7) % 5];
    const Value& nb = numbers[(k * 3) % 5];
    t.append(make_row(tx, texts[(k * 11) % 5], nb, nb, dates[k % 4], nb, int32_t{k}));
  }
  return t;
}

TEST(OrderByTest, MatchesAStableSortOfTheValuesOnEveryColumn) {
  const Table t = mixed_keys();
  // Stops before the last column: the tag is distinct in each row and serves to identify rows, not
  // as a key under test.
  for (size_t col = 0; col + 1 < t.column_count(); ++col) {
    for (bool descending : {false, true}) {
      std::vector<size_t> want(t.row_count());
      for (size_t r = 0; r < want.size(); ++r) want[r] = r;
      std::stable_sort(want.begin(), want.end(), [&](size_t a, size_t b) {
        auto c = compare_values(t.at(a, col), t.at(b, col));
        // Descending turns the comparison round instead of reversing the sorted result, which
        // would also reverse the rows that tie.
        return descending ? c > 0 : c < 0;
      });
      Table sorted = t;
      order_by(sorted, {{col, descending}, {3}});
      std::vector<size_t> got;
      for (size_t r = 0; r < sorted.row_count(); ++r)
        got.push_back(static_cast<size_t>(sorted.integer(r, 6)));
      // The second key only breaks ties that the first leaves: sort the
      // wanted order by it within runs of equal first keys.
      std::stable_sort(want.begin(), want.end(), [&](size_t a, size_t b) {
        auto c = compare_values(t.at(a, col), t.at(b, col));
        // The direction applies to the first key alone; the second key, column 3, is ascending in
        // both rounds, as the SortKey list above has it.
        if (c != 0) return descending ? c > 0 : c < 0;
        return compare_values(t.at(a, 3), t.at(b, 3)) < 0;
      });
      EXPECT_EQ(got, want) << "column " << col << (descending ? " descending" : "");
    }
  }
}

TEST(GroupSumTest, MatchesAGroupingOfTheValuesOnEveryKey) {
  const Table t = mixed_keys();
  const std::vector<std::vector<size_t>> key_sets = {{0}, {1}, {2}, {3}, {4}, {5}, {0, 2, 4}};
  for (const std::vector<size_t>& keys : key_sets) {
    // The groups as the values define them: first rows in order, and sums.
    std::vector<size_t> firsts, group_of_row;
    std::vector<Decimal> sums;
    // Tells a group with nothing to add, whose sum is null, from one whose values add up to zero.
    std::vector<bool> summed;
    for (size_t r = 0; r < t.row_count(); ++r) {
      size_t g = 0;
      // Compares each row with the first row of each group so far. That is slow but needs no hash,
      // so a fault in hashing cannot hide in the expected groups.
      for (; g < firsts.size(); ++g) {
        bool same = true;
        for (size_t k : keys) {
          const Value a = t.at(firsts[g], k), b = t.at(r, k);
          // This is where grouping departs from values_equal(): two nulls count as the same key.
          same &= (is_null(a) && is_null(b)) || values_equal(a, b);
        }
        if (same) break;
      }
      // The search ran to the end without a match, so row `r` opens a new group. Groups are
      // therefore numbered in the order of their first rows.
      if (g == firsts.size()) {
        firsts.push_back(r);
        sums.emplace_back();
        summed.push_back(false);
      }
      group_of_row.push_back(g);
      if (!t.is_null(r, 2)) {
        sums[g] = sums[g] + t.decimal(r, 2);
        summed[g] = true;
      }
    }
    const RowGroups groups = group_rows(t, keys);
    EXPECT_EQ(groups.first_rows, firsts) << keys.size() << " keys from " << keys[0];
    EXPECT_EQ(groups.group_of_row, group_of_row) << keys.size() << " keys from " << keys[0];
    // The output layout group_sum() requires: the key columns in key order, then the one summed
    // column.
    std::vector<Column> columns;
    for (size_t k : keys) columns.push_back(t.columns()[k]);
    columns.push_back(t.columns()[2]);
    Table out("out", columns);
    group_sum(t, keys, {2}, out);
    ASSERT_EQ(out.row_count(), firsts.size()) << keys.size() << " keys from " << keys[0];
    for (size_t g = 0; g < firsts.size(); ++g) {
      for (size_t k = 0; k < keys.size(); ++k)
        EXPECT_EQ(out.at(g, k), t.at(firsts[g], keys[k])) << "group " << g << " key " << keys[k];
      EXPECT_EQ(out.at(g, keys.size()), summed[g] ? Value{sums[g]} : Value{Null{}})
          << "group " << g << " key " << keys[0];
    }
  }
}

// The names hold four distinct keys under the rule of equality, not six, since "SC ALFA" and its
// padded form are one and so are the two blank texts. Group numbers are compared as well as first
// rows, so groups found in separate parts must still be numbered as a single pass would number
// them.
TEST(GroupTest, GroupsAreTheSameInAnyNumberOfParts) {
  Table t("t", {{"denumire", ColumnType::kMemo},
                {"cont", ColumnType::kChar, 6, 0},
                {"suma", ColumnType::kNumeric, 12, 2},
                {"cota", ColumnType::kInteger},
                {"curs", ColumnType::kDouble}});
  const Value names[] = {text("SC ALFA"), text("SC ALFA  "), text("SC BETA"),
                         text(""),        text(" "),         Null{}};
  const Value accounts[] = {text("707"), text("707   "), text("704"), Null{}};
  const Value amounts[] = {dec("1.5"), dec("1.50"), dec("-2"), dec("0"), Null{}};
  const Value rates[] = {int32_t{19}, int32_t{9}, Null{}};
  const Value rates_of_exchange[] = {4.97, 1.0, Null{}};
  uint32_t seed = 12345;
  auto pick = [&](size_t n) {
    // Unsigned arithmetic wraps by definition, so the same seed gives the same rows on every
    // platform. The draw uses the upper bits because the low bits of such a generator repeat after
    // short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (size_t r = 0; r < 4000; ++r) {
    // Runs of rows of one key, as the lines of an invoice give them.
    const Value row[] = {names[pick(6)], accounts[pick(4)], amounts[pick(5)], rates[pick(3)],
                         rates_of_exchange[pick(3)]};
    // Each draw is appended zero, one or two times. The test comes before the decrement, so the
    // unsigned counter ends the loop properly at 0.
    for (size_t repeat = pick(3); repeat-- > 0;) t.append({row[0], row[1], row[2], row[3], row[4]});
  }
  for (const std::vector<size_t>& keys :
       std::vector<std::vector<size_t>>{{0}, {1, 2}, {0, 1, 2, 3, 4}, {4, 3}}) {
    const RowGroups one = group_rows(t, keys);
    for (int threads : {1, 2, 3}) {
      Executor executor(threads);
      const RowGroups many = group_rows(t, keys, &executor);
      EXPECT_EQ(many.first_rows, one.first_rows) << threads << " threads, key from " << keys[0];
      EXPECT_EQ(many.group_of_row, one.group_of_row) << threads << " threads, key from " << keys[0];
    }
  }
}

// Rows in runs of one key, as the lines of an invoice give them, from keys
// that repeat under every rule of equality: texts that differ only in
// trailing blanks, numbers of other scales, nulls, empty dates, and an N
// value too wide for 64 bits. With 101 rows, the runs cross the borders of
// the ranges of 8 and 12 parts (2 and 3 threads) at odd places.
Table runs_of_keys(uint32_t seed) {
  Table t("t", {{"m", ColumnType::kMemo},
                {"c", ColumnType::kChar, 4, 0},
                {"n", ColumnType::kNumeric, 30, 2},
                {"i", ColumnType::kInteger},
                {"d", ColumnType::kDate},
                {"b", ColumnType::kDouble},
                {"tag", ColumnType::kInteger}});
  const Value texts[] = {text("A"), text("A  "), text("b"), Null{}, text("")};
  const Value numbers[] = {dec("1.5"), dec("1.50"), dec("-2"), Null{},
                           dec("12345678901234567890123")};
  const Value ints[] = {int32_t{3}, int32_t{-3}, Null{}};
  const Value dates[] = {Date(), date(2024, 1, 2), Null{}, date(2023, 12, 31)};
  const Value doubles[] = {0.1, 0.2, Null{}, 1e300};
  auto pick = [&](size_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  while (t.row_count() < 101) {
    // Items in braces are evaluated left to right, so the draws fall to the columns in a fixed
    // order and a seed always gives the same table.
    const std::vector<Value> row = {texts[pick(5)], texts[pick(5)], numbers[pick(5)],
                                    ints[pick(3)],  dates[pick(4)], doubles[pick(4)],
                                    int32_t{0}};
    // A run has 1 to 4 rows; the second condition cuts the last one so that the table ends at
    // exactly 101 rows.
    for (size_t repeat = 1 + pick(4); repeat-- > 0 && t.row_count() < 101;) {
      std::vector<Value> copy = row;
      // The row count before the append is the index the new row will have.
      copy[6] = static_cast<int32_t>(t.row_count());
      t.append(std::move(copy));
    }
  }
  return t;
}

// Runs of equal left keys reach the shortcut by which left_join() reuses the partner of the row
// before, and runs cut by a range border make it probe afresh. The expected pairs come from
// comparing every left row with the right rows in order.
TEST(PartsTest, JoinMatchesAJoinOfTheValuesInAnyNumberOfParts) {
  const Table left = runs_of_keys(7), right = runs_of_keys(99);
  const std::vector<std::vector<size_t>> key_sets = {{0}, {1}, {2}, {3}, {4}, {5}, {0, 2, 4}};
  for (const std::vector<size_t>& keys : key_sets) {
    for (JoinMatches matches : {JoinMatches::kAll, JoinMatches::kFirst}) {
      std::vector<std::pair<size_t, size_t>> want;  // right: kNoRow for none
      for (size_t l = 0; l < left.row_count(); ++l) {
        // If the list has not grown by the end of the inner loop, the left row found no partner
        // and gets its single pair with kNoRow.
        const size_t before = want.size();
        for (size_t r = 0; r < right.row_count(); ++r) {
          bool same = true;
          // values_equal() is false for nulls, so one null among several keys is enough to leave
          // the row unmatched.
          for (size_t k : keys) same = same && values_equal(left.at(l, k), right.at(r, k));
          if (!same) continue;
          want.push_back({l, r});
          if (matches == JoinMatches::kFirst) break;
        }
        if (want.size() == before) want.push_back({l, Table::kNoRow});
      }
      for (int threads : {1, 2, 3}) {
        Executor executor(threads);
        std::vector<std::pair<size_t, size_t>> got;
        for (const JoinedRow& j : left_join(left, keys, right, keys, matches, &executor))
          got.push_back({j.left, j.right.value_or(Table::kNoRow)});
        EXPECT_EQ(got, want) << threads << " threads, key from " << keys[0]
                             << (matches == JoinMatches::kAll ? ", all" : ", first");
      }
    }
  }
}

// With several ranges the order comes from sorted runs merged pairwise, each merge cut into
// pieces. Ties that straddle a run or a piece border must still keep row order, which the tag
// column shows. An N value too wide for 64 bits makes RowOrder compare that whole column cell by
// cell, so both ways of comparing have to agree with compare_values().
TEST(PartsTest, OrderMatchesAStableSortOfTheValuesInAnyNumberOfParts) {
  const Table t = runs_of_keys(3);
  const std::vector<std::vector<SortKey>> key_sets = {
      {{0}}, {{1, true}}, {{2}}, {{3}}, {{4}}, {{5, true}}, {{4}, {2}}, {{3, true}, {0}}};
  for (const std::vector<SortKey>& keys : key_sets) {
    std::vector<size_t> want(t.row_count());
    for (size_t r = 0; r < want.size(); ++r) want[r] = r;
    std::stable_sort(want.begin(), want.end(), [&](size_t a, size_t b) {
      for (const SortKey& k : keys) {
        auto c = compare_values(t.at(a, k.column), t.at(b, k.column));
        if (c != 0) return k.descending ? c > 0 : c < 0;
      }
      return false;
    });
    for (int threads : {1, 2, 3}) {
      Executor executor(threads);
      Table sorted = t;
      order_by(sorted, keys, &executor);
      std::vector<size_t> got;
      for (size_t r = 0; r < sorted.row_count(); ++r)
        got.push_back(static_cast<size_t>(sorted.integer(r, 6)));
      EXPECT_EQ(got, want) << threads << " threads, key from " << keys[0].column;
    }
  }
}

// The doubles range from 0.1 to 1e300, so their sum depends on the order of the additions. Exact
// equality therefore requires each group to be added in row order, however many threads share the
// work.
TEST(PartsTest, GroupSumsAreTheSameInAnyNumberOfParts) {
  const Table t = runs_of_keys(5);
  for (const std::vector<size_t>& keys : std::vector<std::vector<size_t>>{{0}, {4}, {1, 3}}) {
    const RowGroups groups = group_rows(t, keys);
    for (size_t column : {2u, 3u, 5u}) {
      const std::vector<Value> one = group_totals(t, groups, column);
      // The sums of the values row by row.
      for (size_t g = 0; g < groups.first_rows.size(); ++g) {
        Decimal exact;
        double binary = 0;
        bool any = false;
        for (size_t r = 0; r < t.row_count(); ++r) {
          if (groups.group_of_row[r] != g || t.is_null(r, column)) continue;
          any = true;
          if (column == 5)
            binary += t.real(r, column);
          else
            exact = exact +
                    (column == 2 ? t.decimal(r, column) : Decimal::from_int(t.integer(r, column)));
        }
        // Integer columns are summed as decimals here, so the expected Value is a Decimal for
        // columns 2 and 3 and a double only for column 5.
        const Value want = !any ? Value{Null{}} : column == 5 ? Value{binary} : Value{exact};
        EXPECT_EQ(one[g], want) << "group " << g << " column " << column;
      }
      for (int threads : {2, 3}) {
        Executor executor(threads);
        EXPECT_EQ(group_totals(t, groups, column, &executor), one)
            << threads << " threads, column " << column;
      }
    }
  }
}

TEST(UpdateWhereTest, SetsConformedValueWhereConditionHolds) {
  Table t("t", {{"articol", ColumnType::kMemo}, {"cont", ColumnType::kChar, 3, 0}});
  for (const char* a : {"TAXA TRANSPORT", "MARFA", "TRANSPORT"}) t.append({text(a), text("707")});
  // A null contains nothing, so the condition fails for this row and its account has to stay
  // "707".
  t.append({Null{}, text("707")});
  size_t set = update_where(
      t, [](const Table& tb, size_t r) { return value_contains(tb.at(r, 0), "TRANSPORT"); }, 1,
      text("7"));
  EXPECT_EQ(set, 2u);
  // The text "7" was conformed to the column of width 3, hence the two blanks after it.
  EXPECT_EQ(std::get<std::string>(t.at(0, 1)), "7  ");
  EXPECT_EQ(std::get<std::string>(t.at(1, 1)), "707");
  EXPECT_EQ(std::get<std::string>(t.at(2, 1)), "7  ");
  EXPECT_EQ(std::get<std::string>(t.at(3, 1)), "707");

  // A value computed from the row it is set on.
  Table n("n", {{"a", ColumnType::kInteger}, {"b", ColumnType::kInteger}});
  for (int i : {1, 0, 3}) n.append({int32_t{i}, int32_t{0}});
  update_where(
      n, [](const Table& tb, size_t r) { return std::get<int32_t>(tb.at(r, 0)) != 0; }, 1,
      [](const Table& tb, size_t r) { return Value{std::get<int32_t>(tb.at(r, 0)) * 10}; });
  // The three results 10, 0 and 30 are joined into one text. The middle row fails the condition
  // and keeps its initial 0.
  EXPECT_EQ(display_text(n.at(0, 1)) + display_text(n.at(1, 1)) + display_text(n.at(2, 1)),
            "10030");
}

}  // namespace
}  // namespace tallevo
