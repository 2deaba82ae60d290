// The small parts of the package. Child elements follow the order of the
// ECMA-376 schemas, and no optional container is written empty, so that
// spreadsheet programs open the file without offering a repair.
#include <algorithm>
#include <cstdio>

#include "platform/xlsxwriter/xlsx_writer_internal.h"

namespace tallevo::xlsx {
namespace {

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kWriterName = "Tallevo";

// The parts that carry a byte-order mark begin with it; the content types
// and the relationship parts do not.
std::string start(bool bom) {
  std::string xml = bom ? std::string(kBom) : std::string();
  xml += kDeclaration;
  return xml;
}

// Row and column both count from 1: row 3, column 28 gives AB3.
std::string cell_ref(int row, int column) { return column_letters(column) + std::to_string(row); }

// Type and target are written without escaping, so they must hold no XML special characters. Ids
// have to be unique within one relationship part.
void relationship(std::string& xml, int id, std::string_view type, std::string_view target) {
  xml += "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"";
  xml += type;
  xml += "\" Target=\"";
  xml += target;
  xml += "\"/>";
}

// The freeze counts say how many rows and columns stay in view, and the first cell after them
// starts the scrolling pane. One row and two columns give xSplit 2, ySplit 1, top left cell C2 and
// the pane bottomRight.
void sheet_view(std::string& xml, const SheetLayout& sheet, bool first) {
  xml += "<sheetViews><sheetView";
  if (first) xml += " tabSelected=\"1\"";
  xml += " workbookViewId=\"0\"";
  const int rows = sheet.freeze_rows, columns = sheet.freeze_columns;
  if (rows == 0 && columns == 0) {
    xml += "/></sheetViews>";
    return;
  }
  const char* pane = rows > 0 && columns > 0 ? "bottomRight" : rows > 0 ? "bottomLeft" : "topRight";
  const std::string top_left = cell_ref(rows + 1, columns + 1);
  xml += "><pane";
  // A split of zero is left out rather than written, so freezing only rows gives no xSplit.
  if (columns > 0) xml += " xSplit=\"" + std::to_string(columns) + "\"";
  if (rows > 0) xml += " ySplit=\"" + std::to_string(rows) + "\"";
  xml += " topLeftCell=\"" + top_left + "\" activePane=\"" + pane + "\" state=\"frozenSplit\"/>";
  xml += "<selection pane=\"" + std::string(pane) + "\" activeCell=\"" + top_left + "\" sqref=\"" +
         top_left + "\"/></sheetView></sheetViews>";
}

}  // namespace

// The part names here must agree with the entry names in the package and with the relationship
// targets, or programs cannot find or recognise the parts. They start with a slash, unlike the
// targets, and sheets are numbered from 1.
std::string content_types_xml(size_t sheets) {
  const std::string office = "application/vnd.openxmlformats-officedocument.";
  std::string xml = start(false);
  xml += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  xml +=
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
  // Covers just the generic XML type; each part listed below overrides it with its own.
  xml += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  const auto override_part = [&](const std::string& part, const std::string& type) {
    xml += "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
  };
  override_part("/xl/workbook.xml", office + "spreadsheetml.sheet.main+xml");
  override_part("/xl/styles.xml", office + "spreadsheetml.styles+xml");
  override_part("/xl/sharedStrings.xml", office + "spreadsheetml.sharedStrings+xml");
  for (size_t i = 1; i <= sheets; ++i) {
    override_part("/xl/worksheets/sheet" + std::to_string(i) + ".xml",
                  office + "spreadsheetml.worksheet+xml");
  }
  override_part("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  override_part("/docProps/app.xml", office + "extended-properties+xml");
  xml += "</Types>";
  return xml;
}

// Targets are relative to the package root here, whereas those in workbook_rels_xml() are relative
// to the workbook's folder.
std::string root_rels_xml() {
  std::string xml = start(false);
  xml += "<Relationships xmlns=\"";
  xml += kPackageRelNs;
  xml += "\">";
  relationship(xml, 1, std::string(kRelNs) + "/officeDocument", "xl/workbook.xml");
  relationship(xml, 2, std::string(kPackageRelNs) + "/metadata/core-properties",
               "docProps/core.xml");
  relationship(xml, 3, std::string(kRelNs) + "/extended-properties", "docProps/app.xml");
  xml += "</Relationships>";
  return xml;
}

std::string app_xml() {
  std::string xml = start(true);
  xml +=
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/"
      "2006/docPropsVTypes\"><Application>";
  xml += kWriterName;
  xml += "</Application><Company>";
  xml += kWriterName;
  xml += "</Company></Properties>";
  return xml;
}

std::string core_xml(std::chrono::system_clock::time_point saved) {
  const int64_t seconds =
      std::chrono::floor<std::chrono::seconds>(saved.time_since_epoch()).count();
  // Rounds down for moments before 1970 too, where plain division would round towards zero. One
  // second before the epoch gives (-1 - 86399) / 86400 = -1 day and second 86399, thus
  // 1969-12-31T23:59:59Z.
  const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t second_of_day = seconds - days * 86400;
  const Date date = Date::from_days(days);
  char moment[32];
  std::snprintf(moment, sizeof moment, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year(), date.month(),
                date.day(), static_cast<int>(second_of_day / 3600),
                static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
  std::string xml = start(true);
  xml +=
      "<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  xml += "<dc:creator>" + std::string(kWriterName) + "</dc:creator>";
  xml += "<cp:lastModifiedBy>" + std::string(kWriterName) + "</cp:lastModifiedBy>";
  // Both times are the same moment, since the package is written in one go and not edited later.
  xml +=
      "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + std::string(moment) + "</dcterms:created>";
  xml += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + std::string(moment) +
         "</dcterms:modified>";
  xml += "</cp:coreProperties>";
  return xml;
}

std::string workbook_xml(const std::vector<SheetLayout>& sheets) {
  std::string xml = start(true);
  xml += "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + std::string(kRelNs) +
         "\"><sheets>";
  for (size_t i = 0; i < sheets.size(); ++i) {
    xml += "<sheet name=\"";
    // The name stands in a double-quoted attribute, so a quote or ampersand in it would break the
    // XML unescaped.
    append_escaped(xml, sheets[i].name);
    // Relationships 1 and 2 are the styles and the shared strings.
    xml +=
        "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(i + 3) + "\"/>";
  }
  xml += "</sheets><calcPr calcId=\"0\"/></workbook>";
  return xml;
}

// The ids must match those workbook_xml() writes: its index 0 gives rId3, and so does sheet 1
// here. The number of sheets passed to both has to be the same, or a sheet would point to no part.
std::string workbook_rels_xml(size_t sheets) {
  std::string xml = start(false);
  xml += "<Relationships xmlns=\"";
  xml += kPackageRelNs;
  xml += "\">";
  relationship(xml, 1, std::string(kRelNs) + "/styles", "styles.xml");
  relationship(xml, 2, std::string(kRelNs) + "/sharedStrings", "sharedStrings.xml");
  for (size_t i = 1; i <= sheets; ++i) {
    relationship(xml, static_cast<int>(i + 2), std::string(kRelNs) + "/worksheet",
                 "worksheets/sheet" + std::to_string(i) + ".xml");
  }
  xml += "</Relationships>";
  return xml;
}

// Cells refer to the entries of cellXfs by position: 0 is the general format, 1 the date format.
// append_cell_start() writes s="1" for date cells, so pass true whenever the workbook has such a
// cell, or its style index would point past the list.
std::string styles_xml(bool date_format) {
  std::string xml = start(true);
  xml += "<styleSheet xmlns=\"" + std::string(kMainNs) + "\">";
  xml +=
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
      "</font></fonts>";
  // Spreadsheet programs reserve the first two fills for none and gray125, so both are listed
  // although the formats below use only fill 0.
  xml +=
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>";
  xml +=
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
      "</borders>";
  // The count has to equal the number of xf elements that follow.
  xml += date_format ? "<cellXfs count=\"2\">" : "<cellXfs count=\"1\">";
  xml += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
  // Built-in format 14: the short date, shown in the reader's regional form.
  if (date_format) {
    xml += "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>";
  }
  xml += "</cellXfs></styleSheet>";
  return xml;
}

// Leaves worksheet and sheetData open: the rows come next, and sheet_tail_xml() closes both. The
// extent must be final when this is called, because the dimension element precedes the rows.
std::string sheet_head_xml(const SheetLayout& sheet, bool first) {
  std::string xml = start(true);
  xml +=
      "<worksheet xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + std::string(kRelNs) + "\">";
  std::string range = "A1";
  // An empty sheet, or one with a single cell at A1, gives just A1. Ten rows and three columns
  // give A1:C10; a zero in one direction counts as 1, so no reference to row 0 or to a column
  // without letters arises.
  if (sheet.last_row > 1 || sheet.last_column > 1) {
    range += ':';
    range += cell_ref(std::max(sheet.last_row, 1), std::max(sheet.last_column, 1));
  }
  xml += "<dimension ref=\"" + range + "\"/>";
  sheet_view(xml, sheet, first);
  xml += "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
  return xml;
}

// The page elements must come after sheetData, margins before setup, as the schema orders them.
std::string sheet_tail_xml() {
  return "</sheetData><pageMargins left=\"0.75\" right=\"0.75\" top=\"0.75\" bottom=\"0.75\" "
         "header=\"0.3\" footer=\"0.3\"/><pageSetup orientation=\"portrait\"/></worksheet>";
}

// The first number counts the cells that refer to a shared string, the second the distinct
// strings, so five cells showing two texts give 5 and 2. The element stays open for the entries
// until shared_strings_tail_xml() closes it.
std::string shared_strings_head_xml(uint64_t count, uint64_t unique_count) {
  std::string xml = start(true);
  xml += "<sst xmlns=\"" + std::string(kMainNs) + "\" count=\"" + std::to_string(count) +
         "\" uniqueCount=\"" + std::to_string(unique_count) + "\">";
  return xml;
}

std::string shared_strings_tail_xml() { return "</sst>"; }

}  // namespace tallevo::xlsx
