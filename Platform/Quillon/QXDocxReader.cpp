// The DocX reader: a bounded zip package in memory, styles and numbering resolved, the body mapped.
#include "Quillon/QXDocxReader.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "Graphics/Picture.h"
#include "Quillon/QXImportPrivate.h"

namespace qx {

using namespace qximport;

namespace {

// Imports a word processing package: QXLoadDocX takes the stream's bytes, TDocxReader walks the
// XML in them, and a TDocBuilder collects the items that Commit hands to the editor.
// TDocxReader::Run works in a fixed order: relations lead to the styles and numbering parts, and
// both are read before the body, because Paragraph and RunContent look up style and list ids while
// they walk. Blocks, Table and Inline call each other down the tree with depth counters that end
// in Fail. Formatting is gathered as optional properties, layered from defaults to direct
// settings, and turned into style numbers late. Fail raises an exception, so an import that breaks
// off does not reach Commit.
[[noreturn]] void Fail(const std::string& What) { throw EQuillonError(u"Malformed DocX: " + Utf8ToString(What)); }

// --- the package ------------------------------------------------------------------------------

class TPackage {
 public:
  // The zip source borrows Bytes without copying or freeing them (the 0 argument), so the vector
  // must outlive this object. QXLoadDocX keeps to that by declaring its bytes before the reader.
  explicit TPackage(const std::vector<std::uint8_t>& Bytes) {
    zip_error_t Error;
    zip_error_init(&Error);
    zip_source_t* Source = zip_source_buffer_create(Bytes.data(), Bytes.size(), 0, &Error);
    // ZIP_CHECKCONS adds libzip's stricter consistency checks to the open. On success the archive
    // owns the source, and zip_discard releases both.
    if (Source) FZip = zip_open_from_source(Source, ZIP_RDONLY | ZIP_CHECKCONS, &Error);
    if (!FZip) {
      // A failed open leaves the source with the caller. The message is copied into a string
      // first, because zip_error_fini may release the text it points to.
      if (Source) zip_source_free(Source);
      const std::string Why = zip_error_strerror(&Error);
      zip_error_fini(&Error);
      Fail("not a zip package (" + Why + ")");
    }
    zip_error_fini(&Error);
    // The entry count is checked before any part is looked up or unpacked.
    if (zip_get_num_entries(FZip, 0) > QXDocXMaxEntries) {
      zip_discard(FZip);  // the destructor does not run for a constructor that fails
      FZip = nullptr;
      Fail("the package holds more than 10000 entries");
    }
  }
  ~TPackage() {
    if (FZip) zip_discard(FZip);
  }
  TPackage(const TPackage&) = delete;
  TPackage& operator=(const TPackage&) = delete;

  // The part's bytes; nullopt when the package has no such part.
  std::optional<std::string> Read(const std::string& Name) {
    // The lookup ignores case, so a relation that names "word/Styles.xml" still finds an entry
    // "word/styles.xml".
    const zip_int64_t Index = zip_name_locate(FZip, Name.c_str(), ZIP_FL_NOCASE);
    if (Index < 0) return std::nullopt;
    zip_stat_t St;
    zip_stat_init(&St);
    // The size must be known before anything is allocated. The two bounds that follow rely on it,
    // and so does the buffer length.
    if (zip_stat_index(FZip, zip_uint64_t(Index), 0, &St) < 0 || !(St.valid & ZIP_STAT_SIZE)) Fail("unreadable part " + Name);
    if (St.size > zip_uint64_t(QXDocXMaxEntrySize)) Fail("part " + Name + " is larger than 64 MB");
    // The total counts what was unpacked so far plus this part: after 200 MB, a part of 60 MB
    // fails because 260 exceeds 256. A part read twice counts twice, as with a picture used in two
    // places.
    if (FTotal + std::int64_t(St.size) > QXDocXMaxTotalSize) Fail("the package unpacks to more than 256 MB");
    zip_file_t* F = zip_fopen_index(FZip, zip_uint64_t(Index), 0);
    if (!F) Fail("unreadable part " + Name);
    std::string Data(std::size_t(St.size), '\0');
    // An empty part has nothing to fetch, so the read is skipped and Got stays 0, which equals its
    // stated size.
    zip_int64_t Got = Data.empty() ? 0 : zip_fread(F, Data.data(), St.size);
    char Extra;
    // One more byte is asked for past the stated end. A result of 1 means the data is longer than
    // stated and a negative one is a read error; both fail the check below.
    const zip_int64_t More = zip_fread(F, &Extra, 1);
    // The handle is closed before the check, since Fail leaves by exception and nothing else would
    // close it.
    zip_fclose(F);
    // The stated size is checked against what the data really unpacks to.
    if (Got != zip_int64_t(St.size) || More != 0) Fail("part " + Name + " does not unpack to its stated size");
    FTotal += Got;
    return Data;
  }

 private:
  zip_t* FZip = nullptr;
  // Bytes unpacked by all Read calls so far; Read compares it with QXDocXMaxTotalSize before it
  // allocates.
  std::int64_t FTotal = 0;
};

// --- XML helpers --------------------------------------------------------------------------------

const char* Local(const char* Name) {
  // Cuts the namespace prefix: "w:p" gives "p", and a name without a colon is returned whole.
  // Elements therefore match whatever prefix a document binds, and names from different namespaces
  // are not told apart.
  const char* Colon = std::strrchr(Name, ':');
  return Colon ? Colon + 1 : Name;
}
bool Is(const pugi::xml_node& N, const char* Name) { return std::strcmp(Local(N.name()), Name) == 0; }
pugi::xml_node Child(const pugi::xml_node& N, const char* Name) {
  // Looks at direct children and takes the first match. Without one the result is a null node,
  // which has no children or attributes, so calls can be nested without a test at each level.
  for (pugi::xml_node C : N.children())
    if (Is(C, Name)) return C;
  return {};
}
const char* Attr(const pugi::xml_node& N, const char* Name) {
  // A missing attribute gives nullptr and an empty one gives "", and callers treat the two
  // differently. The pointer refers to the document's memory and is valid while that document
  // lives.
  for (pugi::xml_attribute A : N.attributes())
    if (std::strcmp(Local(A.name()), Name) == 0) return A.value();
  return nullptr;
}
int IntAttr(const pugi::xml_node& N, const char* Name, int Default = 0) {
  const char* V = Attr(N, Name);
  // Default stands in for a missing or empty value. Text that is no number parses as 0, and
  // trailing text is ignored: "12pt" gives 12.
  if (!V || !*V) return Default;
  char* End = nullptr;
  const long long X = std::strtoll(V, &End, 10);
  // The clamp keeps the result inside int and leaves room for later negation or small sums.
  return static_cast<int>(std::clamp<long long>(X, -100000000, 100000000));
}
// A toggle property: present means on unless its value says off.
bool OnOff(const pugi::xml_node& N) {
  // An element without a value is on, and "0" or "none" is off. Other values count as on, so an
  // underline of "single" or "double" is read as plain underline.
  const char* V = Attr(N, "val");
  return !V || !(std::strcmp(V, "0") == 0 || std::strcmp(V, "false") == 0 || std::strcmp(V, "off") == 0 ||
                 std::strcmp(V, "none") == 0);
}
bool HexColor(const char* V, TAlphaColor& Color) {
  // Values that are not six digits long, such as "auto", are refused here. Color is written at the
  // very end, so a refused value leaves the caller's variable as it was.
  if (!V || std::strlen(V) != 6) return false;
  std::uint32_t X = 0;
  for (int I = 0; I < 6; ++I) {
    const char C = V[I];
    const int D = C >= '0' && C <= '9' ? C - '0' : C >= 'a' && C <= 'f' ? C - 'a' + 10 : C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
    if (D < 0) return false;
    // Each digit shifts the value by four bits: "FF8000" becomes 0xFF8000, and the opaque alpha
    // added below makes it 0xFFFF8000.
    X = X * 16 + std::uint32_t(D);
  }
  Color = 0xFF000000 | X;
  return true;
}

void Parse(pugi::xml_document& Doc, const std::string& Data, const std::string& Part) {
  // Without parse_doctype a document type is skipped: no entity of it is ever expanded.
  const pugi::xml_parse_result R =
      Doc.load_buffer(Data.data(), Data.size(), pugi::parse_default & ~pugi::parse_doctype, pugi::encoding_auto);
  // pugixml reports a syntax error through the result, not by exception. Fail turns it into one,
  // so callers can use the document without a test.
  if (!R) Fail("part " + Part + ": " + R.description() + " at offset " + std::to_string(R.offset));
}

// --- properties ---------------------------------------------------------------------------------

struct TRunProps {
  // An empty optional means "not stated here", which differs from false. That lets a run switch
  // off bold that its style switched on.
  std::optional<bool> Bold, Italic, Underline, Strike;
  std::optional<double> Size;
  std::optional<TAlphaColor> Color, Back;
  std::optional<String> Font;
  // Lays O on top: what O states wins and the rest stays. With Bold true here and false in O the
  // result is false; with O.Bold empty it stays true.
  void Over(const TRunProps& O) {
    if (O.Bold) Bold = O.Bold;
    if (O.Italic) Italic = O.Italic;
    if (O.Underline) Underline = O.Underline;
    if (O.Strike) Strike = O.Strike;
    if (O.Size) Size = O.Size;
    if (O.Color) Color = O.Color;
    if (O.Back) Back = O.Back;
    if (O.Font) Font = O.Font;
  }
};

struct TParaProps {
  std::optional<TQXAlignment> Align;
  // Lengths are kept in twips until Paragraph converts them. First is signed: a positive value
  // indents the first line, a negative one lets it hang.
  std::optional<int> Left, Right, First, Before, After, NumId, Level;
  std::optional<bool> PageBreakBefore;
  // The same layering as TRunProps::Over. A new field must be added here too, or its value is lost
  // when styles are combined.
  void Over(const TParaProps& O) {
    if (O.Align) Align = O.Align;
    if (O.Left) Left = O.Left;
    if (O.Right) Right = O.Right;
    if (O.First) First = O.First;
    if (O.Before) Before = O.Before;
    if (O.After) After = O.After;
    if (O.NumId) NumId = O.NumId;
    if (O.Level) Level = O.Level;
    if (O.PageBreakBefore) PageBreakBefore = O.PageBreakBefore;
  }
};

TRunProps ReadRunProps(const pugi::xml_node& RPr) {
  TRunProps P;
  // A null node has no children, so a run without properties yields an all-empty result and
  // changes nothing when laid over its base.
  for (pugi::xml_node C : RPr.children()) {
    const char* N = Local(C.name());
    if (!std::strcmp(N, "b")) P.Bold = OnOff(C);
    else if (!std::strcmp(N, "i")) P.Italic = OnOff(C);
    else if (!std::strcmp(N, "strike") || !std::strcmp(N, "dstrike")) P.Strike = OnOff(C);
    else if (!std::strcmp(N, "u")) P.Underline = OnOff(C);
    else if (!std::strcmp(N, "sz")) {
      const int V = IntAttr(C, "val");
      // The value is in half points: 23 gives 11.5. The clamp allows 1 to 1638 points, and zero or
      // negative values are ignored so that the inherited size stays.
      if (V > 0) P.Size = std::clamp(V, 2, 3276) / 2.0;
    } else if (!std::strcmp(N, "color")) {
      TAlphaColor Col;
      // A value such as "auto" fails HexColor and leaves Color empty, so the colour of the style
      // below shows through.
      if (HexColor(Attr(C, "val"), Col)) P.Color = Col;
    } else if (!std::strcmp(N, "shd")) {
      TAlphaColor Col;
      if (HexColor(Attr(C, "fill"), Col)) P.Back = Col;
    } else if (!std::strcmp(N, "highlight")) {
      TAlphaColor Col;
      const char* V = Attr(C, "val");
      // Highlight names are read as CSS colour names. Shading writes the same field, so of the two
      // the later element in the run properties decides.
      if (V && ParseCssColor(V, Col)) P.Back = Col;
    } else if (!std::strcmp(N, "rFonts")) {
      const char* F = Attr(C, "ascii");
      // The second attribute is tried when the first is absent. An empty font name leaves Font
      // unset.
      if (!F) F = Attr(C, "hAnsi");
      if (F && *F) P.Font = Utf8ToString(F);
    }
  }
  return P;
}

TParaProps ReadParaProps(const pugi::xml_node& PPr) {
  TParaProps P;
  for (pugi::xml_node C : PPr.children()) {
    const char* N = Local(C.name());
    if (!std::strcmp(N, "jc")) {
      const char* V = Attr(C, "val");
      // Without a value there is nothing to decide, so Align stays empty and the style's alignment
      // holds.
      if (!V) continue;
      // Values not named here, "start" and "left" among them, end as left alignment.
      if (!std::strcmp(V, "center")) P.Align = qxaCenter;
      else if (!std::strcmp(V, "right") || !std::strcmp(V, "end")) P.Align = qxaRight;
      else if (!std::strcmp(V, "both") || !std::strcmp(V, "distribute")) P.Align = qxaJustify;
      else P.Align = qxaLeft;
    } else if (!std::strcmp(N, "ind")) {
      // Both spellings are accepted, and "left" wins when an element has both. The field is set
      // just when one is present, so an absent side keeps the style's indent.
      if (Attr(C, "left") || Attr(C, "start")) P.Left = IntAttr(C, Attr(C, "left") ? "left" : "start");
      if (Attr(C, "right") || Attr(C, "end")) P.Right = IntAttr(C, Attr(C, "right") ? "right" : "end");
      if (Attr(C, "firstLine")) P.First = IntAttr(C, "firstLine");
      // Hanging is read after firstLine and so wins over it. It is stored negated: a hanging
      // indent of 360 becomes First = -360.
      if (Attr(C, "hanging")) P.First = -IntAttr(C, "hanging");
    } else if (!std::strcmp(N, "spacing")) {
      if (Attr(C, "before")) P.Before = IntAttr(C, "before");
      if (Attr(C, "after")) P.After = IntAttr(C, "after");
    } else if (!std::strcmp(N, "numPr")) {
      // A value of 0 is stored like any other, since it must override a list number that comes
      // from the style. ListNo then turns it into "no list".
      if (pugi::xml_node Id = Child(C, "numId")) P.NumId = IntAttr(Id, "val");
      // Levels are held to 0..8, the nine that ReadNumbering and ListNo work with.
      if (pugi::xml_node L = Child(C, "ilvl")) P.Level = std::clamp(IntAttr(L, "val"), 0, 8);
    } else if (!std::strcmp(N, "pageBreakBefore")) {
      P.PageBreakBefore = OnOff(C);
    }
  }
  return P;
}

struct TStyleDef {
  // Holds what the style itself states plus the id of its base. The chain is followed in Resolve,
  // so a style may come before its base in the part.
  std::string BasedOn;
  TRunProps Run;
  TParaProps Para;
};

struct TLevelDef {
  // These defaults describe a level that the numbering part leaves out: decimal with a full stop,
  // starting at 1. A Left of 0 means that no indent was given, and ListNo then picks one by depth.
  TQXListType Type = qxlstDecimal;
  String Text = u"%s.";
  int Start = 1;
  int Left = 0;
};

// --- the reader ---------------------------------------------------------------------------------

class TDocxReader {
 public:
  TDocxReader(const std::vector<std::uint8_t>& Bytes, TImportTarget& Target)
      : FPackage(Bytes), FTarget(Target), FStyles(Target.Styles()) {}
  void Run();

 private:
  std::map<std::string, std::string> ReadRelations(const std::string& Part, std::map<std::string, std::string>* Types);
  void ReadStyles(const std::string& Part);
  void ReadNumbering(const std::string& Part);
  void Resolve(const std::string& Id, TRunProps* Run, TParaProps* Para, int Depth) const;

  void Blocks(const pugi::xml_node& Parent, TDocBuilder& B, int TableDepth, int Depth);
  void Paragraph(const pugi::xml_node& P, TDocBuilder& B, int Depth);
  void Inline(const pugi::xml_node& Parent, TDocBuilder& B, const TRunProps& Base, int Depth);
  void RunContent(const pugi::xml_node& R, TDocBuilder& B, const TRunProps& Base);
  void Picture(const pugi::xml_node& Node, TDocBuilder& B);
  void Table(const pugi::xml_node& Tbl, TDocBuilder& B, int TableDepth, int Depth);
  int TextStyleNo(const TRunProps& P);
  int ListNo(int NumId);

  TPackage FPackage;
  TImportTarget& FTarget;
  TStyleCache& FStyles;
  // The directory of the main part with its trailing slash, as in "word/", or empty when the part
  // lies at the package root.
  std::string FMainDir;
  std::map<std::string, std::string> FRelations;  // Id -> part name (inside the package)
  std::map<std::string, TStyleDef> FStyleDefs;
  TRunProps FDefaultRun;
  TParaProps FDefaultPara;
  std::string FDefaultParaStyle;
  // Each entry holds nine levels, which lets ListNo index 0..8 without a bounds test.
  std::map<int, std::vector<TLevelDef>> FAbstract;
  std::map<int, int> FNums;      // numId -> abstractNumId
  // Filled on first use by ListNo, failures included: -1 marks a numId that leads to no
  // definition.
  std::map<int, int> FListNos;   // numId -> list style
  int FFieldDepth = 0;
  // Kept on the reader and not per run, because a field's begin, instruction and end normally sit
  // in separate runs and RunContent sees one run at a time.
  bool FInInstruction = false;
};

// Resolves a relation's target against the directory of the part that names it.
std::string ResolveTarget(const std::string& Dir, std::string Target) {
  std::vector<std::string> Parts;
  // A leading slash counts from the package root, anything else from Dir. With Dir "word/", the
  // target "../media/a.png" becomes "word/../media/a.png" and then "media/a.png".
  std::string Path = !Target.empty() && Target[0] == '/' ? Target.substr(1) : Dir + Target;
  std::size_t From = 0;
  while (From <= Path.size()) {
    // When no slash is left, find returns npos and the minimum becomes the end of the path, so the
    // last segment is handled like the others. From then passes the size and the loop ends.
    const std::size_t Slash = std::min(Path.find('/', From), Path.size());
    const std::string Seg = Path.substr(From, Slash - From);
    if (Seg == "..") {
      // A ".." above the root is dropped, so the result stays a name inside the package.
      if (!Parts.empty()) Parts.pop_back();
    } else if (!Seg.empty() && Seg != ".") {
      Parts.push_back(Seg);
    }
    From = Slash + 1;
  }
  std::string Out;
  for (const std::string& P : Parts) Out += (Out.empty() ? "" : "/") + P;
  return Out;
}

std::map<std::string, std::string> TDocxReader::ReadRelations(const std::string& Part,
                                                              std::map<std::string, std::string>* Types) {
  std::map<std::string, std::string> Out;
  // Relations lie beside their part: "word/document.xml" leads to "word/_rels/document.xml.rels",
  // and an empty Part to "_rels/.rels", which describes the package itself.
  const std::size_t Slash = Part.rfind('/');
  const std::string Dir = Slash == std::string::npos ? "" : Part.substr(0, Slash + 1);
  const std::string File = Slash == std::string::npos ? Part : Part.substr(Slash + 1);
  const auto Data = FPackage.Read(Dir + "_rels/" + File + ".rels");
  // A part without relations is valid and gives an empty map.
  if (!Data) return Out;
  pugi::xml_document Doc;
  Parse(Doc, *Data, Dir + "_rels/" + File + ".rels");
  for (pugi::xml_node R : Doc.document_element().children()) {
    if (!Is(R, "Relationship")) continue;
    const char* Mode = Attr(R, "TargetMode");
    if (Mode && std::strcmp(Mode, "External") == 0) continue;  // never followed
    const char* Id = Attr(R, "Id");
    const char* Target = Attr(R, "Target");
    if (!Id || !Target) continue;
    const std::string Name = ResolveTarget(Dir, Target);
    // A repeated id keeps the last target.
    Out[Id] = Name;
    if (Types)
      if (const char* Type = Attr(R, "Type")) {
        // Types are keyed by the last segment of their URI, so ".../relationships/styles" is found
        // as "styles" whatever precedes it. Of several relations with one type, the last stays.
        const char* Last = std::strrchr(Type, '/');
        (*Types)[Last ? Last + 1 : Type] = Name;
      }
  }
  return Out;
}

void TDocxReader::ReadStyles(const std::string& Part) {
  const auto Data = FPackage.Read(Part);
  // A package without styles is accepted: paragraphs then start from empty defaults.
  if (!Data) return;
  pugi::xml_document Doc;
  Parse(Doc, *Data, Part);
  for (pugi::xml_node N : Doc.document_element().children()) {
    if (Is(N, "docDefaults")) {
      // Document defaults form the lowest layer; Paragraph copies them before it applies any
      // style.
      if (pugi::xml_node R = Child(Child(N, "rPrDefault"), "rPr")) FDefaultRun = ReadRunProps(R);
      if (pugi::xml_node P = Child(Child(N, "pPrDefault"), "pPr")) FDefaultPara = ReadParaProps(P);
    } else if (Is(N, "style")) {
      const char* Id = Attr(N, "styleId");
      // Without an id no paragraph, run or style could refer to it.
      if (!Id) continue;
      TStyleDef D;
      if (pugi::xml_node B = Child(N, "basedOn"))
        if (const char* V = Attr(B, "val")) D.BasedOn = V;
      if (pugi::xml_node R = Child(N, "rPr")) D.Run = ReadRunProps(R);
      if (pugi::xml_node P = Child(N, "pPr")) D.Para = ReadParaProps(P);
      const char* Type = Attr(N, "type");
      const char* Default = Attr(N, "default");
      // Applies to paragraphs that name no style. Should several styles claim to be the default,
      // the last one read is taken.
      if (Type && !std::strcmp(Type, "paragraph") && Default && (!std::strcmp(Default, "1") || !std::strcmp(Default, "true")))
        FDefaultParaStyle = Id;
      FStyleDefs[Id] = std::move(D);
    }
  }
}

// Applies the base style first and then the style itself, so the nearer definition wins. Either
// target may be null: RunContent passes no paragraph properties when it resolves a character
// style.
void TDocxReader::Resolve(const std::string& Id, TRunProps* Run, TParaProps* Para, int Depth) const {
  const auto It = FStyleDefs.find(Id);
  if (It == FStyleDefs.end() || Depth > 32) return;  // unknown, or a cycle of base styles
  // Two styles based on each other would recurse without end; Depth stops them after 33 levels,
  // and what was gathered on the way still applies.
  if (!It->second.BasedOn.empty()) Resolve(It->second.BasedOn, Run, Para, Depth + 1);
  if (Run) Run->Over(It->second.Run);
  if (Para) Para->Over(It->second.Para);
}

void TDocxReader::ReadNumbering(const std::string& Part) {
  const auto Data = FPackage.Read(Part);
  if (!Data) return;
  pugi::xml_document Doc;
  Parse(Doc, *Data, Part);
  for (pugi::xml_node N : Doc.document_element().children()) {
    if (Is(N, "abstractNum")) {
      // All nine levels exist from the start, so those the part omits keep the defaults of
      // TLevelDef.
      std::vector<TLevelDef> Levels(9);
      for (pugi::xml_node L : N.children()) {
        if (!Is(L, "lvl")) continue;
        const int I = IntAttr(L, "ilvl");
        if (I < 0 || I > 8) continue;
        TLevelDef& D = Levels[std::size_t(I)];
        if (pugi::xml_node S = Child(L, "start")) D.Start = std::clamp(IntAttr(S, "val", 1), 0, 1000000);
        if (pugi::xml_node F = Child(L, "numFmt")) {
          const char* V = Attr(F, "val");
          // A missing value and formats without a counterpart here both fall back to decimal.
          const std::string Fmt = V ? V : "decimal";
          D.Type = Fmt == "bullet" ? qxlstBullet
                   : Fmt == "lowerLetter" ? qxlstLowerAlpha
                   : Fmt == "upperLetter" ? qxlstUpperAlpha
                   : Fmt == "lowerRoman" ? qxlstLowerRoman
                   : Fmt == "upperRoman" ? qxlstUpperRoman
                                         : qxlstDecimal;
        }
        if (pugi::xml_node T = Child(L, "lvlText")) {
          const String Raw = Utf8ToString(Attr(T, "val") ? Attr(T, "val") : "");
          String Text;
          // Turns the level text into the editor's format string. For ilvl 1, "%1.%2." becomes
          // ".%s.": "%1" refers to the outer level and goes, "%2" becomes "%s". A percent sign
          // without a digit 1 to 9 after it is copied as it stands.
          for (std::size_t K = 0; K < Raw.size(); ++K) {
            if (Raw[K] == '%' && K + 1 < Raw.size() && Raw[K + 1] >= '1' && Raw[K + 1] <= '9') {
              // Only the level's own number is kept; references to outer levels are dropped.
              if (Raw[K + 1] - '1' == I) Text += u"%s";
              ++K;
            } else {
              Text += Raw[K];
            }
          }
          D.Text = Text;
        }
        if (pugi::xml_node Ind = Child(Child(L, "pPr"), "ind"))
          D.Left = IntAttr(Ind, Attr(Ind, "left") ? "left" : "start");
      }
      FAbstract[IntAttr(N, "abstractNumId")] = std::move(Levels);
    } else if (Is(N, "num")) {
      // Just the two ids are linked here. The definition is looked up in ListNo, so the order of
      // the elements in the part does not matter.
      FNums[IntAttr(N, "numId")] = IntAttr(Child(N, "abstractNumId"), "val");
    }
  }
}

// Gives the editor's list style number for a numId, or -1 for none. The style is built on first
// use, so lists that no paragraph uses add nothing to the editor's style.
int TDocxReader::ListNo(int NumId) {
  if (NumId <= 0) return -1;  // numId 0 removes numbering
  if (const auto It = FListNos.find(NumId); It != FListNos.end()) return It->second;
  const auto Num = FNums.find(NumId);
  // An unknown numId is mapped to FAbstract.end(), so one test covers both a missing num and a
  // missing abstract definition. The failure is cached as well.
  const auto Abs = Num == FNums.end() ? FAbstract.end() : FAbstract.find(Num->second);
  if (Abs == FAbstract.end()) return FListNos[NumId] = -1;
  TQXListStyle L;
  L.StyleName = u"List " + AsciiToString(std::to_string(NumId));
  for (int I = 0; I < 9; ++I) {
    const TLevelDef& D = Abs->second[std::size_t(I)];
    TQXListLevel& Level = L.AddLevel();
    Level.ListType = D.Type;
    Level.StartFrom = D.Start;
    // A bullet whose text is empty or longer than four characters is replaced by a round bullet;
    // shorter bullet texts and number formats are kept.
    Level.FormatString = D.Type == qxlstBullet ? (D.Text.empty() || D.Text.size() > 4 ? String(u"\u2022") : D.Text) : D.Text;
    // Without a positive indent a level gets 360 twips per depth: the third level (I = 2) is
    // placed at 1080.
    Level.LeftIndent = FStyles.FromTwips(D.Left > 0 ? D.Left : 360 * (I + 1));
  }
  return FListNos[NumId] = FStyles.ListStyle(L);
}

int TDocxReader::TextStyleNo(const TRunProps& P) {
  // Fields that a run cannot set here come from the base style. Font and size are replaced just
  // when the document states them.
  TQXTextStyle T = FStyles.BaseText();
  if (P.Font) T.FontName = *P.Font;
  if (P.Size) T.Size = *P.Size;
  // The base style's bold or italic must not leak in; the flags come from P alone, which already
  // contains the document defaults.
  T.Style = {};
  if (P.Bold.value_or(false)) T.Style.Include(qxfsBold);
  if (P.Italic.value_or(false)) T.Style.Include(qxfsItalic);
  if (P.Underline.value_or(false)) T.Style.Include(qxfsUnderline);
  if (P.Strike.value_or(false)) T.Style.Include(qxfsStrikeOut);
  // Text without a colour becomes opaque black, and a background of 0 stands for none.
  T.Color = P.Color.value_or(0xFF000000);
  T.BackColor = P.Back.value_or(0);
  T.Standard = false;
  return FStyles.TextStyle(T);
}

void TDocxReader::Run() {
  std::map<std::string, std::string> PackageTypes;
  // The empty name selects the relations of the package. They tell where the main part lies, and
  // the usual path is kept when they do not.
  ReadRelations("", &PackageTypes);  // _rels/.rels
  std::string Main = "word/document.xml";
  if (const auto It = PackageTypes.find("officeDocument"); It != PackageTypes.end()) Main = It->second;
  const auto Data = FPackage.Read(Main);
  // This is the one part that must exist. Styles and numbering may be missing.
  if (!Data) Fail("the package has no main document part");
  const std::size_t Slash = Main.rfind('/');
  FMainDir = Slash == std::string::npos ? "" : Main.substr(0, Slash + 1);
  std::map<std::string, std::string> Types;
  FRelations = ReadRelations(Main, &Types);
  // When no relation names the part, its usual name beside the main part is tried. Styles and
  // numbering must be complete before Blocks runs, because paragraphs resolve their ids at once.
  ReadStyles(Types.count("styles") ? Types["styles"] : FMainDir + "styles.xml");
  ReadNumbering(Types.count("numbering") ? Types["numbering"] : FMainDir + "numbering.xml");
  pugi::xml_document Doc;
  Parse(Doc, *Data, Main);
  const pugi::xml_node Body = Child(Doc.document_element(), "body");
  if (!Body) Fail("the main document has no body");
  // The builder belongs to the import target and not to the editor, which QXLoadDocX updates with
  // Commit.
  Blocks(Body, FTarget.Builder(), 0, 0);
}

void TDocxReader::Blocks(const pugi::xml_node& Parent, TDocBuilder& B, int TableDepth, int Depth) {
  // Content controls, insertions and tables all recurse, so the depth is bounded here before the
  // call stack can run out.
  if (Depth > MaxElementNesting) Fail("elements are nested too deeply");
  for (pugi::xml_node N : Parent.children()) {
    // Elements not named in this chain are skipped with their content. TableDepth grows for tables
    // alone, while Depth grows with each nested call; a content control without content passes a
    // null node and adds nothing.
    if (Is(N, "p")) Paragraph(N, B, Depth);
    else if (Is(N, "tbl")) Table(N, B, TableDepth + 1, Depth + 1);
    else if (Is(N, "sdt")) Blocks(Child(N, "sdtContent"), B, TableDepth, Depth + 1);
    else if (Is(N, "customXml") || Is(N, "ins")) Blocks(N, B, TableDepth, Depth + 1);
  }
}

void TDocxReader::Paragraph(const pugi::xml_node& P, TDocBuilder& B, int Depth) {
  const pugi::xml_node PPr = Child(P, "pPr");
  std::string StyleId = FDefaultParaStyle;
  if (pugi::xml_node S = Child(PPr, "pStyle"))
    if (const char* V = Attr(S, "val")) StyleId = V;
  // Formatting is layered in a fixed order: document defaults, then the style with its bases, then
  // the paragraph's own settings. Changing the order would let a style override direct formatting.
  TParaProps Para = FDefaultPara;
  TRunProps Run = FDefaultRun;
  Resolve(StyleId, &Run, &Para, 0);
  Para.Over(ReadParaProps(PPr));
  TQXParaStyle Q;
  // Starts from the editor's first paragraph style, so that settings not read from the document
  // keep that style's values.
  if (FStyles.GetStyle().ParaStyles.Count() > 0) Q.Assign(&FStyles.GetStyle().ParaStyles[0]);
  Q.Alignment = Para.Align.value_or(qxaLeft);
  // The local variable hides the method of the same name, hence the explicit this. A paragraph
  // without numbering passes 0 and gets -1.
  const int ListNo = this->ListNo(Para.NumId.value_or(0));
  // A list paragraph's indent comes from its list level.
  Q.LeftIndent = ListNo >= 0 ? 0 : FStyles.FromTwips(Para.Left.value_or(0));
  Q.FirstIndent = ListNo >= 0 ? 0 : FStyles.FromTwips(Para.First.value_or(0));
  Q.RightIndent = FStyles.FromTwips(Para.Right.value_or(0));
  Q.SpaceBefore = FStyles.FromTwips(Para.Before.value_or(0));
  Q.SpaceAfter = FStyles.FromTwips(Para.After.value_or(0));
  // The break goes in ahead of the text, and just while the builder's current paragraph has no
  // content yet.
  if (Para.PageBreakBefore.value_or(false) && B.ParagraphEmpty()) B.AddPageBreak();
  Inline(P, B, Run, Depth + 1);
  // Runs are added first, then the paragraph is closed with its style and list. The last argument
  // is the text style of the paragraph itself, without any run's own formatting.
  B.EndParagraph(FStyles.ParaStyle(Q), ListNo, Para.Level.value_or(0), TextStyleNo(Run));
}

void TDocxReader::Inline(const pugi::xml_node& Parent, TDocBuilder& B, const TRunProps& Base, int Depth) {
  if (Depth > MaxElementNesting) Fail("elements are nested too deeply");
  for (pugi::xml_node N : Parent.children()) {
    const char* Name = Local(N.name());
    // Wrappers such as links and insertions are opened, and their runs are read with the same base
    // formatting. Elements not listed are passed over, which leaves out the text of tracked
    // deletions ("del") and the source of a move ("moveFrom").
    if (!std::strcmp(Name, "r")) RunContent(N, B, Base);
    else if (!std::strcmp(Name, "hyperlink") || !std::strcmp(Name, "ins") || !std::strcmp(Name, "smartTag") ||
             !std::strcmp(Name, "fldSimple") || !std::strcmp(Name, "customXml") || !std::strcmp(Name, "moveTo") ||
             !std::strcmp(Name, "dir") || !std::strcmp(Name, "bdo"))
      Inline(N, B, Base, Depth + 1);
    else if (!std::strcmp(Name, "sdt"))
      Inline(Child(N, "sdtContent"), B, Base, Depth + 1);
  }
}

void TDocxReader::RunContent(const pugi::xml_node& R, TDocBuilder& B, const TRunProps& Base) {
  // Layers run formatting: the paragraph's result, then the character style, then the run's own
  // properties.
  TRunProps P = Base;
  const pugi::xml_node RPr = Child(R, "rPr");
  if (pugi::xml_node S = Child(RPr, "rStyle"))
    if (const char* V = Attr(S, "val")) Resolve(V, &P, nullptr, 0);
  P.Over(ReadRunProps(RPr));
  int StyleNo = -1;
  // The style number is worked out on first need and then reused. A run with nothing but field
  // marks or a picture thus adds no text style to the editor.
  auto Style = [&] { return StyleNo >= 0 ? StyleNo : (StyleNo = TextStyleNo(P)); };
  for (pugi::xml_node C : R.children()) {
    const char* N = Local(C.name());
    if (!std::strcmp(N, "fldChar")) {
      const char* T = Attr(C, "fldCharType");
      if (!T) continue;
      if (!std::strcmp(T, "begin")) {
        ++FFieldDepth;
        // Content is hidden from here until "separate", where the field's result starts, or until
        // "end" for a field without a result.
        FInInstruction = true;
      } else if (!std::strcmp(T, "separate")) {
        FInInstruction = false;
      } else if (!std::strcmp(T, "end")) {
        FFieldDepth = std::max(0, FFieldDepth - 1);
        FInInstruction = false;
      }
      continue;
    }
    if (FInInstruction) continue;  // a field's instruction: only its result is shown
    if (!std::strcmp(N, "t")) B.AddText(Utf8ToString(C.text().get()), Style());
    else if (!std::strcmp(N, "tab")) B.AddTab(Style());
    else if (!std::strcmp(N, "br") || !std::strcmp(N, "cr")) {
      const char* Type = Attr(C, "type");
      if (Type && !std::strcmp(Type, "page")) B.AddPageBreak();
      else B.AddLineBreak(Style());
    } else if (!std::strcmp(N, "noBreakHyphen")) B.AddText(u"\u2011", Style());
    else if (!std::strcmp(N, "sym")) {
      const char* V = Attr(C, "char");
      if (V) {
        // The code is hexadecimal. Symbol fonts use the private range from F000, so "F0B7" is
        // moved down to 0xB7, while "2022" stays. Text that does not parse gives 0 and is skipped.
        const unsigned long Code = std::strtoul(V, nullptr, 16);
        if (Code > 0 && Code < 0xFFFF) {
          const Char Ch = static_cast<Char>(Code >= 0xF000 ? Code - 0xF000 : Code);
          B.AddText(StringView(&Ch, 1), Style());
        }
      }
    } else if (!std::strcmp(N, "drawing") || !std::strcmp(N, "pict")) {
      Picture(C, B);
    }
  }
}

// Where no picture can be had, the method returns quietly and the text around it still loads. The
// size bounds in TPackage::Read are stricter: exceeding them ends the whole import.
void TDocxReader::Picture(const pugi::xml_node& Node, TDocBuilder& B) {
  // The first embedded picture of the drawing (a:blip r:embed, or v:imagedata r:id).
  pugi::xml_node Blip = Node.find_node([](const pugi::xml_node& N) { return Is(N, "blip") || Is(N, "imagedata"); });
  if (!Blip) return;
  const char* Id = Attr(Blip, "embed");
  // Drawings name the relation in "embed", the older VML pictures in "id".
  if (!Id) Id = Attr(Blip, "id");
  if (!Id) return;
  const auto Rel = FRelations.find(Id);
  if (Rel == FRelations.end()) return;  // an external link, or none: nothing is fetched
  const auto Data = FPackage.Read(Rel->second);
  if (!Data || Data->size() > MaxPictureBytes) return;
  TMemoryStream M;
  M.WriteBuffer(Data->data(), static_cast<std::int64_t>(Data->size()));
  // The write leaves the position at the end; without the rewind the decoder would find no data.
  M.SetPosition(0);
  auto Graphic = QXGraphicHandler().CreateGraphicFromStream(M);
  if (!Graphic) return;
  TQXStyleLength W = 0, H = 0;
  if (pugi::xml_node Ext = Node.find_node([](const pugi::xml_node& N) { return Is(N, "extent"); })) {
    // Extents are in EMU, 914400 to the inch. They are read as doubles and clamped, so an absurd
    // number cannot overflow the conversion.
    const double Cx = std::strtod(Attr(Ext, "cx") ? Attr(Ext, "cx") : "0", nullptr);
    const double Cy = std::strtod(Attr(Ext, "cy") ? Attr(Ext, "cy") : "0", nullptr);
    W = FStyles.FromEMU(std::clamp(Cx, 0.0, 1e10));
    H = FStyles.FromEMU(std::clamp(Cy, 0.0, 1e10));
    // A stated size equal to the picture's own pixel size is stored as 0, which the writer in turn
    // treats as "use the picture's own size". A picture without an extent keeps 0 as well.
    if (W == FStyles.FromPixels(Graphic->GetWidth()) && H == FStyles.FromPixels(Graphic->GetHeight())) W = H = 0;
  }
  String Alt;
  if (pugi::xml_node Pr = Node.find_node([](const pugi::xml_node& N) { return Is(N, "docPr"); }))
    if (const char* D = Attr(Pr, "descr")) Alt = Utf8ToString(D);
  B.AddPicture(std::move(Graphic), W, H, std::move(Alt));
}

void TDocxReader::Table(const pugi::xml_node& Tbl, TDocBuilder& B, int TableDepth, int Depth) {
  // Checked before any row is read. Blocks passes TableDepth + 1, so a table in the body has depth
  // 1.
  if (TableDepth > MaxTableNesting) Fail("tables are nested deeper than 32");
  std::vector<TImportRow> Rows;
  for (pugi::xml_node Tr : Tbl.children()) {
    if (!Is(Tr, "tr")) continue;
    TImportRow Row;
    // A row that starts further right gets one empty cell spanning the skipped columns, so its
    // real cells stay under the right ones. A count of 0 adds none.
    if (pugi::xml_node Before = Child(Child(Tr, "trPr"), "gridBefore")) {
      TImportCell Pad;
      Pad.ColSpan = std::clamp(IntAttr(Before, "val", 0), 0, MaxTableColumns);
      if (Pad.ColSpan > 0) Row.push_back(std::move(Pad));
    }
    for (pugi::xml_node Tc : Tr.children()) {
      // A cell may be wrapped in a content control; its first inner cell is taken. Tc is a copy,
      // so replacing it does not disturb the loop.
      if (Is(Tc, "sdt")) Tc = Child(Child(Tc, "sdtContent"), "tc");
      if (!Tc || !Is(Tc, "tc")) continue;
      TImportCell Cell;
      const pugi::xml_node Pr = Child(Tc, "tcPr");
      // The span is held to 1..MaxTableColumns, so a huge number in the document cannot inflate
      // the grid.
      if (pugi::xml_node S = Child(Pr, "gridSpan")) Cell.ColSpan = std::clamp(IntAttr(S, "val", 1), 1, MaxTableColumns);
      if (pugi::xml_node V = Child(Pr, "vMerge")) {
        const char* Val = Attr(V, "val");
        // A vertical merge without a value continues the cell above; "restart" opens a new merged
        // cell that keeps its own content.
        Cell.MergedUp = !Val || std::strcmp(Val, "restart") != 0;
      }
      if (pugi::xml_node S = Child(Pr, "shd")) {
        TAlphaColor Col;
        if (HexColor(Attr(S, "fill"), Col)) Cell.Color = Col;
      }
      if (pugi::xml_node V = Child(Pr, "vAlign")) {
        const char* Val = Attr(V, "val");
        if (Val && !std::strcmp(Val, "center")) Cell.VAlign = qxvaAbsMiddle;
        else if (Val && !std::strcmp(Val, "bottom")) Cell.VAlign = qxvaAbsBottom;
      }
      // Only an explicit nil or none hides a side; anything else keeps the table's grid.
      for (pugi::xml_node B : Child(Pr, "tcBorders").children()) {
        // Inside this loop B is a border element and hides the builder of the same name.
        const char* Val = Attr(B, "val");
        if (!Val || (std::strcmp(Val, "nil") != 0 && std::strcmp(Val, "none") != 0)) continue;
        if (Is(B, "top")) Cell.Borders &= ~QXCellBorderTop;
        else if (Is(B, "bottom")) Cell.Borders &= ~QXCellBorderBottom;
        else if (Is(B, "left") || Is(B, "start")) Cell.Borders &= ~QXCellBorderLeft;
        else if (Is(B, "right") || Is(B, "end")) Cell.Borders &= ~QXCellBorderRight;
      }
      if (pugi::xml_node W = Child(Pr, "tcW")) {
        const char* Type = Attr(W, "type");
        // Widths are used when given in twips ("dxa"); percentages and automatic widths leave the
        // cell's default. Negative numbers become 0.
        if (Type && !std::strcmp(Type, "dxa")) Cell.Width = FStyles.FromTwips(std::max(0, IntAttr(W, "w")));
      }
      // A cell merged upwards is covered by the one above, so its content is not read. Other cells
      // get a builder of their own, and Finish must run before the cell is moved into the row.
      if (!Cell.MergedUp) {
        Cell.Content = NewCellContent(FStyles);
        TDocBuilder CellBuilder(*Cell.Content, FStyles);
        Blocks(Tc, CellBuilder, TableDepth, Depth + 1);
        CellBuilder.Finish();
      }
      Row.push_back(std::move(Cell));
    }
    Rows.push_back(std::move(Row));
  }
  B.AddTable(BuildTable(Rows));
}

}  // namespace

// Bytes is declared before the reader, which borrows it. Commit comes last, so an exception from
// Run leaves the collected document unused.
void QXLoadDocX(TCustomQuillon& Editor, TStream& Stream) {
  const std::vector<std::uint8_t> Bytes = ReadAll(Stream);
  TImportTarget Target(Editor);
  TDocxReader Reader(Bytes, Target);
  Reader.Run();
  Target.Commit();
}

}  // namespace qx
