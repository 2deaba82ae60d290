/*
 * Appends short literal XML texts to in-memory tables and compares the cells, read back as display
 * text, with expected strings. A conversion remembers fields from one text to the next, so where a
 * test reuses one conversion the order of its texts is part of the check. Reading with and without
 * the XML parser is compared by dumping the resulting tables and errors to strings that must be
 * equal. Records read apart are checked by writing them through one writer and comparing the table
 * with that of a single conversion. The number and description readers are also called directly,
 * without any XML around them.
 */
#include "platform/xml/xml_table.h"

#include <gtest/gtest.h>

#include "platform/xml/xml_internal.h"

namespace tallevo {
namespace {

// The order counts: described fields that a table lacks are added as columns in this order, and
// several tests expect it. The widths count too, for instance "abcdefg" in descriere becomes
// "abcde", and 1234567 has one digit too many for cantitate.
const std::vector<Column> kFields = {
    {"cantitate", ColumnType::kNumeric, 10, 3},
    {"codbare", ColumnType::kChar, 20, 0},
    {"descriere", ColumnType::kChar, 5, 0},
    {"linienrcrt", ColumnType::kInteger, 4, 0},
};

// The column must exist, because the result of the lookup is dereferenced without a check. The
// text returned keeps the padding of a C column ("01" in C(20) comes back with 18 blanks) but not
// the unused decimals of a number (1 in N(10,3) comes back as "1").
std::string cell(const Table& t, size_t row, std::string_view column) {
  return display_text(t.at(row, *t.column_index(column)));
}

// Names come back in table order, so comparing the result also checks the order in which columns
// were added.
std::vector<std::string> column_names(const Table& t) {
  std::vector<std::string> names;
  for (const Column& c : t.columns()) names.push_back(c.name);
  return names;
}

// The stray text "ignored" and the comment lie between records and must not produce rows, hence
// two rows. NR and clientnume in the second record differ from the first in case and order, yet
// must land in the columns already made. The second record has no Gol, so its cell is the empty
// blank of an M column, while the first keeps its two spaces untouched.
TEST(XmlToTableTest, UntypedRecordsAreTextColumnsNamedInLowerCase) {
  XmlToTable conversion;
  Table t("t", {});
  ASSERT_TRUE(conversion
                  .append({"<doc>ignored<Antet><ClientNume>A &amp; B &#x219;i &quot;C&quot;"
                           "</ClientNume><Nr>007</Nr><Gol>  </Gol></Antet>"
                           "<!-- x --><Antet><NR>8</NR><clientnume><![CDATA[<D>]]></clientnume>"
                           "</Antet></doc>"},
                          t)
                  .ok());
  EXPECT_EQ(column_names(t), (std::vector<std::string>{"clientnume", "nr", "gol"}));
  ASSERT_EQ(t.row_count(), 2u);
  EXPECT_EQ(t.columns()[0].type, ColumnType::kMemo);
  EXPECT_EQ(cell(t, 0, "clientnume"), "A & B \xC8\x99i \"C\"");
  EXPECT_EQ(cell(t, 0, "nr"), "007");
  EXPECT_EQ(cell(t, 0, "gol"), "  ");
  EXPECT_EQ(cell(t, 1, "clientnume"), "<D>");
  EXPECT_EQ(cell(t, 1, "nr"), "8");
  EXPECT_EQ(cell(t, 1, "gol"), "");
}

TEST(XmlToTableTest, DecodesReferencesAndDropsOnesToU0000) {
  // References that do not read stay as written: "&#X41;" has a capital X, "&#x;" and "&#;" have
  // no digits, and "&#6" has no semicolon. In "&am&amp;&ampx;&#&#65;" just "&amp;" and "&#65;"
  // decode, which leaves "&am&&ampx;&#A". 1114111 is U+10FFFF, the last code point, and takes four
  // bytes, while the surrogate D800 becomes the replacement character U+FFFD. Inside CDATA even
  // "&#0;" stays as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"A&#0;B&#x0;C&#x000;D&#00;", "ABCD"},
      {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
      {"&#65;&#x42;&#x6a;&#X41;&#x;&#;&#6", "ABj&#X41;&#x;&#;&#6"},
      {"&am&amp;&ampx;&#&#65;", "&am&&ampx;&#A"},
      {"&#x219;&#1114111;&#xD800;", "\xC8\x99\xF4\x8F\xBF\xBF\xEF\xBF\xBD"},
      {"a<![CDATA[&#0;&amp;]]>b&#0;", "a&#0;&amp;b"},
  };
  // Each case gets a new conversion and table, so no field or row from one case can affect the
  // next. The text goes in as a piece of its own, which must read as if it were joined to its
  // neighbours.
  for (const auto& [xml, text] : cases) {
    XmlToTable conversion;
    Table t("t", {});
    ASSERT_TRUE(conversion.append({"<d><r><n>", xml, "</n></r></d>"}, t).ok()) << xml;
    ASSERT_EQ(t.row_count(), 1u) << xml;
    EXPECT_EQ(cell(t, 0, "n"), text) << xml;
  }
}

TEST(XmlToTableTest, FieldTextsAreJoinedWithTheirLineEndsReadAsXmlReadsThem) {
  // The lengths 7, 8 and 9 lie on both sides of an 8-byte word, and "abcdefg" followed by a
  // two-byte letter puts that letter across the border. Literal line ends become "\n", but a
  // carriage return written as "&#13;" or "&#xD;" survives, so "a&#13;b&#xD;&#10;" gives
  // "a\rb\r\n". Text inside a nested element is left out, while the text on both sides of it is
  // joined.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"x", "x"},
      {"1234567", "1234567"},
      {"12345678", "12345678"},
      {"123456789", "123456789"},
      {"abcdefg\xC4\x83", "abcdefg\xC4\x83"},
      {"abcdefgh\xFF", "abcdefgh\xEF\xBF\xBD"},
      {"a\r\nb", "a\nb"},
      {"a\rb\r", "a\nb\n"},
      {"\r\n", "\n"},
      {"a&#13;b&#xD;&#10;", "a\rb\r\n"},
      {"a&amp;\r\nb", "a&\nb"},
      {"<![CDATA[x\r\ny\r]]>", "x\ny\n"},
      {"a<![CDATA[b]]>c", "abc"},
      {"a<i>skip</i>b", "ab"},
      {"<i>skip</i>b", "b"},
      {"a<!-- c -->b<?pi x?>c", "abc"},
  };
  for (const auto& [xml, text] : cases) {
    XmlToTable conversion;
    Table t("t", {});
    // The field m after n shows that reading n stopped at the right place: if it consumed too much
    // or too little, "y" would be lost or misplaced.
    ASSERT_TRUE(conversion.append({"<d><r><n>", xml, "</n><m>y</m></r></d>"}, t).ok()) << xml;
    ASSERT_EQ(t.row_count(), 1u) << xml;
    EXPECT_EQ(cell(t, 0, "n"), text) << xml;
    EXPECT_EQ(cell(t, 0, "m"), "y") << xml;
  }
}

TEST(XmlToTableTest, NamesThatStartAlikeAreFieldsOfTheirOwn) {
  // Names at one position of their records, each the start of the next,
  // across the borders of 8 bytes and past 64.
  const std::string names[] = {
      "abcdefg", "abcdefgh", "abcdefghi", std::string(70, 'n'), std::string(71, 'n'), "abcdefgh"};
  // Each record has a single element, so the names compete for the same remembered position. With
  // its terminator "abcdefg" fills exactly 8 bytes and "abcdefgh" needs 9, so a comparison that
  // stopped after the first word would take one name for another.
  std::string xml = "<d>";
  for (size_t i = 0; i < std::size(names); ++i)
    xml += "<r><" + names[i] + ">" + std::to_string(i) + "</" + names[i] + "></r>";
  xml += "</d>";
  XmlToTable conversion;
  Table t("t", {});
  ASSERT_TRUE(conversion.append({xml}, t).ok());
  // Six records give five columns, because the last name repeats the second.
  EXPECT_EQ(column_names(t),
            (std::vector<std::string>{names[0], names[1], names[2], names[3], names[4]}));
  ASSERT_EQ(t.row_count(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    for (size_t c = 0; c < t.column_count(); ++c) {
      // Rows 1 and 5 share the column "abcdefgh" and must hold "1" and "5". In every other column
      // a row must be blank, which would fail if a name were matched to a longer or shorter one.
      const bool own = t.columns()[c].name == names[i];
      EXPECT_EQ(cell(t, i, t.columns()[c].name), own ? std::to_string(i) : "") << i << ", " << c;
    }
  }
}

// A later element replaces an earlier one of the same field even when it has no text, so
// <x>a</x><X></X> gives "" and not "a". An empty element therefore has to be recorded as a value
// rather than skipped.
TEST(XmlToTableTest, TheLastOfTwoElementsOfOneFieldCountsEvenWhenEmpty) {
  XmlToTable untyped;
  Table t("t", {});
  ASSERT_TRUE(untyped.append({"<d><r><x>a</x><X></X><y>b</y></r><r><x/><x>c</x></r></d>"}, t).ok());
  ASSERT_EQ(t.row_count(), 2u);
  EXPECT_EQ(cell(t, 0, "x"), "");
  EXPECT_EQ(cell(t, 0, "y"), "b");
  EXPECT_EQ(cell(t, 1, "x"), "c");

  // The same rule with types: the second descriere is two blanks, which must replace "ab" and come
  // back padded to the five blanks of C(5).
  XmlToTable typed(kFields);
  Table lines("l", {});
  ASSERT_TRUE(
      typed.append({"<g><r><Descriere>ab</Descriere><descriere>  </descriere></r></g>"}, lines)
          .ok());
  ASSERT_EQ(lines.row_count(), 1u);
  EXPECT_EQ(cell(lines, 0, "descriere"), "     ");
}

TEST(XmlToTableTest, TextFieldsAreCutToTheirWidthAndPaddedInColumnsOfAnyLength) {
  // descriere is C(5): a column of that type holds the text cut and padded,
  // an M column of that name the text cut and padded as well.
  const std::pair<std::string, std::string> cases[] = {
      {"abcde", "abcde"},
      {"abcdef", "abcde"},
      {"ab  ", "ab   "},
      {"", "     "},
      {" a", " a   "},
      {"\xC4\x83\xC3\xAE\xC8\x9B\xC8\x99\xC3\xA2x", "\xC4\x83\xC3\xAE\xC8\x9B\xC8\x99\xC3\xA2"},
  };
  for (const auto& [text, stored] : cases) {
    // One conversion writes to both tables. The first has no columns and gains the described ones,
    // the second already has descriere as an M column, so the fields must be matched again for the
    // second table.
    XmlToTable conversion(kFields);
    Table c("c", {});
    Table m("m", {{"descriere", ColumnType::kMemo, 0, 0}});
    const std::string xml = "<g><r><descriere>" + text + "</descriere></r></g>";
    ASSERT_TRUE(conversion.append({xml}, c).ok()) << text;
    ASSERT_TRUE(conversion.append({xml}, m).ok()) << text;
    EXPECT_EQ(cell(c, 0, "descriere"), stored) << text;
    EXPECT_EQ(cell(m, 0, "descriere"), stored) << text;
    // Writing a C field must not change the type of a column that is already there.
    EXPECT_EQ(m.columns()[0].type, ColumnType::kMemo);
  }
}

TEST(XmlToTableTest, LaterTextWithANewFieldAddsAColumn) {
  XmlToTable conversion;
  Table t("t", {{"nantet", ColumnType::kInteger, 4, 0}});
  ASSERT_TRUE(conversion.append({"<d><a><X>1</X></a></d>"}, t).ok());
  // Gives the first row a value other than the blank 0, so that the check after the second text
  // can tell a kept value from a reset one.
  t.set(0, 0, int32_t{1});
  // Y comes before x here, but x already has a column from the first text, so y goes after it. The
  // earlier row gets a blank y, and the new row gets the blank 0 in nantet.
  ASSERT_TRUE(conversion.append({"<d><a><Y>2</Y><x>3</x></a></d>"}, t).ok());
  EXPECT_EQ(column_names(t), (std::vector<std::string>{"nantet", "x", "y"}));
  ASSERT_EQ(t.row_count(), 2u);
  EXPECT_EQ(cell(t, 0, "nantet"), "1");
  EXPECT_EQ(cell(t, 0, "y"), "");
  EXPECT_EQ(cell(t, 1, "nantet"), "0");
  EXPECT_EQ(cell(t, 1, "x"), "3");
  EXPECT_EQ(cell(t, 1, "y"), "2");
}

TEST(XmlToTableTest, DescriptionTypesTheFieldsOfEveryRecord) {
  XmlToTable conversion;
  // codbare is already a column, so it keeps its place and just cantitate, descriere and
  // linienrcrt are added, in the order of the description.
  Table t("t", {{"nantet", ColumnType::kInteger, 4, 0}, {"codbare", ColumnType::kChar, 20, 0}});
  std::string description = xml_description(kFields);
  EXPECT_EQ(description,
            "<table-fields>cantitate N(10,3); codbare C(20); descriere C(5); linienrcrt I"
            "</table-fields>");
  // The line end before the description does not stop it from being the first child element. Alt
  // is not described and is ignored, while Other is a record in spite of its name and of having no
  // fields, which makes two rows.
  ASSERT_TRUE(conversion
                  .append({"<g>\r\n", description,
                           "\r\n<Linie><CodBare>0012</CodBare><Cantitate> 2.5 </Cantitate>"
                           "<Descriere>\xC8\x98tamp\xC4\x83 mare</Descriere><Alt>x</Alt>"
                           "<LinieNrCrt>3</LinieNrCrt></Linie><Other/></g>"},
                          t)
                  .ok());
  EXPECT_EQ(column_names(t), (std::vector<std::string>{"nantet", "codbare", "cantitate",
                                                       "descriere", "linienrcrt"}));
  EXPECT_EQ(t.columns()[2].type, ColumnType::kNumeric);
  EXPECT_EQ(t.columns()[2].decimals, 3);
  ASSERT_EQ(t.row_count(), 2u);
  EXPECT_EQ(cell(t, 0, "codbare"), "0012" + std::string(16, ' '));
  EXPECT_EQ(std::get<Decimal>(t.at(0, 2)).to_fixed(3), "2.500");
  // The text is cut to five characters, which are six bytes here because the first letter takes
  // two.
  EXPECT_EQ(cell(t, 0, "descriere"), "\xC8\x98tamp");
  EXPECT_EQ(cell(t, 0, "linienrcrt"), "3");
  // A record without fields is a row of blanks.
  EXPECT_EQ(cell(t, 1, "codbare"), std::string(20, ' '));
  EXPECT_EQ(cell(t, 1, "cantitate"), "0");

  // The next text with the same description reuses it.
  ASSERT_TRUE(
      conversion.append({"<g>", description, "<r><cantitate>1</cantitate></r></g>"}, t).ok());
  EXPECT_EQ(t.row_count(), 3u);
  EXPECT_EQ(cell(t, 2, "cantitate"), "1");
}

TEST(XmlToTableTest, GivenFieldsTypeEveryChildOfTheDocumentElement) {
  XmlToTable conversion(kFields);
  Table t("t", {{"nantet", ColumnType::kInteger, 4, 0}, {"descriere", ColumnType::kChar, 5, 0}});
  // The fields were given to the constructor, so the element table-fields is not read as a
  // description but as an ordinary record. It makes row 0, with codbare "01", and r makes row 1.
  ASSERT_TRUE(conversion
                  .append({"<g><table-fields><codbare>01</codbare></"
                           "table-fields><r><Descriere>abcdefg</Descriere>"
                           "<LinieNrCrt>7</LinieNrCrt></r></g>"},
                          t)
                  .ok());
  EXPECT_EQ(column_names(t), (std::vector<std::string>{"nantet", "descriere", "cantitate",
                                                       "codbare", "linienrcrt"}));
  ASSERT_EQ(t.row_count(), 2u);
  EXPECT_EQ(cell(t, 0, "codbare"), "01" + std::string(18, ' '));
  EXPECT_EQ(cell(t, 1, "descriere"), "abcde");
  EXPECT_EQ(cell(t, 1, "linienrcrt"), "7");
  // Another table: the fields are matched to its columns.
  Table other("o", {{"linienrcrt", ColumnType::kInteger, 4, 0}});
  ASSERT_TRUE(conversion.append({"<g><r><linienrcrt>8</linienrcrt></r></g>"}, other).ok());
  EXPECT_EQ(column_names(other),
            (std::vector<std::string>{"linienrcrt", "cantitate", "codbare", "descriere"}));
  EXPECT_EQ(cell(other, 0, "linienrcrt"), "8");
  // Going back to the first table needs another matching: codbare is column 3 in t but column 2 in
  // other. Column numbers kept from other would put "9" into cantitate.
  ASSERT_TRUE(conversion.append({"<g><r><CodBare>9</CodBare></r></g>"}, t).ok());
  EXPECT_EQ(cell(t, 2, "codbare"), "9" + std::string(19, ' '));
}

TEST(XmlToTableTest, ErrorsLeaveTheTableAsItWas) {
  struct Case {
    std::string xml;
    Status error;
  };
  std::string d = xml_description(kFields);
  // The detail texts are compared exactly, so rewording a message in the converter means changing
  // it here as well.
  const std::string mismatch = "etichetele de deschidere si de inchidere nu se potrivesc";
  // The row in an error counts records from 1, so the bad number after <r/> is in row 2, and the
  // field is named as the text writes it ("Cantitate"). 1234567 does not fit N(10,3) because the
  // point and three decimals take 4 of the 10 places and leave 6 digits.
  const Case cases[] = {
      {"<g><r><a>1</b></r></g>", Status(StatusCode::kXmlNotWellFormed, {.detail = mismatch})},
      {"<g><r><a>1</a></r>", Status(StatusCode::kXmlNotWellFormed, {.detail = mismatch})},
      {"", Status(StatusCode::kXmlNotWellFormed, {.detail = "lipseste elementul radacina"})},
      {"<g><r a=1/></g>", Status(StatusCode::kXmlNotWellFormed, {.detail = "atribut invalid"})},
      {"<g>" + d + "<r/><r><Cantitate>1,5</Cantitate></r></g>",
       Status(
           StatusCode::kXmlBadValue,
           {.field = "Cantitate", .value = "1,5", .detail = "\"1,5\" nu este un numar", .row = 2})},
      {"<g>" + d + "<r><cantitate>1234567</cantitate></r></g>",
       Status(StatusCode::kXmlBadValue, {.field = "cantitate",
                                         .value = "1234567",
                                         .detail = "\"1234567\" nu incape in N(10,3)",
                                         .row = 1})},
      {"<g><table-fields>pret X</table-fields></g>",
       Status(StatusCode::kXmlBadDescription,
              {.detail = "descrierea campurilor nu poate fi citita: \"pret X\""})},
  };
  for (const Case& c : cases) {
    XmlToTable conversion;
    Table t("t", {{"x", ColumnType::kMemo, 0, 0}});
    // Puts a row in the table first, so that there is something to preserve. The failing texts
    // name other fields, such as a or the described ones, and none of them may remain as a column
    // after the error.
    ASSERT_TRUE(conversion.append({"<d><a><x>kept</x></a></d>"}, t).ok()) << c.xml;
    EXPECT_EQ(conversion.append({c.xml}, t), c.error) << c.xml;
    EXPECT_EQ(column_names(t), std::vector<std::string>{"x"}) << c.xml;
    ASSERT_EQ(t.row_count(), 1u) << c.xml;
    EXPECT_EQ(cell(t, 0, "x"), "kept") << c.xml;
  }
}

// The columns, the rows and each text's error of `texts` appended one after
// another to one table, read with or without the reading of plain texts.
std::string appended(const std::vector<std::string>& texts, const std::vector<Column>* fields,
                     bool plain) {
  // XmlToTable cannot be copied or moved. This still compiles because both branches create a
  // temporary of the same type, which is constructed directly in `conversion`.
  XmlToTable conversion = fields ? XmlToTable(*fields) : XmlToTable();
  conversion.set_plain_reading(plain);
  Table t("t", {{"nantet", ColumnType::kInteger, 4, 0}});
  std::string out;
  for (const std::string& text : texts) {
    // An error becomes a line of the dump and the loop goes on, so the texts that follow also show
    // what state the failure left in the conversion.
    if (Status e = conversion.append({text}, t); !e.ok()) out += "! " + to_string(e) + "\n";
  }
  // Type, width and decimals are dumped too, so two tables with equal cells but different column
  // types do not compare equal.
  for (const Column& c : t.columns())
    out += c.name + " " + static_cast<char>(c.type) + std::to_string(c.width) + "," +
           std::to_string(c.decimals) + "; ";
  out += "\n";
  for (size_t r = 0; r < t.row_count(); ++r) {
    // A null is written without brackets, which keeps it apart from an empty text, written "[]".
    for (size_t c = 0; c < t.column_count(); ++c)
      out += (t.is_null(r, c) ? "null" : "[" + display_text(t.at(r, c)) + "]") + " ";
    out += "\n";
  }
  return out;
}

// The two records that contain a NUL byte are built with explicit lengths, 33 and 43, because a
// string made from the literal alone would end at the NUL. Editing either text means counting its
// bytes again.
TEST(XmlToTableTest, PlainTextsReadWithoutTheParserGiveWhatTheParserGives) {
  // Records, each text one document element; the plain ones are read by
  // hand, every other goes to the parser, and either way the tables and the
  // errors must be those of the parser alone.
  const std::string records[] = {
      // plain, in the fields' order and another, in other letter cases
      "<r><cantitate>1.5</cantitate><codbare>123</codbare><descriere>abc</descriere>"
      "<linienrcrt>3</linienrcrt></r>",
      "<R><LinieNrCrt>4</LinieNrCrt><Descriere>x</Descriere><CODBARE>9</CODBARE></R>"
      "<R><Cantitate>-0.25</Cantitate></R>",
      "<r><a.b-c_d>1</a.b-c_d><Zz9>2</Zz9><descriere>q</descriere></r>",
      // references and line ends
      "<r><descriere>a &amp; b</descriere><codbare>&#x219;&#0;&lt;&#65;&bogus;</codbare></r>",
      "<r><descriere>a\r\nb\rc</descriere><codbare>&#13;x\r</codbare></r>",
      // CDATA, attributes, comments, instructions, nesting
      "<r><descriere><![CDATA[<x>]]></descriere></r>",
      "<r><descriere>a<![CDATA[b]]>c</descriere></r>",
      "<r><descriere a=\"1\">x</descriere></r>",
      "<r k='v'><descriere>y</descriere></r>",
      "<r><!-- c --><descriere>z</descriere></r>",
      "<r><descriere>a<!--c-->b</descriere></r>",
      "<r><?pi x?><descriere>z</descriere></r>",
      "<r><descriere><b>x</b></descriere></r>",
      "<r><descriere>a<b/>c</descriere></r>",
      "<r>text<descriere>x</descriere>more</r>",
      "stray<r><descriere>x</descriere></r>",
      // blanks
      "\n  <r>\n <descriere> a </descriere>\t<codbare>\r\n</codbare></r>\r\n",
      "<r ><descriere >x</descriere ></r >",
      "<r><descriere>   </descriere><codbare>\t</codbare></r>",
      // empty fields and records
      "<r><descriere></descriere><cantitate/><linienrcrt></linienrcrt><codbare/></r>",
      "<r><descriere>a</descriere><descriere></descriere></r>",
      "<r/>",
      "<r></r>",
      "",
      // over-long texts, Romanian letters, invalid UTF-8
      "<r><descriere>abcdefgh</descriere><codbare>123456789012345678901234</codbare></r>",
      "<r><descriere>\xC4\x83\xC3\xAE\xC8\x99\xC8\x9B\xC3\xA2\xC4\x82</descriere>"
      "<codbare>\xC8\x98tef\xC4\x83nescu</codbare></r>",
      "<r><descriere>ab\xFF\xFE</descriere><codbare>\xC4</codbare></r>",
      "<r><\xC8\x99>1</\xC8\x99></r>",
      "<r><x:y>1</x:y></r>",
      // numbers: blanks, rounding, signs, too large, not numbers
      "<r><cantitate> 2.5 </cantitate><linienrcrt> +7 </linienrcrt></r>",
      "<r><cantitate>1.23456</cantitate><linienrcrt>-0</linienrcrt></r>",
      "<r><cantitate>.5</cantitate></r><r><cantitate>5.</cantitate></r>",
      "<r><cantitate>1,5</cantitate></r>",
      "<r><descriere>ok</descriere></r><r><cantitate>1234567</cantitate></r>",
      "<r><linienrcrt>x</linienrcrt></r>",
      "<r><linienrcrt>99999999999</linienrcrt></r>",
      "<r><cantitate>1e3</cantitate></r>",
      // not well formed, also after a bad number
      "<r><descriere>x</Descriere></r>",
      "<r><descriere>x</r>",
      "<r><descriere>a<b</descriere></r>",
      "<r><cantitate>1,5</cantitate></r><r><descriere>x</d></r>",
      std::string("<r><descriere>a\0b</descriere></r>", 33),
      std::string("<r><descriere>abcdefghijkl\0</descriere></r>", 43),
      "<r><descriere>x</descriere>",
  };
  std::vector<std::string> texts;
  for (const std::string& r : records) texts.push_back("<d>" + r + "</d>");
  // A description makes an untyped conversion's text typed, and the next
  // untyped again.
  texts.push_back("<d>" + xml_description(kFields) + "<r><descriere>abcdefg</descriere></r></d>");
  texts.push_back("<d><r><descriere>again</descriere><Nou>n</Nou></r></d>");
  texts.push_back("<d></d>");
  texts.push_back("<d/>");
  texts.push_back("<?xml version=\"1.0\"?><d><r><descriere>x</descriere></r></d>");
  // These are endings of the document element itself: a closing name in another case, content
  // after the end, harmless blanks and no closing tag.
  for (const char* after : {"</D>", "</d>junk", "</d><e/>", "</d> \n", "</d >", ""})
    texts.push_back(std::string("<d><r><descriere>x</descriere></r>") + after);
  // A text that runs to the end, over less and more than a word.
  for (const char* end : {"<d><r><descriere>abc", "<d><r><descriere>abcdefghij&amp;"})
    texts.push_back(end);
  // The cast gives both list entries one pointer type; a plain nullptr beside &kFields would not
  // let the list's type be deduced. Null stands for an untyped conversion.
  for (const std::vector<Column>* fields :
       {static_cast<const std::vector<Column>*>(nullptr), &kFields}) {
    // Each text alone, so that every error shows, then all in a row, so that
    // the fields met before are met again.
    for (const std::string& text : texts)
      EXPECT_EQ(appended({text}, fields, true), appended({text}, fields, false))
          << text << (fields ? " typed" : " untyped");
    // Here one conversion reads the whole list, bad texts included, so fields, descriptions and
    // failures from earlier texts are carried into later ones in both ways of reading.
    EXPECT_EQ(appended(texts, fields, true), appended(texts, fields, false))
        << (fields ? "typed" : "untyped");
  }
}

TEST(XmlRecordsTest, RecordsReadApartAreWrittenAsOneConversionAppendsThem) {
  // Texts read by two conversions, each into records of its own, and
  // written in the order of the texts give the rows and columns that one
  // conversion appending them gives: a column for each name where it is
  // first met, whichever conversion met it.
  const std::string texts[] = {
      "<d><a><X>1</X><Y>2</Y></a></d>",
      "<d><a><y>3</y><Z>4</Z></a><a><W>5</W></a></d>",
      "<d><a><x>6</x><Nantet>9</Nantet><w>7</w></a></d>",
  };
  const Column nantet{"nantet", ColumnType::kInteger, 4, 0};
  // The reference result: one conversion appends the three texts in order and gives four rows,
  // since the second text holds two records.
  Table whole("whole", {nantet});
  XmlToTable conversion;
  for (const std::string& text : texts) ASSERT_TRUE(conversion.append({text}, whole).ok()) << text;

  XmlToTable first, second;
  XmlRecords a, b;
  ASSERT_TRUE(first.read({texts[0]}, a).ok());
  ASSERT_TRUE(second.read({texts[1]}, b).ok());
  // A text that fails leaves the records, and the names they know, as they were.
  ASSERT_FALSE(first.read({"<d><a><Nou>1</Nou></a><a><x></y></a></d>"}, a).ok());
  ASSERT_TRUE(first.read({texts[2]}, a).ok());
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(a.fields().size(), 4u);  // x, y, nantet, w

  Table apart("apart", {nantet});
  XmlTableWriter writer(apart);
  // Column 0 is nantet, so each row also receives the number of its text there.
  auto number = [](int32_t n) { return std::vector<std::pair<size_t, Value>>{{0, n}}; };
  // By now a already knows w from its second record, but no column is made for it before a row
  // holds it. The first call adds x and y, the second z and w, and the third finds w in place,
  // which gives the same column order as the single conversion. The calls switch from a to b and
  // back, so the writer must match fields to columns again each time.
  writer.append(a, 0, 1, number(1));
  writer.append(b, 0, 2, number(2));
  writer.append(a, 1, 2, number(3));

  EXPECT_EQ(column_names(apart), column_names(whole));
  EXPECT_EQ(column_names(apart), (std::vector<std::string>{"nantet", "x", "y", "z", "w"}));
  ASSERT_EQ(apart.row_count(), 4u);
  ASSERT_EQ(whole.row_count(), 4u);
  const char* numbers[] = {"1", "2", "2", "3"};
  for (size_t r = 0; r < 4; ++r) {
    // The row's own number wins over the field of its column.
    EXPECT_EQ(cell(apart, r, "nantet"), numbers[r]) << r;
    // Column 0 is left out because the rows of `whole` were not given the text numbers.
    for (size_t c = 1; c < whole.column_count(); ++c)
      EXPECT_EQ(display_text(apart.at(r, c)), display_text(whole.at(r, c))) << r << ", " << c;
  }
  EXPECT_EQ(cell(apart, 3, "x"), "6");
  EXPECT_EQ(cell(apart, 1, "z"), "4");
}

TEST(XmlTypedValueTest, ReadsEachTextAsItsType) {
  struct Case {
    Column field;
    std::string text;
    std::string value;  // display text, or "!" + reason
  };
  const Column n53{"proctva", ColumnType::kNumeric, 5, 2};
  const Column n20{"pret", ColumnType::kNumeric, 20, 4};
  const Column i{"nr", ColumnType::kInteger, 4, 0};
  const Column c3{"um", ColumnType::kChar, 3, 0};
  // Width covers the sign, the digits, the point and the decimals. In N(5,2) 99.99 and -9.99 fit,
  // but -99 would need six places as -99.00. Rounding comes before the check, so 99.996 becomes
  // 100.00 and is refused, while 99.994 becomes 99.99. Leading zeros count towards the length that
  // can be read: 20 of them before 1.5 are accepted, but 36 before a 1 are not a number.
  // 2147483648 is one more than a 32-bit integer holds.
  const Case cases[] = {
      {n53, "19", "19"},
      {n53, " 9.50\n", "9.5"},
      {n53, "", "0"},
      {n53, "99.994", "99.99"},
      {n53, "-9.5", "-9.5"},
      {n53, "99.996", "!\"99.996\" nu incape in N(5,2)"},
      {n53, "100", "!\"100\" nu incape in N(5,2)"},
      {n53, "1e2", "!\"1e2\" nu este un numar"},
      {n53, "1,5", "!\"1,5\" nu este un numar"},
      {n20, "123456789012345.1234", "123456789012345.1234"},
      {n20, "-12345678901234.1234", "-12345678901234.1234"},
      {n20, "-123456789012345", "!\"-123456789012345\" nu incape in N(20,4)"},
      {n20, "0.12345", "0.1235"},
      {n20, "99999999999999.9999", "99999999999999.9999"},
      {n20, "999999999999999.9999", "999999999999999.9999"},
      {n20, "-999999999999999", "!\"-999999999999999\" nu incape in N(20,4)"},
      {n53, "-0.00", "0"},
      {n53, "-0", "0"},
      {n53, ".5", "0.5"},
      {n53, "5.", "5"},
      {n53, "-.5", "-0.5"},
      {n53, "007.50", "7.5"},
      {n53, "-9.99", "-9.99"},
      {n53, "-99", "!\"-99\" nu incape in N(5,2)"},
      {n53, "-", "!\"-\" nu este un numar"},
      {n53, ".", "!\".\" nu este un numar"},
      {n53, "1.2.3", "!\"1.2.3\" nu este un numar"},
      {n53, "+1.5", "1.5"},
      {n53, std::string(36, '0') + "1", "!\"" + std::string(36, '0') + "1\" nu este un numar"},
      {n53, std::string(20, '0') + "1.5", "1.5"},
      // Times 10^4 this is 2^128 - 1456: its units would wrap to -0.1456.
      {n20, "34028236692093846346337460743176821",
       "!\"34028236692093846346337460743176821\" nu incape in N(20,4)"},
      {i, "+42", "42"},
      {i, " -7 ", "-7"},
      {i, "", "0"},
      {i, "2147483648", "!\"2147483648\" nu incape in I"},
      {i, "99999999999999999999", "!\"99999999999999999999\" nu incape in I"},
      {i, "1.0", "!\"1.0\" nu este un numar intreg"},
      {i, "+-1", "!\"+-1\" nu este un numar intreg"},
      {c3, "00123", "001"},
      {c3, "\xC4\x83\xC3\xAE\xC8\x9B\xC8\x99", "\xC4\x83\xC3\xAE\xC8\x9B"},
      {c3, " a", " a "},
  };
  for (const Case& c : cases) {
    std::string reason;
    // An absent result means the text was refused and `reason` says why. A C value comes back
    // already padded, as " a" in C(3) gives " a ".
    std::optional<Value> v = xml_internal::typed_value(c.field, c.text, reason);
    std::string got = v ? display_text(*v) : "!" + reason;
    EXPECT_EQ(got, c.value) << c.field.name << " <- \"" << c.text << "\"";
  }
}

TEST(XmlDescriptionTest, ReadsBackWhatItWrites) {
  std::string reason;
  std::string d = xml_description(kFields);
  // Takes what lies between the first '>' and the last '<'. Here they are at positions 13 and 76,
  // so the 62 characters from position 14 remain, without the tags.
  std::string inner = d.substr(d.find('>') + 1, d.rfind('<') - d.find('>') - 1);
  auto fields = xml_internal::parse_description(inner, reason);
  // Has to be an ASSERT, since the lines below dereference `fields`.
  ASSERT_TRUE(fields) << reason;
  ASSERT_EQ(fields->size(), kFields.size());
  for (size_t k = 0; k < kFields.size(); ++k) {
    EXPECT_EQ((*fields)[k].name, kFields[k].name) << k;
    EXPECT_EQ((*fields)[k].type, kFields[k].type) << k;
    // The description writes linienrcrt as a bare I, so the width 4 expected here must come from
    // the reader and not from the text.
    EXPECT_EQ((*fields)[k].width, kFields[k].width) << k;
    EXPECT_EQ((*fields)[k].decimals, kFields[k].decimals) << k;
  }
  // N(3,2) leaves no place for a digit before the point, M is not a type that can be described,
  // and "a C(2); b" shows that one good field does not save a list whose next field has no type.
  for (std::string bad : {"", "a", "a N(3,2)", "a C(0)", "a N(21,2)", "a M", "a C(2); b"}) {
    EXPECT_FALSE(xml_internal::parse_description(bad, reason)) << bad;
  }
}

}  // namespace
}  // namespace tallevo
