// Generates a pair of invoice exports for the whole-run benchmark: the SAGA
// XML export and the XLSX export of the same invoices (same numbers, with an
// Adresa column), as the online invoicing service writes them.
//
//   run_bench_gen FOLDER [INVOICES] [one-row]
//
// INVOICES is 100000 by default, about 3 lines each, which give about 1.9
// rows of the workbook an invoice (VAT rates and revenue accounts apart).
// With one-row every line of an invoice has the same rate and account, so
// that each invoice gives one row: a million invoices then fit one sheet.
//
// Writes FOLDER/F_RO12345678_multiple_01.11.2026.xml and
// FOLDER/Facturi_01_11_2026.xlsx. The data is the same on every run.
#include <xlsxwriter.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The code after "F_" is the same CIF that append_saga writes as FurnizorCIF in every invoice.
constexpr const char* kXmlName = "F_RO12345678_multiple_01.11.2026.xml";
constexpr const char* kXlsxName = "Facturi_01_11_2026.xlsx";

// A small deterministic generator, so that every run writes the same files.
class Random {
 public:
  // A linear congruential step: the product wraps modulo 2^64, which is well defined for unsigned
  // types. Only the top 31 bits are returned, because the low bits of such a generator repeat with
  // short periods.
  uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  // Gives 0 to n - 1; n must be positive, since 0 would divide by zero. Each call advances the
  // shared state, so adding, dropping or moving one call changes all the data drawn after it.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

 private:
  // The fixed seed is what makes two runs agree; nothing is taken from the clock or the system.
  uint64_t state_ = 0x2026110112345678ULL;
};

// cif and regcom stay empty for private persons, and both writers rely on that.
struct Client {
  std::string name, cif, regcom, city, county, address;
};

// Amounts are integers, quantity in thousandths and money in hundredths, so that the line sums are
// exact in both exports. The rate is a whole percentage.
struct Line {
  std::string description, um;
  int64_t quantity_milli, price_cents, value_cents, vat_cents;
  int rate;
};

// The client is borrowed from the vector built in main, which must outlive the invoices and must
// not grow once they exist. There is no issue year here: both writers put 2026.
struct Invoice {
  std::string number;
  int day, month, due_day, due_month, due_year;
  const Client* client;
  bool vat_on_collection;
  std::vector<Line> lines;
};

// The sizes of these tables are repeated as plain numbers in the calls of below() (12, 10, 8, 6,
// 8), so a change of length here needs the matching change there.
const char* const kFirst[] = {"Ştefan", "Ioana",  "Mihai",  "Ţugui", "Andreea", "Cristian",
                              "Elena",  "Bogdan", "Răzvan", "Iulia", "Sorin",   "Oana"};
const char* const kLast[] = {"Popescu",   "Ionescu",  "Constantinescu", "Dumitrescu", "Stănescu",
                             "Gheorghiu", "Munteanu", "Şerban",         "Lazăr",      "Tudose"};
// Each pair is the city, then its county.
const char* const kCities[][2] = {{"Bucureşti", "Bucureşti"}, {"Iaşi", "Iaşi"},
                                  {"Cluj-Napoca", "Cluj"},    {"Timişoara", "Timiş"},
                                  {"Braşov", "Braşov"},       {"Constanţa", "Constanţa"},
                                  {"Piteşti", "Argeş"},       {"Târgu Mureş", "Mureş"}};
const char* const kStreets[] = {"Str. Mihai Viteazu",   "Bd. Unirii",    "Calea Victoriei",
                                "Str. Ştefan cel Mare", "Aleea Teiului", "Str. Ţepeş Vodă"};
const char* const kProducts[] = {
    "Cană ceramică personalizată", "Tricou bumbac imprimat", "Agendă piele A5",
    "Pix metalic gravat",          "Set cadou birou",        "Husă telefon",
    "Calendar de perete 2027",     "Rucsac laptop"};

// The sign is written apart from the digits because integer division would lose it for small
// amounts: -5 / 100 is 0, yet the text must be "-0.05". 1234 gives "12.34".
std::string money(int64_t cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "",
                static_cast<long long>(std::llabs(cents) / 100),
                static_cast<long long>(std::llabs(cents) % 100));
  return text;
}

// Expects zero or more, as make_invoice supplies; 3000 gives "3.000".
std::string quantity(int64_t milli) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(milli / 1000),
                static_cast<long long>(milli % 1000));
  return text;
}

std::string date_text(int day, int month, int year) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
  return text;
}

// Escapes the five XML specials.
std::string xml_text(const std::string& s) {
  std::string out;
  // Going byte by byte is correct for UTF-8, as the bytes of a multi-byte letter are all above 127
  // and cannot match a special.
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<Client> make_clients(Random& random, int count) {
  std::vector<Client> clients;
  for (int i = 0; i < count; ++i) {
    Client c;
    const auto& city = kCities[random.below(8)];
    // Every third client is a private person, with no CIF or trade register number.
    if (i % 3 == 0) {
      c.name = std::string(kFirst[random.below(12)]) + " " + kLast[random.below(10)];
    } else {
      // The ampersand and the quotes make the XML writer's escaping matter: client 7 gets " &
      // Fiii", client 11 gets "Prod" in quotes and client 77 gets both.
      c.name = std::string("SC ") + kLast[random.below(10)] + (i % 7 == 0 ? " & Fiii" : "") +
               (i % 11 == 0 ? " \"Prod\"" : "") + " SRL";
      // The step of 37 keeps the codes distinct: client 1 gets RO10000037.
      c.cif = "RO" + std::to_string(10000000 + i * 37);
      c.regcom = "J40/" + std::to_string(1000 + i) + "/2015";
    }
    c.city = city[0];
    c.county = city[1];
    c.address = std::string(kStreets[random.below(6)]) + " nr. " +
                std::to_string(1 + random.below(200)) + ", " + city[0];
    clients.push_back(std::move(c));
  }
  return clients;
}

// Needs at least one client. The random draws depend on one_row, so the same invoice number holds
// different data in the two modes.
Invoice make_invoice(Random& random, const std::vector<Client>& clients, int i, bool one_row) {
  Invoice inv;
  // Every 50th invoice has a number without series.
  char number[32];
  // Index 0 gives "SB0000001" and index 49 gives "0000050"; the digits follow the index, so no
  // number occurs twice.
  std::snprintf(number, sizeof number, i % 50 == 49 ? "%07d" : "SB%07d", i + 1);
  inv.number = number;
  // Evaluated from left to right, this moves on a month about every 8,333 invoices: index 8333 is
  // still in month 1, 8334 is in month 2 and 99999 in month 12. Index 100000 starts again at
  // January, and a small run stays wholly in January.
  inv.month = 1 + i * 12 / 100000 % 12;
  // Stopping at 28 keeps the day valid in every month, which matters because the due date reuses
  // it a month later.
  inv.day = 1 + random.below(28);
  inv.due_month = inv.month % 12 + 1;
  inv.due_day = inv.day;
  // The due month is smaller than the issue month only when December wraps to January.
  inv.due_year = inv.due_month < inv.month ? 2027 : 2026;
  inv.client = &clients[static_cast<size_t>(random.below(static_cast<int>(clients.size())))];
  inv.vat_on_collection = i % 10 == 0;
  const int lines = 1 + random.below(5);  // 3 on average
  for (int k = 0; k < lines; ++k) {
    Line line;
    // An invoice of three or more lines ends with a transport line, except in one-row mode, where
    // a different kind of line could split the invoice into several rows.
    const bool transport = !one_row && k == lines - 1 && lines > 2;
    line.description = transport ? "Transport" : kProducts[random.below(8)];
    line.um = transport ? "buc" : (random.below(4) == 0 ? "set" : "buc");
    line.quantity_milli = transport ? 1000 : 1000 * (1 + random.below(20));
    line.price_cents = 100 + random.below(50000);
    // About one ordinary line in five gets 9%. The order of the tests matters: one-row and
    // transport lines settle on 19 without drawing a random number.
    line.rate = one_row || transport || random.below(5) != 0 ? 19 : 9;
    // Quantities are whole units, multiples of 1000, so the division is exact: 3000 * 1250 / 1000
    // = 3750.
    line.value_cents = line.quantity_milli * line.price_cents / 1000;
    // Adding 50 rounds halves up: 3750 at 19% is 71250, plus 50 and divided by 100 gives 713 for
    // an exact 712.5.
    line.vat_cents = (line.value_cents * line.rate + 50) / 100;
    inv.lines.push_back(line);
  }
  return inv;
}

using Fields = std::vector<std::pair<const char*, std::string>>;

// Writes the fields in the order given. Only values are escaped, so tags must be valid names
// already; an empty value still writes its pair of tags.
void put(std::string& out, const Fields& fields) {
  for (const auto& [tag, value] : fields) {
    out += "<";
    out += tag;
    out += ">";
    out += xml_text(value);
    out += "</";
    out += tag;
    out += ">";
  }
}

// Appends to whatever the buffer holds; main decides when to write it out and clear it.
void append_saga(std::string& out, const Invoice& inv) {
  const Client& c = *inv.client;
  out += "<Factura><Antet>";
  put(out, {{"FurnizorNume", "SC Exemplu Cadouri SRL"},
            {"FurnizorCIF", "RO12345678"},
            {"FurnizorNrRegCom", "J40/1234/2010"},
            {"FurnizorCapital", "200.00"},
            {"FurnizorTara", "RO"},
            {"FurnizorLocalitate", "Bucureşti"},
            {"FurnizorJudet", "Bucureşti"},
            {"FurnizorAdresa", "Str. Fabricii nr. 10, Sector 6"},
            {"FurnizorTelefon", "0210000000"},
            {"FurnizorMail", "facturi@exemplu.ro"},
            {"FurnizorBanca", "Banca Transilvania"},
            {"FurnizorIBAN", "RO49BTRL0000000000000001"},
            {"FurnizorInformatiiSuplimentare", ""},
            {"ClientNume", c.name},
            {"ClientInformatiiSuplimentare", ""},
            {"ClientCIF", c.cif},
            {"ClientNrRegCom", c.regcom},
            {"ClientJudet", c.county},
            {"ClientTara", "RO"},
            {"ClientLocalitate", c.city},
            {"ClientAdresa", c.address},
            {"ClientBanca", ""},
            {"ClientIBAN", ""},
            {"ClientTelefon", ""},
            {"ClientMail", ""},
            {"FacturaNumar", inv.number},
            {"FacturaData", date_text(inv.day, inv.month, 2026)},
            {"FacturaScadenta", date_text(inv.due_day, inv.due_month, inv.due_year)},
            {"FacturaTaxareInversa", "Nu"},
            {"FacturaTVAIncasare", inv.vat_on_collection ? "Da" : "Nu"},
            {"FacturaTip", ""},
            {"FacturaInformatiiSuplimentare", ""},
            {"FacturaMoneda", "RON"},
            {"FacturaGreutate", "0.000"}});
  out += "</Antet><Detalii><Continut>";
  int nr = 0;
  for (const Line& l : inv.lines) {
    out += "<Linie>";
    // Article code and barcode derive from the price, not from the product: 1250 cents gives
    // ART253 and 005940001250.
    put(out, {{"LinieNrCrt", std::to_string(++nr)},
              {"Gestiune", ""},
              {"Activitate", ""},
              {"Descriere", l.description},
              {"CodArticolFurnizor", "ART" + std::to_string(l.price_cents % 997)},
              {"CodArticolClient", ""},
              {"CodBare", "00" + std::to_string(5940000000 + l.price_cents)},
              {"InformatiiSuplimentare", ""},
              {"UM", l.um},
              {"Cantitate", quantity(l.quantity_milli)},
              {"Pret", money(l.price_cents)},
              {"Valoare", money(l.value_cents)},
              {"ProcTVA", std::to_string(l.rate)},
              {"TVA", money(l.vat_cents)}});
    out += "</Linie>";
  }
  out += "</Continut></Detalii></Factura>\r\n";
}

// Uses one row per invoice under a header row, so the sheet limit of 1,048,576 rows leaves room
// for 1,048,575 invoices.
bool write_xlsx(const std::string& path, const std::vector<Invoice>& invoices) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) return false;
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet 1");
  lxw_format* date = workbook_add_format(wb);
  // Dates are stored as serial numbers; without this format the cells would show as plain numbers.
  format_set_num_format(date, "dd/mm/yyyy");
  const char* const headers[] = {
      "Factura",          "Client",      "CIF",   "Data emiterii", "Data scadentei",
      "Valoare fara TVA", "Valoare TVA", "Total", "Moneda",        "Adresa",
      "Localitate",       "Judet",       "Stare", "Observatii"};
  // The count and order of the headers must match the column numbers written below.
  for (int c = 0; c < 14; ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), headers[c], nullptr);
  lxw_row_t row = 1;
  for (const Invoice& inv : invoices) {
    // Summing the already rounded line amounts in cents makes the totals agree with the XML lines;
    // the conversion to double comes only at the end.
    int64_t value = 0, vat = 0;
    for (const Line& l : inv.lines) {
      value += l.value_cents;
      vat += l.vat_cents;
    }
    lxw_datetime issued = {2026, inv.month, inv.day, 0, 0, 0};
    lxw_datetime due = {inv.due_year, inv.due_month, inv.due_day, 0, 0, 0};
    const Client& c = *inv.client;
    worksheet_write_string(ws, row, 0, inv.number.c_str(), nullptr);
    worksheet_write_string(ws, row, 1, c.name.c_str(), nullptr);
    // A private person's CIF cell is left unwritten, where the XML has an empty element.
    if (!c.cif.empty()) worksheet_write_string(ws, row, 2, c.cif.c_str(), nullptr);
    worksheet_write_datetime(ws, row, 3, &issued, date);
    worksheet_write_datetime(ws, row, 4, &due, date);
    worksheet_write_number(ws, row, 5, static_cast<double>(value) / 100, nullptr);
    worksheet_write_number(ws, row, 6, static_cast<double>(vat) / 100, nullptr);
    worksheet_write_number(ws, row, 7, static_cast<double>(value + vat) / 100, nullptr);
    worksheet_write_string(ws, row, 8, "RON", nullptr);
    worksheet_write_string(ws, row, 9, c.address.c_str(), nullptr);
    worksheet_write_string(ws, row, 10, c.city.c_str(), nullptr);
    worksheet_write_string(ws, row, 11, c.county.c_str(), nullptr);
    // The row number starts at 1 for the first invoice, so the fourth invoice is the first one
    // marked "Incasata".
    worksheet_write_string(ws, row, 12, row % 4 == 0 ? "Incasata" : "Emisa", nullptr);
    if (row % 9 == 0) worksheet_write_string(ws, row, 13, "Livrare prin curier", nullptr);
    ++row;
  }
  // The file is assembled and written here, and the workbook is freed along with its sheet and
  // format.
  return workbook_close(wb) == LXW_NO_ERROR;
}

}  // namespace

int main(int argc, char** argv) {
  // The word is accepted only in third place, so one-row needs INVOICES before it.
  const bool one_row = argc == 4 && std::string(argv[3]) == "one-row";
  if (argc < 2 || argc > 4 || (argc == 4 && !one_row)) {
    std::fprintf(stderr, "usage: run_bench_gen FOLDER [INVOICES] [one-row]\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Must be zero or more, as it is cast to an unsigned size below. Text that is not a number reads
  // as 0 and gives exports without invoices.
  const int count = argc >= 3 ? std::atoi(argv[2]) : 100000;
  Random random;
  // Clients are drawn first from the same generator, so changing 5000 also changes every invoice.
  const std::vector<Client> clients = make_clients(random, 5000);
  // All invoices are kept in memory because both exports are written from this one list.
  std::vector<Invoice> invoices;
  invoices.reserve(static_cast<size_t>(count));
  size_t lines = 0;
  for (int i = 0; i < count; ++i) {
    invoices.push_back(make_invoice(random, clients, i, one_row));
    lines += invoices.back().lines.size();
  }

  const std::string xml_path = folder + "/" + kXmlName;
  // Binary mode keeps the "\r\n" line ends as written on any platform. The folder must already
  // exist.
  std::unique_ptr<FILE, int (*)(FILE*)> xml(std::fopen(xml_path.c_str(), "wb"), std::fclose);
  if (!xml) {
    std::perror(xml_path.c_str());
    return 1;
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Facturi>\r\n";
  for (const Invoice& inv : invoices) {
    append_saga(out, inv);
    // Writing out whenever the text passes 1 MiB keeps the memory for the XML small however many
    // invoices there are.
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), xml.get());
      out.clear();
    }
  }
  out += "</Facturi>\r\n";
  std::fwrite(out.data(), 1, out.size(), xml.get());
  // release() hands the file over so that the deleter does not close it a second time. Closing
  // explicitly lets a failure to flush the last buffered data end the run with an error.
  if (std::fclose(xml.release()) != 0) return 1;

  if (!write_xlsx(folder + "/" + kXlsxName, invoices)) {
    std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), kXlsxName);
    return 1;
  }
  std::printf("%d invoices, %zu lines\n", count, lines);
  return 0;
}
