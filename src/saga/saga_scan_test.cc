#include <gtest/gtest.h>

#include "platform/testing/test_env.h"
#include "saga/saga_internal.h"

namespace tallevo::saga {
namespace {

// Feeds `text` in pieces of `piece_size` bytes (0: whole) and lists the
// elements found as "H:" or "L:" followed by the element, with its opening
// and closing tags in brackets when they are not the bare ones.
std::vector<std::string> scan(const std::string& text, size_t piece_size) {
  std::vector<std::string> found;
  ElementScanner scanner;
  auto sink = [&](const Element& e) {
    const bool header = e.kind == ElementKind::kHeader;
    std::string entry = (header ? "H:" : "L:") + std::string(e.text);
    const size_t bare = header ? 7 : 10;
    if (e.open_tag != bare || e.close_tag != bare + 1)
      entry += " [" + std::string(e.text.substr(0, e.open_tag)) + "][" +
               std::string(e.text.substr(e.text.size() - e.close_tag)) + "]";
    EXPECT_EQ(text.substr(static_cast<size_t>(e.offset), e.text.size()), e.text);
    // An element given with its piece lies in it.
    if (e.piece) {
      EXPECT_GE(e.text.data(), e.piece->data());
      EXPECT_LE(e.text.data() + e.text.size(), e.piece->data() + e.piece->size());
    }
    found.push_back(entry);
    return true;
  };
  size_t step = piece_size == 0 ? text.size() : piece_size;
  size_t at = 0;
  do {
    std::string piece = text.substr(at, step);
    at += piece.size();
    EXPECT_TRUE(scanner.feed(piece, at >= text.size(), sink));
  } while (at < text.size());
  return found;
}

TEST(ElementScannerTest, FindsElementsByTagText) {
  struct Case {
    std::string text;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><F><Antet><a>1</a></Antet><x/><CONTINUT><l/></continut></F>",
       {"H:<Antet><a>1</a></Antet>", "L:<CONTINUT><l/></continut>"}},
      {"<s:antet>y</s:antet><antetx>z</antetx><antet:a>z</antet:a><continut:x/><antet/x>", {}},
      // Attributes, blanks and empty-element tags.
      {"<antet id=\"1\">x</antet><Continut xmlns=\"u\">y</Continut >",
       {"H:<antet id=\"1\">x</antet> [<antet id=\"1\">][</antet>]",
        "L:<Continut xmlns=\"u\">y</Continut > [<Continut xmlns=\"u\">][</Continut >]"}},
      {"<ANTET\r\n>z</antet\t><continut/><antet a=\"b\" />",
       {"H:<ANTET\r\n>z</antet\t> [<ANTET\r\n>][</antet\t>]", "L:<continut/> [<continut/>][]",
        "H:<antet a=\"b\" /> [<antet a=\"b\" />][]"}},
      {"<antet>a</antet b><antet x", {}},
      {"<antet>a<antet>b</antet>", {"H:<antet>a<antet>b</antet>", "H:<antet>b</antet>"}},
      {"</antet><antet>a</antet></antet>", {"H:<antet>a</antet>"}},
      {"<continut></continut><antet>1</antet><antet>unclosed",
       {"L:<continut></continut>", "H:<antet>1</antet>"}},
      {"<antet><continut>x</antet></continut>",
       {"H:<antet><continut>x</antet>", "L:<continut>x</antet></continut>"}},
      {"text <a> < antet> <antet", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan(c.text, 0), c.found) << c.text;
    for (size_t size : {1, 2, 3, 7, 11})
      EXPECT_EQ(scan(c.text, size), c.found) << c.text << " / " << size;
  }
}

TEST(ElementScannerTest, TellsWhetherTheDocumentElementIsLeftOpen) {
  const std::pair<std::string, bool> cases[] = {
      {"<?xml version=\"1.0\"?>\n<!-- <X> --><Facturi><antet>1</antet></Facturi>\n", false},
      {"<Facturi><antet>1</antet><continut>", true},
      {"<Facturi><antet>1</antet></FACTURI\n>", false},
      {"<Facturi><antet>1</antet></Facturi", true},
      // No document element encloses the elements.
      {"<antet>1</antet><continut/>", false},
      {"<s:Antet>1</s:Antet><continut/>", false},
      {"<Facturi/><antet/>", false},
      {"<F><antet/></F><F><antet/>", true},
      {"<F><antet/></F><antet/>", false},
      // A quoted '>', a declaration with brackets, names that only start alike.
      {"<F a='/>' b=\"x\"><antet/>", true},
      {"<!DOCTYPE F [<!ELEMENT F ANY>]><F><antet/></F>", false},
      {"<!DOCTYPE F [<!ELEMENT F ANY>]><F><antet/>", true},
      {"<Facturix><antet/></Facturi></Facturix >", false},
      {"<Facturi><antet/></Facturix>", true},
      {"<F><antet/><!-- </F> --><?p </F> ?>", true},
      // Inside an element its tag does not count; after an unclosed opening
      // tag it does.
      {"<F><antet></F></antet>", true},
      {"<F><antet/><antet>stray</F>", false},
      {"<F><antet><continut></antet></F>", false},
  };
  for (const auto& [text, left_open] : cases) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
      ElementScanner scanner;
      const size_t step = size == 0 ? text.size() : size;
      for (size_t at = 0; at < text.size(); at += step) {
        std::string piece = text.substr(at, step);
        EXPECT_TRUE(
            scanner.feed(piece, at + step >= text.size(), [](const Element&) { return true; }));
      }
      EXPECT_EQ(scanner.root_left_open(), left_open) << text << " / " << size;
    }
  }
}

TEST(ElementScannerTest, FindsTagsAtAnyPlaceAmongFieldTags) {
  // Tags of the reader among tags of fields whose names start with the
  // same letters as theirs, at every distance from the start of the text
  // and from the end of a piece.
  const std::string body =
      "<Antet><acont>1</acont><cod>2</cod><ANTE/><anTeturi/><Cont>3</Cont></Antet ><x/>"
      "<continutx/><CONTINUT a=\"<\"><a/></cOntinut><antet><b/>";
  const std::vector<std::string> found = {
      "H:<Antet><acont>1</acont><cod>2</cod><ANTE/><anTeturi/><Cont>3</Cont></Antet > "
      "[<Antet>][</Antet >]",
      "L:<CONTINUT a=\"<\"><a/></cOntinut> [<CONTINUT a=\"<\">][</cOntinut>]"};
  for (size_t shift = 0; shift < 40; ++shift) {
    std::string text = std::string(shift, 'x') + body;
    for (size_t pad = 0; pad < 20; pad += 3) {
      const std::string padded = text + std::string(pad, '<');
      for (size_t size : {0, 5, 17, 18, 19, 33})
        EXPECT_EQ(scan(padded, size), found) << shift << " / " << pad << " / " << size;
    }
  }
}

TEST(ElementScannerTest, ElementsCutByLargePiecesAreFoundAsInTheWholeText) {
  // Elements shorter and longer than the start of a piece that is joined to
  // the text kept, cut by the ends of pieces at every distance from their
  // tags, and tags cut themselves.
  std::string text = "<?xml version=\"1.0\"?><F>";
  for (int i = 0; i < 120; ++i) {
    const std::string filler(static_cast<size_t>((i * 7919) % 50000), 'a' + i % 26);
    text += i % 3 == 0
                ? "<Antet><n>" + std::to_string(i) + "</n><x>" + filler + "</x></Antet >"
                : "<Continut a=\"" + std::to_string(i) + "\"><l>" + filler + "</l></CONTINUT>";
    if (i % 5 == 0) text += "<antet/><continut>";
    if (i % 11 == 0) text += "</continut>" + std::string(static_cast<size_t>(i * 131), ' ');
  }
  text += "<antet>open to the end";
  const std::vector<std::string> whole = scan(text, 0);
  ASSERT_GT(whole.size(), 150u);
  for (size_t size : {16383, 16384, 20000, 40001, 65536, 100003, 1 << 20})
    EXPECT_EQ(scan(text, size), whole) << size;
}

TEST(ElementScannerTest, StopsWhenTheSinkSaysSo) {
  ElementScanner scanner;
  int calls = 0;
  std::string text = "<antet>1</antet><antet>2</antet>";
  EXPECT_FALSE(scanner.feed(text, true, [&](const Element&) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
}

// The whole text of a file of `bytes`, read in pieces of `piece_bytes`, or
// the error of open() in <>, its path shown as PATH.
std::string read_text(const std::string& bytes, size_t piece_bytes) {
  testing::ScratchDir dir;
  std::unique_ptr<Env> env = new_system_env();
  Status status;
  const std::string path = dir.write("e.xml", bytes);
  auto text = ExportText::open(*env, path, piece_bytes, status);
  if (!text) {
    std::string shown = to_string(status);
    return "<" + shown.replace(shown.find(path), path.size(), "PATH") + ">";
  }
  std::string all, piece;
  do {
    if (!text->next(piece).ok()) return "<read error>";
    all += piece;
  } while (!text->at_end());
  return all;
}

std::string utf16(std::string_view mark, std::u16string_view text, bool big_endian) {
  std::string bytes(mark);
  for (char16_t c : text) {
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

TEST(ExportTextTest, CharactersCutByTheEndOfAPieceComeOutWhole) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"GB18030\"?>";
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      // Two-byte and four-byte characters.
      {declaration + "<a>\xD6\xD0\x94\x39\xFC\x36x\x81\x30\xA6\x32</a>",
       declaration + "<a>\xE4\xB8\xAD\xF0\x9F\x98\x80x\xC8\x99</a>"},
      {"<?xml version='1.0' encoding='windows-1250'?><a>\xDE\xBA</a>",
       "<?xml version='1.0' encoding='windows-1250'?><a>\xC5\xA2\xC5\x9F</a>"},
      // A surrogate pair, and code units cut in two by odd pieces.
      {utf16("\xFF\xFE", u"<a>\U0001F600\u0219\u4E2D</a>", false),
       "<a>\xF0\x9F\x98\x80\xC8\x99\xE4\xB8\xAD</a>"},
      {utf16("\xFE\xFF", u"<a>\U0001F600\u0219</a>", true), "<a>\xF0\x9F\x98\x80\xC8\x99</a>"},
      // A code unit or a pair left incomplete by the end of the file, and a
      // lone surrogate, are no text: refused before any of it is read.
      {utf16("\xFF\xFE", u"<a>", false) + "\x19",
       "<kSagaUndecodable(file=\"PATH\", value=\"UTF-16LE\")>"},
      {utf16("\xFF\xFE", u"<a>\xD83D", false),
       "<kSagaUndecodable(file=\"PATH\", value=\"UTF-16LE\")>"},
      {utf16("\xFE\xFF", u"<a>\xDE00</a>", true),
       "<kSagaUndecodable(file=\"PATH\", value=\"UTF-16BE\")>"},
      {"\xEF\xBB\xBF<a>\xC8\x99</a>", "<a>\xC8\x99</a>"},
      // A declaration longer than the pieces still names the encoding.
      {"<?xml version='1.0'" + std::string(5000, ' ') + "encoding='windows-1250'?><a>\xDE</a>",
       "<?xml version='1.0'" + std::string(5000, ' ') + "encoding='windows-1250'?><a>\xC5\xA2</a>"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {1, 2, 3, 4, 5, 7, 4096, 4 << 20})
      EXPECT_EQ(read_text(c.bytes, piece), c.text) << c.bytes << " / " << piece;
  }
}

TEST(DeclaredEncodingTest, ReadsTheEncodingPseudoAttribute) {
  const std::pair<std::string, std::string> cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1250\"?><a/>", "windows-1250"},
      {"<?xml version='1.0' encoding = 'ISO-8859-2' standalone='yes'?>", "ISO-8859-2"},
      {"<?xml version=\"1.0\"?><a encoding=\"x\"/>", ""},
      {" <?xml version=\"1.0\" encoding=\"windows-1250\"?>", ""},
      {"<?xmlfoo encoding=\"x\"?>", ""},
      {"<a/>", ""},
  };
  for (const auto& [text, encoding] : cases) EXPECT_EQ(declared_encoding(text), encoding) << text;
}

}  // namespace
}  // namespace tallevo::saga
