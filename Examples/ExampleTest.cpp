// Runs the example program on the bundled data and checks what a reader of its report sees:
// a well-formed page with one letter per customer, the right order totals, and a page that a
// real browser renders (headless Chromium, screenshot not blank).
#include <cairo.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Expressions/fmxQXReportSpellNumber.h"
#include "Formats/FormatsTestUtil.h"
#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"
#include "Rtl/Strings.h"

namespace fs = std::filesystem;

namespace {

fs::path OutDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qxreport-example-" + std::to_string(getpid()));
    fs::remove_all(d);
    return d;
  }();
  return dir;
}

int RunDemo(const std::string& extra, std::string* stderrText = nullptr) {
  const fs::path log = OutDir() / "demo.log";
  fs::create_directories(OutDir());
  const std::string cmd = std::string("\"") + QXDEMO_BINARY + "\" --out \"" + OutDir().string() + "\" " + extra +
                          " >\"" + (OutDir() / "demo.out").string() + "\" 2>\"" + log.string() + "\"";
  const int rc = std::system(cmd.c_str());
  if (stderrText) {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    *stderrText = s.str();
  }
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string AllText(const pugi::xml_node& node) {
  std::string text;
  for (const auto& n : node.select_nodes(".//text()")) text += n.node().value();
  return text;
}

// Order totals per customer name, straight from the database.
std::map<std::string, double> ExpectedTotals() {
  std::map<std::string, double> totals;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(QXDEMO_DEFAULT_DB, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT c.name, COALESCE(SUM(l.quantity * l.unit_price), 0) FROM customers c "
                     "LEFT JOIN orders o ON o.customer_id = c.id LEFT JOIN order_lines l ON l.order_id = o.id "
                     "GROUP BY c.id ORDER BY c.id",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    totals[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_double(st, 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return totals;
}

// Every order line as its letter shows it ("2 × Hand-loomed cushion cover 54.80 €"), by
// customer name, in the report's order, straight from the database.
std::map<std::string, std::vector<std::string>> ExpectedLines();

std::string Money(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::map<std::string, std::vector<std::string>> ExpectedLines() {
  std::map<std::string, std::vector<std::string>> lines;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(QXDEMO_DEFAULT_DB, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT c.name, l.quantity, p.name, l.quantity * l.unit_price FROM customers c "
                     "JOIN orders o ON o.customer_id = c.id JOIN order_lines l ON l.order_id = o.id "
                     "JOIN products p ON p.id = l.product_id ORDER BY c.id, o.ordered, l.line_no",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    lines[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))].push_back(
        std::to_string(sqlite3_column_int64(st, 1)) + " \u00d7 " +
        reinterpret_cast<const char*>(sqlite3_column_text(st, 2)) + " " + Money(sqlite3_column_double(st, 3)) +
        " \u20ac");
  sqlite3_finalize(st);
  sqlite3_close(db);
  return lines;
}

// The page's text nodes joined by spaces, every run of blanks made one space.
std::string SpacedText(const pugi::xml_node& node) {
  std::string out;
  for (const auto& n : node.select_nodes(".//text()")) {
    for (const char* p = n.node().value(); *p; ++p) {
      const char c = *p;
      const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
      if (blank && (out.empty() || out.back() == ' ')) continue;
      out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() != ' ') out += ' ';
  }
  return out;
}

}  // namespace

TEST(ExampleProgram, WritesOneLetterPerCustomerWithTheirOrderTotals) {
  std::string log;
  ASSERT_EQ(RunDemo("", &log), 0) << log;
  EXPECT_NE(log.find(", 0 error reports"), std::string::npos) << log;

  pugi::xml_document page;
  const auto parsed = page.load_file((OutDir() / "report.html").c_str());
  ASSERT_TRUE(parsed) << parsed.description() << " at offset " << parsed.offset;
  const std::string text = AllText(page);

  const auto totals = ExpectedTotals();
  ASSERT_EQ(totals.size(), 5u);
  std::size_t letters = 0;
  for (std::size_t at = text.find("Dear "); at != std::string::npos; at = text.find("Dear ", at + 1)) ++letters;
  EXPECT_EQ(letters, totals.size());
  for (const auto& [name, total] : totals) {
    EXPECT_NE(text.find(name), std::string::npos) << name;
    EXPECT_NE(text.find("Total of your orders: " + Money(total)), std::string::npos) << name << " " << total;
    const std::string words = qx::StringToUtf8(qx::SpellCurrency(total, u"en", u"eur", u""));
    EXPECT_NE(text.find("(" + words + ")"), std::string::npos) << name << " " << words;
  }

  // Every line of every order, with its amount, in its customer's letter and in order.
  const std::string flat = SpacedText(page);
  const auto lines = ExpectedLines();
  ASSERT_FALSE(lines.empty());
  for (const auto& [name, expected] : lines) {
    std::size_t at = flat.find("Dear ", flat.find(name));
    ASSERT_NE(at, std::string::npos) << name;
    const std::size_t end = flat.find("Total of your orders", at);
    for (const std::string& line : expected) {
      at = flat.find(line, at);
      EXPECT_LT(at, end) << name << ": " << line;
      if (at == std::string::npos) break;
    }
  }
  EXPECT_TRUE(fs::exists(OutDir() / "report.qxf"));
}

TEST(ExampleProgram, BadArgumentsGiveOneLineAndNonZeroExit) {
  const char* cases[] = {"--records", "--records 0", "--records x", "--frobnicate", "--template /nonexistent.qxf",
                         "--db /nonexistent.db"};
  for (const char* args : cases) {
    std::string log;
    EXPECT_EQ(RunDemo(args, &log), 2) << args;
    EXPECT_EQ(log.rfind("qxreport-demo: ", 0), 0u) << args << ": " << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << args << ": " << log;
  }
}

TEST(ExampleProgram, UnusableDatabaseGeneratesNothing) {
  struct Case {
    const char* Name;
    std::string Content;
    const char* Message;
  };
  const Case cases[] = {{"empty.db", "", "holds no tables"},
                        {"text.db", std::string(200, 'x'), "not a database"}};
  fs::create_directories(OutDir());
  for (const Case& c : cases) {
    const fs::path db = OutDir() / c.Name;
    std::ofstream(db, std::ios::binary) << c.Content;
    fs::remove(OutDir() / "report.html");
    std::string log;
    EXPECT_EQ(RunDemo("--db \"" + db.string() + "\"", &log), 2) << c.Name;
    EXPECT_NE(log.find(c.Message), std::string::npos) << c.Name << ": " << log;
    EXPECT_FALSE(fs::exists(OutDir() / "report.html")) << c.Name;
  }
}

TEST(ExampleProgram, ReportWithErrorReportsExitsWithOne) {
  fs::create_directories(OutDir());
  const fs::path qxf = OutDir() / "broken.qxf";
  std::ofstream(qxf) << "qxf 1\npara\ntext \"{nosuchfield} and {=1 +}\"\n";
  std::string log;
  EXPECT_EQ(RunDemo("--template \"" + qxf.string() + "\"", &log), 1) << log;
  EXPECT_NE(log.find("written with 2 error reports"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(OutDir() / "report.html"));
}

TEST(ExampleProgram, BrowserRendersTheReport) {
  std::string log;
  ASSERT_EQ(RunDemo("", &log), 0) << log;
  const fs::path png = OutDir() / "report.png";
  const fs::path profile = OutDir() / "chromium-profile";
  std::string cmd = "chromium --headless --disable-gpu --no-first-run --disable-background-networking "
                    "--disable-component-update --disable-sync --disable-quic --hide-scrollbars";
  if (geteuid() == 0) cmd += " --no-sandbox";
  cmd += " --user-data-dir=\"" + profile.string() + "\" --window-size=1000,1400 --screenshot=\"" + png.string() +
         "\" \"file://" + (OutDir() / "report.html").string() + "\" >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "chromium failed: " << cmd;
  ASSERT_TRUE(fs::exists(png));

  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  long inked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned px = *reinterpret_cast<const unsigned*>(data + y * stride + x * 4);
      if ((px & 0xFFFFFF) != 0xFFFFFF) ++inked;
    }
  cairo_surface_destroy(image);
  EXPECT_GT(inked, static_cast<long>(w) * h / 200) << "the rendered page is blank";
}

namespace {

// Words of a text (runs of letters and digits, UTF-8 letters included), in order.
std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> Out;
  std::string W;
  for (unsigned char C : Text) {
    if (std::isalnum(C) || C >= 0x80) {
      W += static_cast<char>(C);
    } else if (!W.empty()) {
      Out.push_back(W);
      W.clear();
    }
  }
  if (!W.empty()) Out.push_back(W);
  return Out;
}

bool HaveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// The report as the example wrote it in the native format.
void LoadReport(qx::TCustomQuillon& Editor) {
  qx::TFileStream In(qx::Utf8ToString((OutDir() / "report.qxf").string()), qx::fmOpenRead);
  Editor.LoadQXFFromStream(In);
}

}  // namespace

TEST(ExampleProgram, LibreOfficeReadsTheRtfAndDocxReports) {
  if (!HaveSoffice()) {
#if QX_REQUIRE_LIBREOFFICE
    FAIL() << "soffice is required in CI (package libreoffice-writer-nogui)";
#else
    GTEST_SKIP() << "soffice is not installed";
#endif
  }
  std::string log;
  ASSERT_EQ(RunDemo("", &log), 0) << log;
  qx::TCustomQuillon Report;
  LoadReport(Report);
  const std::vector<std::string> Expected = Words(qx::StringToUtf8(Report.GetAllText()));
  ASSERT_GT(Expected.size(), 100u);
  for (const char* Ext : {"docx", "rtf"}) {
    const fs::path Dir = OutDir() / (std::string("lo-") + Ext);
    const std::string Cmd = "soffice --headless -env:UserInstallation=file://" + (OutDir() / "lo-profile").string() +
                            " --convert-to txt:Text --outdir \"" + Dir.string() + "\" \"" +
                            (OutDir() / (std::string("report.") + Ext)).string() + "\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
    std::ifstream In(Dir / "report.txt");
    std::stringstream S;
    S << In.rdbuf();
    std::string Text = S.str();
    if (Text.rfind("\xEF\xBB\xBF", 0) == 0) Text.erase(0, 3);  // the byte-order mark LibreOffice writes
    const std::vector<std::string> Got = Words(Text);
    // Every word of the report, in order (LibreOffice may add list numbers between them).
    std::size_t At = 0;
    for (const std::string& W : Expected) {
      while (At < Got.size() && Got[At] != W) ++At;
      ASSERT_LT(At, Got.size()) << Ext << ": \"" << W << "\" missing or out of order";
      ++At;
    }
  }
}

TEST(ExampleProgram, OurReadersReadTheRtfAndDocxReportsBack) {
  std::string log;
  ASSERT_EQ(RunDemo("", &log), 0) << log;
  qx::TCustomQuillon Report;
  LoadReport(Report);
  // RTF and DocX tables are blocks of their own; ours may continue a paragraph.
  qx::TCustomQXData& Data = Report.GetData();
  for (int I = 0; I < Data.ItemCount(); ++I)
    if (Data.GetItem(I)->AsTable()) Data.GetItem(I)->SetStart(qx::qxisParagraph);
  const std::string Want = qx::test::Outline(Data, false);
  for (const char* Ext : {"docx", "rtf"}) {
    qx::TFileStream In(qx::Utf8ToString((OutDir() / (std::string("report.") + Ext)).string()), qx::fmOpenRead);
    qx::TCustomQuillon Back;
    qx::TQXLoadFormat Found = qx::qxlfNone;
    ASSERT_TRUE(Back.LoadFromStreamEx(In, {qx::qxlfRTF, qx::qxlfDocX}, Found)) << Ext;
    EXPECT_EQ(qx::test::Outline(Back.GetData(), false), Want) << Ext;
  }
}

namespace {
// The standard output of a command, or an empty text when it fails.
std::string CommandOutput(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    if (pclose(p) != 0) out.clear();
  }
  return out;
}

// Customer names and order totals in the report's order (by id).
std::vector<std::pair<std::string, double>> TotalsInReportOrder() {
  std::vector<std::pair<std::string, double>> out;
  const auto totals = ExpectedTotals();
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(QXDEMO_DEFAULT_DB, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM customers ORDER BY id", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    out.emplace_back(name, totals.at(name));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// The share of pixels of a PNG file that are not white.
double InkedShare(const fs::path& png) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return 0;
  }
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  long inked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((*reinterpret_cast<const unsigned*>(data + y * stride + x * 4) & 0xFFFFFF) != 0xFFFFFF) ++inked;
  cairo_surface_destroy(image);
  return w * h > 0 ? static_cast<double>(inked) / (static_cast<double>(w) * h) : 0;
}

}  // namespace

TEST(ExampleProgram, PrintsTheReportToAPdfWithOnePagePerLetter) {
  std::string log;
  ASSERT_EQ(RunDemo("", &log), 0) << log;
  EXPECT_NE(log.find("printed 5 pages"), std::string::npos) << log;
  const fs::path pdf = OutDir() / "report.pdf";
  ASSERT_TRUE(fs::exists(pdf));

  // A page break separates the letters: the header and the first letter share page 1.
  const std::string info = CommandOutput("pdfinfo \"" + pdf.string() + "\"");
  ASSERT_FALSE(info.empty()) << "pdfinfo failed";
  EXPECT_NE(info.find("Pages:           5"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;

  // Text stays text: every letter's name, greeting and total are found in order, one letter
  // per page.
  const std::string text = CommandOutput("pdftotext -layout \"" + pdf.string() + "\" -");
  ASSERT_FALSE(text.empty()) << "pdftotext failed";
  std::vector<std::string> pages;
  for (std::size_t from = 0;;) {
    const std::size_t ff = text.find('\f', from);
    pages.push_back(text.substr(from, ff == std::string::npos ? std::string::npos : ff - from));
    if (ff == std::string::npos) break;
    from = ff + 1;
  }
  std::size_t at = 0;
  int page = 0;
  const auto letters = TotalsInReportOrder();
  ASSERT_EQ(letters.size(), 5u);
  for (const auto& [name, total] : letters) {
    const std::size_t found = text.find(name, at);
    ASSERT_NE(found, std::string::npos) << name;
    const std::size_t dear = text.find("Dear ", found);
    const std::size_t sum = text.find("Total of your orders: " + Money(total), found);
    EXPECT_LT(dear, sum) << name;
    at = found;
    while (page < static_cast<int>(pages.size()) && pages[page].find(name) == std::string::npos) ++page;
    ASSERT_LT(page, static_cast<int>(pages.size())) << name << " on no page of its own order";
    ++page;
  }
  EXPECT_NE(pages[0].find("Lantern & Loom"), std::string::npos);

  // Page 1 rendered by poppler is not blank.
  const fs::path prefix = OutDir() / "pdfpage";
  ASSERT_EQ(std::system(("pdftoppm -r 40 -f 1 -l 1 -png \"" + pdf.string() + "\" \"" + prefix.string() + "\"").c_str()),
            0);
  fs::path png;
  for (const auto& e : fs::directory_iterator(OutDir()))
    if (e.path().filename().string().rfind("pdfpage", 0) == 0) png = e.path();
  ASSERT_FALSE(png.empty());
  EXPECT_GT(InkedShare(png), 0.01) << "page 1 is blank";
}

// --- the sales review -------------------------------------------------------------------

namespace {

fs::path ReviewDir() { return OutDir() / "review"; }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the sales review once (every output, the page pictures and the info table too) for all
// tests below.
const std::string& ReviewLog() {
  static const std::string log = [] {
    std::string text;
    const int rc = RunDemo("--template sales-review --png --info --out \"" + ReviewDir().string() + "\"", &text);
    if (rc != 0) text = "exit " + std::to_string(rc) + ": " + text;
    return text;
  }();
  return log;
}

// The year's sales straight from the database.
double ExpectedSales() {
  double total = 0;
  for (const auto& [name, sum] : ExpectedTotals()) total += sum;
  return total;
}

std::string Thousands(double v) {
  std::string s = Money(v);
  for (int at = static_cast<int>(s.find('.')) - 3; at > 0; at -= 3) s.insert(static_cast<std::size_t>(at), ",");
  return s;
}

bool HaveTool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// A check by an outside tool skips without it on a developer machine; CI installs the tools
// (scripts/packages.txt) and fails instead.
#if QX_REQUIRE_LIBREOFFICE
#define QX_NEED_TOOL(name, package) \
  if (!HaveTool(name)) FAIL() << name << " is required in CI (package " package ")"
#else
#define QX_NEED_TOOL(name, package) \
  if (!HaveTool(name)) GTEST_SKIP() << name << " is not installed"
#endif

// The texts a reader of the review must find, in this order.
std::vector<std::string> ReviewTextsInOrder() {
  return {"Lantern & Loom", "A note from the workshop", "second half of 2026", "herringbone wool throw",
          "Sales per product and month", "Beeswax candles (6)", "Brass lantern, large", "Linen table runner",
          "Wool throw, herringbone", "All products", Thousands(ExpectedSales()), "Products",
          "Customers", "Harbour Light Books", "Café Tessel", "O'Neil & Daughters", "Nordwind Werkstatt",
          "Atelier Solène", "December 2026", "Summary",
          qx::StringToUtf8(qx::SpellCurrency(ExpectedSales(), u"en", u"eur", u""))};
}

void ExpectInOrder(const std::string& text, const std::vector<std::string>& wanted, const char* what) {
  std::size_t at = 0;
  for (const std::string& w : wanted) {
    const std::size_t found = text.find(w, at);
    ASSERT_NE(found, std::string::npos) << what << ": \"" << w << "\" missing or out of order";
    at = found + w.size();
  }
}

// Text with every run of blanks made one space.
std::string OneSpaced(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

}  // namespace

TEST(ExampleSalesReview, HtmlHoldsTheFiguresAndTheVisualizers) {
  const std::string& log = ReviewLog();
  ASSERT_EQ(log.rfind("exit ", 0), std::string::npos) << log;
  EXPECT_NE(log.find(", 0 error reports"), std::string::npos) << log;
  EXPECT_NE(log.find("records/s"), std::string::npos) << log;

  pugi::xml_document page;
  const auto parsed = page.load_file((ReviewDir() / "report.html").c_str());
  ASSERT_TRUE(parsed) << parsed.description() << " at offset " << parsed.offset;
  ExpectInOrder(SpacedText(page), ReviewTextsInOrder(), "html");
  // The month sheet from the calendar: December 2026 starts on a Tuesday, ends on a Thursday.
  ExpectInOrder(SpacedText(page), {"December 2026", "Week Mon Tue Wed Thu Fri Sat Sun 1 1 2 3 4 5 6 2 7 8", "5 28 29 30 31 Summary"},
                "month sheet");
  const std::string text = AllText(page);
  // The Markdown note arrives as a document: bold and list, not its marks.
  EXPECT_EQ(text.find("**"), std::string::npos);
  // Visualizer cells carry their pictures: 6 products x 7 months of bars, and the area, pie and
  // gauge cells of 6 products, the signal strength of 5 customers.
  const std::string html = ReadAll(ReviewDir() / "report.html");
  std::size_t pictures = 0;
  for (std::size_t at = html.find("background-image:url('data:image/png;base64,"); at != std::string::npos;
       at = html.find("background-image:url('data:image/png;base64,", at + 1))
    ++pictures;
  EXPECT_GE(pictures, 6u * 7 + 3 * 6 + 5);
}

TEST(ExampleSalesReview, InfoDocumentListsTheTemplatesQueries) {
  ASSERT_EQ(ReviewLog().rfind("exit ", 0), std::string::npos) << ReviewLog();
  pugi::xml_document page;
  const auto parsed = page.load_file((ReviewDir() / "info.html").c_str());
  ASSERT_TRUE(parsed) << parsed.description();
  ExpectInOrder(SpacedText(page),
                {"Report Queries", "Whole document", "FROM notes n WHERE n.id = 1", "Cross tabulation header",
                 "Table row generation rule s", "Table row generation rule p", "Table row generation rule c"},
                "info.html");
  EXPECT_TRUE(fs::exists(ReviewDir() / "info.pdf"));
  // The info table describes the template, not the report: the report has none.
  EXPECT_EQ(ReadAll(ReviewDir() / "report.html").find("Report Queries"), std::string::npos);
}

TEST(ExampleSalesReview, BrowserRendersTheReview) {
  QX_NEED_TOOL("chromium", "chromium");
  ASSERT_EQ(ReviewLog().rfind("exit ", 0), std::string::npos) << ReviewLog();
  const fs::path png = ReviewDir() / "browser.png";
  std::string cmd = "chromium --headless --disable-gpu --no-first-run --disable-background-networking "
                    "--disable-component-update --disable-sync --disable-quic --hide-scrollbars";
  if (geteuid() == 0) cmd += " --no-sandbox";
  cmd += " --user-data-dir=\"" + (ReviewDir() / "chromium-profile").string() +
         "\" --window-size=1000,1400 --screenshot=\"" + png.string() + "\" \"file://" +
         (ReviewDir() / "report.html").string() + "\" >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "chromium failed: " << cmd;
  // Coloured cells and bars make much more ink than text alone.
  EXPECT_GT(InkedShare(png), 0.05) << "the rendered review is (nearly) blank";
}

TEST(ExampleSalesReview, PdfAndPagePictures) {
  QX_NEED_TOOL("pdftotext", "poppler-utils");
  ASSERT_EQ(ReviewLog().rfind("exit ", 0), std::string::npos) << ReviewLog();
  const fs::path pdf = ReviewDir() / "report.pdf";
  const std::string info = CommandOutput("pdfinfo \"" + pdf.string() + "\"");
  ASSERT_FALSE(info.empty()) << "pdfinfo failed";
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(ReviewLog().find("printed 2 pages"), std::string::npos) << ReviewLog();
  ExpectInOrder(OneSpaced(CommandOutput("pdftotext \"" + pdf.string() + "\" -")), ReviewTextsInOrder(), "pdf");
  // --png wrote each printed page, and the first is well inked (the cross-tab's colours).
  EXPECT_TRUE(fs::exists(ReviewDir() / "page-1.png"));
  EXPECT_TRUE(fs::exists(ReviewDir() / "page-2.png"));
  EXPECT_FALSE(fs::exists(ReviewDir() / "page-3.png"));
  EXPECT_GT(InkedShare(ReviewDir() / "page-1.png"), 0.1);
}

TEST(ExampleSalesReview, LibreOfficeReadsTheRtfAndDocxReview) {
  if (!HaveSoffice()) {
#if QX_REQUIRE_LIBREOFFICE
    FAIL() << "soffice is required in CI (package libreoffice-writer-nogui)";
#else
    GTEST_SKIP() << "soffice is not installed";
#endif
  }
  ASSERT_EQ(ReviewLog().rfind("exit ", 0), std::string::npos) << ReviewLog();
  for (const char* ext : {"docx", "rtf"}) {
    const fs::path dir = ReviewDir() / (std::string("lo-") + ext);
    const std::string cmd = "soffice --headless -env:UserInstallation=file://" + (ReviewDir() / "lo-profile").string() +
                            " --convert-to txt:Text --outdir \"" + dir.string() + "\" \"" +
                            (ReviewDir() / (std::string("report.") + ext)).string() + "\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string text = ReadAll(dir / "report.txt");
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    ExpectInOrder(OneSpaced(text), ReviewTextsInOrder(), ext);
  }
}

TEST(ExampleSalesReview, LanguageAndFormatOptions) {
  // German Boolean words in the member column; only the HTML is written.
  const fs::path dir = OutDir() / "review-de";
  std::string log;
  ASSERT_EQ(RunDemo("--template sales-review --language German --format html --out \"" + dir.string() + "\"", &log),
            0)
      << log;
  const std::string html = ReadAll(dir / "report.html");
  EXPECT_NE(html.find(">wahr "), std::string::npos);
  EXPECT_NE(html.find(">falsch<"), std::string::npos);
  EXPECT_EQ(html.find(">true"), std::string::npos);
  for (const char* other : {"report.pdf", "report.docx", "report.rtf", "report.qxf", "page-1.png"})
    EXPECT_FALSE(fs::exists(dir / other)) << other;

  const struct {
    const char* args;
    const char* message;
  } bad[] = {{"--language Klingon", "Invalid language: Klingon"},
             {"--language", "--language needs a value"},
             {"--format html,xls", "not \"xls\""},
             {"--format", "--format needs a value"}};
  for (const auto& c : bad) {
    EXPECT_EQ(RunDemo(c.args, &log), 2) << c.args;
    EXPECT_EQ(log.rfind("qxreport-demo: ", 0), 0u) << c.args << ": " << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.args << ": " << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.args << ": " << log;
  }
}

TEST(ExampleProgram, PngPagesOfTheLetters) {
  // One picture per printed page (a letter a page), and nothing else when png alone is asked.
  const fs::path dir = OutDir() / "letters-png";
  std::string log;
  ASSERT_EQ(RunDemo("--format png --out \"" + dir.string() + "\"", &log), 0) << log;
  EXPECT_NE(log.find("printed 5 pages"), std::string::npos) << log;
  for (int page = 1; page <= 5; ++page) {
    const fs::path png = dir / ("page-" + std::to_string(page) + ".png");
    ASSERT_TRUE(fs::exists(png)) << png;
    EXPECT_GT(InkedShare(png), 0.02) << png << " is (nearly) blank";
  }
  EXPECT_FALSE(fs::exists(dir / "page-6.png"));
  for (const char* other : {"report.html", "report.pdf", "report.docx", "report.rtf", "report.qxf"})
    EXPECT_FALSE(fs::exists(dir / other)) << other;
}
