#include <gtest/gtest.h>

#include "platform/testing/test_env.h"
#include "xlsximport/part_testing.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {
namespace {

using testing::TestPlatform;

std::string workbook_with(const std::string& sheets) {
  return "<?xml version=\"1.0\"?><workbook><bookViews/><sheets>" + sheets + "</sheets></workbook>";
}

std::string styles_with(const std::string& numfmts, const std::string& xfs) {
  return "<styleSheet>" + numfmts +
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
         "<cellXfs count=\"9\">" +
         xfs + "</cellXfs></styleSheet>";
}

class PartReadersTest : public ::testing::Test {
 protected:
  // The sheet argument as importfromxlsx passes it on: a number, or a
  // text (empty for any other kind).
  std::string Sheet(const std::string& workbook, const Arg& sheet) {
    BytesPart part("workbook.xml", workbook);
    const ImportRequest request = request_from_arguments({{}, {}, sheet});
    return shown(get_sheet(&part, request.sheet)).value_or(WorkbookInfo()).sheet;
  }
  // The value, or nullopt after the error has been added to `reported_`.
  template <class T>
  std::optional<T> shown(Result<T> result) {
    if (result.ok()) return std::move(result).value();
    reported_.push_back(result.status());
    return std::nullopt;
  }
  // The shared strings of `part`, in order; the same items or the same
  // error on threads, in batches of any size.
  std::vector<std::string> Strings(const std::string& part) {
    auto read = [&](int threads, size_t batch) {
      BytesPart strings("sharedStrings.xml", part);
      Executor executor(threads);
      return get_strings(strings, &executor, batch);
    };
    auto text = [](const Result<std::vector<std::string>>& r) {
      return r.ok() ? r.value() : std::vector<std::string>{to_string(r.status())};
    };
    const Result<std::vector<std::string>> one = read(1, 1);
    for (int threads : {2, 8})
      for (size_t batch : {size_t{1}, size_t{20}, size_t{1} << 16})
        EXPECT_EQ(text(read(threads, batch)), text(one)) << threads << " " << batch;
    BytesPart strings("sharedStrings.xml", part);
    return shown(get_strings(strings)).value_or(std::vector<std::string>{"failed"});
  }
  // The cell formats of `part` as "iindex:ldate".
  std::vector<std::string> Styles(const std::string& part) {
    BytesPart styles("styles.xml", part);
    std::vector<std::string> out;
    std::optional<std::vector<bool>> flags = shown(get_styles(styles));
    if (!flags) return {"failed"};
    for (size_t i = 0; i < flags->size(); ++i)
      out.push_back(std::to_string(i) + ":" + ((*flags)[i] ? ".T." : ".F."));
    return out;
  }

  TestPlatform tp_;
  std::vector<Status> reported_;  // the errors of the readers, in order
};

TEST_F(PartReadersTest, GetSheetResolvesNamesAndNumbers) {
  const std::string wb = workbook_with(
      "<sheet name=\"Facturi\" sheetId=\"7\" r:id=\"rId9\"/>"
      "<sheet name=\"Sheet 1\" sheetId=\"1\" r:id=\"rId1\"/>"
      "<sheet name=\"R&amp;D\" sheetId=\"2\" r:id=\"rId2\"/>");
  struct Row {
    Arg sheet;
    std::string want;
  } rows[] = {
      {"sheet 1", "sheet2"},
      {"  SHEET 1 ", "sheet2"},
      {"sheet1", ""},
      {"facturi", "sheet1"},
      {"R&D", ""},
      {"r&amp;d", "sheet3"},
      {"", "sheet1"},
      {"   ", "sheet1"},
      {{}, "sheet1"},
      {true, "sheet1"},
      {1.0, "sheet1"},
      {3.0, "sheet3"},
      {2.5, "sheet3"},
      {2.4, "sheet2"},
      {0.0, ""},
      {0.6, ""},
      {4.0, ""},
      {3.2, ""},
      {"nu exista", ""},
  };
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(Sheet(wb, rows[i].sheet), rows[i].want) << "row " << i;
  EXPECT_TRUE(reported_.empty());
}

TEST_F(PartReadersTest, GetSheetLooksOnlyAtTheFirstBlock) {
  std::string padding(8192 - 60, ' ');
  // The list closes just inside the first 8192 bytes in one part and just
  // outside it in the other.
  std::string inside = "<workbook>" + padding + "<sheets><sheet name=\"A\"/></sheets>";
  ASSERT_LE(inside.size(), 8192u);
  std::string outside =
      "<workbook>" + padding + "   <sheets><sheet name=\"A\"/><sheet name=\"B\"/></sheets>";
  ASSERT_GT(outside.size(), 8192u);
  EXPECT_EQ(Sheet(inside, "a"), "sheet1");
  EXPECT_EQ(Sheet(outside, "a"), "");
  EXPECT_EQ(Sheet(outside, 1.0), "");
  EXPECT_EQ(Sheet(outside, ""), "sheet1");
  EXPECT_EQ(Sheet("<workbook/>", ""), "sheet1");
}

// The date system is the workbook's property date1904, true as XML writes
// true: "1" or "true"; any other value, or none, is the 1900 system.
TEST_F(PartReadersTest, GetSheetReadsTheDateSystem) {
  struct Row {
    std::string properties;
    bool date1904;
  } rows[] = {
      {"<workbookPr date1904=\"1\"/>", true},
      {"<workbookPr date1904=\"true\"/>", true},
      {"<workbookPr defaultThemeVersion=\"124226\" date1904=\"1\" />", true},
      {"<workbookPr date1904=\"0\"/>", false},
      {"<workbookPr date1904=\"false\"/>", false},
      {"<workbookPr defaultThemeVersion=\"124226\"/>", false},
      {"<workbookPr/>", false},
      {"", false},
  };
  for (const Row& row : rows) {
    BytesPart part("workbook.xml", "<workbook>" + row.properties +
                                       "<sheets><sheet name=\"A\"/></sheets></workbook>");
    Result<WorkbookInfo> info = get_sheet(&part, "a");
    ASSERT_TRUE(info.ok()) << row.properties;
    EXPECT_EQ(info->date1904, row.date1904) << row.properties;
    EXPECT_EQ(info->sheet, "sheet1") << row.properties;
  }
}

// A part that is missing, or that fails while it is read (a wrong checksum
// found at its end, or one that unpacks to more than the limits allow),
// gives no result and a message that names it.
TEST_F(PartReadersTest, PartsThatFailAreReported) {
  const std::string wb = workbook_with("<sheet name=\"Sheet 1\" sheetId=\"1\"/>");
  struct Row {
    std::string part;
    uint64_t fails_at;
    Part::State failure;
    StatusCode error;
  } rows[] = {
      {"workbook.xml", UINT64_MAX - 1, Part::State::kDamaged, StatusCode::kPartDamaged},
      {"workbook.xml", 10, Part::State::kTooLarge, StatusCode::kPartTooLarge},
      {"sharedStrings.xml", UINT64_MAX - 1, Part::State::kDamaged, StatusCode::kPartDamaged},
      {"sharedStrings.xml", 10, Part::State::kTooLarge, StatusCode::kPartTooLarge},
      {"styles.xml", UINT64_MAX - 1, Part::State::kDamaged, StatusCode::kPartDamaged},
      {"styles.xml", 10, Part::State::kTooLarge, StatusCode::kPartTooLarge},
  };
  for (const Row& r : rows) {
    reported_.clear();
    BytesPart part(r.part, r.part == "workbook.xml" ? wb
                           : r.part == "styles.xml" ? styles_with("", "<xf numFmtId=\"14\"/>")
                                                    : "<sst><si><t>a</t></si></sst>");
    part.fails_at = r.fails_at;
    part.failure = r.failure;
    if (r.part == "workbook.xml") {
      EXPECT_EQ(shown(get_sheet(&part, "sheet 1")), std::nullopt);
    } else if (r.part == "sharedStrings.xml") {
      EXPECT_EQ(shown(get_strings(part)), std::nullopt);
    } else {
      EXPECT_EQ(shown(get_styles(part)), std::nullopt);
    }
    EXPECT_EQ(reported_, std::vector<Status>{Status(r.error, {.part = r.part})}) << r.part;
  }
  reported_.clear();
  EXPECT_EQ(shown(get_sheet(nullptr, "sheet 1")), std::nullopt);
  EXPECT_EQ(reported_,
            std::vector<Status>{Status(StatusCode::kPartMissing, {.part = "workbook.xml"})});
}

TEST_F(PartReadersTest, GetStringsJoinsRunsAndKeepsItemOrder) {
  std::string part =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"x\" count=\"5\" uniqueCount=\"5\">"
      "<si><t>Client</t></si>"
      "<si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> and plain </t></r></si>"
      "<si><t/></si>"
      "<si><t>Bucure&#537;ti &amp; Ia&#x219;i</t><rPh sb=\"0\" eb=\"1\"><t>ph</t></rPh></si>"
      "<si></si>"
      "<si><t>unclosed";
  EXPECT_EQ(Strings(part),
            (std::vector<std::string>{"Client", "Bold and plain ", "", "București & Iași", ""}));
}

TEST_F(PartReadersTest, GetStringsReadsItemsLongerThanABlock) {
  std::string long_text;
  for (int i = 0; long_text.size() < 3 * 8192 + 100; ++i)
    long_text += "ab&amp;" + std::to_string(i);
  std::string decoded = long_text;
  for (size_t at; (at = decoded.find("&amp;")) != std::string::npos;) decoded.replace(at, 5, "&");
  // Ten thousand short items after it cross many block boundaries.
  std::string part = "<sst><si><t>" + long_text + "</t></si>";
  std::vector<std::string> want = {decoded};
  for (int i = 0; i < 10000; ++i) {
    part += "<si><t>s" + std::to_string(i) + "</t></si>";
    want.push_back("s" + std::to_string(i));
  }
  part += "</sst>";
  EXPECT_EQ(Strings(part), want);
}

TEST_F(PartReadersTest, GetStringsWithoutAnItemStartInTheBlock) {
  // No "<si>" in the first 8192 bytes: the item is taken to start three
  // bytes on, and its runs are what lies before the first "</si>".
  std::string part = std::string(8200, ' ') + "<si><t>x</t></si><si><t>y</t></si>";
  EXPECT_EQ(Strings(part), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Strings("<sst count=\"0\"/>"), std::vector<std::string>{});
  EXPECT_EQ(Strings(""), std::vector<std::string>{});
}

TEST_F(PartReadersTest, GetStylesFlagsDateFormats) {
  const std::string xfs =
      "<xf numFmtId=\"0\" fontId=\"0\"/>"
      "<xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
      "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>"
      "<xf numFmtId=\"49\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/>"
      "<xf fontId=\"3\"/><xf numFmtId=\"22\"></xf>";
  const std::string custom =
      "<numFmts count=\"5\">"
      "<numFmt numFmtId=\"164\" formatCode=\"d/m/yyyy\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"#,##0.00\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"0.\"/>"
      "<numFmt numFmtId=\"167\" formatCode=\"General\"/>"
      "<numFmt numFmtId=\"168\" formatCode=\"&quot;am&quot;\\m [h] @\"/>"
      "</numFmts>";
  EXPECT_EQ(Styles(styles_with(custom, xfs)),
            (std::vector<std::string>{"0:.F.", "1:.T.", "2:.T.", "3:.F.", "4:.F.", "5:.F.", "6:.F.",
                                      "7:.F.", "8:.F.", "9:.T."}));
  // Without custom formats every id outside the number formats is a date.
  EXPECT_EQ(Styles(styles_with("", xfs)),
            (std::vector<std::string>{"0:.F.", "1:.T.", "2:.T.", "3:.T.", "4:.T.", "5:.T.", "6:.T.",
                                      "7:.T.", "8:.F.", "9:.T."}));
  // A custom record with id 49 decides for 49 when there are custom formats.
  EXPECT_EQ(Styles(styles_with("<numFmts count=\"1\"><numFmt numFmtId=\"49\" "
                               "formatCode=\"dd.mm.yy\"/></numFmts>",
                               "<xf numFmtId=\"49\"/><xf numFmtId=\"2\"/><xf numFmtId=\"59\"/>")),
            (std::vector<std::string>{"0:.T.", "1:.F.", "2:.F."}));
  // The first record of an id decides; a record without its "/>" runs on
  // into the next one, whose own id is still found.
  EXPECT_EQ(Styles(styles_with("<numFmts count=\"4\">"
                               "<numFmt numFmtId=\"170\" formatCode=\"dd/mm\" "
                               "<numFmt numFmtId=\"171\" formatCode=\"0.0\"/>"
                               "<numFmt numFmtId=\"172\" formatCode=\"yyyy\"/>"
                               "<numFmt numFmtId=\"172\" formatCode=\"0.00\"/>"
                               "<numFmt numFmtId=\"173\" formatCode=\"0.00\"/>"
                               "<numFmt numFmtId=\"173\" formatCode=\"yyyy\"/></numFmts>",
                               "<xf numFmtId=\"170\"/><xf numFmtId=\"171\"/><xf numFmtId=\"172\"/>"
                               "<xf numFmtId=\"173\"/>")),
            (std::vector<std::string>{"0:.T.", "1:.F.", "2:.T.", "3:.F."}));
  // "#" alone marks a number format, also beside a letter of a date field.
  EXPECT_EQ(Styles(styles_with("<numFmts count=\"2\">"
                               "<numFmt numFmtId=\"174\" formatCode=\"#,### h\"/>"
                               "<numFmt numFmtId=\"175\" formatCode=\"d/m/yyyy\"/></numFmts>",
                               "<xf numFmtId=\"174\"/><xf numFmtId=\"175\"/>")),
            (std::vector<std::string>{"0:.F.", "1:.T."}));
}

TEST_F(PartReadersTest, GetStylesWithoutCellFormats) {
  EXPECT_EQ(Styles("<styleSheet><cellXfs><xf numFmtId=\"14\"/></cellXfs></styleSheet>"),
            std::vector<std::string>{});  // "<cellXfs " needs its blank
  EXPECT_EQ(Styles(""), std::vector<std::string>{});
  EXPECT_TRUE(reported_.empty());
}

TEST(HtmspecTest, DecodesInTheFixedOrder) {
  struct Row {
    std::string in, want;
  } rows[] = {
      {"plain text", "plain text"},
      {"&lt;b&gt; &quot;x&quot; &apos;y&apos;", "<b> \"x\" 'y'"},
      {"&amp;lt;", "&lt;"},
      {"A&amp;B", "A&B"},
      {"&amp;amp;", "&amp;"},
      {"&#65;&#x41;", "AA"},
      {"&#065;", "&#065;"},
      {"&#x4a;", "&#x4a;"},
      {"&#x9;", "&#x9;"},
      {"&#0;", std::string(1, '\0')},
      {"&#233;&#xE9;", "éé"},
      {"&#537;&#x21B;", "șț"},
      {"&#x021B;&#x21b;&#0537;", "&#x021B;&#x21b;&#0537;"},
      {"&#38;#65;", "A"},  // the "&" made for 38 meets the later 65
      {"&#65;#38;", "A#38;"},
      {"&#38;#x41;", "A"},      // the decimal loop runs before the hexadecimal one
      {"&#x26;#65;", "&#65;"},  // a decimal reference made by the hexadecimal loop stays
      {"&#38;#537;", "ș"},
      {"&#55296;&#1114112;&#99999999999999999999;", "&#55296;&#1114112;&#99999999999999999999;"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
      {"&#", "&#"},
      {"&#;&#x;", "&#;&#x;"},
      {"\xC3", "\xEF\xBF\xBD"},
  };
  for (const Row& row : rows) EXPECT_EQ(htmspec(row.in), row.want) << row.in;
}

}  // namespace
}  // namespace tallevo::xlsximport
