// The SAGA export reader against its floor, on a generated export.
//
//   saga_bench [INVOICES] [RUNS] [distinct]   (100,000 invoices and 3 runs by default)
//
// Writes an export of INVOICES invoices (one to five lines each, about
// three on average, with the supplier and client fields of a real export;
// with "distinct", each header also carries one field of its own, so that
// every invoice adds a column) into a temporary folder, then measures, each in a process of its own
// so that the peak resident memory is that of the measured work alone:
//   floor   reading the whole file and finding every tag with memchr;
//   reader  read_saga_export into cAntet and cDetalii, converting on 1, 2, 4
//           and 8 threads.
// Prints the best wall time of RUNS runs and the peak memory of each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/os/env.h"
#include "platform/testing/test_env.h"
#include "saga/saga.h"

namespace {

using namespace tallevo;

struct Measure {
  double ms = 0;
  long peak_kb = 0;
  long long count = 0;  // what the work found, to check it did the work
};

// Runs `work` in a child process; returns its time, peak memory and count.
Measure in_child(const std::function<long long()>& work) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto start = std::chrono::steady_clock::now();
    Measure m;
    m.count = work();
    m.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    m.peak_kb = usage.ru_maxrss;
    if (write(fds[1], &m, sizeof m) != sizeof m) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Measure m;
  if (read(fds[0], &m, sizeof m) != sizeof m) std::exit(1);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return m;
}

// An export with the fields that real exports carry, written in pieces so
// that this process stays small.
void write_export(const std::string& path, int invoices, bool distinct) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Facturi>\n";
  std::ostringstream f;
  for (int i = 1; i <= invoices; ++i) {
    f.str("");
    f << "  <Factura>\n    <Antet>\n"
      << "      <FurnizorNume>Atelierul de Cadouri Personalizate S.R.L.</FurnizorNume>\n"
      << "      <FurnizorCIF>RO12345678</FurnizorCIF>\n"
      << "      <FurnizorNrRegCom>J40/1234/2015</FurnizorNrRegCom>\n"
      << "      <FurnizorAdresa>Strada Dr\xC4\x83gan\xC4\x83\xC8\x99ti nr. 14, bl. A2, ap. "
         "7</FurnizorAdresa>\n"
      << "      <ClientNume>Client " << i
      << " \xC8\x98tef\xC4\x83nescu &amp; Asocia\xC8\x9bii S.R.L.</ClientNume>\n"
      << "      <ClientCIF>RO" << 10000000 + i << "</ClientCIF>\n"
      << "      <ClientNrRegCom>J12/" << i << "/2019</ClientNrRegCom>\n"
      << "      <ClientJudet>Cluj</ClientJudet>\n"
      << "      <ClientTara>RO</ClientTara>\n"
      << "      <ClientLocalitate>Cluj-Napoca</ClientLocalitate>\n"
      << "      <ClientAdresa>Calea M\xC4\x83n\xC4\x83\xC8\x99tur nr. " << i % 300
      << ", et. 2</ClientAdresa>\n"
      << "      <ClientBanca>Banca Transilvania</ClientBanca>\n"
      << "      <ClientIBAN>RO66BTRL0000000000" << 100000 + i << "</ClientIBAN>\n"
      << "      <FacturaNumar>TLV" << i << "</FacturaNumar>\n"
      << "      <FacturaData>01.11.2026</FacturaData>\n"
      << "      <FacturaScadenta>15.11.2026</FacturaScadenta>\n"
      << "      <FacturaTaxareInversa>Nu</FacturaTaxareInversa>\n"
      << "      <FacturaTVAIncasare>" << (i % 7 == 0 ? "Da" : "Nu") << "</FacturaTVAIncasare>\n"
      << "      <FacturaTip></FacturaTip>\n"
      << "      <FacturaMoneda>RON</FacturaMoneda>\n";
    if (distinct) f << "      <Camp" << i << ">valoare " << i << "</Camp" << i << ">\n";
    f << "    </Antet>\n    <Detalii>\n      <Continut>\n";
    int lines = 1 + (i * 7) % 5;
    for (int l = 1; l <= lines; ++l) {
      f << "        <Linie>\n"
        << "          <LinieNrCrt>" << l << "</LinieNrCrt>\n"
        << "          <Descriere>Cana ceramic\xC4\x83 gravat\xC4\x83 model " << (i + l) % 97
        << "</Descriere>\n"
        << "          <CodArticolFurnizor>ART-" << (i + l) % 500 << "</CodArticolFurnizor>\n"
        << "          <CodArticolClient></CodArticolClient>\n"
        << "          <CodBare>0594" << 100000000 + (i + l) % 500 << "</CodBare>\n"
        << "          <UM>buc</UM>\n"
        << "          <Cantitate>" << l << ".000</Cantitate>\n"
        << "          <Pret>42.0168</Pret>\n"
        << "          <Valoare>" << 42.0168 * l << "</Valoare>\n"
        << "          <ProcTVA>19</ProcTVA>\n"
        << "          <TVA>" << 7.98 * l << "</TVA>\n"
        << "          <Gestiune>Magazin</Gestiune>\n"
        << "          <InformatiiSuplimentare></InformatiiSuplimentare>\n"
        << "        </Linie>\n";
    }
    f << "      </Continut>\n    </Detalii>\n  </Factura>\n";
    out << f.str();
  }
  out << "</Facturi>\n";
}

bool tag_at(const char* p, const char* end, std::string_view tag) {
  if (static_cast<size_t>(end - p) < tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tag[i]) return false;
  }
  return true;
}

// The floor: the whole file into memory, every '<' found with memchr and
// the four tags told apart.
long long floor_work(const std::string& path) {
  std::unique_ptr<Env> env = new_posix_env();
  std::optional<std::string> text = env->read_file(path);
  if (!text) std::exit(1);
  const char* p = text->data();
  const char* end = p + text->size();
  long long tags = 0;
  while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
    if (tag_at(p, end, "<antet>") || tag_at(p, end, "</antet>") || tag_at(p, end, "<continut>") ||
        tag_at(p, end, "</continut>"))
      ++tags;
    ++p;
  }
  return tags;
}

long long reader_work(const std::string& path, unsigned threads) {
  // Static, so that freeing the tables (the child ends with _exit) is not timed.
  static std::unique_ptr<Env> env = new_posix_env();
  static std::optional<SagaExport> tables;
  Executor executor(static_cast<int>(threads));
  SagaReadOptions options;
  options.executor = &executor;
  Result<SagaExport> read = read_saga_export(*env, path, options);
  if (!read.ok()) std::exit(1);
  tables = std::move(read).value();
  return static_cast<long long>(tables->antet.row_count() + tables->detalii.row_count());
}

}  // namespace

int main(int argc, char** argv) {
  const int invoices = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const bool distinct = argc > 3 && std::string(argv[3]) == "distinct";
  testing::ScratchDir dir;
  const std::string path = dir.file("F_RO12345678_multiple_01.11.2026.xml");
  write_export(path, invoices, distinct);
  std::unique_ptr<Env> env = new_posix_env();
  const double mb = static_cast<double>(env->open_readable(path)->size()) / (1 << 20);
  std::printf("export: %d invoices%s, %.1f MB\n", invoices,
              distinct ? " with a field of their own each" : "", mb);

  auto best = [&](const std::function<long long()>& work) {
    Measure best;
    for (int r = 0; r < runs; ++r) {
      Measure m = in_child(work);
      if (r == 0 || m.ms < best.ms) best = m;
    }
    return best;
  };
  Measure floor = best([&] { return floor_work(path); });
  std::printf("floor:  %8.0f ms  peak %7.1f MB  (%lld tags)\n", floor.ms, floor.peak_kb / 1024.0,
              floor.count);
  double one_thread_ms = 0;
  for (unsigned threads : {1u, 2u, 4u, 8u}) {
    Measure reader = best([&] { return reader_work(path, threads); });
    if (threads == 1) one_thread_ms = reader.ms;
    std::printf(
        "reader, %u thread%s: %8.0f ms  peak %7.1f MB  (%lld rows)  %.2fx floor, %.2fx one thread; "
        "peak %.2fx the file\n",
        threads, threads == 1 ? " " : "s", reader.ms, reader.peak_kb / 1024.0, reader.count,
        reader.ms / floor.ms, reader.ms / one_thread_ms, reader.peak_kb / 1024.0 / mb);
  }
  return 0;
}
