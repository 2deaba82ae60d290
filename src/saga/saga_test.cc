/*
 * Feeds exports, written to a scratch directory or kept as fixtures, through read_saga_export and
 * compares the two tables or the error that come back. One fixture holds the outcome of the latest
 * read as either tables or a status, and its tests check single behaviours: decoding, tag
 * matching, field types, error text and failing reads. A second fixture, derived from it, turns a
 * whole outcome into one string, so that reads on one thread, on several threads and with every
 * element parsed can be compared for equality. The generators below build exports whose bad
 * elements sit at known ordinals, and the expected error depends on that numbering. Tables may be
 * looked at only after a read that succeeded and before the next one.
 */
#include "saga/saga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <thread>

#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

using testing::ScratchDir;
using testing::TestPlatform;

// The path is absolute from the source tree, so the tests find the file whatever directory they
// are started from.
constexpr char kSampleExport[] =
    TALLEVO_SOURCE_DIR "/examples/F_RO12345678_multiple_01.11.2026.xml";

std::string fixture(const std::string& name) {
  return std::string(TALLEVO_SOURCE_DIR) + "/src/saga/testdata/" + name;
}

// Gives exactly one header and one line group, in that order, so joined calls keep the two counts
// equal and alternating. Neither argument is escaped, which lets a case pass broken markup in
// `lines`. An empty `number` still leaves the field in the header, with no text. No root element
// is added; a test that needs one puts it around the result.
std::string invoice(const std::string& number, const std::string& lines) {
  return "<Factura><Antet><FacturaNumar>" + number + "</FacturaNumar></Antet><Detalii><Continut>" +
         lines + "</Continut></Detalii></Factura>";
}

// UTF-16LE with its byte-order mark.
std::string utf16le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  // The low byte of each unit goes first: U+0219 becomes 19 02. Surrogates are ordinary units here
  // and are written one after the other as they stand.
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// The UTF-16 form of `utf8`. REQUIRES: valid UTF-8 of characters below U+10000.
std::u16string bmp_utf16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length, and the mask below keeps its payload bits. For C8 98, n is
    // 2, the mask 0x3F >> 1 is 0x1F and leaves 8, and 8 << 6 | 0x18 is U+0218. A four-byte lead
    // would be taken for a three-byte one, and its character would not fit in a char16_t, hence
    // the limit to characters below U+10000.
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    auto c = static_cast<char16_t>(n == 1 ? lead : lead & (0x3F >> (n - 1)));
    for (size_t k = 1; k < n; ++k)
      c = static_cast<char16_t>(c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F));
    out += c;
    i += n;
  }
  return out;
}

// Keeps the outcome of the latest read between the steps of a test. After Read() exactly one of
// read_ and error_ is set, and Warning() takes the error away once it has been shown.
class SagaReaderTest : public ::testing::Test {
 protected:
  // Reads the export at `path` (through `env` when given), keeping its
  // tables or its warning.
  bool Read(const std::string& path, const SagaReadOptions& options = {}, Env* env = nullptr) {
    Result<SagaExport> read = read_saga_export(env ? *env : tp_.env, path, options);
    // Both are cleared before the outcome is known, because tests read many exports in a loop and
    // a value left from the previous one would hide a failure.
    read_.reset();
    error_.reset();
    if (!read.ok()) {
      error_ = read.status();
      return false;
    }
    read_ = std::move(read).value();
    return true;
  }
  // The same file name serves each call, so a loop over many texts keeps only the latest in the
  // scratch directory.
  bool ReadText(const std::string& bytes) { return Read(dir_.write("export.xml", bytes)); }

  // Dereferences read_ without a check, so this and Detalii() need a successful Read() before
  // them. That is why the tests use ASSERT_TRUE on the read and not EXPECT_TRUE. The reference
  // dies with the next Read().
  const Table& Antet() { return read_->antet; }
  const Table& Detalii() { return read_->detalii; }
  // A column that does not exist gives a marker text instead of a crash, so a renamed or lost
  // column shows up as a plain mismatch with its name in the message. The row is not checked;
  // tests assert the row count first.
  static std::string Cell(const Table& t, size_t row, std::string_view column) {
    std::optional<size_t> c = t.column_index(column);
    return c ? display_text(t.at(row, *c)) : "<no column " + std::string(column) + ">";
  }
  // The error of a failed read, which gives no table, as to_string()
  // gives it: its code and context.
  std::string Warning() {
    EXPECT_FALSE(read_.has_value());
    if (!error_) return "<no warning>";
    std::string text = to_string(*error_);
    // Clearing the error makes each one count once: a second call without a new failed read gives
    // "<no warning>".
    error_.reset();
    return text;
  }

  // Its env is what Read() uses when no other is passed, so failures switched on there apply to
  // later reads until they are switched off.
  TestPlatform tp_;
  ScratchDir dir_;
  std::optional<SagaExport> read_;
  std::optional<Status> error_;
};

TEST_F(SagaReaderTest, ReadsHeadersAndLinesByTagText) {
  ASSERT_TRUE(Read(fixture("edge_cases.xml")));
  EXPECT_EQ(Antet().name(), "cAntet");
  EXPECT_EQ(Detalii().name(), "cDetalii");

  const Table& antet = Antet();
  std::vector<std::string> names;
  for (const Column& c : antet.columns()) names.push_back(c.name);
  // The ordinal column comes first, and the fields follow under lowercase names. Later tests
  // address the first field as column 1 for this reason.
  EXPECT_EQ(names, (std::vector<std::string>{"nantet", "facturanumar", "clientnume", "clientcif"}));
  EXPECT_EQ(antet.columns()[0].type, ColumnType::kInteger);
  EXPECT_EQ(antet.columns()[3].type, ColumnType::kMemo);
  // The attributed header and group are read; the prefixed ones and the
  // unclosed last header are not.
  ASSERT_EQ(antet.row_count(), 4u);
  const char* numbers[] = {"A 001", "0002", "X 9", "B3"};
  for (size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(Cell(antet, r, "nantet"), std::to_string(r + 1)) << r;
    EXPECT_EQ(Cell(antet, r, "facturanumar"), numbers[r]) << r;
  }
  // The literal is split after \x9a because a hex escape takes in as many hex digits as follow it,
  // and the "a" of "ara" is one.
  EXPECT_EQ(Cell(antet, 0, "clientnume"),
            "\xC8\x98tefan & Fiii \"\xC8\x9a"
            "ara\"");
  // Header fields are memo text, not numbers, so leading zeros stay.
  EXPECT_EQ(Cell(antet, 0, "clientcif"), "0012345");

  const Table& detalii = Detalii();
  names.clear();
  for (const Column& c : detalii.columns()) names.push_back(c.name);
  // Unlike the header columns, which depend on the fields met, the line columns are a fixed list:
  // they are there with blanks even when a line names only some of them.
  EXPECT_EQ(names, (std::vector<std::string>{"nantet", "cantitate", "codarticolclient",
                                             "codarticolfurnizor", "codbare", "descriere",
                                             "gestiune", "informatiisuplimentare", "linienrcrt",
                                             "pret", "proctva", "um", "valoare", "tva"}));
  // The group without lines gives none: invoice 2 has no row.
  ASSERT_EQ(detalii.row_count(), 4u);
  // Line rows carry the ordinal of their invoice, not a number of their own. The sequence 1, 3, 4,
  // 4 shows that an invoice without lines still uses up its ordinal.
  EXPECT_EQ(Cell(detalii, 0, "nantet"), "1");
  EXPECT_EQ(Cell(detalii, 1, "nantet"), "3");
  EXPECT_EQ(Cell(detalii, 1, "valoare"), "-7");
  EXPECT_EQ(Cell(detalii, 2, "nantet"), "4");
  EXPECT_EQ(Cell(detalii, 3, "nantet"), "4");
  // The text is cut at 100 characters, not bytes: one "Gravură laser pe ștampilă " is 26
  // characters, three make 78, and the 22 of the cut fourth reach 100. Counting bytes would stop
  // earlier and could split a letter.
  EXPECT_EQ(Cell(detalii, 0, "descriere"),
            "Gravur\xC4\x83 laser pe \xC8\x99tampil\xC4\x83 Gravur\xC4\x83 laser pe \xC8\x99tampil"
            "\xC4\x83 Gravur\xC4\x83 laser pe \xC8\x99tampil\xC4\x83 Gravur\xC4\x83 laser pe "
            "\xC8\x99tamp");
  // Character columns are filled up with blanks to their width: 10 digits and 10 blanks for the 20
  // of codbare, 3 and 7 for the 10 of um. A field with no text is all blanks, as gestiune shows.
  EXPECT_EQ(Cell(detalii, 0, "codbare"), "0001234500" + std::string(10, ' '));
  EXPECT_EQ(Cell(detalii, 0, "um"), "buc" + std::string(7, ' '));
  EXPECT_EQ(Cell(detalii, 0, "gestiune"), std::string(20, ' '));
  // std::get throws if the cell holds another type, so this also checks that the quantity is a
  // Decimal and not text that merely looks like one.
  EXPECT_EQ(std::get<Decimal>(detalii.at(0, 1)).to_fixed(3), "2.000");
  EXPECT_EQ(Cell(detalii, 0, "pret"), "10.5");
  EXPECT_EQ(Cell(detalii, 0, "tva"), "3.99");
  EXPECT_EQ(Cell(detalii, 3, "linienrcrt"), "2");
  EXPECT_EQ(Cell(detalii, 3, "descriere"), "Transport" + std::string(91, ' '));
  EXPECT_EQ(Cell(detalii, 3, "proctva"), "19");
}

TEST_F(SagaReaderTest, ReadsTheSampleExport) {
  ASSERT_TRUE(Read(kSampleExport));
  const Table& antet = Antet();
  // The row counts are asserted before any cell is read, because Cell() does not check its row.
  ASSERT_EQ(antet.row_count(), 7u);
  EXPECT_EQ(antet.column_count(), 19u);
  EXPECT_EQ(Cell(antet, 4, "facturanumar"), "1005");
  EXPECT_EQ(Cell(antet, 5, "clientnume"), "Ionescu & Fiii \"Me\xC8\x99te\xC8\x99ug\" S.R.L.");
  EXPECT_EQ(Cell(antet, 1, "facturatvaincasare"), "Da");
  const Table& detalii = Detalii();
  ASSERT_EQ(detalii.row_count(), 10u);
  EXPECT_EQ(Cell(detalii, 9, "nantet"), "6");  // the seventh invoice has no lines
  EXPECT_EQ(Cell(detalii, 9, "codbare"), std::string(20, ' '));
  // The leading zeros of a bar code stay, since the column is text: 13 digits and 7 blanks.
  EXPECT_EQ(Cell(detalii, 8, "codbare"), "0000123400017       ");
  EXPECT_EQ(Cell(detalii, 3, "valoare"), "-30.99");
}

TEST_F(SagaReaderTest, DecodesByMarkThenDeclarationElseUtf8) {
  const std::string body = "<Antet><ClientNume>";
  const std::string tail = "</ClientNume></Antet><Continut></Continut>";
  // Split after the escapes that come before "a" and "c", which would otherwise be read as further
  // hex digits.
  const std::string cedilla =
      "\xC5\xA2"
      "ar\xC4\x83 \xC5\x9E"
      "coal\xC4\x83";  // Ţară Şcoală
  struct Case {
    std::string bytes;
    std::string name;
  };
  // In windows-1250 and in ISO-8859-2 the bytes DE, AA and E3 stand for the same letters, so one
  // expected name serves both. The names use the cedilla letters U+0162 and U+015E, which must
  // come out as they are and not as the comma-below ones.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1250\"?>" + body +
           "\xDE"
           "ar\xE3 \xAA"
           "coal\xE3" +
           tail,
       cedilla},
      {"<?xml version='1.0' encoding='ISO-8859-2'?>" + body +
           "\xDE"
           "ar\xE3 \xAA"
           "coal\xE3" +
           tail,
       cedilla},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body + cedilla + tail, cedilla},
      {body + cedilla + tail, cedilla},
      // The mark wins over the declaration.
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1250\"?>" + body + cedilla + tail,
       cedilla},
      {utf16le(u"<Antet><ClientNume>\u0162ar\u0103 \u015Ecoal\u0103</ClientNume></Antet>"
               u"<Continut></Continut>"),
       cedilla},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ReadText(c.bytes)) << c.bytes;
    // Column 0 is the ordinal, so column 1 is the only field these headers have.
    EXPECT_EQ(display_text(Antet().at(0, 1)), c.name) << c.bytes;
  }
}

TEST_F(SagaReaderTest, BadInputShowsAWarningAndLeavesNoTable) {
  const std::string line = "<Linie><Pret>1</Pret></Linie>";
  struct Case {
    std::string text;
    std::string message;
  };
  // Rows count invoices from 1, and where the invoice number is known it is passed as `value`;
  // with an empty number that part is left out. Closing tags are matched in two ways: finding an
  // element ignores letter case, but parsing it does not, so <Antet> closed by </ANTET> is found
  // and then refused. 1234567 does not fit N(10,3) because seven digits, the point and three
  // decimals need 11 places. Prefixed tags such as <s:Antet> are not counted at all.
  const Case cases[] = {
      {"", "kSagaNoInvoices()"},
      {"<Facturi><Continut></Continut><antet>unclosed</Facturi>", "kSagaNoInvoices()"},
      {invoice("1", line) + "<Antet><a>1</b></Antet><Continut></Continut>",
       "kSagaBadHeader(row=2, detail=\"etichetele de deschidere si de inchidere nu se "
       "potrivesc\")"},
      {"<Antet><a>1</a></ANTET><Continut></Continut>",
       "kSagaBadHeader(row=1, detail=\"etichetele de deschidere si de inchidere nu se "
       "potrivesc\")"},
      {invoice("1", "<Linie><Pret>1</Linie>"),
       "kSagaBadLines(row=1, detail=\"etichetele de deschidere si de inchidere nu se potrivesc\")"},
      {invoice("1", line) + invoice("F 12", "<Linie><Pret>1.5 lei</Pret></Linie>"),
       "kSagaBadValue(row=2, field=\"Pret\", value=\"F 12\", detail=\"\"1.5 lei\" nu este un "
       "numar\")"},
      {invoice("7", "<Linie><Cantitate>1234567</Cantitate></Linie>"),
       "kSagaBadValue(row=1, field=\"Cantitate\", value=\"7\", detail=\"\"1234567\" nu incape "
       "in N(10,3)\")"},
      {invoice("", "<Linie><LinieNrCrt>1a</LinieNrCrt></Linie>"),
       "kSagaBadValue(row=1, field=\"LinieNrCrt\", detail=\"\"1a\" nu este un numar intreg\")"},
      {invoice("1", line) + "<Antet></Antet>" + invoice("3", line),
       "kSagaCountsDiffer(count=3, other_count=2)"},
      {"<Continut></Continut>" + invoice("1", line), "kSagaCountsDiffer(count=1, other_count=2)"},
      // Equal counts, but a header or a line group out of place.
      {"<Continut>" + line + "</Continut><Antet><FacturaNumar>1</FacturaNumar></Antet>",
       "kSagaOutOfOrder(row=1)"},
      {invoice("1", line) + "<Antet/><Antet/><Continut/><Continut/>", "kSagaOutOfOrder(row=2)"},
      {"<s:Antet>1</s:Antet><Continut/><Antet/><s:Continut/>" + invoice("3", line),
       "kSagaOutOfOrder(row=1)"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadText(c.text)) << c.text;
    // Besides giving the text, Warning() checks that the failed read left no tables behind.
    EXPECT_EQ(Warning(), c.message) << c.text;
  }
  // Kept apart from the table of cases because the expected text holds the path, which is known
  // only once the file is written.
  std::string path = dir_.write("x.xml", "<?xml version=\"1.0\" encoding=\"x-nu-exista\"?>");
  EXPECT_FALSE(Read(path));
  EXPECT_EQ(Warning(), "kSagaUnknownCharset(file=\"" + path + "\", value=\"x-nu-exista\")");
}

TEST_F(SagaReaderTest, TagsWithAttributesKeepEveryInvoiceWithItsLines) {
  auto lines = [](const std::string& value) {
    return "<Linie><Valoare>" + value + "</Valoare></Linie>";
  };
  // The last invoice has a header and a line group that are empty-element tags. They must still
  // count, giving a fourth header row with empty fields and no line row; dropping either would
  // shift or unbalance the pairing of headers with groups.
  std::string text =
      "<Facturi><Factura><Antet id=\"1\"><FacturaNumar>F1</FacturaNumar></Antet>"
      "<Continut>" +
      lines("1") +
      "</Continut></Factura><Factura><antet><FacturaNumar>F2</FacturaNumar>"
      "</antet><Continut xmlns=\"x\">" +
      lines("2") + "</CONTINUT></Factura>" + invoice("F3", lines("3")) +
      "<Factura><ANTET\n/><continut a='1'/></Factura></Facturi>";
  ASSERT_TRUE(ReadText(text));
  ASSERT_EQ(Antet().row_count(), 4u);
  ASSERT_EQ(Detalii().row_count(), 3u);
  // The value of each line equals the ordinal of its invoice, so lines attached to a neighbouring
  // header would show at once.
  for (size_t k = 0; k < 3; ++k) {
    const std::string n = std::to_string(k + 1);
    EXPECT_EQ(Cell(Antet(), k, "nantet"), n) << k;
    EXPECT_EQ(Cell(Antet(), k, "facturanumar"), "F" + n) << k;
    EXPECT_EQ(Cell(Detalii(), k, "nantet"), n) << k;
    EXPECT_EQ(Cell(Detalii(), k, "valoare"), n) << k;
  }
  EXPECT_EQ(Cell(Antet(), 3, "nantet"), "4");
  EXPECT_EQ(Cell(Antet(), 3, "facturanumar"), "");
}

TEST_F(SagaReaderTest, AReferenceToU0000IsDroppedNotTheRestOfTheText) {
  ASSERT_TRUE(ReadText(
      "<Antet><ClientNume>Ion&#0; Pop&#x0;escu &amp; Fiii</ClientNume></Antet><Continut><Linie>"
      "<Descriere>Cana&#x00; alba</Descriere><Valoare>1&#0;2</Valoare></Linie></Continut>"));
  EXPECT_EQ(Cell(Antet(), 0, "clientnume"), "Ion Popescu & Fiii");
  EXPECT_EQ(Cell(Detalii(), 0, "descriere"), "Cana alba" + std::string(91, ' '));
  // The two digits join into one number once the reference between them is gone, so the removal
  // must come before the conversion: 1&#0;2 gives 12, not 1 and not an error.
  EXPECT_EQ(Cell(Detalii(), 0, "valoare"), "12");
}

TEST_F(SagaReaderTest, EveryHeaderMayAddFieldsOfItsOwn) {
  // Each invoice adds a column; a later header names earlier ones in
  // another letter case.
  const int kInvoices = 300;
  std::string text;
  for (int i = 1; i <= kInvoices; ++i) {
    std::string n = std::to_string(i);
    text += "<Antet><FacturaNumar>F" + n + "</FacturaNumar><Camp" + n + ">v" + n + "</Camp" + n +
            "></Antet><Continut/>";
  }
  text += "<Antet><CAMP7>w7</CAMP7><camp300>w300</camp300><Nou>n</Nou></Antet><Continut/>";
  ASSERT_TRUE(ReadText(text));
  const Table& antet = Antet();
  // The three beside the numbered ones are nantet, facturanumar and nou. CAMP7 and camp300 in the
  // last header go to columns that exist already and add none.
  ASSERT_EQ(antet.column_count(), 3u + kInvoices);
  ASSERT_EQ(antet.row_count(), kInvoices + 1u);
  EXPECT_EQ(antet.columns()[1].name, "facturanumar");
  for (int i = 1; i <= kInvoices; ++i) {
    const size_t row = static_cast<size_t>(i - 1);
    const std::string n = std::to_string(i);
    // Columns stand in the order in which their names were first met: index 0 is the ordinal, 1
    // the invoice number, so the field of invoice i is at i + 1, which is row + 2.
    EXPECT_EQ(antet.columns()[row + 2].name, "camp" + n) << i;
    EXPECT_EQ(antet.columns()[row + 2].type, ColumnType::kMemo) << i;
    EXPECT_EQ(Cell(antet, row, "nantet"), n) << i;
    EXPECT_EQ(Cell(antet, row, "facturanumar"), "F" + n) << i;
    EXPECT_EQ(Cell(antet, row, "camp" + n), "v" + n) << i;
    // Looks at a column that belongs to another invoice: i % 300 + 1 is 2 for invoice 1 and wraps
    // to 1 for invoice 300. It must be empty both when the column was added after the row and when
    // it was there before.
    EXPECT_EQ(Cell(antet, row, "camp" + std::to_string(i % kInvoices + 1)), "") << i;
  }
  EXPECT_EQ(antet.columns().back().name, "nou");
  const size_t last = kInvoices;
  EXPECT_EQ(Cell(antet, last, "nantet"), std::to_string(kInvoices + 1));
  EXPECT_EQ(Cell(antet, last, "facturanumar"), "");
  EXPECT_EQ(Cell(antet, last, "camp7"), "w7");
  EXPECT_EQ(Cell(antet, last, "camp300"), "w300");
  EXPECT_EQ(Cell(antet, last, "camp8"), "");
  EXPECT_EQ(Cell(antet, last, "nou"), "n");
  // The column was added by the very last header, yet the first row has an empty value in it.
  EXPECT_EQ(Cell(antet, 0, "nou"), "");
}

TEST_F(SagaReaderTest, ConvertsAnotherCharsetPieceByPiece) {
  // Mixes characters of one UTF-16 unit with U+1F600, which takes two, so small pieces cut both
  // between the bytes of a unit and between the halves of a pair.
  std::u16string invoices;
  for (char16_t k : {u'1', u'2', u'3'}) {
    invoices += u"<Factura><Antet><FacturaNumar>\u021A" + std::u16string(1, k) +
                u"</FacturaNumar><ClientNume>\U0001F600 \u0218tef\u0103nescu</ClientNume></Antet>"
                u"<Continut><Linie><Descriere>Cea\u0219c\u0103 \u4E2D</Descriere><Valoare>" +
                std::u16string(1, k) + u"</Valoare></Linie></Continut></Factura>";
  }
  const std::string path =
      dir_.write("utf16.xml", utf16le(u"<Facturi>" + invoices + u"</Facturi>"));
  // Sizes 1, 3 and 5 are odd and end inside code units, 2 can fall between the halves of a pair,
  // and 64 is still shorter than an invoice. The tables must be the same for each.
  for (size_t piece : {1, 2, 3, 5, 64}) {
    SagaReadOptions options;
    options.piece_bytes = piece;
    ASSERT_TRUE(Read(path, options)) << piece;
    ASSERT_EQ(Antet().row_count(), 3u) << piece;
    ASSERT_EQ(Detalii().row_count(), 3u) << piece;
    for (size_t k = 0; k < 3; ++k) {
      const std::string n = std::to_string(k + 1);
      EXPECT_EQ(Cell(Antet(), k, "facturanumar"), "\xC8\x9A" + n) << piece;
      EXPECT_EQ(Cell(Antet(), k, "clientnume"), "\xF0\x9F\x98\x80 \xC8\x98tef\xC4\x83nescu")
          << piece;
      EXPECT_EQ(Cell(Detalii(), k, "nantet"), n) << piece;
      // "Ceașcă" with the blank and the last character makes 8 characters, so 92 blanks fill the
      // 100 of the column.
      EXPECT_EQ(Cell(Detalii(), k, "descriere"),
                "Cea\xC8\x99"
                "c\xC4\x83 \xE4\xB8\xAD" +
                    std::string(92, ' '))
          << piece;
      EXPECT_EQ(Cell(Detalii(), k, "valoare"), n) << piece;
    }
  }
}

// Files whose every read first goes through `fault`, which may fail it
// (returning false) or throw.
class ReadFaultEnv : public EnvWrapper {
 public:
  using Fault = std::function<bool(uint64_t offset, size_t n)>;
  ReadFaultEnv(Env& target, Fault fault) : EnvWrapper(target), fault_(std::move(fault)) {}
  std::unique_ptr<ReadableFile> open_readable(const std::string& path) override {
    // Holds a pointer to the fault of the env that opened it, so the env must outlive the file.
    struct File : ReadableFile {
      std::unique_ptr<ReadableFile> real;
      const Fault* fault;
      bool read_at(uint64_t offset, size_t n, std::string& out) override {
        // The fault is asked first: when it returns false the real file is not touched and the
        // read fails, and when it throws the exception passes straight to the reader.
        return (*fault)(offset, n) && real->read_at(offset, n, out);
      }
      // The size is passed on unchanged, so the reader sees a file of full length and meets the
      // failure only while reading.
      uint64_t size() const override { return real->size(); }
    };
    auto file = std::make_unique<File>();
    // The call names the base class so that it goes to the wrapped env; an unqualified call would
    // come back to this function without end. A failure to open set in that env comes through as
    // null and is passed on below.
    file->real = EnvWrapper::open_readable(path);
    file->fault = &fault_;
    if (!file->real) return nullptr;
    return file;
  }

 private:
  Fault fault_;
};

TEST_F(SagaReaderTest, AFileThatCannotBeReadShowsItsPath) {
  std::string missing = dir_.file("lipsa.xml");
  EXPECT_FALSE(Read(missing));
  EXPECT_EQ(Warning(), "kSagaUnreadable(file=\"" + missing + "\")");

  std::string path = dir_.write("f.xml", invoice("1", ""));
  // The file exists this time; only opening it fails. The entry must be cleared before the last
  // part, whose env wraps this one and would otherwise fail at opening too.
  tp_.env.fail.insert("open_readable");
  EXPECT_FALSE(Read(path));
  EXPECT_EQ(Warning(), "kSagaUnreadable(file=\"" + path + "\")");
  tp_.env.fail.clear();

  // Longer than what the first read takes, so a second read at a higher offset is needed and meets
  // the fault.
  std::string big;
  while (big.size() < (9u << 20)) big += invoice("1", "");
  path = dir_.write("big.xml", big);
  // A file that opens but fails its reads past the first piece.
  ReadFaultEnv env(tp_.env, [](uint64_t offset, size_t) { return offset == 0; });
  EXPECT_FALSE(Read(path, {}, &env));
  EXPECT_EQ(Warning(), "kSagaUnreadable(file=\"" + path + "\")");
}

TEST_F(SagaReaderTest, RunningOutOfMemoryShowsAWarningAndLeavesNoTable) {
  // Has to be longer than the first read, or the case in which only the second read throws would
  // never throw.
  std::string text;
  while (text.size() < (5u << 20)) text += invoice("1", "<Linie><Pret>1</Pret></Linie>");
  const std::string path = dir_.write("mare.xml", text);
  // At the first read, and at the second, once the invoices of the first
  // piece are in the tables.
  for (uint64_t from : {0, 1}) {
    size_t converted = 0;
    // With `from` 0 the condition holds for no offset and the first read throws. With 1 it lets
    // only offset 0 through, so the next read throws.
    ReadFaultEnv env(tp_.env, [&](uint64_t offset, size_t) {
      if (offset < from) return true;
      throw std::bad_alloc();
    });
    SagaReadOptions options;
    options.piece_bytes = 256;
    options.before_conversion = [&](size_t) { ++converted; };
    EXPECT_FALSE(Read(path, options, &env)) << from;
    EXPECT_EQ(Warning(), "kSagaOutOfMemory(file=\"" + path + "\")") << from;
    // Shows that the second case really fails midway: elements had been converted by then, and
    // still no table may be given out. In the first case none were.
    EXPECT_EQ(converted > 0, from == 1) << from;
  }
}

TEST_F(SagaReaderTest, ReadsAnExportOfManyPieces) {
  // Elements cut by the pieces in which a large export is read are whole
  // when converted, and the ordinals run on across pieces.
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Facturi>";
  const int kInvoices = 40000;
  for (int i = 1; i <= kInvoices; ++i) {
    std::string n = std::to_string(i);
    text += invoice("F" + n, "<Linie><Descriere>Articol " + n + "</Descriere><Valoare>" + n +
                                 ".25</Valoare></Linie><Linie><Valoare>1</Valoare></Linie>");
  }
  // Guards the purpose of the test: a shorter text, after a change to the generator, might be read
  // in too few pieces to cut anything.
  ASSERT_GT(text.size(), 8u << 20);
  ASSERT_TRUE(ReadText(text + "</Facturi>"));
  ASSERT_EQ(Antet().row_count(), static_cast<size_t>(kInvoices));
  ASSERT_EQ(Detalii().row_count(), 2u * kInvoices);
  // A few rows stand for the rest, at both ends and in between. With two lines for each invoice,
  // the lines of invoice i are rows 2(i - 1) and 2(i - 1) + 1: for 9999 they are 19996 and 19997.
  for (int i : {1, 9999, 17777, kInvoices}) {
    size_t row = static_cast<size_t>(i - 1);
    EXPECT_EQ(Cell(Antet(), row, "nantet"), std::to_string(i)) << i;
    EXPECT_EQ(Cell(Antet(), row, "facturanumar"), "F" + std::to_string(i)) << i;
    EXPECT_EQ(Cell(Detalii(), 2 * row, "nantet"), std::to_string(i)) << i;
    EXPECT_EQ(Cell(Detalii(), 2 * row, "valoare"), std::to_string(i) + ".25") << i;
    EXPECT_EQ(Cell(Detalii(), 2 * row + 1, "nantet"), std::to_string(i)) << i;
  }
}

// Reads on several threads, converting the elements in chunks whose borders
// fall everywhere.
struct ThreadedRead {
  unsigned threads;
  // A chunk ends at this many elements or at chunk_bytes of text, whichever comes first.
  size_t chunk_elements;
  size_t chunk_bytes = 1 << 20;
};
// Headers and line groups alternate, so chunks of 3 start in turn with a header and with a line
// group, while chunks of 4 start with a header each time. The last entry sets the byte limit to 1,
// so it is the size and not the count that ends its chunks.
const ThreadedRead kThreadedReads[] = {
    {2, 1}, {2, 3}, {2, 4}, {8, 1}, {8, 3}, {8, 4}, {8, 512}, {4, 512, 1},
};

std::string describe(const ThreadedRead& read) {
  return std::to_string(read.threads) + " threads, chunks of " +
         std::to_string(read.chunk_elements) + " elements, " + std::to_string(read.chunk_bytes) +
         " bytes";
}

// Keeps one executor for each number of threads and expects the process to hold just those worker
// threads, beside the ones it began with, after each read.
class SagaThreadsTest : public SagaReaderTest {
 protected:
  // Counted before any executor is made, since every later check adds the workers to this figure.
  SagaThreadsTest() : threads_at_rest_(testing::threads_at_rest()) {}

  // The options of `read`, on an executor of its threads that the fixture
  // keeps.
  SagaReadOptions with_threads(const ThreadedRead& read, SagaReadOptions options = {}) {
    // Indexing the map adds an empty pointer for a new thread count, and the block below fills it.
    // Later reads with that count reuse the executor, so workers_ grows once for each and not once
    // for each read.
    std::unique_ptr<Executor>& executor = executors_[read.threads];
    if (!executor) {
      executor = std::make_unique<Executor>(static_cast<int>(read.threads));
      workers_ += static_cast<int>(executor->workers());
    }
    // Only borrowed: the fixture owns the executor, so the options must not be used after the test
    // ends.
    options.executor = executor.get();
    options.chunk_elements = read.chunk_elements;
    options.chunk_bytes = read.chunk_bytes;
    return options;
  }

  // The outcome of a read: "! " and the warning, or both tables with every
  // column's name and type and every value with its type. The tables are
  // dropped after.
  std::string Outcome(const std::string& path, const SagaReadOptions& options, Env* env = nullptr) {
    const bool ok = Read(path, options, env);
    EXPECT_EQ(testing::threads_settled_at(threads_at_rest_ + workers_), threads_at_rest_ + workers_)
        << "a thread outlived the read";
    // A dump of the tables starts with the name cAntet, so a leading "!" marks a failed read and
    // "c" a successful one. Callers test just that character.
    if (!ok) return "! " + Warning();
    std::string out;
    for (const Table* table : {&Antet(), &Detalii()}) {
      const Table& t = *table;
      out += t.name();
      for (const Column& c : t.columns())
        out += " " + c.name + ":" + std::to_string(static_cast<int>(c.type)) + "," +
               std::to_string(c.width) + "," + std::to_string(c.decimals);
      out += "\n";
      for (size_t r = 0; r < t.row_count(); ++r) {
        // The index of the variant goes before the text, so that an integer 1 and a text "1"
        // differ in the outcome although they look the same when shown.
        for (size_t c = 0; c < t.column_count(); ++c)
          out += std::to_string(t.at(r, c).index()) + "|" + display_text(t.at(r, c)) + ";";
        out += "\n";
      }
    }
    // Frees the tables at once; the caller goes through many reads of large exports and needs only
    // the string.
    read_.reset();
    return out;
  }

  // Expects every threaded read of `path` to give the outcome of a read on
  // one thread, and returns that outcome.
  std::string ExpectSameOnAnyThreads(const std::string& path, SagaReadOptions options = {},
                                     Env* env = nullptr) {
    // The baseline must run without an executor even if the caller's options carry one. Everything
    // else, such as the piece size or the hook before conversion, is kept for all the reads.
    options.executor = nullptr;
    const std::string one = Outcome(path, options, env);
    // With plain_elements off, the shortcut for simple elements is not taken, so its result is
    // checked against the parser on the same bytes.
    SagaReadOptions parsed = options;
    parsed.plain_elements = false;
    EXPECT_EQ(Outcome(path, parsed, env), one) << path << ", every element parsed";
    for (const ThreadedRead& read : kThreadedReads)
      EXPECT_EQ(Outcome(path, with_threads(read, options), env), one)
          << path << ", " << describe(read);
    // The checks above prove only that the reads agree. Whether they succeeded, or failed in the
    // right way, is for the caller to test on this string.
    return one;
  }

  const int threads_at_rest_;
  std::map<unsigned, std::unique_ptr<Executor>> executors_;
  int workers_ = 0;  // of the executors
};

// An export of `invoices` invoices whose headers name their fields in
// varied orders, letter cases and sets, with zero to four lines each;
// `bad` replaces the text of the header or line group of the invoices it
// names (by ordinal) with its own.
std::string varied_export(int invoices,
                          const std::map<std::pair<int, bool>, std::string>& bad = {}) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Facturi>\n";
  for (int i = 1; i <= invoices; ++i) {
    const std::string n = std::to_string(i);
    std::vector<std::string> fields = {
        "<FacturaNumar>F" + n + "</FacturaNumar>",
        "<ClientNume>Client \xC8\x98" + n + " &amp; Fiii</ClientNume>"};
    if (i % 3 == 0) fields.push_back("<CLIENTCIF>RO" + n + "</CLIENTCIF>");
    // The name repeats every 17 ordinals, so it comes back in later invoices: both 5 and 90 carry
    // Camp5. That makes headers that meet a column first added many chunks before.
    if (i % 5 == 0)
      fields.push_back("<Camp" + std::to_string(i % 17) + ">v" + n + "</Camp" +
                       std::to_string(i % 17) + ">");
    if (i % 7 == 0) fields.push_back("<FacturaTip></FacturaTip>");
    // A name used by one invoice only, so new columns keep appearing down to the end of the file.
    if (i % 37 == 0) fields.push_back("<Nou" + n + ">" + n + "</Nou" + n + ">");
    // A header field of the name of the ordinal's column does not replace it.
    if (i % 41 == 0) fields.push_back("<NANTET>" + n + "0</NANTET>");
    // Even invoices name their fields backwards, so the place of a field in its header says
    // nothing about its column.
    if (i % 2 == 0) std::reverse(fields.begin(), fields.end());
    std::string header = "<Antet>";
    for (const std::string& f : fields) header += f;
    header += "</Antet>";
    std::string group = "<Continut>";
    for (int l = 1; l <= i % 5; ++l)
      group += "<Linie><LinieNrCrt>" + std::to_string(l) + "</LinieNrCrt><Descriere>Articol " + n +
               "</Descriere><Cantitate>" + std::to_string(l) + "</Cantitate><Valoare>" + n + "." +
               std::to_string(l) + "5</Valoare></Linie>";
    group += "</Continut>";
    // The key is the ordinal and true for the header or false for the line group. An empty
    // replacement removes the element altogether, which is how the tests make the counts differ.
    if (auto it = bad.find({i, true}); it != bad.end()) header = it->second;
    if (auto it = bad.find({i, false}); it != bad.end()) group = it->second;
    text += "<Factura>" + header + "<Detalii>" + group + "</Detalii></Factura>\n";
  }
  return text + "</Facturi>\n";
}

// An export whose every header carries a field of its own, some empty, and
// now and then one of an earlier header's in another letter case.
std::string own_fields_export(int invoices) {
  std::string text = "<Facturi>";
  for (int i = 1; i <= invoices; ++i) {
    const std::string n = std::to_string(i);
    text += "<Antet><FacturaNumar>F" + n + "</FacturaNumar>";
    text +=
        i % 9 == 0 ? "<Gol" + n + "></Gol" + n + ">" : "<Camp" + n + ">v" + n + "</Camp" + n + ">";
    // Invoice 22 writes CAMP11, which goes to the column that invoice 11 added as Camp11. Invoice
    // 55 writes CAMP27, a new column, because invoice 27 carried Gol27 instead.
    if (i % 11 == 0)
      text += "<CAMP" + std::to_string(i / 2) + ">w" + n + "</CAMP" + std::to_string(i / 2) + ">";
    text += "</Antet><Continut><Linie><Pret>" + n + "</Pret></Linie></Continut>";
  }
  return text + "</Facturi>";
}

TEST_F(SagaThreadsTest, AnyNumberOfThreadsGivesTheSameTables) {
  const std::string paths[] = {
      kSampleExport,
      fixture("edge_cases.xml"),
      dir_.write("varied.xml", varied_export(2000)),
      dir_.write("own_fields.xml", own_fields_export(400)),
  };
  // Equal outcomes would also come from reads that all fail alike, so the start of the string is
  // checked as well.
  for (const std::string& path : paths)
    EXPECT_NE(ExpectSameOnAnyThreads(path).substr(0, 1), "!") << path;
  // Pieces smaller than the elements, in another charset.
  std::u16string text = u"<Facturi>";
  for (int i = 1; i <= 40; ++i)
    text += u"<Antet><FacturaNumar>\u021A" +
            std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
            u"</FacturaNumar></Antet><Continut><Linie><Pret>1</Pret></Linie></Continut>";
  SagaReadOptions small_pieces;
  // An odd number of bytes, so the ends of pieces keep moving between the two halves of a code
  // unit.
  small_pieces.piece_bytes = 7;
  EXPECT_NE(
      ExpectSameOnAnyThreads(dir_.write("utf16.xml", utf16le(text + u"</Facturi>")), small_pieces)
          .substr(0, 1),
      "!");
}

TEST_F(SagaThreadsTest, ElementsReadWithoutTheParserGiveWhatTheParserGives) {
  // Each header or line group among plain ones, in UTF-8 and in UTF-16:
  // a plain element is read by hand, any other by the parser, and the
  // outcome must be that of the parser alone (ExpectSameOnAnyThreads).
  const std::string line =
      "<Linie><LinieNrCrt>1</LinieNrCrt><Descriere>Cana</Descriere><Pret>1.5</Pret></Linie>";
  const std::map<std::pair<int, bool>, std::string> cases[] = {
      {{{2, true}, "<Antet><ClientNume>A &amp; B &#x219;</ClientNume><Gol></Gol><Nr/></Antet>"}},
      {{{2, true}, "<Antet><ClientNume><![CDATA[<x>]]></ClientNume></Antet>"}},
      {{{2, true}, "<Antet tip=\"1\"><ClientNume a='b'>x</ClientNume></Antet>"}},
      {{{2, true}, "<Antet><!-- c --><ClientNume>x<!-- d -->y</ClientNume></Antet>"}},
      {{{2, true}, "<Antet><ClientNume><b>x</b></ClientNume></Antet>"}},
      {{{2, true}, "<Antet>\r\n\t<ClientNume> \r\n </ClientNume >\n</Antet>"}},
      {{{2, true},
        "<Antet><ClientNume>\xC8\x98tef\xC4\x83nescu \xC8\x9B"
        "ar\xC4\x83</ClientNume>"
        "</Antet>"}},
      {{{2, true}, "<Antet><ClientNume>a</clientnume></Antet>"}},
      {{{2, false},
        "<Continut>" + line + "<Linie><Descriere>" + std::string(120, 'x') +
            "</Descriere><UM>\xC8\x99\xC8\x99\xC8\x99\xC8\x99\xC8\x99\xC8\x99</UM></Linie>"
            "</Continut>"}},
      {{{2, false},
        "<Continut><Linie><Pret> 2.50 </Pret><Cantitate/><TVA></TVA>"
        "<ProcTVA>19.005</ProcTVA></Linie></Continut>"}},
      {{{2, false}, "<Continut><Linie><Pret>1,5</Pret></Linie></Continut>"}},
      {{{2, false}, "<Continut><Linie><Pret>123456789012345678</Pret></Linie></Continut>"}},
      {{{2, false}, "<Continut><Linie><LinieNrCrt>x</LinieNrCrt></Linie></Continut>"}},
      {{{2, false},
        "<Continut><Linie><Descriere>a &lt; b&#0;</Descriere></Linie>"
        "<Linie/><Linie></Linie></Continut>"}},
      {{{2, false}, "<Continut tip=\"x\"><Linie nr='1'><Pret>1</Pret></Linie></Continut>"}},
      {{{2, false}, "<Continut><Linie><Pret><![CDATA[3]]></Pret><!--c--></Linie></Continut>"}},
      {{{2, false}, "<Continut><Linie><Pret>1</Pret></Linie>text</Continut>"}},
      {{{2, false}, "<Continut><Linie><Pret>1</Pret></linie></Continut>"}},
  };
  // Some of these exports are refused, for instance the one with "x" as a line number. The
  // returned outcome is not looked at, because what counts here is that the paths agree, errors
  // included.
  for (const auto& bad : cases) {
    // The changed element belongs to invoice 2 of 3, so plain elements come before and after it
    // and a read that changes over to the parser has to change back.
    const std::string text = varied_export(3, bad);
    ExpectSameOnAnyThreads(dir_.write("plain.xml", text));
    // The same export in UTF-16: its declaration names UTF-8, which the mark overrides.
    ExpectSameOnAnyThreads(dir_.write("plain16.xml", utf16le(bmp_utf16(text))));
  }
}

TEST_F(SagaThreadsTest, ElementsAcrossTheBordersOfLargePiecesGiveTheSameTables) {
  // Invoices of every size up to tens of kilobytes, read after the first
  // 4 MiB in pieces larger and smaller than they are, in UTF-8 and in
  // windows-1250: both give the same tables on any number of threads.
  std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Facturi>";
  std::string cp1250 = "<?xml version=\"1.0\" encoding=\"windows-1250\"?><Facturi>";
  for (int i = 1; utf8.size() < (6u << 20); ++i) {
    const std::string n = std::to_string(i);
    // Lengths jump about instead of growing: 7919 for invoice 1, 7514 for invoice 6, up to 39999.
    // The letter changes with the invoice, so text taken from a neighbour would show.
    const std::string note(static_cast<size_t>((i * 7919) % 40000),
                           static_cast<char>('a' + i % 26));
    // Zero to three lines. Their description is up to 150 characters of the note, longer than its
    // column, so the cut to the width is exercised too.
    std::string lines;
    for (int l = 0; l < i % 4; ++l)
      lines += "<Linie><Descriere>" + note.substr(0, 150) + "</Descriere><Valoare>" + n +
               ".5</Valoare></Linie>";
    // Builds the same invoice for both files; only the client name differs, given in the bytes of
    // each charset. The rest is ASCII and reads the same in both.
    auto body = [&](const std::string& name) {
      return "<Factura><Antet><FacturaNumar>F" + n + "</FacturaNumar><Nota>" + note +
             "</Nota><ClientNume>" + name + "</ClientNume></Antet><Detalii><Continut>" + lines +
             "</Continut></Detalii></Factura>";
    };
    utf8 += body("\xC5\x9Etef\xC4\x83nescu");
    cp1250 += body("\xAAtef\xE3nescu");
  }
  const std::string utf8_path = dir_.write("utf8.xml", utf8 + "</Facturi>");
  const std::string cp1250_path = dir_.write("cp1250.xml", cp1250 + "</Facturi>");
  for (size_t piece : {20000, 65539}) {
    SagaReadOptions options;
    options.piece_bytes = piece;
    const std::string one = ExpectSameOnAnyThreads(utf8_path, options);
    // Must be tables and not a warning; otherwise the comparison with the other charset below
    // could pass on two equal errors.
    EXPECT_EQ(one.substr(0, 1), "c") << one.substr(0, 200);
    EXPECT_EQ(ExpectSameOnAnyThreads(cp1250_path, options), one) << piece;
  }
}

TEST_F(SagaThreadsTest, TheEarliestBadElementIsReportedWhateverThreadMetIt) {
  // Three kinds of damage: a header and a line group that are not well formed, and a group that is
  // well formed but holds a text where a number belongs. They fail at different stages of the
  // conversion, yet must be ranked by place alone.
  const std::string bad_header = "<Antet><a>1</b></Antet>";
  const std::string bad_lines = "<Continut><Linie><Pret>1</Linie></Continut>";
  const std::string bad_value = "<Continut><Linie><Pret>2 lei</Pret></Linie></Continut>";
  // Invoice i's header is element 2i - 1 and its line group element 2i:
  // invoices 3 to 5 put bad elements just before, at and just after the
  // chunk borders of every threaded read.
  const std::map<std::pair<int, bool>, std::string> cases[] = {
      {{{3, true}, bad_header}},
      {{{4, true}, bad_header}},
      {{{5, true}, bad_header}},
      {{{3, false}, bad_lines}},
      {{{4, false}, bad_lines}},
      {{{5, false}, bad_lines}},
      {{{3, false}, bad_value}},
      {{{4, false}, bad_value}},
      {{{5, false}, bad_value}},
      // Two bad elements: the first in the file wins.
      {{{4, false}, bad_value}, {{5, true}, bad_header}},
      {{{4, true}, bad_header}, {{4, false}, bad_lines}},
      {{{5, false}, bad_lines}, {{19, true}, bad_header}},
      // The count and the alternation checks, after every element converted.
      {{{4, false}, ""}},
      {{{4, false}, "<Continut/><Continut/>"}},
      {{{4, false}, ""}, {{5, false}, "<Continut/><Continut/>"}},
  };
  // In the last case one group is removed and another doubled, so the counts are equal at 20 and
  // only the alternation check can notice it. In the two before it the counts differ, 19 or 21
  // groups against 20 headers.
  for (const auto& bad : cases) {
    const std::string path = dir_.write("bad.xml", varied_export(20, bad));
    const std::string one = ExpectSameOnAnyThreads(path);
    EXPECT_EQ(one.substr(0, 2), "! ") << one;
  }
  // The messages are those of the elements named.
  EXPECT_EQ(Outcome(dir_.write("bad.xml", varied_export(20, {{{5, false}, bad_value}})),
                    with_threads({8, 4})),
            "! kSagaBadValue(row=5, field=\"Pret\", value=\"F5\", detail=\"\"2 lei\" nu este un "
            "numar\")");
  // The line group of invoice 3 is element 6 and the header of invoice 4 element 7. With chunks of
  // one element they may be converted on different threads at once, and the lower ordinal must
  // still win.
  EXPECT_EQ(Outcome(dir_.write("bad.xml", varied_export(20, {{{4, true}, bad_header},
                                                             {{3, false}, bad_lines}})),
                    with_threads({2, 1})),
            "! kSagaBadLines(row=3, detail=\"etichetele de deschidere si de inchidere nu se "
            "potrivesc\")");
}

TEST_F(SagaThreadsTest, ThousandsOfInvoicesGiveTheSameOutcomeOnOneTwoAndEightThreads) {
  const std::string bad_header = "<Antet><a>1</b></Antet>";
  const std::string bad_lines = "<Continut><Linie><Pret>1</Linie></Continut>";
  const std::string bad_value = "<Continut><Linie><Valoare>1.2.3</Valoare></Linie></Continut>";
  // Chunks of 50 elements end after invoice 25k's line group (element
  // 50k); those of 4 KiB end wherever the texts reach it. Memory runs out,
  // when `oom` says, just before that element is converted.
  struct Case {
    std::map<std::pair<int, bool>, std::string> bad;
    // The ordinal, counted from 1, of the element before which memory runs out; 0 matches none.
    size_t oom = 0;
    std::string message;  // the start of the warning; empty when the read succeeds
  };
  const std::string oom = "kSagaOutOfMemory(";
  // The bad line group of invoice 1000 is element 2000 and the bad header of invoice 1001 element
  // 2001, on either side of a chunk border. Memory running out at 2001 comes after the first and
  // is not reported; at 2000 it comes before the second and hides it. Invoice 1990's group is
  // element 3980, so the header of 1975, element 3949, wins.
  const Case cases[] = {
      {{}, 0, ""},
      {{{{1000, false}, bad_value}},
       0,
       "kSagaBadValue(row=1000, field=\"Valoare\", value=\"F1000\""},
      {{{{1001, true}, bad_header}}, 0, "kSagaBadHeader(row=1001,"},
      {{{{1001, false}, bad_lines}, {{1900, true}, bad_header}}, 0, "kSagaBadLines(row=1001,"},
      {{{{1990, false}, bad_value}, {{1975, true}, bad_header}}, 0, "kSagaBadHeader(row=1975,"},
      {{}, 2000, oom},
      {{}, 2001, oom},
      {{}, 3999, oom},
      {{{{1000, false}, bad_lines}}, 2001, "kSagaBadLines(row=1000,"},
      {{{{1001, true}, bad_header}}, 2000, oom},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.write("mii.xml", varied_export(2000, c.bad));
    SagaReadOptions options;
    if (c.oom != 0)
      options.before_conversion = [&c](size_t element) {
        // Runs on whichever thread converts the element, so it only reads the case and changes
        // nothing.
        if (element == c.oom) throw std::bad_alloc();
      };
    const std::string one = Outcome(path, options);
    // Compares no more than the start of the warning, as the rest holds a path or longer wording.
    // With an empty message the two sides are the same, and success is checked by the block below.
    EXPECT_EQ(one.substr(0, 2 + c.message.size()),
              c.message.empty() ? one.substr(0, 2) : "! " + c.message)
        << one.substr(0, 200);
    if (c.message.empty()) {
      // Every row is numbered by its invoice, the header field NANTET of
      // invoice 41 notwithstanding.
      EXPECT_NE(one.find("\n3|41;"), std::string::npos) << one.substr(0, 200);
      // A row begins with the type index and the text of its first cell, so this looks for an
      // ordinal of 0, which no invoice has.
      EXPECT_EQ(one.find("\n3|0;"), std::string::npos) << one.substr(0, 200);
    }
    for (const ThreadedRead& read :
         {ThreadedRead{2, 50}, ThreadedRead{8, 50}, ThreadedRead{8, 512, 4096}})
      EXPECT_EQ(Outcome(path, with_threads(read, options)), one)
          << describe(read) << ", " << c.message << ", " << c.oom;
  }
}

// The UTF-16LE form of UTF-8 `text`, with its byte-order mark.
std::string utf16le_of(std::string_view text) {
  // REQUIRES: valid UTF-8 that ends with a whole character; the bytes after a lead are read
  // without a check. Callers that cut the text first do so next to ASCII tags.
  std::u16string units;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Counts the bytes that follow the lead. For C4 83 it is 1, the mask leaves 4, and 4 << 6 | 3
    // is U+0103. For a lead of F0 it is 3, and the mask 0x3F >> 3 keeps the low three bits.
    const int more = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    char32_t c = more == 0 ? byte : byte & (0x3F >> more);
    for (int k = 1; k <= more; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += 1 + static_cast<size_t>(more);
    if (c < 0x10000) {
      units += static_cast<char16_t>(c);
    } else {
      // Characters above U+FFFF become two units. U+1F600 less 0x10000 is 0xF600: its upper part
      // 0x3D gives D83D and its lower ten bits 0x200 give DE00.
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return utf16le(units);
}

// The bytes of the sample export: seven invoices, in UTF-8.
std::string sample_export() {
  // Opened in binary mode so that no line ends are changed, since the tests cut the text at exact
  // byte offsets. A file that cannot be opened gives an empty string.
  std::ifstream in(kSampleExport, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The end of the `n`-th occurrence of `tag` in `text`.
size_t after(const std::string& text, const std::string& tag, int n) {
  size_t at = 0;
  // REQUIRES: at least `n` occurrences. A tag that is not found gives npos, and adding its length
  // wraps to a small offset. Each search starts where the last match ended; `n` of 0 gives 0.
  for (int k = 0; k < n; ++k) at = text.find(tag, at) + tag.size();
  return at;
}

TEST_F(SagaThreadsTest, ACutOffOrUndecodableExportIsRefusedNamingTheLastInvoiceReadWhole) {
  const std::string utf8 = sample_export();
  std::string declared = utf8;
  // Makes the declaration agree with the UTF-16 mark. The new name is one character longer, so
  // offsets found in `utf8` do not hold in `declared`; those for UTF-16 are looked up in
  // `declared` itself.
  declared.replace(declared.find("UTF-8"), 5, "UTF-16");
  const std::string utf16 = utf16le_of(declared);
  // Where a place in `declared` lies in `utf16`.
  auto at16 = [&](size_t at) { return utf16le_of(declared.substr(0, at)).size(); };
  const size_t root_end = after(utf8, "</Facturi>", 1);
  const size_t fourth = after(utf8, "<Antet>", 4);
  // The first byte of the two of "ă" in invoice 5's client name.
  const size_t split = utf8.find("Cofet\xC4\x83") + 5;
  std::string inserted = utf16, lone = utf16;
  // Shifts every later code unit by one byte. The length also becomes odd, so the last unit is
  // incomplete even if the shifted ones happen to form characters.
  inserted.insert(inserted.size() / 2, 1, 'x');
  // A bad first header before the damage: in pieces the header comes first,
  // in one piece the damage; the damage is what counts either way.
  std::string bad_first = declared;
  bad_first.replace(bad_first.find("</FacturaNumar>"), 15, "</FacturaNumer>");
  std::string bad_then_inserted = utf16le_of(bad_first);
  bad_then_inserted.insert(bad_then_inserted.size() * 3 / 4, 1, 'x');
  // The bytes 00 D8 are U+D800, the first half of a pair, and the letter after it is no second
  // half. The length is passed because the literal holds a zero byte, at which a plain C string
  // would end.
  lone.replace(at16(declared.find("Popa")), 2, "\x00\xD8", 2);

  const std::string last3 = "! kSagaIncomplete(row=3, value=\"TLV0003\")";
  const std::string last7 = "! kSagaIncomplete(row=7, value=\"TLV0007\")";
  const std::string undecodable = "UTF-16LE";
  struct Case {
    const char* what;
    std::string bytes;
    std::string outcome;  // the error with its "! ", the charset the text is not valid in, or
                          // empty: the whole export
  };
  // A cut UTF-8 text counts as incomplete even inside a character, and names the last invoice that
  // is whole. A cut UTF-16 text does so only if it ends on a code unit; half a unit makes the
  // whole file undecodable. The root's closing tag is 10 characters long, so root_end - 11 drops
  // it with the character before it, and root_end - 3 leaves "</Factu".
  const Case cases[] = {
      {"whole", utf8, ""},
      {"whole, UTF-16", utf16, ""},
      {"a stray opening tag inside the root",
       utf8.substr(0, root_end - 11) + "<Antet><FacturaNumar>X1" + utf8.substr(root_end - 11), ""},
      {"after an invoice", utf8.substr(0, after(utf8, "</Factura>", 3)), last3},
      {"inside a header", utf8.substr(0, fourth + 40), last3},
      {"inside a line group", utf8.substr(0, after(utf8, "<Continut>", 4) + 60), last3},
      {"inside a multi-byte character", utf8.substr(0, split + 1),
       "! kSagaIncomplete(row=4, value=\"TLV0004\")"},
      {"before the root's closing tag", utf8.substr(0, root_end - 11), last7},
      {"inside the root's closing tag", utf8.substr(0, root_end - 3), last7},
      {"before any invoice ends", utf8.substr(0, after(utf8, "<Antet>", 1)), "! kSagaIncomplete()"},
      {"UTF-16 after an invoice", utf16.substr(0, at16(after(declared, "</Factura>", 3))), last3},
      {"UTF-16 before the root's closing tag",
       utf16.substr(0, at16(after(declared, "</Facturi>", 1) - 11)), last7},
      {"UTF-16 inside a code unit", utf16.substr(0, at16(after(declared, "<Antet>", 4)) + 1),
       undecodable},
      {"UTF-16 with a byte inserted", inserted, undecodable},
      {"UTF-16 with a bad header, then a byte inserted", bad_then_inserted, undecodable},
      {"UTF-16 with an odd trailing byte", utf16 + "\n", undecodable},
      {"UTF-16 with a lone surrogate", lone, undecodable},
  };
  const std::string whole = Outcome(dir_.write("whole.xml", utf8), {});
  // The whole export is the expected result of several cases, so it must itself be tables and not
  // an error.
  ASSERT_EQ(whole.substr(0, 1), "c");
  for (const Case& c : cases) {
    const std::string path = dir_.write("cut.xml", c.bytes);
    const std::string expected =
        c.outcome.empty() ? whole
        : c.outcome == undecodable
            ? "! kSagaUndecodable(file=\"" + path + "\", value=\"" + undecodable + "\")"
            : c.outcome;
    // In one piece, and in pieces smaller than an invoice.
    for (size_t piece : {size_t{4} << 20, size_t{333}}) {
      SagaReadOptions options;
      // The outcome may not depend on the pieces: with large ones the damage is met before
      // anything is converted, with small ones some invoices are already in the tables.
      options.piece_bytes = piece;
      EXPECT_EQ(ExpectSameOnAnyThreads(path, options), expected) << c.what << " / " << piece;
    }
  }
}

TEST_F(SagaReaderTest, AnExportCutAnywhereIsRefusedOrGivenWhole) {
  const std::string text = sample_export();
  const size_t root_end = after(text, "</Facturi>", 1);
  // Cuts at random, and at every place near the end of the root.
  std::vector<size_t> cuts;
  // A fixed seed gives the same cuts in each run, so a failure can be repeated.
  std::mt19937 random(16);
  // The remainder runs from 0 to the full length, so both the empty file and the uncut one are
  // possible.
  for (int k = 0; k < 500; ++k) cuts.push_back(random() % (text.size() + 1));
  for (size_t cut = root_end - 12; cut <= text.size(); ++cut) cuts.push_back(cut);
  for (size_t cut : cuts) {
    const bool read = ReadText(text.substr(0, cut));
    // Everything before the end of the root is refused, even a cut that loses only its last ">";
    // from there on only text after the root is missing, and the export is whole.
    ASSERT_EQ(read, cut >= root_end) << cut;
    if (read) {
      EXPECT_EQ(Antet().row_count(), 7u) << cut;
      EXPECT_EQ(Detalii().row_count(), 10u) << cut;
    } else {
      EXPECT_NE(Warning(), "") << cut;
    }
  }
}

TEST_F(SagaThreadsTest, AReadFailureAfterTheElementsFoundReportsTheFirstBadOneFirst) {
  SagaReadOptions options;
  options.piece_bytes = 1 << 18;
  // The first read takes 4 MiB; the reads fail from 4.5 MiB on, with the
  // elements of many chunks waiting to be converted.
  ReadFaultEnv env(tp_.env, [](uint64_t offset, size_t) { return offset < (9u << 19); });
  const std::string note = "<Nota>" + std::string(2000, 'x') + "</Nota>";
  // An invoice takes about 2130 bytes here. Invoices 2 and 1000 lie well before the failing offset
  // and are reported; invoice 2400 starts near 5.1 million, is never read, and leaves the read
  // failure as the only error.
  for (int bad_invoice : {2, 1000, 2400}) {
    std::string text = "<Facturi>";
    for (int i = 1; i <= 2500; ++i) {
      const std::string header = i == bad_invoice ? "<Antet><a>1</b></Antet>"
                                                  : "<Antet><FacturaNumar>" + std::to_string(i) +
                                                        "</FacturaNumar>" + note + "</Antet>";
      text += "<Factura>" + header + "<Continut><Linie><Pret>1</Pret></Linie></Continut></Factura>";
    }
    const std::string path = dir_.write("cut.xml", text + "</Facturi>");
    const std::string one = ExpectSameOnAnyThreads(path, options, &env);
    EXPECT_EQ(one,
              bad_invoice == 2 || bad_invoice == 1000
                  ? "! kSagaBadHeader(row=" + std::to_string(bad_invoice) +
                        ", detail=\"etichetele de deschidere si de inchidere nu se potrivesc\")"
                  : "! kSagaUnreadable(file=\"" + path + "\")")
        << bad_invoice;
  }
}

TEST_F(SagaThreadsTest, RunningOutOfMemoryInAThreadShowsTheWarningOfOneThread) {
  const std::string path =
      dir_.write("oom.xml", varied_export(20, {{{6, true}, "<Antet><a></b></Antet>"}}));
  const std::string oom = "! kSagaOutOfMemory(file=\"" + path + "\")";
  // Element 11 is the bad header: memory running out before it is reported,
  // after it is never met.
  for (size_t k : {1, 7, 8, 9, 10, 11, 12}) {
    SagaReadOptions options;
    // Takes `k` by value and shares nothing, so it can be called on several threads at once.
    options.before_conversion = [k](size_t element) {
      if (element == k) throw std::bad_alloc();
    };
    // Twenty characters are enough to tell the two errors apart, and they leave out the path and
    // the detail. At 11 the hook throws before the bad header is converted, so running out of
    // memory still wins.
    EXPECT_EQ(ExpectSameOnAnyThreads(path, options).substr(0, 20),
              k <= 11 ? oom.substr(0, 20) : "! kSagaBadHeader(row")
        << k;
  }
}

}  // namespace
}  // namespace tallevo
