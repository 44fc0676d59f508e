// qxreport-demo: fills a report template (the customer letters, or the sales review) from an
// SQLite database and writes the report as HTML, PDF, DocX, RTF, the native format and, on
// request, one PNG picture per page.
//
//   qxreport-demo [--template FILE] [--db FILE] [--out DIR] [--format LIST] [--png]
//                 [--language NAME] [--info] [--records N] [--thread]
//
// Exit status: 0 when the report was written without error reports, 1 when it was written
// with error reports (their number is printed), 2 when nothing could be generated (bad
// arguments, a template or database that cannot be read).
//
// The data provider turns each data query of the template (SQL text) into a read-only query
// over the database; the generator reports progress and errors through its events, which
// this program prints on the terminal.
#include <sqlite3.h>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/SQLiteDataSet.h"
#include "Db/SQLiteMemory.h"
#include "Generator/fmxQXReportErrors.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportInfo.h"
#include "Localization/fmxQXReportLocalize.h"
#include "Quillon/QXDocxWriter.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXPrinter.h"
#include "Quillon/QXRtfWriter.h"
#include "Quillon/QXUtils.h"
#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"
#include "Rtl/Threads.h"
#include "fmxQXReportPackage.h"

namespace fs = std::filesystem;
using namespace qx;

namespace {

struct Options {
  std::string templatePath = QXDEMO_DEFAULT_TEMPLATE;
  std::string dbPath = QXDEMO_DEFAULT_DB;
  std::string outDir = "qxreport-demo-out";
  long records = 0;  // 0: use --db as it is
  bool thread = false;
  std::string language;  // empty: the generator's default
  // The outputs to write, in the order they are written.
  bool html = true, qxf = true, docx = true, rtf = true, pdf = true, png = false;
  bool info = false;  // also the info table of the template's data queries
};

// A failure before anything was generated: reported in one line, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr int kExitClean = 0;       // written without error reports
constexpr int kExitWithErrors = 1;  // written, with error reports
constexpr int kExitNothing = 2;     // nothing generated

const char* const kUsage =
    "usage: qxreport-demo [--template FILE] [--db FILE] [--out DIR] [--format LIST] [--png]\n"
    "                     [--language NAME] [--info] [--records N] [--thread]\n"
    "  --template FILE  the report template (native format, .qxf); \"letters\" and \"sales-review\"\n"
    "                   name the bundled ones (default: letters)\n"
    "  --db FILE        the SQLite database to read (default: the bundled shop.db)\n"
    "  --out DIR        where the outputs are written (default: qxreport-demo-out)\n"
    "  --format LIST    the outputs to write, separated by commas, from html, pdf, docx, rtf,\n"
    "                   qxf and png (default: html,pdf,docx,rtf,qxf), as report.EXT\n"
    "  --png            also write every printed page as page-N.png (96 pixels per inch)\n"
    "  --language NAME  the generator's language (Boolean words, inline error texts), by its\n"
    "                   English name, e.g. \"German\" (default: \"English (US)\")\n"
    "  --info           also write the template's data queries as a table into info.html\n"
    "                   (and info.pdf when the PDF is written)\n"
    "  --records N      generate a synthetic database of N customers in DIR and use it\n"
    "  --thread         run the generation in a worker thread\n"
    "It ends with the records per second and the seconds spent generating, saving and printing.\n"
    "exit status: 0 the report was written without error reports, 1 it was written with\n"
    "error reports (their number is printed), 2 nothing could be generated (bad arguments,\n"
    "a template or database that cannot be read)\n";

// Sets the outputs from a comma-separated list.
void ParseFormats(Options& o, const std::string& list) {
  o.html = o.qxf = o.docx = o.rtf = o.pdf = o.png = false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = list.find(',', from);
    const std::string f = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (f == "html") o.html = true;
    else if (f == "qxf") o.qxf = true;
    else if (f == "docx") o.docx = true;
    else if (f == "rtf") o.rtf = true;
    else if (f == "pdf") o.pdf = true;
    else if (f == "png") o.png = true;
    else throw UsageError("--format takes html, pdf, docx, rtf, qxf and png separated by commas, not \"" + f + "\"");
    if (comma == std::string::npos) return;
    from = comma + 1;
  }
}

Options ParseArguments(int argc, char** argv) {
  Options o;
  auto value = [&](int& i, const std::string& name) -> std::string {
    if (i + 1 >= argc) throw UsageError(name + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--template") {
      o.templatePath = value(i, a);
      // The bundled templates by their short names.
      if (o.templatePath == "letters" || o.templatePath == "sales-review")
        o.templatePath = (fs::path(QXDEMO_DEFAULT_TEMPLATE).parent_path() / (o.templatePath + ".qxf")).string();
    }
    else if (a == "--format") ParseFormats(o, value(i, a));
    else if (a == "--png") o.png = true;
    else if (a == "--info") o.info = true;
    else if (a == "--language") {
      o.language = value(i, a);
      if (o.language.empty()) throw UsageError("--language needs a language name");
    }
    else if (a == "--db") o.dbPath = value(i, a);
    else if (a == "--out") o.outDir = value(i, a);
    else if (a == "--thread") o.thread = true;
    else if (a == "--records") {
      const std::string v = value(i, a);
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || errno != 0 || n < 1 || n > 10'000'000)
        throw UsageError("--records takes a whole number from 1 to 10000000, not \"" + v + "\"");
      o.records = n;
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      std::exit(kExitClean);
    } else {
      throw UsageError("unknown argument \"" + a + "\" (see --help)");
    }
  }
  return o;
}

// --- synthetic data ---------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("cannot build the synthetic database: " + text);
  }
}

// Writes a database with the schema of the bundled one and `customers` customers, each with
// up to three orders of up to four lines, from June to December 2026, and one note.
void MakeSyntheticDatabase(const fs::path& path, long customers) {
  fs::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + path.string());
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
  // A scratch file built in one go: no journal, no waiting for the disk.
  Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
           " PRAGMA cache_size = -65536;");
  Exec(db,
       "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, contact TEXT NOT NULL,"
       " street TEXT NOT NULL, city TEXT NOT NULL, country TEXT NOT NULL, since DATE NOT NULL,"
       " credit NUMERIC NOT NULL, vip BOOLEAN NOT NULL DEFAULT 0);"
       "CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT NOT NULL, unit_price NUMERIC NOT NULL);"
       "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL, ordered DATE NOT NULL,"
       " shipped DATE, note TEXT);"
       "CREATE TABLE order_lines (order_id INTEGER NOT NULL, line_no INTEGER NOT NULL,"
       " product_id INTEGER NOT NULL, quantity INTEGER NOT NULL, unit_price NUMERIC NOT NULL,"
       " PRIMARY KEY (order_id, line_no));"
       "CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL);"
       "INSERT INTO notes VALUES (1, 'A note on the synthetic data', 'These customers and orders are **made up**:"
       " every order falls between *June and December 2026*.');"
       "INSERT INTO products VALUES (1,'Brass lantern, small',24.90),(2,'Brass lantern, large',39.50),"
       "(3,'Linen table runner',18.00),(4,'Wool throw, herringbone',64.00),(5,'Beeswax candles (6)',9.75),"
       "(6,'Hand-loomed cushion cover',27.40);"
       "BEGIN;");
  static const char* const cities[] = {"Portsmouth", "Uppsala", "Galway", "Kiel", "Lyon", "Porto", "Bergen"};
  sqlite3_stmt* customer = nullptr;
  sqlite3_stmt* order = nullptr;
  sqlite3_stmt* line = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO customers VALUES (?,?,?,?,?,?,?,?,?)", -1, &customer, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO orders VALUES (?,?,?,?,NULL)", -1, &order, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO order_lines VALUES (?,?,?,?,?)", -1, &line, nullptr);
  static const double prices[] = {24.90, 39.50, 18.00, 64.00, 9.75, 27.40};
  long orderId = 1000;
  unsigned seed = 12345;
  auto next = [&seed] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7FFF; };
  for (long c = 1; c <= customers; ++c) {
    const std::string name = "Customer " + std::to_string(c);
    const std::string contact = "Contact " + std::to_string(c);
    const std::string street = std::to_string(1 + next() % 200) + " High Street";
    char since[16];
    std::snprintf(since, sizeof since, "20%02u-%02u-%02u", 10 + next() % 16, 1 + next() % 12, 1 + next() % 28);
    sqlite3_bind_int64(customer, 1, c);
    sqlite3_bind_text(customer, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(customer, 3, contact.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(customer, 4, street.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(customer, 5, cities[c % 7], -1, SQLITE_STATIC);
    sqlite3_bind_text(customer, 6, "Europe", -1, SQLITE_STATIC);
    sqlite3_bind_text(customer, 7, since, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(customer, 8, (static_cast<int>(next() % 100000) - 20000) / 100.0);
    sqlite3_bind_int(customer, 9, next() % 5 == 0);
    sqlite3_step(customer);
    sqlite3_reset(customer);
    const unsigned orders = next() % 4;
    for (unsigned o = 0; o < orders; ++o) {
      char date[16];
      std::snprintf(date, sizeof date, "2026-%02u-%02u", 6 + next() % 7, 1 + next() % 28);
      sqlite3_bind_int64(order, 1, ++orderId);
      sqlite3_bind_int64(order, 2, c);
      sqlite3_bind_text(order, 3, date, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(order, 4, date, -1, SQLITE_TRANSIENT);
      sqlite3_step(order);
      sqlite3_reset(order);
      const unsigned lines = 1 + next() % 4;
      for (unsigned l = 1; l <= lines; ++l) {
        const unsigned product = next() % 6;
        sqlite3_bind_int64(line, 1, orderId);
        sqlite3_bind_int(line, 2, static_cast<int>(l));
        sqlite3_bind_int(line, 3, static_cast<int>(product + 1));
        sqlite3_bind_int(line, 4, static_cast<int>(1 + next() % 9));
        sqlite3_bind_double(line, 5, prices[product]);
        sqlite3_step(line);
        sqlite3_reset(line);
      }
    }
  }
  sqlite3_finalize(customer);
  sqlite3_finalize(order);
  sqlite3_finalize(line);
  Exec(db, "CREATE INDEX orders_by_customer ON orders(customer_id); COMMIT;");
}

// --- progress and errors on the terminal ----------------------------------------------------

class Terminal {
 public:
  Terminal() : FTty(isatty(STDERR_FILENO) == 1) {}

  // The bar follows the root level (level 1); inner levels come and go once per record and
  // would only flood the terminal. The bar is redrawn when its percentage changes.
  void Progress(TQXReportProgressStep step, int level, int percent) {
    if (level != 1) return;
    if (step == FLastStep && percent == FLastPercent) return;
    FLastStep = step;
    FLastPercent = percent;
    // The finished report repeats the last percentage reached; the bar shows it full.
    if (step == qxrpsFinished) percent = 100;
    if (FTty) {
      const int shown = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
      const int width = 30;
      const int filled = shown * width / 100;
      std::fprintf(stderr, "\r  %-13s [%.*s%*s] %3d%%", StepName(step), filled, "##############################",
                   width - filled, "", shown);
      std::fflush(stderr);
      FLineOpen = true;
    } else if (step != qxrpsApplying || percent % 25 == 0) {
      std::fprintf(stderr, "progress: %s %d%%\n", StepName(step), percent);
    }
  }

  // One line per report: its code, group and message with the related text filled in.
  void Error(TQXReportGeneratorError code, const String& related, const TObject* relatedObject) {
    EndLine();
    String type, text;
    QXReportGetErrorString(code, type, text, relatedObject);
    std::string line = "error " + std::to_string(static_cast<int>(code));
    if (!type.empty()) line += " (" + StringToUtf8(type) + ")";
    line += ": " + StringToUtf8(QXFormatW(text, {related}));
    std::fprintf(stderr, "%s\n", line.c_str());
  }

  void EndLine() {
    if (FLineOpen) std::fputc('\n', stderr);
    FLineOpen = false;
  }

 private:
  static const char* StepName(TQXReportProgressStep step) {
    switch (step) {
      case qxrpsExecutingQuery: return "running query";
      case qxrpsApplying: return "applying";
      default: return "finished";
    }
  }

  bool FTty;
  bool FLineOpen = false;
  TQXReportProgressStep FLastStep = qxrpsFinished;
  int FLastPercent = -100;
};

long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void LoadTemplate(TCustomQuillon& editor, const std::string& path) {
  if (!fs::is_regular_file(path)) throw UsageError("template \"" + path + "\" not found");
  TFileStream stream(Utf8ToString(path), fmOpenRead);
  try {
    editor.LoadQXFFromStream(stream);
  } catch (const Exception& e) {
    throw UsageError("template \"" + path + "\" cannot be read: " + e.what());
  }
}

// A document of its own with the info table of the template's data queries, in the
// generator's language. Made before the generation, which fills the template in place.
void WriteInfoDocument(TCustomQuillon& templ, TCustomQXReportGenerator& generator, const fs::path& outDir,
                       bool pdf) {
  TCustomQuillon info;
  {
    TStringStream styles(u"qxf 1\nunits pixels\n"
                         u"textstyle \"Normal\" font=\"Georgia\" size=10\n"
                         u"textstyle \"Strong\" font=\"Georgia\" size=10 bold\n"
                         u"textstyle \"Title\" font=\"Georgia\" size=16 bold color=#7A3E12\n"
                         u"textstyle \"Field\" font=\"DejaVu Sans Mono\" size=9 color=#1F5FA8\n"
                         u"parastyle \"Normal\" after=6\nparastyle \"Center\" align=center\n");
    info.LoadQXFFromStream(styles);
  }
  TCustomQXData& data = info.GetData();
  std::unique_ptr<TQXTableItemInfo> table =
      MakeInfoTable(&templ, &info, /*Normal*/ 0, /*Strong*/ 1, /*Title*/ 2, /*Field*/ 3, /*Para*/ 0, /*Center*/ 1,
                    /*ShowValidity=*/true, &generator);
  table->SetStart(qxisParagraph);
  data.AddItem(std::move(table));
  {
    TFileStream out(Utf8ToString((outDir / "info.html").string()), fmCreate);
    SaveHTML(data, out);
  }
  if (pdf) TQXDocumentPrinter(info).PrintToPDF(Utf8ToString((outDir / "info.pdf").string()));
}

// Reads the schema inside the snapshot, so that a file that is no database, a locked one or
// one without tables stops the program before a report without data is written.
void CheckDatabase(TSQLiteDatabase& database, const std::string& path) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(database.Handle(), "SELECT count(*) FROM sqlite_schema WHERE type = 'table'", -1, &st,
                              nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  const long tables = rc == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(st, 0)) : -1;
  const std::string message = sqlite3_errmsg(database.Handle());
  sqlite3_finalize(st);
  if (tables < 0) throw UsageError("database \"" + path + "\" cannot be read: " + message);
  if (tables == 0) throw UsageError("database \"" + path + "\" holds no tables");
}

int Run(const Options& options) {
  const auto runStart = std::chrono::steady_clock::now();
  auto secondsSince = [](std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  };
  TQXReportGenerator generator;
  if (!options.language.empty()) {
    // Checked first: a misspelt name should not wait for a synthetic database.
    try {
      QXA_SwitchLanguage(Utf8ToString(options.language), &generator);
    } catch (const Exception& e) {
      throw UsageError(std::string(e.what()) + " (--language takes an English name such as \"German\")");
    }
    ZKA_LocalizeReportGenerator(&generator, &generator);
    ZKA_LocalizeErrorMessages(&generator);
  }
  fs::create_directories(options.outDir);
  std::string dbPath = options.dbPath;
  if (options.records > 0) {
    dbPath = (fs::path(options.outDir) / "synthetic.db").string();
    std::fprintf(stderr, "building a synthetic database of %ld customers in %s\n", options.records, dbPath.c_str());
    MakeSyntheticDatabase(dbPath, options.records);
  }
  if (!fs::is_regular_file(dbPath)) throw UsageError("database \"" + dbPath + "\" not found");

  TCustomQuillon editor;
  LoadTemplate(editor, options.templatePath);

  TSQLiteDatabase database;
  database.SetFileName(Utf8ToString(dbPath));
  try {
    database.Open();  // read-only: the template's queries can only read
    // One consistent state of the file for the whole report, and no locking per query.
    database.StartSnapshot();
  } catch (const Exception& e) {
    throw UsageError("database \"" + dbPath + "\" cannot be read: " + e.what());
  }
  CheckDatabase(database, dbPath);

  // Every data query of the template is an SQL text over the database.
  TQXReportDBDataProvider provider;
  // Queries the generation is done with come back here and serve the next query, so a
  // query per record does not build a dataset and its fields anew.
  std::vector<std::unique_ptr<TSQLiteQuery>> idleQueries;
  provider.OnCreateDataSet = [&database, &idleQueries](TQXReportCustomDBDataProvider*, const String& query,
                                                       TDataSet*& dataSet, bool& destroyAfterUse,
                                                       TQXReportRecordCountMode&) {
    // An idle query that ran this text before keeps its fields: a template has few texts.
    std::unique_ptr<TSQLiteQuery> q;
    auto same = std::find_if(idleQueries.rbegin(), idleQueries.rend(),
                             [&query](const auto& idle) { return SameUnits(idle->GetSQL(), query); });
    if (same != idleQueries.rend()) {
      auto taken = std::prev(same.base());
      q = std::move(*taken);
      idleQueries.erase(taken);
    } else {
      q = std::make_unique<TSQLiteQuery>();
      q->SetDatabase(&database);
    }
    q->SetSQL(query);
    // The report walks every query forward once: the rows behind the cursor can go, so the
    // root query of a long run does not hold every customer it has passed.
    q->SetUniDirectional(true);
    dataSet = q.release();
    destroyAfterUse = true;
  };
  provider.OnDataSetDone = [&idleQueries](TQXReportCustomDBDataProvider*, TDataSet* dataSet, bool& keep) {
    auto* q = dynamic_cast<TSQLiteQuery*>(dataSet);
    if (!q) return;
    if (idleQueries.size() == 16) idleQueries.erase(idleQueries.begin());  // the longest idle goes
    idleQueries.emplace_back(q);
    keep = true;
  };

  Terminal terminal;
  long processed = 0;
  int errors = 0;
  generator.SetDataProvider(&provider);
  generator.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                                      TQXReportProgressStep step, int level, int percent, bool&) {
    terminal.Progress(step, level, percent);
  };
  generator.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError code, const String& related,
                          TObject* relatedObject, bool&) {
    ++errors;
    terminal.Error(code, related, relatedObject);
  };
  generator.OnProcessRecord = [&](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule*,
                                  TQXReportTableCellData*, TQXReportGenerationSession*, int,
                                  TQXReportQueryProcessor*) { ++processed; };
  bool generated = false;
  generator.OnGenerated = [&](TObject*, bool result) { generated = result; };

  if (options.info) WriteInfoDocument(editor, generator, options.outDir, options.pdf);

  const auto start = std::chrono::steady_clock::now();
  // In the caller's thread Execute returns the generation's result (OnGenerated has it too);
  // with a worker it only says whether the worker started.
  if (!generator.Execute(&editor, options.thread) && options.thread) {
    terminal.EndLine();
    std::fprintf(stderr, "qxreport-demo: the generation did not start\n");
    return kExitNothing;
  }
  if (options.thread) {
    // The worker hands progress and error reports to this thread; serve them until it ends.
    while (generator.Generating()) CheckSynchronize(20);
    generator.Wait();
  }
  const double seconds = secondsSince(start);
  terminal.EndLine();

  const fs::path out(options.outDir);
  auto file = [&out](const char* name) { return Utf8ToString((out / name).string()); };
  const auto saveStart = std::chrono::steady_clock::now();
  if (options.html) {
    TFileStream stream(file("report.html"), fmCreate);
    SaveHTML(editor.GetData(), stream);
  }
  if (options.qxf) {
    TFileStream stream(file("report.qxf"), fmCreate);
    editor.SaveQXFToStream(stream, /*AsText=*/true);
  }
  if (options.docx) {
    TFileStream stream(file("report.docx"), fmCreate);
    QXSaveDocX(editor.GetData(), stream);
  }
  if (options.rtf) {
    TFileStream stream(file("report.rtf"), fmCreate);
    QXSaveRTF(editor.GetData(), stream);
  }
  const double saveSeconds = secondsSince(saveStart);

  // Printing formats the report for A4 pages once; the PDF and the pictures share the pages.
  const auto printStart = std::chrono::steady_clock::now();
  int pages = 0;
  if (options.pdf || options.png) {
    TQXDocumentPrinter printer(editor);
    if (options.pdf) printer.PrintToPDF(file("report.pdf"));
    pages = printer.GetPageCount();
    if (options.png)
      for (int page = 0; page < pages; ++page) {
        TFileStream stream(file(("page-" + std::to_string(page + 1) + ".png").c_str()), fmCreate);
        printer.RenderPageToPNG(page, 96, stream);
      }
  }
  const double printSeconds = secondsSince(printStart);

  std::fprintf(stderr,
               "%s: %ld records in %.3f s (%.0f records/s), saved in %.3f s, printed %d pages in %.3f s, "
               "%.3f s in all, peak memory %.1f MiB, %d error report%s\n",
               generated ? "generated" : "generation stopped", processed, seconds,
               seconds > 0 ? processed / seconds : 0.0, saveSeconds, pages, printSeconds, secondsSince(runStart),
               PeakMemoryKiB() / 1024.0, errors, errors == 1 ? "" : "s");
  // The first output written, for a script to open.
  const char* first = options.html ? "report.html" : options.pdf ? "report.pdf" : options.docx ? "report.docx"
                      : options.rtf ? "report.rtf" : options.qxf ? "report.qxf" : "page-1.png";
  std::printf("%s\n", fs::absolute(out / first).string().c_str());
  if (generated && errors == 0) return kExitClean;
  std::fprintf(stderr, "qxreport-demo: the report was written with %d error report%s%s\n", errors,
               errors == 1 ? "" : "s", generated ? "" : " (the generation stopped)");
  return kExitWithErrors;
}

}  // namespace

int main(int argc, char** argv) {
  // SQLite keeps memory statistics under a global mutex taken for every allocation it makes
  // (a dozen per query). This program never reads them, and the setting is the program's to
  // make, before anything starts SQLite.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  // Every query frees its small blocks together as it ends: kept per thread for the next.
  SQLiteUseBlockCache();
#if defined(M_ARENA_MAX)
  // One generation at a time, and with --thread the main thread only answers the worker's
  // reports: one malloc arena serves both. A thread of its own would get an arena of its
  // own, and on the letters that makes the worker's generation about 5% slower.
  mallopt(M_ARENA_MAX, 1);
#endif
  try {
    QXReportInitialize();
    SetMainThread();
    return Run(ParseArguments(argc, argv));
  } catch (const std::exception& e) {
    // Nothing complete was written: bad arguments, an unreadable template or database, or a
    // failure while writing the report files.
    std::fprintf(stderr, "qxreport-demo: %s\n", e.what());
    return kExitNothing;
  }
}
