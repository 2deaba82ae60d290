/*
 * Checks the Regex wrapper over PCRE2 through its public calls: patterns in ECMAScript syntax are
 * compiled, then used to match or replace, and the outcome is compared with expected texts,
 * positions, groups or failures. The plain table tests go through two helpers that fold a failure
 * into an "error <code>" text, so that one comparison covers both outcomes. Tests that look at
 * statuses, offsets or groups call Regex directly and read a value only after checking ok(). The
 * later tests bound the work of one operation and share one compiled pattern between threads.
 */
#include "platform/regex/regex.h"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <string>
#include <thread>
#include <vector>

namespace tallevo {
namespace {

// Without global an operation ends after its first match: \d+ on "a12b345" gives just "12".
constexpr RegexOptions kFirst{};
constexpr RegexOptions kAll{.global = true};
constexpr RegexOptions kLines{.global = true, .multiline = true};
constexpr RegexOptions kAnyCase{.global = true, .ignore_case = true};

// The match texts, or "error <code>".
std::vector<std::string> matches(const std::string& pattern, const std::string& text,
                                 RegexOptions options) {
  auto re = Regex::compile(pattern, options);
  if (!re.ok()) return {"error " + std::to_string(re.status().context().engine_code)};
  auto found = re.value().match(text);
  if (!found.ok()) return {"error " + std::to_string(found.status().context().engine_code)};
  std::vector<std::string> out;
  // Copies each text into a string of its own, because the compiled pattern and the matches end
  // with this function.
  for (const RegexMatch& m : found.value()) out.emplace_back(m.text);
  return out;
}

// A failure and a replaced text share one string here, so an expected text must not itself look
// like "error <code>".
std::string replaced(const std::string& pattern, const std::string& text,
                     const std::string& replacement, RegexOptions options = kAll) {
  auto re = Regex::compile(pattern, options);
  if (!re.ok()) return "error " + std::to_string(re.status().context().engine_code);
  auto out = re.value().replace(text, replacement);
  return out.ok() ? out.value() : "error " + std::to_string(out.status().context().engine_code);
}

struct MatchCase {
  const char* pattern;
  RegexOptions options;
  // Handed on as a C string, which ends at its first NUL; the NUL case after the table therefore
  // builds its text with an explicit length.
  const char* text;
  // An empty list means a search that succeeded without a match. A failure gives a list of one
  // "error" text, so the two cannot be confused.
  std::vector<std::string> expected;
};

TEST(RegexTest, MatchesAsEcmaScriptDoes) {
  // Empty matches are the least obvious rows. With multi-line, $ on "a\r\nb" holds before CR,
  // before LF and at the end, hence three empty texts. a* on "aab" takes "aa", then is empty
  // before "b" and again at the end. x* on "ăb" gives three and not four, because the step after
  // an empty match is one character, not one byte.
  const MatchCase cases[] = {
      {"[0-9]+$", kAll, "SB012", {"012"}},
      {"\\d+", kAll, "a12b345", {"12", "345"}},
      {"\\d+", kFirst, "a12b345", {"12"}},
      // \d \w \b are ASCII; \s is Unicode white space.
      {"\\d", kAll, "٣7", {"7"}},
      {"\\w+", kAll, "ăb_c1 ș", {"b_c1"}},
      {"\\bfoo\\b", kAll, "foo food ăfoo", {"foo", "foo"}},
      {"\\s",
       kAll,
       "a\u00A0b\u2003c\td\ufeffe\u2028",
       {"\u00A0", "\u2003", "\t", "\ufeff", "\u2028"}},
      {"\\S+", kAll, "ab\u00A0c", {"ab", "c"}},
      {"[\\s\\S]+", kAll, "a\nb", {"a\nb"}},
      {"[^\\S]", kAll, "a b\u3000", {" ", "\u3000"}},
      // "." stops only at LF, CR, U+2028 and U+2029.
      {".", kAll, "a\nb\rc\u2028\v\u0085", {"a", "b", "c", "\v", "\u0085"}},
      // Anchors: the text's ends, and with multi-line every line terminator.
      {"^\\w", kAll, "ab\ncd", {"a"}},
      {"^\\w", kLines, "ab\ncd\r\nef\u2028gh", {"a", "c", "e", "g"}},
      {"\\w$", kLines, "ab\ncd\r\n", {"b", "d"}},
      {"d$", kAll, "cd\n", {}},
      {"$", kLines, "a\r\nb", {"", "", ""}},
      // Global matching moves one character on after an empty match.
      {"x*", kAll, "ăb", {"", "", ""}},
      {"a*?", kAll, "aa", {"", "", ""}},
      {"a*", kAll, "aab", {"aa", "", ""}},
      {"a+?", kAll, "aaa", {"a", "a", "a"}},
      {"a|ab", kAll, "ab", {"a"}},
      {"\\w+(?=,)", kAll, "x,yy,z", {"x", "yy"}},
      {"(?!a)\\w", kAll, "ab", {"b"}},
      {"(?:ab)+", kAll, "ababx", {"abab"}},
      // Back references, also to a group that has not matched.
      {"(a)\\1", kAll, "aaa", {"aa"}},
      {"(a)?b\\1", kAll, "b", {"b"}},
      {"\\1(a)", kAll, "a", {"a"}},
      // Empty classes, escapes and brackets inside classes.
      {"[]", kAll, "a", {}},
      {"[^]", kAll, "a\n", {"a", "\n"}},
      {"[[:alpha:]]", kAll, "a]:]", {"a]", ":]"}},
      {"[\\d-z]", kAll, "5-zy", {"5", "-", "z"}},
      {"[\\]\\\\^-]", kAll, "]\\^-a", {"]", "\\", "^", "-"}},
      {"\\x41\\u0103\\cJ", kAll, "Aă\n", {"Aă\n"}},
      {"\\uD83D\\uDE00", kAll, "a😀", {"😀"}},
      {"\\v", kAll, "\n\v", {"\v"}},
      {"\\q\\/\\-", kAll, "q/-", {"q/-"}},
      {"a{2}", kAll, "aaa", {"aa"}},
      {"a{,2}x{", kAll, "a{,2}x{", {"a{,2}x{"}},
      // Ignore case folds Unicode letters, but s and k keep to ASCII.
      {"ș", kAnyCase, "Șș", {"Ș", "ș"}},
      {"[ăâ]", kAnyCase, "ĂÂa", {"Ă", "Â"}},
      {"[^ă]", kAnyCase, "Ăb", {"b"}},
      {"[a-z]+", kAnyCase, "AbC", {"AbC"}},
      {"s|k", kAnyCase, "\u017F\u212ASK", {"S", "K"}},
      {"[^a-z]", kAnyCase, "A\u017F\u212A", {"\u017F", "\u212A"}},
      {"\u017F", kAnyCase, "sS\u017F", {"\u017F"}},
      {"(a)\\1", kAnyCase, "aA", {"aA"}},
      {"sb", kAll, "SB", {}},
  };
  for (const MatchCase& row : cases) {
    // EXPECT lets the remaining rows run after a mismatch, so the streamed pattern and text are
    // needed to tell which row failed.
    EXPECT_EQ(matches(row.pattern, row.text, row.options), row.expected)
        << "pattern " << row.pattern << " on " << row.text;
  }
  // A NUL in the text and in the pattern.
  EXPECT_EQ(matches("\\0", std::string("a\0b", 3), kAll),
            std::vector<std::string>{std::string(1, '\0')});
}

TEST(RegexTest, PositionsAndLengthsCountCharacters) {
  auto re = Regex::compile("Bra|\\w+ț|ț", kAll);
  ASSERT_TRUE(re.ok());
  const std::string text = "Iași, Brașov, Hațeg: Cluj ț";
  auto found = re.value().match(text);
  ASSERT_TRUE(found.ok());
  // ASSERT, since indexing below would be undefined with fewer matches.
  ASSERT_EQ(found.value().size(), 3u);
  EXPECT_EQ(found.value()[0].text, "Bra");
  EXPECT_EQ(found.value()[0].position, 6u);
  EXPECT_EQ(found.value()[1].text, "Haț");
  // Positions count characters and byte_offset counts bytes: each of the two ș before "Haț" takes
  // two bytes, so the match is at character 14 but at byte 16.
  EXPECT_EQ(found.value()[1].position, 14u);
  // Three characters, though ț makes the text four bytes long.
  EXPECT_EQ(found.value()[1].length, 3u);
  EXPECT_EQ(found.value()[1].byte_offset, text.find("Haț"));
  EXPECT_EQ(found.value()[2].text, "ț");
  EXPECT_EQ(found.value()[2].position, 26u);
  EXPECT_EQ(found.value()[2].length, 1u);
}

TEST(RegexTest, GroupThatTookNoPartDiffersFromEmptyGroup) {
  // On "ac" the first match takes the left branch, so group 2 has no value. The second takes the
  // right branch at "c", where b* matches nothing: group 2 is then present but empty.
  auto re = Regex::compile("(a)|(b*)c", kAll);
  ASSERT_TRUE(re.ok());
  EXPECT_EQ(re.value().group_count(), 2u);
  auto found = re.value().match("ac");
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found.value().size(), 2u);
  // groups leaves out the whole match: index 0 is group 1 of the pattern.
  EXPECT_EQ(found.value()[0].groups[0], "a");
  EXPECT_FALSE(found.value()[0].groups[1]);
  EXPECT_FALSE(found.value()[1].groups[0]);
  // Must stop the test on failure, because the next line dereferences the optional.
  ASSERT_TRUE(found.value()[1].groups[1]);
  EXPECT_EQ(*found.value()[1].groups[1], "");
}

TEST(RegexTest, ReplacesWithEcmaScriptReferences) {
  // Ten groups make a two-digit reference meaningful: $10 is "j" here, while with a single group
  // it is $1 followed by "0". $11 has no group 11 and falls back to $1 and "1", giving "a1". A
  // reference with no group to fall back to, such as $05 with three groups, stays as text.
  const char* ten = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)";
  struct Row {
    const char* pattern;
    const char* text;
    const char* replacement;
    const char* expected;
  } rows[] = {
      {"([A-Z]+)([0-9]+)", "SB012", "$2-$1", "012-SB"},
      {"a", "banana", "[$&]", "b[a]n[a]n[a]"},
      {"b", "abc", "$`", "aac"},
      {"b", "abc", "$'", "acc"},
      {"b", "abc", "$$", "a$c"},
      {"b", "abc", "$0$00$x$", "a$0$00$x$c"},
      {"(b)", "abc", "$10", "ab0c"},
      {"(b)", "abc", "$01|$2", "ab|$2c"},
      {ten, "abcdefghij", "$10|$01|$11", "j|a|a1"},
      {"(b)(c)(d)", "abcd", "$05", "a$05"},
      {"(x)?b", "abc", "[$1]", "a[]c"},
      {"x*", "ăb", "-", "-ă-b-"},
      {"ț", "Hațeg", "t", "Hateg"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(replaced(row.pattern, row.text, row.replacement), row.expected)
        << row.pattern << " / " << row.replacement;
  }
  EXPECT_EQ(replaced("a", "banana", "X", kFirst), "bXnana");
}

TEST(RegexTest, RejectedPatternsAndTextsAreFailuresWithPcre2Codes) {
  // The translator itself sets the codes for an unclosed class, a descending range and a trailing
  // backslash, using PCRE2's constants. Parentheses, quantifiers and the group number of a back
  // reference pass through it unchecked, so those errors are PCRE2's to find.
  const struct {
    const char* pattern;
    int code;
  } rows[] = {
      {"(", PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS},
      {"a)", PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS},
      {"[a", PCRE2_ERROR_MISSING_SQUARE_BRACKET},
      {"[z-a]", PCRE2_ERROR_CLASS_RANGE_ORDER},
      {"a\\", PCRE2_ERROR_END_BACKSLASH},
      {"*a", PCRE2_ERROR_QUANTIFIER_INVALID},
      {"(a)\\2", PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE},
  };
  for (const auto& row : rows) {
    auto re = Regex::compile(row.pattern);
    ASSERT_FALSE(re.ok()) << row.pattern;
    EXPECT_EQ(re.status().code(), StatusCode::kRegexBadPattern) << row.pattern;
    EXPECT_EQ(re.status().context().engine_code, row.code) << row.pattern;
    EXPECT_FALSE(re.status().context().detail.empty()) << row.pattern;
  }
  // 0xC3 opens a two-byte character, but "(" is no continuation byte. Just a nonzero code is asked
  // for, which leaves open how the bad encoding is reported.
  auto bad_pattern = Regex::compile("\xC3(");
  ASSERT_FALSE(bad_pattern.ok());
  EXPECT_EQ(bad_pattern.status().code(), StatusCode::kRegexBadPattern);
  EXPECT_NE(bad_pattern.status().context().engine_code, 0);

  auto re = Regex::compile("a", kAll);
  ASSERT_TRUE(re.ok());
  // The text breaks off inside a character. The operation must fail as a whole, even though "a"
  // could be found before the bad byte.
  auto bad_text = re.value().match("ab\xC3");
  ASSERT_FALSE(bad_text.ok());
  EXPECT_EQ(bad_text.status().code(), StatusCode::kRegexBadText);
  // PCRE2 numbers its match-time errors below zero and its compile errors above.
  EXPECT_LT(bad_text.status().context().engine_code, 0);
  EXPECT_NE(bad_text.status().context().detail.find("UTF-8"), std::string::npos);
}

// Which limit runs out first depends on the pattern, the text and how the engine runs, so each of
// the three counts.
bool is_limit(const Status& status) {
  const int64_t code = status.context().engine_code;
  return status.code() == StatusCode::kRegexTooCostly &&
         (code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT ||
          code == PCRE2_ERROR_HEAPLIMIT);
}

TEST(RegexTest, LongTextsAndCostlyPatterns) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "ab";
  text += "c";
  // The group repeats 200000 times before "c", so a long but plain match must not be mistaken for
  // a costly one. The group keeps its last round, "b".
  auto re = Regex::compile("(a|b)*c", kAll);
  ASSERT_TRUE(re.ok());
  auto found = re.value().match(text);
  ASSERT_TRUE(found.ok()) << to_string(found.status());
  ASSERT_EQ(found.value().size(), 1u);
  EXPECT_EQ(found.value()[0].length, 200001u);
  EXPECT_EQ(found.value()[0].groups[0], "b");

  auto costly = Regex::compile("(a+)+b", kAll);
  ASSERT_TRUE(costly.ok());
  // The "!" keeps the letters from reaching a "b", while the "b" after it keeps the engine from
  // rejecting the text merely because that letter is absent.
  auto runaway = costly.value().match(std::string(5000, 'a') + "!b");
  ASSERT_FALSE(runaway.ok());
  EXPECT_TRUE(is_limit(runaway.status())) << to_string(runaway.status());
  // Forty letters are enough: they can be split into runs in 2^39 ways from the first start
  // position alone.
  auto replace_runaway = costly.value().replace(std::string(40, 'a') + "!b", "x");
  ASSERT_FALSE(replace_runaway.ok());
  EXPECT_TRUE(is_limit(replace_runaway.status())) << to_string(replace_runaway.status());
}

// A search that scans the rest of the text from every start position costs
// the square of the text's length; the operation as a whole has a limit, also
// across the calls of its global loop, while long texts that match still do.
TEST(RegexTest, WorkOfOneOperationIsLimitedAsAWhole) {
  // With an "a" appended, [0-9]+$ scans 100000 digits from the first start, 99999 from the second
  // and so on, about 5,000,000,000 in all.
  const std::string digits(100000, '7');
  const struct {
    const char* pattern;
    RegexOptions options;
    std::string text;
    size_t matches;  // when the search succeeds
    int code;        // else the failure
  } rows[] = {
      {"[0-9]+$", kAll, digits + "a", 0, PCRE2_ERROR_MATCHLIMIT},
      {"[0-9]+$", kLines, digits + "a", 0, PCRE2_ERROR_MATCHLIMIT},
      // Every call of the loop finds a one-digit match, after a scan to the end.
      {"[0-9]+(?=a)|[0-9]", kAll, digits, 0, PCRE2_ERROR_MATCHLIMIT},
      {"[0-9]+$", kLines, digits + digits, 1, 0},
      {"[0-9]", kAll, digits + digits, 200000, 0},
  };
  for (const auto& row : rows) {
    auto re = Regex::compile(row.pattern, row.options);
    ASSERT_TRUE(re.ok()) << row.pattern;
    auto found = re.value().match(row.text);
    // A code of 0 marks a row that must succeed; matches has a meaning for those rows alone.
    if (row.code != 0) {
      ASSERT_FALSE(found.ok()) << row.pattern;
      EXPECT_EQ(found.status(), Status(StatusCode::kRegexTooCostly,
                                       {.detail = "match limit exceeded", .engine_code = row.code}))
          << row.pattern;
    } else {
      ASSERT_TRUE(found.ok()) << row.pattern << ": " << to_string(found.status());
      EXPECT_EQ(found.value().size(), row.matches) << row.pattern;
      // Compares characters with bytes, which works because these texts are ASCII. A row that
      // succeeds must expect at least one match, since back() needs one.
      EXPECT_EQ(found.value().back().position + found.value().back().length, row.text.size())
          << row.pattern;
    }
  }
}

// Operations of one pattern reuse each other's match data: on many threads at
// once each must still get the matches and groups of its own text, and one
// that failed or matched a long text must leave nothing behind for the next.
TEST(RegexTest, OnePatternMatchesOnManyThreadsAtOnce) {
  auto re = Regex::compile("([A-Z]+)-?([0-9]+)?$", kLines);
  ASSERT_TRUE(re.ok());
  const Regex& pattern = re.value();
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  // One element per thread, so no lock is needed. vector<bool> would not do, because it packs
  // neighbouring elements into shared bytes.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the threads run. Everything else is taken by
    // reference and has to outlive the joins below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kRounds; ++k) {
        // Letter and number differ between threads, so a result from another thread's text shows
        // up. For t = 2 and k = 4 the series is "CC", the number 4004 and the text "x\nCC-4004".
        const std::string series(1 + (t + k) % 5, static_cast<char>('A' + t));
        const std::string digits = std::to_string(t * kRounds + k);
        // Every third text has no number: group 2 takes no part.
        const bool numbered = k % 3 != 0;
        const std::string text = "x\n" + series + (numbered ? "-" + digits : "");
        // Every fiftieth round searches a text of over 70000 bytes. Multi-line $ still ends the
        // first match at its own line, so the checks below hold for both lengths.
        const std::string searched =
            k % 50 == 0 ? text + "\n" + std::string(70000, ' ') + "AB1" : text;
        auto found = pattern.match(searched);
        if (!found.ok() || found.value().empty()) {
          ++wrong[t];
          continue;
        }
        const RegexMatch& m = found.value()[0];
        // Comparing an optional that has no value with digits gives false, so a missing group
        // counts as wrong in a numbered round.
        const bool number_right = numbered ? m.groups[1] == digits : !m.groups[1];
        if (m.groups[0] != series || !number_right || m.byte_offset != 2) ++wrong[t];
      }
    });
  }
  // The joins must come before wrong is read, and before the vector ends: destroying a thread that
  // is still joinable terminates the program.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;

  auto costly = Regex::compile("(a+)+b|(c)", kAll);
  ASSERT_TRUE(costly.ok());
  // Fails on purpose, so that the next call follows an operation that was cut short.
  EXPECT_FALSE(costly.value().match(std::string(5000, 'a') + "!b").ok());
  auto after = costly.value().match("aab c");
  ASSERT_TRUE(after.ok()) << to_string(after.status());
  ASSERT_EQ(after.value().size(), 2u);
  EXPECT_EQ(after.value()[0].groups, (std::vector<std::optional<std::string_view>>{"aa", {}}));
  // Group 1 held "aa" in the match before; it must have no value here, not the old one.
  EXPECT_EQ(after.value()[1].groups, (std::vector<std::optional<std::string_view>>{{}, "c"}));
}

}  // namespace
}  // namespace tallevo
