/*
 * Checks the text pattern helpers through their public calls only, mostly with tables or rows of
 * literal inputs and expected texts. Values pass through a small unwrapping helper that turns a
 * failed status into a test failure, while the error tests read the status directly. The strtranx
 * tests cover both its routes: the whole-text replacement and the match-by-match one, the latter
 * also with a tiny expression evaluator that records what it is given. One test runs threads
 * against the pattern cache, which is shared by the whole process.
 */
#include "textpattern/textpattern.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text.h"

namespace tallevo {
namespace {

using namespace std::string_literals;

// The value of a call that must succeed.
template <class T>
T ok(Result<T> result) {
  // Not ASSERT_TRUE, which needs a function returning void. After a failure the default T lets the
  // remaining rows run.
  EXPECT_TRUE(result.ok()) << to_string(result.status());
  return result.ok() ? std::move(result).value() : T();
}

TEST(GetRegExpTest, GivesTheMatchOfThatNumber) {
  // The text "2" is no number, so as_number(0) gives 0 and the first match is taken. Occurrence 4
  // of three matches gives empty text, not an error.
  const struct {
    const char* source;
    const char* pattern;
    Arg occurrence;
    const char* expected;
  } rows[] = {
      {"SB012", "[0-9]+$", Arg(), "012"}, {"FACT", "[0-9]+$", Arg(), ""},
      {"a1b2c3", "\\d", Arg(), "1"},      {"a1b2c3", "\\d", 0, "1"},
      {"a1b2c3", "\\d", "2", "1"},        {"a1b2c3", "\\d", 3, "3"},
      {"a1b2c3", "\\d", 4, ""},           {"ABC", "b", Arg(), ""},
      {"x1\ny2", "^\\w\\d$", 2, "y2"},    {"Șerban Ștefan", "Ș\\w+", 2, "Ștefan"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ok(GetRegExp(row.source, row.pattern, row.occurrence)), row.expected)
        << row.source << " / " << row.pattern;
  }
}

// Compiled patterns are kept for the threads that apply them: with more
// patterns than are kept for good, threads that apply them in turn at once
// must each get the match of the pattern they gave.
TEST(GetRegExpTest, ManyThreadsWithManyPatternsEachGetTheirOwnMatch) {
  // Must stay above the 16 patterns kept for good: at least 8 of the 24 then compete for the
  // single replaceable entry behind the mutex.
  constexpr int kPatterns = 24;
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  // Each thread writes its own element only, so no lock is needed; the counts are read after the
  // joins.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kRounds; ++k) {
        const int p = (t + k) % kPatterns;
        const std::string own = "p" + std::to_string(p) + ":" + std::to_string(t * kRounds + k);
        // The text of the next pattern comes first, so a mix-up shows. With t = 0 and k = 0 the
        // source is "p1:1 p0:0": pattern 0 must find "p0:0", while pattern 1 would find "p1:1" and
        // any other nothing.
        const std::string source = "p" + std::to_string((p + 1) % kPatterns) + ":1 " + own;
        const Result<std::string> found =
            GetRegExp(source, "p" + std::to_string(p) + ":[0-9]+");
        if (!found.ok() || found.value() != own) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(GetRegExpAllTest, FillsAListOrAText) {
  // The old content proves that the target is replaced, not appended to.
  std::vector<std::string> list = {"old"};
  EXPECT_EQ(ok(GetRegExpAll("a1b22", "\\d+", &list)), 2);
  EXPECT_EQ(list, (std::vector<std::string>{"1", "22"}));
  EXPECT_EQ(ok(GetRegExpAll("abc", "\\d+", &list)), 0);
  EXPECT_TRUE(list.empty());

  std::string joined = "old";
  EXPECT_EQ(ok(GetRegExpAll("a1b22c333", "\\d+", &joined)), 3);
  EXPECT_EQ(joined, "1,22,333");
  EXPECT_EQ(ok(GetRegExpAll("abc", "\\d+", &joined)), 0);
  EXPECT_EQ(joined, "");

  EXPECT_EQ(ok(GetRegExpAll("a1b2", "\\d")), 2);
}

TEST(OccursRegExpTest, TakesThePatternFirst) {
  EXPECT_EQ(ok(OccursRegExp("a", "banana")), 3);
  EXPECT_EQ(ok(OccursRegExp("banana", "a")), 0);
  EXPECT_EQ(ok(OccursRegExp("A", "banana")), 0);
}

TEST(StrtranRegExpTest, UsesTheComponentsReferences) {
  EXPECT_EQ(ok(StrtranRegExp("SB012", "([A-Z]+)(\\d+)", "$2/$1")), "012/SB");
  EXPECT_EQ(ok(StrtranRegExp("banana", "a", "[$&]")), "b[a]n[a]n[a]");
  EXPECT_EQ(ok(StrtranRegExp("BANANA", "a", "X")), "BANANA");
}

struct StrtranxRow {
  const char* text;
  const char* pattern;
  const char* replacement;
  Arg start;
  Arg number;
  Arg flag;
  const char* expected;
};

TEST(StrtranxTest, ReplacesTheChosenMatches) {
  const char* ten = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)";
  // Bounds for "banana" with its three matches: number 99 is cut to 3, while start 3 with number 2
  // leaves an empty range and the text is copied whole. The texts "2" and "1" are not numbers, so
  // both defaults apply. In the "ba" row, number 5 forces the match-by-match route, where the
  // pattern's single group leaves "$2" and "$$&" as they stand.
  const StrtranxRow rows[] = {
      {"banana", "a", "X", Arg(), Arg(), Arg(), "bXnXnX"},
      {"banana", "a", "X", 2, Arg(), Arg(), "banXnX"},
      {"banana", "a", "X", 1, 2, Arg(), "bXnXna"},
      {"banana", "a", "X", 2, 3, Arg(), "banXnX"},
      {"banana", "a", "X", 3, 2, Arg(), "banana"},
      {"banana", "a", "X", Arg(), 0, Arg(), "banana"},
      {"banana", "a", "X", 1, -1, Arg(), "bXnXnX"},
      {"banana", "a", "X", 1, 99, Arg(), "bXnXnX"},
      {"banana", "a", "X", "2", "1", Arg(), "bXnXnX"},
      // Ignore case with flag 1 only.
      {"BanAna", "a", "X", Arg(), Arg(), Arg(), "BXnAnX"},
      {"BanAna", "a", "X", Arg(), Arg(), 1, "BXnXnX"},
      {"BanAna", "a", "X", 2, Arg(), 1, "BanXnX"},
      {"BanAna", "a", "X", Arg(), Arg(), true, "BXnAnX"},
      // The whole-text path has the component's references ...
      {"abcdefghij", ten, "[$10]", Arg(), Arg(), Arg(), "[j]"},
      // ... the stepwise path reads $10 as group 1 and a 0, leaves unknown
      // references alone and inserts group texts as they are.
      {"abcdefghij", ten, "[$10]", 1, 1, Arg(), "[a0]"},
      {"ba", "(a)", "$2$1$$&", 1, 5, Arg(), "b$2a$$&"},
      {"$2 b", "(\\S+) (\\S+)", "[$1]", 1, 1, Arg(), "[$2]"},
      {"ab", "(x)?b", "[$1]", 1, 1, Arg(), "a[]"},
      // Positions count characters; the splice is right after diacritics.
      {"șa șb șc", "ș(\\w)", "<$1>", 2, Arg(), Arg(), "șa <b> <c>"},
      {"ăaăa", "a", "X", 2, Arg(), Arg(), "ăaăX"},
      // White-only and empty texts come back without a search.
      {" \t\r\n ", "\\s", "X", Arg(), Arg(), Arg(), " \t\r\n "},
      {"", "^", "X", Arg(), Arg(), Arg(), ""},
      {"  ", "(", "X", Arg(), Arg(), Arg(), "  "},
  };
  for (const StrtranxRow& row : rows) {
    EXPECT_EQ(ok(strtranx(row.text, row.pattern, row.replacement, row.start, row.number, row.flag)),
              row.expected)
        << row.text << " / " << row.pattern << " / " << row.replacement;
  }
}

// A small expression language for the tests: NAME, upper(NAME) or "text",
// joined by " + ". A value "bad" fails with error 7, an unknown name with 12.
std::optional<std::string> evaluate(const std::string& expression,
                                    const std::map<std::string, std::string>& values,
                                    EvalError& error) {
  std::string out;
  size_t from = 0;
  // The last term sets `from` to size + 3, which ends the loop. An empty expression still runs
  // once and fails as an unknown name.
  while (from <= expression.size()) {
    size_t to = expression.find(" + ", from);
    if (to == std::string::npos) to = expression.size();
    std::string term = expression.substr(from, to - from);
    from = to + 3;
    // The split at " + " comes before this test, so a quoted literal must not contain " + ". The
    // size check keeps a lone quote from counting as both ends.
    if (term.size() >= 2 && term.front() == '"' && term.back() == '"') {
      out += term.substr(1, term.size() - 2);
      continue;
    }
    const bool upper = term.starts_with("upper(") && term.ends_with(")");
    // Drops the 6 characters of "upper(" and the closing one: "upper(2_1)" has 10, which leaves 3,
    // "2_1".
    if (upper) term = term.substr(6, term.size() - 7);
    auto it = values.find(term);
    if (it == values.end()) {
      error = {12, "Variable '" + term + "' is not found."};
      return std::nullopt;
    }
    if (it->second == "bad") {
      error = {7, "bad value"};
      return std::nullopt;
    }
    out += upper ? to_upper(it->second) : it->second;
  }
  return out;
}

TEST(StrtranxTest, EvaluationModePassesGroupTextsAsValues) {
  std::set<std::string> names;
  std::vector<std::string> expressions;
  Evaluator recording = [&](const std::string& expression,
                            const std::map<std::string, std::string>& values, EvalError& error) {
    expressions.push_back(expression);
    for (const auto& [name, value] : values) names.insert(name);
    return evaluate(expression, values, error);
  };
  // Group 1 of the second match is the text "ion" + x, quotes included. Pasted into the expression
  // it would split into two terms; passed as the value 2_1 it arrives whole. The third match fails
  // alone and leaves the others replaced.
  EXPECT_EQ(ok(strtranx("ana@ro, \"ion\" + x@md, bad@ro", "(\\w+|\"[^@]*)@(\\w+)",
                        "=upper($1) + \".\" + $2", Arg(), Arg(), Arg(), recording)),
            "ANA.ro, \"ION\" + X.md, [[ERROR #7 bad value]]");
  EXPECT_EQ(expressions[1], "upper(2_1) + \".\" + 2_2");
  EXPECT_EQ(names, (std::set<std::string>{"1_1", "1_2", "2_1", "2_2", "3_1", "3_2"}));

  names.clear();
  // Names carry the match's position in the text, so the only match replaced gives 2_1. The "B"
  // already built is dropped when the unknown name fails.
  EXPECT_EQ(ok(strtranx("a b c", "(\\w)", "=upper($1) + nope", 2, 2, Arg(), recording)),
            "a [[ERROR #12 Variable 'nope' is not found.]] c");
  EXPECT_EQ(names, (std::set<std::string>{"2_1"}));

  EXPECT_EQ(ok(strtranx("a b", "\\w", "=$0", Arg(), Arg(), Arg())),
            "[[ERROR #1 no evaluator for the expression]] "
            "[[ERROR #1 no evaluator for the expression]]");
}

TEST(StripNonAsciiTest, KeepsPrintableAsciiOnly) {
  std::string printable;
  // The bound must stay below 127: where char is signed, c could never exceed it and the loop
  // would not end.
  for (char c = 32; c < 127; ++c) printable += c;
  EXPECT_EQ(ok(StripNonAscii(printable)), printable);
  EXPECT_EQ(ok(StripNonAscii("Iași\tBrașov\r\nȘ")), "IaiBraov");
  // One "?" per character, not per byte: "ș" takes two bytes in UTF-8.
  EXPECT_EQ(ok(StripNonAscii("Iași\tBrașov\r\nȘ", "?")), "Ia?i?Bra?ov???");
  // The s suffix keeps the text going past the zero byte, and the literal is split because "c"
  // would otherwise extend the hex escape. U+017F and U+212A fold to s and k in Unicode, so
  // ignoring case must not let them pass as letters.
  EXPECT_EQ(ok(StripNonAscii("a\0b\x7F"
                             "c€\u017F\u212Ad"s)),
            "abcd");
  // strtranx returns white-only text before any search, so these control characters stay.
  EXPECT_EQ(ok(StripNonAscii(" \t\r\n")), " \t\r\n");
  EXPECT_EQ(ok(StripNonAscii("Ăa", 5)), "a");
}

TEST(TextPatternTest, ComponentErrorsReachTheCaller) {
  const Result<std::string> rejected = GetRegExp("abc", "(");
  // Stops here on success, since the lines below read the error's details.
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.status().code(), StatusCode::kRegexBadPattern);
  EXPECT_GT(rejected.status().context().engine_code, 0);
  EXPECT_NE(rejected.status().context().detail, "");
  EXPECT_EQ(OccursRegExp("[z-a]", "abc").status().code(), StatusCode::kRegexBadPattern);
  // Start 2 selects the match-by-match route.
  EXPECT_EQ(strtranx("abc", "(", "x", 2).status().code(), StatusCode::kRegexBadPattern);
  // The final byte opens a two-byte UTF-8 sequence that never ends.
  EXPECT_EQ(GetRegExpAll("ab\xC3", "a").status().code(), StatusCode::kRegexBadText);
  // The "!" breaks every run of a's before the b, so the nested repeats try a huge number of
  // splits.
  const std::string runaway = std::string(5000, 'a') + "!b";
  EXPECT_EQ(StrtranRegExp(runaway, "(a+)+b", "x").status().code(), StatusCode::kRegexTooCostly);
  EXPECT_EQ(strtranx(runaway, "(a+)+b", "x", 2).status().code(), StatusCode::kRegexTooCostly);
}

}  // namespace
}  // namespace tallevo
