// Fields: finding fields in braces in text items, item strings and other strings, splitting a
// field text into name, type word and format, telling the field kinds apart, and resolving
// names against the session. Values are converted and inserted by .FieldValues.cpp.
//
// Scanning is linear: the processed text is built up front to back and the rest of the text
// is never copied per field, so a paragraph of thousands of fields costs what its length does
// and an inserted value is never scanned again.
#include "Generator/fmxQXReportGenerator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Expressions/fmxQXReportFunctions.h"
#include "Expressions/fmxQXReportPlugins.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Quillon/QXData.h"
#include "Quillon/QXUtils.h"

namespace qx {

// --- character search ----------------------------------------------------------------------

namespace {
constexpr std::uint64_t LaneOnes = 0x0001000100010001ull, LaneLow = 0x7FFF7FFF7FFF7FFFull,
                        LaneHigh = 0x8000800080008000ull;

/// The high bit of each of the four characters in W that is not C.
inline std::uint64_t LanesNotEqual(std::uint64_t W, Char C) {
  const std::uint64_t x = W ^ (LaneOnes * C);  // a lane is 0 where it holds C
  return (((x & LaneLow) + LaneLow) | x) & LaneHigh;
}
}  // namespace

std::size_t QXFindCharInLongText(StringView Text, Char C, std::size_t From) {
  std::size_t i = From;
#ifdef __SSE2__
  // Eight characters a compare: brace searches run over every text item of every record.
  const __m128i c = _mm_set1_epi16(static_cast<short>(C));
  for (; i + 8 <= Text.size(); i += 8) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + i));
    if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi16(w, c))) return i + (static_cast<unsigned>(__builtin_ctz(m)) >> 1);
  }
#endif
  for (; i + 4 <= Text.size(); i += 4) {
    std::uint64_t w;
    std::memcpy(&w, Text.data() + i, sizeof w);
    if (LanesNotEqual(w, C) != LaneHigh) break;
  }
  for (; i < Text.size(); ++i)
    if (Text[i] == C) return i;
  return StringView::npos;
}

// --- the brace scanner ---------------------------------------------------------------------

TQXFieldScanner::TStop TQXFieldScanner::Next(String& Text, String& Field) {
  const std::size_t n = FText.size();
  while (FPos < n) {
    std::size_t run = FPos;
    if (FStopAtQuotes)
      while (run < n && FText[run] != u'{' && FText[run] != u'\'' && FText[run] != u'"') ++run;
    else
      run = std::min(QXFindChar(FText, u'{', FPos), n);
    Text.append(FText, FPos, run - FPos);
    FPos = run;
    if (FPos == n) break;
    if (FText[FPos] != u'{') {
      FQuote = FText[FPos++];
      return fssQuote;
    }
    if (FPos + 1 == n) {  // a brace that ends the text is text
      Text += u'{';
      ++FPos;
      break;
    }
    if (FText[FPos + 1] == u'{') {
      Text += u'{';
      FPos += 2;
      continue;
    }
    // A field: up to the next single closing brace.
    Field.clear();
    std::size_t p = FPos + 1;
    for (;;) {
      const std::size_t close = std::min(FText.find(u'}', p), n);
      Field.append(FText, p, close - p);
      if (close == n) {  // never closed: the brace and what follows are text
        Text += u'{';
        Text += Field;
        FPos = n;
        return fssEnd;
      }
      if (close + 1 < n && FText[close + 1] == u'}') {
        Field += u'}';
        p = close + 2;
        continue;
      }
      FPos = close + 1;
      return fssField;
    }
  }
  return fssEnd;
}

// --- kept parses -----------------------------------------------------------------------------

namespace {
/// The kind character: the first one, or the second after a leading apostrophe.
Char FieldKind(const String& FieldText) {
  if (FieldText.empty()) return 0;
  if (FieldText[0] == u'\'' && FieldText.size() > 1) return FieldText[1];
  return FieldText[0];
}

/// How the text of a data or aggregate field splits into its words: the same for every
/// record, so a kept parse holds it and the field's insertion need not split it again. Only
/// splits without a fault are used (a malformed format is reported by the plain path).
struct TQXFieldSplit {
  bool Usable = false;     // a data or aggregate field whose type and format part is well-formed
  bool OneWord = false;    // the text is its own first word
  String First;            // the first word
  std::size_t RestAt = 0;  // where the text after the first word starts
  bool HasRest = false;    // that text holds more than blanks
  String TypeWord, Format; // what DoExtractTypeAndFormat makes of it
  TQXReportFieldType BuiltInType = qxrftUnknown;  // the type word's built-in type, when it names one
  // A data field: its name split as ParseFieldName splits it.
  bool RootPrefix = false;
  String QueryName, FieldName;
  // An aggregate field ("name(arg)"): the function's name and argument.
  bool Function = false;
  String FunctionName, FunctionArg;
  // An expression or cross-tab field: First and RestAt as above, and First without its
  // "=" or "#"; TypeWord, Format and BuiltInType as above when TypeAndFormat.
  bool Expression = false, CrossTab = false;
  String ExpressionText;
  bool TypeAndFormat = false;
};

TQXReportFieldType BuiltInFieldType(const String& Word);

/// The split of FieldText, as InsertDataField and InsertFunctionField would make it.
void SplitField(const String& FieldText, TQXFieldSplit& Split) {
  const Char kind = FieldKind(FieldText);
  if (kind == u'=' || kind == u'#') {
    StringView rest(FieldText);
    ExtractFirstWord(rest, Split.First);
    if (Split.First.empty()) return;
    Split.RestAt = FieldText.size() - rest.size();
    Split.ExpressionText = Split.First.substr(1);
    (kind == u'=' ? Split.Expression : Split.CrossTab) = true;
    String typeAndFormat(rest);
    Split.TypeAndFormat = TCustomQXReportGenerator::DoExtractTypeAndFormat(typeAndFormat, Split.TypeWord, Split.Format);
    if (Split.TypeAndFormat && !Split.TypeWord.empty()) Split.BuiltInType = BuiltInFieldType(Split.TypeWord);
    return;
  }
  if (kind == u'$' || kind == u'%') return;
  Split.OneWord = !FieldText.empty() && FieldText[0] != u'\'' &&
                  std::none_of(FieldText.begin(), FieldText.end(), [](Char c) { return c <= u' '; });
  StringView rest(FieldText);
  if (Split.OneWord) {
    Split.First = FieldText;
    rest = rest.substr(rest.size());
  } else {
    ExtractFirstWord(rest, Split.First);
  }
  Split.RestAt = FieldText.size() - rest.size();
  Split.HasRest = std::any_of(rest.begin(), rest.end(), [](Char c) { return c > u' '; });
  String typeAndFormat(rest);
  if (!TCustomQXReportGenerator::DoExtractTypeAndFormat(typeAndFormat, Split.TypeWord, Split.Format)) return;
  // Built-in words win over every other lookup and never change; the others are looked up
  // on every use.
  if (!Split.TypeWord.empty()) Split.BuiltInType = BuiltInFieldType(Split.TypeWord);
  const String& first = Split.First;
  const std::size_t colon = first.find(u':');
  Split.RootPrefix = colon == 0;
  Split.QueryName = colon == String::npos ? String() : first.substr(0, colon);
  Split.FieldName = colon == String::npos ? first : first.substr(colon + 1);
  Split.Function = !first.empty() && first.back() == u')';
  if (Split.Function) {
    const std::size_t lp = first.find(u'(');
    if (lp == String::npos) return;  // the plain path reports the missing parenthesis
    Split.FunctionName = first.substr(0, lp);
    String arg = first.substr(lp + 1, first.size() - lp - 2);
    if (arg.size() >= 2 && arg.front() == u'"' && arg.back() == u'"') arg = arg.substr(1, arg.size() - 2);
    Split.FunctionArg = std::move(arg);
  }
  Split.Usable = true;
}

/// The split of the field that the last kept-parse step handed out, for as long as its text
/// is the one being inserted (the check is by the text's address, so any other text, and a
/// field met by a plain scan, is split as usual).
thread_local const String* tSplitText = nullptr;
thread_local const TQXFieldSplit* tSplit = nullptr;

const TQXFieldSplit* KeptSplit(const String& FieldText) {
  return tSplitText == &FieldText && tSplit->Usable ? tSplit : nullptr;
}

const TQXFieldSplit* KeptExpressionSplit(const String& FieldText) {
  return tSplitText == &FieldText && tSplit->Expression ? tSplit : nullptr;
}

const TQXFieldSplit* KeptCrossTabSplit(const String& FieldText) {
  return tSplitText == &FieldText && tSplit->CrossTab ? tSplit : nullptr;
}
}  // namespace

/// One scan of a text, call by call: what each call of Next appended and returned, and where
/// it left the scanner.
struct TQXScannedText {
  struct TStep {
    TQXFieldScanner::TStop Stop = TQXFieldScanner::fssEnd;
    Char Quote = 0;
    std::size_t Pos = 0;  // the scanner's place after the call
    String Text;
    String Field;
    TQXFieldSplit Split;  // fssField: how the field's text splits
  };
  String Source;
  std::vector<TStep> Steps;  // the last one is the fssEnd
  TQXScannedText* Next = nullptr;  // the parse asked for right after this one, last time
};

namespace {
/// The parses of one scanning mode. A text is parsed when it is met the second time (the
/// first time only its key is noted, in a small table where a later key may take its place),
/// so that texts met once cost little more than a scan. The key is a quick hash of the whole
/// text, cheaper than scanning it; a bucket holds a few texts at most. Only texts up to
/// MaxLength are kept. When the store holds MaxParses parses it is dropped as soon as no scan
/// is using it (a field's value may scan texts of its own while the outer scan goes on); until
/// then nothing more is kept.
/// A record's texts come in the same order for every record: the parse asked for after the
/// last one handed out is tried first, by comparing the texts, before the text is hashed.
struct TQXScanStore {
  static constexpr std::size_t MaxLength = 4096, MaxParses = 512, MaxPerKey = 4, SeenSlots = 1024;
  std::unordered_map<std::uint64_t, std::vector<std::unique_ptr<TQXScannedText>>> ByKey;
  std::array<std::uint64_t, SeenSlots> Seen{};  // keys met once, by their low bits
  std::size_t Parses = 0;
  int Users = 0;  // scans reading a parse of this store
  TQXScannedText* Last = nullptr;  // the parse handed out last

  static std::uint64_t KeyOf(StringView Text) {
    // The whole text (texts of a template often differ only in their middle), eight
    // characters at a time in two independent lanes, mixed at the end. Equal keys are told
    // apart by comparing the texts, so the key only has to spread.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ Text.size(), g = 0xC2B2AE3D27D4EB4Full;
    const Char* p = Text.data();
    std::size_t n = Text.size();
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t w[2];
      std::memcpy(w, p, sizeof w);
      h = std::rotl((h ^ w[0]) * 0xFF51AFD7ED558CCDull, 29);
      g = std::rotl((g ^ w[1]) * 0xC4CEB9FE1A85EC53ull, 31);
    }
    if (n >= 4) {
      std::uint64_t w;
      std::memcpy(&w, p, sizeof w);
      g = std::rotl((g ^ w) * 0xC4CEB9FE1A85EC53ull, 31);
      p += 4;
      n -= 4;
    }
    for (; n > 0; ++p, --n) h = (h ^ *p) * 0x100000001B3ull;
    h ^= g * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
  }

  /// The parse of Text, or null (scan it plainly). A parse handed out counts as a user until
  /// Release.
  const TQXScannedText* Find(StringView Text, bool StopAtQuotes) {
    if (Text.size() > MaxLength) return nullptr;
    if (Parses >= MaxParses && Users == 0) {
      ByKey.clear();
      Parses = 0;
      Last = nullptr;
    }
    if (Last && Last->Next && SameUnits(Last->Next->Source, Text)) {
      Last = Last->Next;
      ++Users;
      return Last;
    }
    const std::uint64_t key = KeyOf(Text);
    auto it = ByKey.find(key);
    if (it != ByKey.end())
      for (const auto& p : it->second)
        if (SameUnits(p->Source, Text)) {
          ++Users;
          return HandOut(p.get());
        }
    std::uint64_t& seen = Seen[key % SeenSlots];
    if (seen != key) {
      seen = key;
      return nullptr;
    }
    if (Parses >= MaxParses) return nullptr;
    if (it == ByKey.end()) it = ByKey.emplace(key, std::vector<std::unique_ptr<TQXScannedText>>()).first;
    if (it->second.size() >= MaxPerKey) return nullptr;
    auto parse = std::make_unique<TQXScannedText>();
    parse->Source = Text;
    TQXFieldScanner scan(parse->Source, StopAtQuotes);
    for (;;) {
      TQXScannedText::TStep step;
      step.Stop = scan.Next(step.Text, step.Field);
      if (step.Stop == TQXFieldScanner::fssQuote) step.Quote = scan.QuoteChar();
      if (step.Stop != TQXFieldScanner::fssField) step.Field.clear();
      else SplitField(step.Field, step.Split);
      step.Pos = Text.size() - scan.Rest().size();
      parse->Steps.push_back(std::move(step));
      if (parse->Steps.back().Stop == TQXFieldScanner::fssEnd) break;
    }
    it->second.push_back(std::move(parse));
    ++Parses;
    ++Users;
    return HandOut(it->second.back().get());
  }
  TQXScannedText* HandOut(TQXScannedText* Parse) {
    if (Last) Last->Next = Parse;
    return Last = Parse;
  }
  void Release() { --Users; }
};

TQXScanStore& ScanStore(bool StopAtQuotes) {
  thread_local TQXScanStore stores[2];
  return stores[StopAtQuotes ? 1 : 0];
}
}  // namespace

TQXFieldSource::TQXFieldSource(StringView Text, bool StopAtQuotes)
    : FStopAtQuotes(StopAtQuotes), FParse(ScanStore(StopAtQuotes).Find(Text, StopAtQuotes)),
      FLive(String(), StopAtQuotes) {
  if (!FParse) FLive.Reset(String(Text));
}

TQXFieldSource::TQXFieldSource(String&& Text, bool StopAtQuotes)
    : FStopAtQuotes(StopAtQuotes), FParse(ScanStore(StopAtQuotes).Find(Text, StopAtQuotes)),
      FLive(String(), StopAtQuotes) {
  if (!FParse) FLive.Reset(std::move(Text));
}

TQXFieldSource::~TQXFieldSource() {
  if (!FParse) return;
  // The parse may go once no scan reads it: nothing may point into it then.
  tSplitText = nullptr;
  ScanStore(FStopAtQuotes).Release();
}

TQXFieldScanner::TStop TQXFieldSource::Next(String& Text) {
  if (!FParse) {
    FField = &FLiveField;
    return FLive.Next(Text, FLiveField);
  }
  if (FStep >= FParse->Steps.size()) return TQXFieldScanner::fssEnd;
  const TQXScannedText::TStep& step = FParse->Steps[FStep++];
  Text += step.Text;
  FField = &step.Field;
  if (step.Stop == TQXFieldScanner::fssField) {
    tSplitText = &step.Field;
    tSplit = &step.Split;
  }
  return step.Stop;
}

TQXFieldScanner::TStop TQXFieldSource::Next(String& Text, StringView& Kept) {
  Kept = StringView();
  if (!FParse) {
    FField = &FLiveField;
    return FLive.Next(Text, FLiveField);
  }
  if (FStep >= FParse->Steps.size()) return TQXFieldScanner::fssEnd;
  const TQXScannedText::TStep& step = FParse->Steps[FStep++];
  Kept = step.Text;
  FField = &step.Field;
  if (step.Stop == TQXFieldScanner::fssField) {
    tSplitText = &step.Field;
    tSplit = &step.Split;
  }
  return step.Stop;
}

Char TQXFieldSource::QuoteChar() const {
  return FParse ? (FStep > 0 ? FParse->Steps[FStep - 1].Quote : Char(0)) : FLive.QuoteChar();
}

StringView TQXFieldSource::Rest() const {
  if (!FParse) return FLive.Rest();
  return StringView(FParse->Source).substr(FStep > 0 ? FParse->Steps[FStep - 1].Pos : 0);
}

void TQXFieldSource::Skip(std::size_t Count) {
  if (!FParse) {
    FLive.Skip(Count);
    return;
  }
  // Passing a quote that the parse stopped at is passing that step; anything else goes on
  // with a plain scanner from the new place.
  const std::size_t at = FStep > 0 ? FParse->Steps[FStep - 1].Pos : 0;
  if (FStep < FParse->Steps.size()) {
    const TQXScannedText::TStep& step = FParse->Steps[FStep];
    if (step.Stop == TQXFieldScanner::fssQuote && step.Text.empty() && step.Pos == at + Count) {
      ++FStep;
      return;
    }
  }
  Reset(String(Rest().substr(std::min(Count, Rest().size()))));
}

void TQXFieldSource::Reset(String Text) {
  FLive.Reset(std::move(Text));
  if (FParse) {
    tSplitText = nullptr;
    ScanStore(FStopAtQuotes).Release();
  }
  FParse = nullptr;
  FStep = 0;
}

// --- word splitting and type words ---------------------------------------------------------

void ExtractQuotedStr(StringView& Text, Char Quote, String& Word) {
  Word.clear();
  if (Text.empty() || Text.front() != Quote) return;
  // Run by run up to each quote (an expression field's text is a quoted word).
  std::size_t i = 1;
  for (;;) {
    const std::size_t q = Text.find(Quote, i);
    if (q == StringView::npos) {
      Word.append(Text.substr(i));
      Text = Text.substr(Text.size());
      return;
    }
    Word.append(Text.substr(i, q - i));
    if (q + 1 < Text.size() && Text[q + 1] == Quote) {
      Word += Quote;
      i = q + 2;
      continue;
    }
    Text.remove_prefix(q + 1);
    return;
  }
}

void ExtractFirstWord(String& S, String& Word) {
  std::size_t b = 0;
  while (b < S.size() && S[b] <= u' ') ++b;
  if (b < S.size() && S[b] == u'\'') {
    StringView v(S);
    v.remove_prefix(b);
    ExtractQuotedStr(v, u'\'', Word);
    S = String(v);
    return;
  }
  const std::size_t sp = S.find(u' ', b);
  if (sp == String::npos) {  // the whole text is the word: its buffer moves over
    S.erase(0, b);
    Word = std::move(S);
    S.clear();
  } else {
    Word = S.substr(b, sp - b);
    S.erase(0, sp + 1);
  }
}

void ExtractFirstWord(StringView& S, String& Word) {
  while (!S.empty() && S.front() <= u' ') S.remove_prefix(1);
  if (!S.empty() && S.front() == u'\'') {
    ExtractQuotedStr(S, u'\'', Word);
    return;
  }
  const std::size_t sp = S.find(u' ');
  Word.assign(S.substr(0, sp));
  S.remove_prefix(sp == StringView::npos ? S.size() : sp + 1);
}

namespace {
// Views, so that a comparison looks at the lengths first.
constexpr StringView FieldTypeWords[] = {
    u"",       u"text",     u"int",      u"float",       u"bool",     u"datetime", u"date",
    u"time",   u"minutes",  u"seconds",  u"mseconds",    u"blob",     u"ansimemo", u"unicodememo",
    u"document", u"rtf",    u"docx",     u"qxf",         u"html",     u"markdown", u"image",
    u"bitmap", u"gif",      u"png",      u"jpeg",        u"tiff",     u"icon",     u"metafile"};
// One word per field type, in the order of the enumeration.
static_assert(std::size(FieldTypeWords) == qxrftMetafile + 1);
}  // namespace

namespace {
/// The built-in type that Word names (any case), or qxrftUnknown.
TQXReportFieldType BuiltInFieldType(const String& Word) {
  // An ASCII word is lowered on the stack; others take the full mapping (which may map them
  // onto ASCII, as U+212A onto k).
  Char buf[16];
  String lowered;
  StringView w;
  if (Word.size() <= std::size(buf) && std::all_of(Word.begin(), Word.end(), [](Char c) { return c < 0x80; })) {
    std::transform(Word.begin(), Word.end(), buf, [](Char c) { return c >= u'A' && c <= u'Z' ? Char(c + 32) : c; });
    w = StringView(buf, Word.size());
  } else {
    lowered = QXLowerCaseW(Word);
    w = lowered;
  }
  for (int i = 1; i <= qxrftMetafile; ++i)
    if (w == FieldTypeWords[i]) return static_cast<TQXReportFieldType>(i);
  return qxrftUnknown;
}
}  // namespace

bool GetFieldTypeByName(const String& Word, const String& QXFWord, TQXReportFieldType& FieldType,
                        TQXReportCustomFieldObject*& FieldObject) {
  FieldObject = nullptr;
  FieldType = BuiltInFieldType(Word);
  if (FieldType != qxrftUnknown) return true;
  if (QXLowerCaseW(Word) == QXLowerCaseW(QXFWord)) {
    FieldType = qxrftQXF;
    return true;
  }
  FieldObject = QXReportPluginManager()->GetFieldObject(Word);
  return FieldObject != nullptr;
}

int GetCommandByName(StringView Word) {
  static constexpr StringView Words[] = {u"ifdef", u"ifndef", u"if", u"else", u"endif", u"listreset", u"set"};
  for (int i = 0; i < 7; ++i)
    if (Word == Words[i]) return i + 1;
  return qxrcUnknown;
}

void SplitByDelimiter(const String& S, Char Delimiter, std::vector<String>& Parts) {
  Parts.clear();
  if (S.empty()) return;
  std::size_t start = 0;
  for (;;) {
    const std::size_t d = S.find(Delimiter, start);
    if (d == String::npos) {
      Parts.push_back(S.substr(start));
      return;
    }
    Parts.push_back(S.substr(start, d - start));
    start = d + 1;
  }
}

bool TCustomQXReportGenerator::DoExtractTypeAndFormat(String& Rest, String& TypeWord, String& Format) {
  std::size_t b = 0;
  while (b < Rest.size() && Rest[b] <= u' ') ++b;
  const bool formatFirst = b < Rest.size() && Rest[b] == u'"';
  ExtractFirstWord(Rest, TypeWord);
  if (formatFirst) {
    Format = Rest.empty() ? TypeWord : TypeWord + u' ' + Rest;
    TypeWord.clear();
  } else {
    Format = std::move(Rest);
  }
  Rest.clear();
  // Trimmed and unquoted in place.
  std::size_t first = 0, end = Format.size();
  while (first < end && Format[first] <= u' ') ++first;
  while (end > first && Format[end - 1] <= u' ') --end;
  if (first == end) {
    Format.clear();
    return true;
  }
  if (end - first < 2 || Format[first] != u'"' || Format[end - 1] != u'"') {
    Format.clear();
    return false;
  }
  Format.erase(end - 1);
  Format.erase(0, first + 1);
  return true;
}

String TCustomQXReportGenerator::EscapeDataQuery(const String& S) {
  String R;
  R.reserve(S.size());
  for (Char c : S) {
    if (c == u'{') R += c;
    R += c;
  }
  return R;
}

String TCustomQXReportGenerator::EscapeDataQueryForQueryFunction(const String& S) {
  String R;
  R.reserve(S.size());
  for (Char c : S) {
    if (c == u'}' || c == u'"') R += c;
    R += c;
  }
  return R;
}

// --- name resolution -----------------------------------------------------------------------

namespace {
/// ParseFieldName once the name is split: Name is the whole name (for the report) and
/// RootPrefix tells whether it starts with the colon of the root query. In line in both
/// callers, which run once per field.
[[gnu::always_inline]] inline bool ResolveFieldName(TCustomQXReportGenerator& Generator, const String& Name, bool RootPrefix,
                      const String& QueryName, const String& FieldName, TQXReportGenerationSession* Session,
                      TQXReportQueryProcessor*& QueryProcessor, TQXReportFieldHandle& Field, bool Silent) {
  QueryProcessor = nullptr;
  Field = nullptr;
  if (Session) {
    if (RootPrefix) {
      // ":field" is the root document query: the bottom level, unless a table or cell opened
      // it. The bottom level of a query() call has no name either, but it is never a root
      // level: the root query is the only level a root walk puts there without a table.
      if (Session->Count() > 0) {
        TQXReportGenerationSessionItem* bottom = Session->GetItems(0);
        if (!bottom->Table && !bottom->Cell && bottom->IsRootQuery) QueryProcessor = bottom->QueryProcessor.get();
      }
    } else {
      QueryProcessor = Session->GetQueryProcessor(QueryName);
    }
  }
  if (QueryProcessor) Field = QueryProcessor->GetField(FieldName);
  if (QueryProcessor && Field) return true;
  if (Silent) return false;
  if (QueryProcessor) return Generator.ShowError(qxrgeFieldUnknown, Session, FieldName);
  return Generator.ShowError(qxrgeFieldUnknownRule, Session, Name);
}
}  // namespace

bool TCustomQXReportGenerator::ParseFieldName(const String& Name, TQXReportGenerationSession* Session,
                                              TQXReportQueryProcessor*& QueryProcessor,
                                              TQXReportFieldHandle& Field, String& QueryName, String& FieldName,
                                              bool Silent) {
  QueryProcessor = nullptr;
  Field = nullptr;
  const std::size_t colon = Name.find(u':');
  if (colon == String::npos) {
    QueryName.clear();
    FieldName = Name;
  } else {
    QueryName = Name.substr(0, colon);
    FieldName = Name.substr(colon + 1);
  }
  return ResolveFieldName(*this, Name, colon == 0, QueryName, FieldName, Session, QueryProcessor, Field, Silent);
}

Variant TCustomQXReportGenerator::GetAsVariantFromQueryProcessor(TQXReportQueryProcessor* QueryProcessor,
                                                                 TQXReportFieldHandle Field,
                                                                 TQXReportGenerationSession* Session,
                                                                 const String& QueryName, const String& FieldName) {
  if (OnGetField) OnGetField(this, QueryName, FieldName, Session);
  return QueryProcessor->GetAsVariant(Field, true);
}

// --- the field kinds -----------------------------------------------------------------------

namespace {

const String& GenText(const TQXFieldTarget& T, int Index) { return T.Generator.GenerationTexts().GetText(Index); }

/// DoExtractTypeAndFormat with the report of a malformed format: continue goes on without a
/// format, stop shows the type-or-format error (naming the field) and ends the field.
bool ExtractFieldTypeAndFormat(TQXFieldTarget& T, const String& FieldText, String& Rest, String& TypeWord,
                               String& Format) {
  if (TCustomQXReportGenerator::DoExtractTypeAndFormat(Rest, TypeWord, Format)) return true;
  if (T.Report(qxrgeInvalidFormatString, FieldText)) return true;
  T.InsertError(qxrgtiTypeOrFormatError, FieldText);
  return false;
}

/// Looks a type word up. An unknown word is reported; on continue the field goes on without a
/// type word (True, TypeWord cleared); on stop the type-or-format error naming the word is shown
/// when ShowInline and the result is False.
/// Here TypeWord points at the word and is pointed at an empty text when it is cleared; Known
/// is the word's built-in type when the caller knows it already.
bool LookUpTypeWord(TQXFieldTarget& T, const String& FieldText, const String*& TypeWord,
                    TQXReportFieldType& Requested, TQXReportCustomFieldObject*& FieldObject, bool ShowInline,
                    TQXReportFieldType Known) {
  static const String empty;
  Requested = qxrftUnknown;
  FieldObject = nullptr;
  if (TypeWord->empty()) return true;
  if (Known != qxrftUnknown) {
    Requested = Known;
    return true;
  }
  if (GetFieldTypeByName(*TypeWord, GenText(T, qxrgtiQXF), Requested, FieldObject)) return true;
  if (T.Report(qxrgeFieldUnknownType, FieldText)) {
    TypeWord = &empty;
    return true;
  }
  if (ShowInline) T.InsertError(qxrgtiTypeOrFormatError, *TypeWord);
  return false;
}

bool LookUpTypeWord(TQXFieldTarget& T, const String& FieldText, String& TypeWord, TQXReportFieldType& Requested,
                    TQXReportCustomFieldObject*& FieldObject, bool ShowInline) {
  const String* word = &TypeWord;
  const bool res = LookUpTypeWord(T, FieldText, word, Requested, FieldObject, ShowInline, qxrftUnknown);
  if (word != &TypeWord) TypeWord.clear();
  return res;
}

/// Cross-tab and expression values. Prefix (when not 0) and Name name the value in the error
/// shown when its kind cannot be inserted.
/// Rest is the text after the first word; a kept split with its type word and format stands
/// for it.
bool InsertValueField(TQXFieldTarget& T, const String& FieldText, String& Rest, const TQXFieldSplit* Split,
                      const String& FirstWord, Char Prefix, const String& Name, const Variant& Value) {
  TQXReportFieldType source = TQXReportQueryProcessor::GetVariantType(Value);
  String ownTypeWord, ownFormat;
  const String* typeWord = &ownTypeWord;
  const String* format = &ownFormat;
  if (Split && Split->TypeAndFormat) {
    typeWord = &Split->TypeWord;
    format = &Split->Format;
  } else {
    if (Split) Rest.assign(FieldText, Split->RestAt);
    if (!ExtractFieldTypeAndFormat(T, FieldText, Rest, ownTypeWord, ownFormat)) return false;
  }
  TQXReportFieldType requested;
  TQXReportCustomFieldObject* fieldObject;
  if (!LookUpTypeWord(T, FieldText, typeWord, requested, fieldObject, true,
                      Split && Split->TypeAndFormat ? Split->BuiltInType : qxrftUnknown))
    return false;
  bool inserted = true;
  bool res = QXInsertVariantAsType(T, source, requested, FieldText, FirstWord, *typeWord, fieldObject, inserted,
                                   Value, *format);
  if (res && !inserted) {
    const String unsupportedName = Prefix ? String(1, Prefix) + Name : Name;
    T.InsertError(qxrgtiUnsupportedFieldType, unsupportedName);
    res = T.Report(qxrgeFieldUnsupportedType, unsupportedName);
  }
  return res;
}

bool InsertFunctionField(TQXFieldTarget& T, const String& FieldText, const TQXFieldSplit* Split) {
  // Whenever the field ends before its value is computed, its place shows the text of an
  // invalid result.
  auto invalid = [&T](bool Res) {
    T.InsertText(GenText(T, qxrgtiInvalidFunctionResult), true, 0);
    return Res;
  };
  if (Split && !Split->Function) Split = nullptr;
  String rest, first, splitName, splitArg;
  if (!Split) {
    rest = FieldText;
    ExtractFirstWord(rest, first);
    const std::size_t lp = first.find(u'(');
    if (first.empty() || first.back() != u')' || lp == String::npos)
      return invalid(T.Report(qxrgeFuncParenthesisExpected, FieldText));
    splitName = first.substr(0, lp);
    splitArg = first.substr(lp + 1, first.size() - lp - 2);
    if (splitArg.size() >= 2 && splitArg.front() == u'"' && splitArg.back() == u'"')
      splitArg = splitArg.substr(1, splitArg.size() - 2);
  }
  const String& name = Split ? Split->FunctionName : splitName;
  const String& arg = Split ? Split->FunctionArg : splitArg;
  TQXReportFunction func;
  TQXReportCustomAggregateFunctionCalculator* calculator = nullptr;
  if (!GetAggregateFunction(name, func, calculator)) return invalid(T.Report(qxrgeFuncUnknown, FieldText));
  std::shared_ptr<IQXReportValueMatrix> matrix;
  int valueId = -1;
  if (!T.Session || !T.Session->GetCrossTabValues(arg, matrix, valueId) || !matrix)
    return invalid(T.Report(qxrgeFuncBadParam, FieldText));
  const TQXReportFieldType paramType = matrix->GetFieldType(valueId);
  TQXReportFieldType source = calculator ? calculator->GetFunctionFieldType(name, paramType)
                                         : GetFunctionFieldType(func, paramType);
  String ownTypeWord, ownFormat;
  const String* typeWord = &ownTypeWord;
  const String* format = &ownFormat;
  if (Split) {
    typeWord = &Split->TypeWord;
    format = &Split->Format;
  } else if (!ExtractFieldTypeAndFormat(T, FieldText, rest, ownTypeWord, ownFormat)) {
    return invalid(false);
  }
  TQXReportFieldType requested;
  TQXReportCustomFieldObject* fieldObject;
  if (!LookUpTypeWord(T, FieldText, typeWord, requested, fieldObject, false, Split ? Split->BuiltInType : qxrftUnknown))
    return invalid(false);
  if (fieldObject) {
    requested = fieldObject->GetFieldType(*typeWord, source, !T.IsString());
    if (requested == qxrftUnknown) {
      if (!T.Report(qxrgeInvalidTypeCast, FieldText)) return invalid(false);
      fieldObject = nullptr;
    }
  }
  if (!fieldObject && !T.Generator.AdjustFieldTypes(source, requested)) {
    if (!T.Report(qxrgeInvalidTypeCast, FieldText)) return invalid(false);
  }
  Variant value;
  const bool computed = calculator ? calculator->CalculateFunction(name, *matrix, valueId, value)
                                   : CalculateAggregateFunction(func, *matrix, valueId, value);
  if (!computed) {
    T.InsertText(GenText(T, qxrgtiInvalidFunctionResult), true, 0);
    return true;
  }
  return QXInsertAggregateValue(T, FieldText, name, *typeWord, source, requested, fieldObject, value, *format);
}

/// InsertDataField for a field with a kept split: every word is read from the split, so
/// nothing is split, copied or made here.
bool InsertSplitDataField(TQXFieldTarget& T, const String& FieldText, const TQXFieldSplit& Split) {
  static const String empty;
  const String& first = Split.OneWord ? FieldText : Split.First;
  if (Split.Function) return InsertFunctionField(T, FieldText, &Split);
  TQXReportQueryProcessor* processor = nullptr;
  TQXReportFieldHandle field = nullptr;
  const bool res = ResolveFieldName(T.Generator, first, Split.RootPrefix, Split.QueryName, Split.FieldName, T.Session,
                                    processor, field, false);
  if (!processor) {
    T.InsertError(qxrgtiUnknownTableGenerationRule, Split.QueryName);
    return res;
  }
  if (!field) {
    T.InsertError(qxrgtiUnknownField, Split.FieldName);
    return res;
  }
  if (T.Generator.OnGetField) T.Generator.OnGetField(&T.Generator, Split.QueryName, Split.FieldName, T.Session);
  const String* typeWord = &empty;
  const String* format = &empty;
  TQXReportFieldType requested = qxrftUnknown;
  TQXReportCustomFieldObject* fieldObject = nullptr;
  if (Split.HasRest) {
    typeWord = &Split.TypeWord;
    format = &Split.Format;
    if (!LookUpTypeWord(T, FieldText, typeWord, requested, fieldObject, true, Split.BuiltInType)) return false;
  }
  return QXInsertDataFieldValue(T, FieldText, first, processor, field, Split.FieldName, *typeWord, requested,
                                fieldObject, *format);
}

bool InsertDataField(TQXFieldTarget& T, const String& FieldText) {
  if (const TQXFieldSplit* split = KeptSplit(FieldText)) return InsertSplitDataField(T, FieldText, *split);
  // Most fields are one bare word, which is its own first word: nothing is copied for them.
  const bool oneWord = !FieldText.empty() && FieldText[0] != u'\'' &&
                       std::none_of(FieldText.begin(), FieldText.end(), [](Char c) { return c <= u' '; });
  StringView rest;
  String extracted;
  if (!oneWord) {
    rest = FieldText;
    ExtractFirstWord(rest, extracted);
  }
  const String& first = oneWord ? FieldText : extracted;
  if (!first.empty() && first.back() == u')') return InsertFunctionField(T, FieldText, nullptr);
  TQXReportQueryProcessor* processor = nullptr;
  TQXReportFieldHandle field = nullptr;
  String queryName, fieldName;
  const bool res = T.Generator.ParseFieldName(first, T.Session, processor, field, queryName, fieldName, false);
  if (!processor) {
    T.InsertError(qxrgtiUnknownTableGenerationRule, queryName);
    return res;
  }
  if (!field) {
    T.InsertError(qxrgtiUnknownField, fieldName);
    return res;
  }
  if (T.Generator.OnGetField) T.Generator.OnGetField(&T.Generator, queryName, fieldName, T.Session);
  String typeWord, format;
  TQXReportFieldType requested = qxrftUnknown;
  TQXReportCustomFieldObject* fieldObject = nullptr;
  if (std::any_of(rest.begin(), rest.end(), [](Char c) { return c > u' '; })) {  // else: no type, no format
    String typeAndFormat(rest);
    if (!ExtractFieldTypeAndFormat(T, FieldText, typeAndFormat, typeWord, format)) return false;
    if (!LookUpTypeWord(T, FieldText, typeWord, requested, fieldObject, true)) return false;
  }
  return QXInsertDataFieldValue(T, FieldText, first, processor, field, fieldName, typeWord, requested, fieldObject,
                                format);
}

bool InsertVariableField(TQXFieldTarget& T, const String& FieldText) {
  String rest = FieldText, first;
  ExtractFirstWord(rest, first);
  const String name = first.substr(1);
  if (Trim(name).empty()) {
    T.InsertError(qxrgtiUnknownVariable, String());
    return T.Report(qxrgeVariableInvalidName, String());
  }
  String value;
  TObject* obj = nullptr;
  if (!T.Session || !T.Session->GetVariableValue(name, value, obj)) {
    T.InsertError(qxrgtiUnknownVariable, name);
    return T.Report(qxrgeVariableUnknown, name);
  }
  String typeWord, format;
  if (!ExtractFieldTypeAndFormat(T, FieldText, rest, typeWord, format)) return false;
  return QXInsertVariableValue(T, FieldText, name, value, obj, SameText(typeWord, u"object"), format);
}

// An expression or cross-tab field's first word, the text after it, and the first word
// without its "=" or "#": from the kept split when there is one, otherwise split here.
struct TQXMarkedField {
  TQXMarkedField(const TQXFieldSplit* Split, const String& FieldText) : FSplit(Split) {
    if (Split) return;  // InsertValueField takes the rest from the split
    Rest = FieldText;
    ExtractFirstWord(Rest, FFirst);
    FBody = FFirst.substr(1);
  }
  const String& First() const { return FSplit ? FSplit->First : FFirst; }
  const String& Body() const { return FSplit ? FSplit->ExpressionText : FBody; }
  const TQXFieldSplit* Split() const { return FSplit; }
  String Rest;  // without a kept split

 private:
  const TQXFieldSplit* FSplit;
  String FFirst, FBody;
};

bool InsertCrossTabField(TQXFieldTarget& T, const String& FieldText) {
  if (!T.Session || !T.Session->CrossTab()) {
    const bool res = T.Report(qxrgeCrossTabWrongContext, FieldText);
    T.InsertError(qxrgtiUnknownField, FieldText);
    return res;
  }
  TQXMarkedField field(KeptCrossTabSplit(FieldText), FieldText);
  const String& written = field.Body();
  const bool blank = std::all_of(written.begin(), written.end(), [](Char c) { return c <= u' '; });
  String levelName;
  if (blank) levelName = QXReportGetCrossTabColumnLevelFieldName(T.Session->CrossTab());
  const String& fieldName = blank ? levelName : written;
  Variant value;
  if (!T.Session->GetCrossTabField(fieldName, value)) {
    T.InsertError(qxrgtiUnknownField, u"#" + fieldName);
    return T.Report(qxrgeCrossTabUnknownField, fieldName);
  }
  return InsertValueField(T, FieldText, field.Rest, field.Split(), field.First(), u'#', fieldName, value);
}

bool InsertExpressionField(TQXFieldTarget& T, const String& FieldText) {
  TQXMarkedField field(KeptExpressionSplit(FieldText), FieldText);
  const String& expression = field.Body();
  TQXExpressionCalculator* calculator = T.Generator.Calculator();
  Variant value;
  if (!calculator || !calculator->Execute(expression, value)) {
    T.InsertError(qxrgtiErrorInExpression, expression);
    const bool parserError = !calculator || calculator->ParserErrorCode() != qxpecOK;
    return T.Generator.ShowError(parserError ? qxrExpressionParserError : qxrExpressionEvaluationError, calculator,
                                 expression);
  }
  return InsertValueField(T, FieldText, field.Rest, field.Split(), field.First(), 0, expression, value);
}


}  // namespace

namespace {
bool DispatchField(TQXFieldTarget& T, const String& FieldText, bool& ItemDeleted) {
  ItemDeleted = false;
  switch (FieldKind(FieldText)) {
    case u'#': return InsertCrossTabField(T, FieldText);
    case u'$':
      return T.Generator.InsertCommand(T.Data, T.ItemNo, T.Offset, FieldText, T.Session, T.S, ItemDeleted);
    case u'%': return InsertVariableField(T, FieldText);
    case u'=': return InsertExpressionField(T, FieldText);
    default: return InsertDataField(T, FieldText);
  }
}
}  // namespace

bool TCustomQXReportGenerator::DoInsertField(TCustomQXData* QXData, int& ItemNo, int& Offset,
                                             const String& FieldText, TQXReportGenerationSession* Session, String& S,
                                             bool& ItemDeleted) {
  TQXFieldTarget T{*this, Session, QXData, ItemNo, Offset, S};
  return DispatchField(T, FieldText, ItemDeleted);
}

bool TCustomQXReportGenerator::InsertField(TCustomQXData* QXData, int& ItemNo, int& Offset, const String& FieldText,
                                           TQXReportGenerationSession* Session, bool& ItemDeleted) {
  String unused;
  return DoInsertField(QXData, ItemNo, Offset, FieldText, Session, unused, ItemDeleted);
}

bool TCustomQXReportGenerator::InsertFieldInString(String& S, int& Position, const String& FieldText,
                                                   TQXReportGenerationSession* Session) {
  int itemNo = 0;
  bool itemDeleted = false;
  return DoInsertField(nullptr, itemNo, Position, FieldText, Session, S, itemDeleted);
}

// --- scanning ------------------------------------------------------------------------------

namespace {
/// What the scan of a data-query text needs to take data-field values out as parameters.
struct TQueryBinder {
  TQXReportDataProvider& Provider;
  TQXReportQueryParameters& Params;
  Char StringQuote;
};

bool IsDecimalDigit(Char c) { return c >= u'0' && c <= u'9'; }

/// Whether a value standing right before C would run on into it: an identifier or number
/// character, a quote or bracket that would glue on, or another field.
bool ContinuesValue(Char c) {
  return IsDecimalDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' ||
         c == u'.' || c == u'{' || c == u'\'' || c == u'"' || c == u'[' || c == u'`' || c >= 0x80;
}

/// Whether Text, up to End, ends with a comparison: an operator (=, ==, <>, !=, <, <=, >, >=)
/// or the word LIKE or GLOB, blanks after it allowed. Only there is a literal surely a value:
/// elsewhere SQLite may read a quoted string as a name (FROM 'orders', AS 'total').
bool FollowsComparison(const String& Text, std::size_t End) {
  while (End > 0 && (Text[End - 1] == u' ' || Text[End - 1] == u'\t' || Text[End - 1] == u'\r' ||
                     Text[End - 1] == u'\n'))
    --End;
  if (End == 0) return false;
  const Char last = Text[End - 1];
  if (last == u'=' || last == u'<' || last == u'>') return true;
  if (End < 4 || (End > 4 && ContinuesValue(Text[End - 5]))) return false;
  const String word = UpperCase(StringView(Text).substr(End - 4, 4));
  return word == u"LIKE" || word == u"GLOB";
}

/// A plain SQL integer (digits only) within 64 bits, as the value SQL reads it as. Decimals
/// and larger integers are not taken: SQL reads those with its own decimal conversion, which
/// need not round as ours does (SQLite's may differ in the last bit), so a bound double
/// could miss the row that the literal finds.
bool ParsePlainInteger(const String& Text, Variant& Value) {
  if (Text.empty()) return false;
  std::int64_t v = 0;
  for (Char c : Text) {
    if (!IsDecimalDigit(c)) return false;
    const int digit = c - u'0';
    if (v > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  Value = Variant(v);
  return true;
}

/// Whether the statement holds Mark (the placeholders' first character) anywhere but in its
/// placeholders, from the template or from a spliced value: then the parameters' numbering
/// could be mistaken, and nothing is bound.
/// How often C occurs in Text; four characters at a time, as a statement is counted through
/// for every query.
std::size_t CountChar(StringView Text, Char C) {
  std::size_t n = 0, i = 0;
#ifdef __SSE2__
  // Each lane counts down by one per match (a match compares as -1); summed before a lane
  // could wrap.
  const __m128i c = _mm_set1_epi16(static_cast<short>(C));
  while (i + 8 <= Text.size()) {
    __m128i acc = _mm_setzero_si128();
    const std::size_t end = std::min(Text.size() & ~std::size_t{7}, i + 8 * 32767);
    for (; i < end; i += 8)
      acc = _mm_add_epi16(acc, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + i)), c));
    // -acc per lane, widened to 32 bits and summed
    const __m128i pos = _mm_sub_epi16(_mm_setzero_si128(), acc);
    const __m128i sum = _mm_madd_epi16(pos, _mm_set1_epi16(1));
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    n += static_cast<std::size_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  for (; i + 4 <= Text.size(); i += 4) {
    std::uint64_t w;
    std::memcpy(&w, Text.data() + i, sizeof w);
    n += static_cast<std::size_t>((((~LanesNotEqual(w, C) & LaneHigh) >> 15) * LaneOnes) >> 48);
  }
  for (; i < Text.size(); ++i) n += Text[i] == C;
  return n;
}

bool HoldsOtherPlaceholders(const TQXReportQueryParameters& Params, Char Mark) {
  const StringView statement = Params.Statement;
  std::size_t ours = 0;
  for (const TQXReportQueryParameter& p : Params.Items) ours += CountChar(statement.substr(p.Position, p.Length), Mark);
  return CountChar(statement, Mark) != ours;
}

/// Appends the provider's placeholder for a new parameter to Out and records it.
void AddParameter(TQueryBinder& B, String& Out, Variant Value, const String& Text, Char Quote) {
  TQXReportQueryParameter p;
  p.Value = std::move(Value);
  p.Text = Text;
  p.Quote = Quote;
  p.Position = Out.size();
  Out += B.Provider.GetQueryParameterPlaceholder(static_cast<int>(B.Params.Items.size()));
  p.Length = Out.size() - p.Position;
  B.Params.Items.push_back(std::move(p));
}

/// Puts the parameters taken so far back into Out as spliced values.
void SpliceBack(TQueryBinder& B, String& Out) {
  if (B.Params.Items.empty()) return;
  B.Params.Statement = std::move(Out);
  Out = B.Provider.SpliceQueryParameters(B.Params);
  B.Params.Items.clear();
  B.Params.Statement.clear();
}

/// The scan of ProcessString. With QuoteLiterals the apostrophe and double-quote literals of
/// the text are tracked, so that data-field values inside them can be quoted for the provider.
/// With Binder, the values that qualify become parameters: S then holds placeholders for them.
bool ScanFields(TCustomQXReportGenerator& Generator, String& S, TQXReportGenerationSession* Session,
                bool QuoteLiterals, TQueryBinder* Binder) {
  if (QXFindChar(S, u'{') == String::npos) return true;  // nothing to do, and no copy
  const std::size_t size = S.size();
  TQXFieldSource scan(std::move(S), QuoteLiterals);
  String& out = S;  // the processed text, built front to back
  out.clear();
  out.reserve(size);
  Char quote = 0;  // the quote of the literal the scan is in (data-query texts only)
  std::size_t literalStart = String::npos;  // where the content of a fresh string literal starts
  for (;;) {
    const TQXFieldScanner::TStop stop = scan.Next(out);
    if (stop == TQXFieldScanner::fssEnd) return true;
    if (stop == TQXFieldScanner::fssQuote) {
      const Char c = scan.QuoteChar();
      if (!quote) {
        quote = c;
        // A quote right after the one that closed a literal is a doubled quote inside it,
        // and one right after a word starts a literal of another kind (X'1F' is a blob).
        literalStart = !out.empty() && ContinuesValue(out.back()) ? String::npos : out.size() + 1;
      } else if (quote == c) {
        quote = 0;
      }
      out += c;
      continue;
    }
    const String& fieldText = scan.Field();
    int itemNo = 0;
    bool itemDeleted = false;
    if (FieldKind(fieldText) == u'$') {
      // A command may look at and change the rest of the string: give it the whole text,
      // values spliced, and bind nothing more in it.
      if (Binder) {
        SpliceBack(*Binder, out);
        Binder = nullptr;
      }
      const std::size_t restSize = scan.Rest().size();
      out.append(scan.Rest());
      int pos = static_cast<int>(out.size() - restSize) + 1;
      TQXFieldTarget T{Generator, Session, nullptr, itemNo, pos, out};
      if (!DispatchField(T, fieldText, itemDeleted)) return false;
      // Go on in what the command left after its place (no recursion: a string may hold
      // thousands of commands).
      const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(std::max(pos, 1) - 1), out.size());
      scan.Reset(out.substr(at));
      out.erase(at);
      continue;
    }
    // A value binds when, right after a comparison, it is the whole content of a string
    // literal or an integer standing bare with nothing glued on: there a bound value means
    // what the spliced text means.
    enum { bindNone, bindText, bindNumber } bind = bindNone;
    const std::size_t before = out.size();
    if (Binder) {
      const StringView rest = scan.Rest();
      if (quote && quote == Binder->StringQuote && before == literalStart && !rest.empty() && rest[0] == quote &&
          (rest.size() < 2 || rest[1] != quote) && FollowsComparison(out, before - 1))
        bind = bindText;
      else if (!quote && FollowsComparison(out, before) && (rest.empty() || !ContinuesValue(rest[0])))
        bind = bindNumber;
    }
    TQXFieldTarget::TValueCapture capture;
    int pos = static_cast<int>(out.size()) + 1;
    TQXFieldTarget T{Generator, Session, nullptr, itemNo, pos, out};
    T.LiteralQuote = quote;
    if (bind != bindNone) T.Capture = &capture;
    if (!DispatchField(T, fieldText, itemDeleted)) {
      out.append(scan.Rest());
      return false;
    }
    // The fields of one string share the one text bound: a value that would pass it is
    // dropped and reported.
    if (static_cast<std::int64_t>(out.size() + scan.Rest().size()) > QXMaxTextLength) {
      out.resize(before);
      if (!Generator.ShowError(qxrgeFieldInvalidValue, Session, fieldText)) {
        out.append(scan.Rest());
        return false;
      }
      continue;
    }
    // Only a field that inserted exactly one data value and nothing else becomes a parameter.
    if (bind == bindNone || capture.Count != 1 || out.size() - before != capture.Length) continue;
    if (bind == bindText) {
      out.resize(before - 1);  // the value and the literal's opening quote
      scan.Skip(1);            // its closing quote
      AddParameter(*Binder, out, Variant(capture.Text), capture.Text, quote);
      quote = 0;
    } else {
      Variant number;
      if (!ParsePlainInteger(capture.Text, number)) continue;
      out.resize(before);
      AddParameter(*Binder, out, std::move(number), capture.Text, 0);
    }
  }
}
}  // namespace

bool TCustomQXReportGenerator::ProcessString(String& S, TQXReportGenerationSession* Session) {
  return ScanFields(*this, S, Session, false, nullptr);
}

bool TCustomQXReportGenerator::ProcessDataQuery(String& DataQuery, TQXReportGenerationSession* Session,
                                                TQXReportQueryParameters* Params) {
  const bool providers = !QXQueryHasPrefix(DataQuery) && FDataProvider;
  if (!Params) return ScanFields(*this, DataQuery, Session, providers, nullptr);
  Params->Statement.clear();
  Params->Items.clear();
  const String placeholder = providers && !OnCreateQueryProcessor && FDataProvider->SupportsQueryParameters()
                                 ? FDataProvider->GetQueryParameterPlaceholder(0)
                                 : String();
  if (placeholder.empty()) return ScanFields(*this, DataQuery, Session, providers, nullptr);
  TQueryBinder binder{*FDataProvider, *Params, FDataProvider->GetQueryStringQuote()};
  const bool result = ScanFields(*this, DataQuery, Session, true, &binder);
  if (Params->Items.empty()) return result;
  Params->Statement = std::move(DataQuery);
  DataQuery = FDataProvider->SpliceQueryParameters(*Params);
  if (HoldsOtherPlaceholders(*Params, placeholder.front())) {
    Params->Statement.clear();
    Params->Items.clear();
  }
  return result;
}

bool TCustomQXReportGenerator::ProcessItemStringProperties(TCustomQXData* QXData, int ItemNo,
                                                           TQXReportGenerationSession* Session) {
  TCustomQXItemInfo* item = QXData->GetItem(ItemNo);
  auto process = [&](String& Str) { return QXFindChar(Str, u'{') == String::npos || ProcessString(Str, Session); };
  // Hint and tag are read first: writing them would give every item its out-of-line part.
  auto processCopy = [&](const String& Value, auto Store) {
    if (QXFindChar(Value, u'{') == String::npos) return true;
    String text = Value;
    const bool ok = ProcessString(text, Session);
    Store(std::move(text));
    return ok;
  };
  if (!processCopy(item->GetHint(), [item](String S) { item->SetHint(std::move(S)); }) ||
      !processCopy(item->GetTag(), [item](String S) { item->SetTag(std::move(S)); }))
    return false;
  if (TQXCheckpointData* cp = item->GetCheckpoint()) {
    if (!process(cp->Tag) || !process(cp->Name)) return false;
  }
  return true;
}

bool TCustomQXReportGenerator::InsertFieldsInTextItem(TCustomQXData* QXData, int& ItemNo,
                                                      TQXReportGenerationSession* Session) {
  if (QXFindChar(QXData->GetItemText(ItemNo), u'{') == String::npos) return true;
  TCustomQXItemInfo* item = QXData->GetItem(ItemNo);
  const int styleNo = item->StyleNo, paraNo = item->ParaNo;
  // The item keeps the processed part; the unscanned rest stays in the scanner, so that
  // inserting a value is an append at the item's end, never a copy of the rest.
  TQXFieldSource scan(item->GetText(), false);
  // The item starts empty and grows by each piece; text items size their own room.
  TQXTextItemInfo* textItem = item->AsText();
  if (textItem) textItem->SetText(String());
  else QXData->SetItemText(ItemNo, String());
  String segment;  // processed text not yet appended to the current item
  StringView kept;  // or the piece of a kept parse, appended from where it is
  const TCustomQXItemInfo* created = nullptr;  // the last text item made for the rest
  TQXFieldScanner::TStop stop = scan.Next(segment, kept);
  // The position after the current item, kept up to date rather than asked for per piece.
  // The text before the first field goes straight into the emptied item: its offset is
  // known without asking for an empty item's (which looks for the style sheet).
  int offset;
  if (textItem && !(segment.empty() && kept.empty())) {
    textItem->InsertText(1, segment.empty() ? kept : StringView(segment));
    offset = static_cast<int>(textItem->GetText().size()) + 1;
    segment.clear();
    kept = StringView();
  } else {
    offset = QXData->GetOffsAfterItem(ItemNo);
  }
  auto append = [&](StringView Piece) {
    QXData->InsertTextInItem(ItemNo, offset, Piece);
    offset = static_cast<int>(QXData->GetItem(ItemNo)->GetText().size()) + 1;  // not empty now
  };
  auto flush = [&]() {
    if (!segment.empty()) {
      append(segment);
      segment.clear();
    }
    if (!kept.empty()) {
      append(kept);
      kept = StringView();
    }
  };
  // Puts the unscanned rest back after the current position: into the current item when the
  // scan can go on in it, otherwise as a text item of the original style after it, which the
  // document walk visits next.
  auto putRestBack = [&](StringView Rest, int Offset) {
    if (Rest.empty()) return;
    if (ItemNo >= QXData->ItemCount()) {
      ItemNo = QXData->ItemCount() - 1;
      Offset = QXData->GetOffsAfterItem(ItemNo);
    }
    TCustomQXItemInfo* cur = QXData->GetItem(ItemNo);
    if (cur->StyleNo == styleNo && cur->ParaNo == paraNo) {
      QXData->InsertTextInItem(ItemNo, Offset, Rest);
      return;
    }
    int at = ItemNo + 1;
    if (cur->IsText() && Offset <= static_cast<int>(cur->GetText().size())) {
      const int split = QXData->SplitTextItem(ItemNo, Offset);
      at = split >= 0 ? split : (Offset <= 1 ? ItemNo : ItemNo + 1);
    }
    auto restItem = QuillonTextItemClass(styleNo, String(Rest));
    restItem->ParaNo = paraNo;
    restItem->SetStart(at == 0 ? qxisParagraph : qxisContinue);
    QXData->InsertItem(at, std::move(restItem));
  };
  String commandText;  // a command's own copy: the scan is reset before the command runs
  String unused;       // the string target, which an item's fields leave alone
  for (; stop == TQXFieldScanner::fssField; stop = scan.Next(segment, kept)) {
    flush();
    bool itemDeleted = false;
    const bool command = FieldKind(scan.Field()) == u'$';
    if (command) {
      // A command may change the rest of the item (and beyond): the document must be whole.
      commandText = scan.Field();
      QXData->InsertTextInItem(ItemNo, offset, scan.Rest());
      scan.Reset(String());
    }
    const String& fieldText = command ? commandText : scan.Field();
    // (InsertField, without its call layers)
    unused.clear();
    TQXFieldTarget T{*this, Session, QXData, ItemNo, offset, unused};
    const bool res = DispatchField(T, fieldText, itemDeleted);
    const bool atEnd = ItemNo >= QXData->ItemCount();
    if (command) {
      if (!res || itemDeleted || atEnd || !QXData->GetItem(ItemNo)->IsText()) return res;
      // Go on with the text of the item now current, from the command's place.
      String cur(QXData->GetItemText(ItemNo));
      const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(std::max(offset, 1) - 1), cur.size());
      scan.Reset(cur.substr(at));
      cur.erase(at);
      QXData->SetItemText(ItemNo, std::move(cur));
      if (QXData->GetItemStyle(ItemNo) != styleNo || QXData->GetItemPara(ItemNo) != paraNo) {
        // The rest belongs to another style now; it is scanned as written, in its own item.
        QXData->InsertTextInItem(ItemNo, QXData->GetOffsAfterItem(ItemNo), scan.Rest());
        return res;
      }
      offset = QXData->GetOffsAfterItem(ItemNo);
      continue;
    }
    if (!res || itemDeleted || atEnd) {
      if (!itemDeleted) putRestBack(scan.Rest(), offset);
      return res;
    }
    TCustomQXItemInfo* cur = QXData->GetItem(ItemNo);
    // (GetOffsAfterItem of a text item that holds text, without finding the item again)
    const bool goOn = cur->StyleNo == styleNo && cur->ParaNo == paraNo &&
                      offset == (cur->IsText() && !cur->GetText().empty() ? static_cast<int>(cur->GetText().size()) + 1
                                                                          : QXData->GetOffsAfterItem(ItemNo));
    if (!goOn) {
      if (scan.AtEnd()) return true;
      // The value left the position outside the item's style (a coloured number, a picture,
      // a document): the rest goes on in a new, empty text item of the original style after
      // it, so that nothing of the rest is copied.
      int at = ItemNo + 1;
      if (cur->IsText() && offset <= static_cast<int>(cur->GetText().size())) {
        const int split = QXData->SplitTextItem(ItemNo, offset);
        if (split >= 0) at = split;
      }
      auto restItem = QuillonTextItemClass(styleNo, String());
      restItem->ParaNo = paraNo;
      restItem->SetStart(at == 0 ? qxisParagraph : qxisContinue);
      created = QXData->InsertItem(at, std::move(restItem));
      ItemNo = at;
      offset = QXData->GetOffsAfterItem(ItemNo);
    }
  }
  flush();
  if (created && ItemNo < QXData->ItemCount() && QXData->GetItem(ItemNo) == created && created->GetText().empty() &&
      !created->StartsParagraph()) {
    QXData->DeleteItems(ItemNo, 1);  // the rest held only fields that inserted nothing
    --ItemNo;
  }
  return true;
}

}  // namespace qx
