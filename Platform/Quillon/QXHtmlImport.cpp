// The HTML importer: a bounded gumbo tree walked into the document builder.
#include "Quillon/QXHtmlImport.h"

#include <gumbo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Graphics/Picture.h"
#include "Quillon/QXImportPrivate.h"

namespace qx {

using namespace qximport;

namespace {

// The parser's tree is freed recursively, so the depth of the markup is bounded before it is
// parsed: open tags minus closed ones, not counting elements that close by themselves.
void CheckNesting(const std::string& Html) {
  // Tags that may stand without a closing tag are left out of the count both when opened and when
  // closed, so a page with a thousand unclosed <p> or <li> tags adds nothing to the depth.
  static const char* const SelfClosing[] = {"br", "img", "hr", "meta", "link", "input", "col", "area", "base",
                                            "wbr", "source", "track", "embed", "param", "p", "li", "td", "th",
                                            "tr", "option", "dt", "dd", "keygen", "basefont", "frame", "!"};
  int Depth = 0;
  // The bound I + 1 < size keeps the look at the character after '<' inside the text and also
  // covers an empty page.
  for (std::size_t I = 0; I + 1 < Html.size(); ++I) {
    if (Html[I] != '<') continue;
    const bool Close = Html[I + 1] == '/';
    std::size_t J = I + 1 + (Close ? 1 : 0);
    std::string Name;
    // Reading stops after 16 characters, enough to tell the listed names apart. A '<' followed by
    // neither a letter, a digit, '!' nor '/' gives an empty name and is taken as plain text.
    while (J < Html.size() && Name.size() < 16 && (std::isalnum(static_cast<unsigned char>(Html[J])) || Html[J] == '!'))
      Name += static_cast<char>(std::tolower(static_cast<unsigned char>(Html[J++])));
    if (Name.empty()) continue;
    // Comments and doctypes begin with '!' and match the "!" entry whatever follows, for example
    // "!doctype".
    if (std::any_of(std::begin(SelfClosing), std::end(SelfClosing),
                    [&](const char* S) { return Name == S || (Name[0] == '!' && S[0] == '!'); }))
      continue;
    // A stray closing tag cannot push the depth below 0, so it gives no credit to later opening
    // tags. The limit is four times the tree limit because this count is rough: an element left
    // open stays counted, while Node checks the real depth afterwards.
    if (Close) Depth = std::max(0, Depth - 1);
    else if (++Depth > 4 * MaxElementNesting) throw EQuillonError(u"HTML elements are nested too deeply");
  }
}

std::string Lower(std::string S) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // UTF-8 bytes above 127 can be where char is signed.
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

std::string Trimmed(std::string_view S) {
  while (!S.empty() && std::isspace(static_cast<unsigned char>(S.front()))) S.remove_prefix(1);
  while (!S.empty() && std::isspace(static_cast<unsigned char>(S.back()))) S.remove_suffix(1);
  return std::string(S);
}

// Gives null when the attribute is absent, so callers test the pointer before use. The text
// belongs to the parser's tree and is valid until Run destroys that tree.
const char* AttrOf(const GumboElement& E, const char* Name) {
  const GumboAttribute* A = gumbo_get_attribute(&E.attributes, Name);
  return A ? A->value : nullptr;
}

// A CSS length in points (pt, px, em relative to Base points, %, in, cm, mm); False when bad.
bool CssLengthPt(const std::string& V, double Base, double& Pt) {
  char* End = nullptr;
  const double X = std::strtod(V.c_str(), &End);
  // Text without a leading number, such as "auto", leaves End at the start and is refused; "inf"
  // and "nan" are numbers to strtod and are refused by isfinite. Pt is left untouched whenever the
  // result is False.
  if (End == V.c_str() || !std::isfinite(X)) return false;
  const std::string Unit = Trimmed(End);
  // A bare number counts as pixels, at 96 to the inch: "12px" and "12" both give 9 points. With
  // Base 12, "1.5em" gives 18 and "50%" gives 6. Units are compared in lower case, so callers
  // lower the value first.
  if (Unit == "pt") Pt = X;
  else if (Unit == "px" || Unit.empty()) Pt = X * 0.75;
  else if (Unit == "em" || Unit == "rem") Pt = X * Base;
  else if (Unit == "%") Pt = X * Base / 100;
  else if (Unit == "in") Pt = X * 72;
  else if (Unit == "cm") Pt = X * 72 / 2.54;
  else if (Unit == "mm") Pt = X * 72 / 25.4;
  else return false;
  return true;
}

// Character formatting handed down the tree. Node takes it by value, so what an element changes
// reaches its descendants and is gone again for its siblings.
struct TFmt {
  TQXTextStyle Text;
  bool Pre = false;
};

// Paragraph and list settings handed down by value like TFmt. What must survive from one sibling
// to the next, such as a waiting list marker, lives in TCtx instead.
struct TBlock {
  TQXParaStyle Para;
  // ListNo is -1 outside lists, and an li found there gets no marker.
  int ListNo = -1, Level = 0;
  int ListDepth = 0;   // nesting of ul/ol
  bool Ordered = false;
  int NextNumber = 1;  // of the innermost ordered list
};

// Walks the parsed tree once, depth first, and feeds a document builder as it goes. Text collects
// in the builder's current paragraph until EndPara closes it, and each table cell gets a builder
// and context of its own. The style cache and target are borrowed and must outlive the reader.
class THtmlReader {
 public:
  THtmlReader(TImportTarget& Target) : FTarget(Target), FStyles(Target.Styles()) {}
  void Run(const std::string& Html);

 private:
  // The running state of one output document, shared by reference among all nodes that write into
  // it: one for the page and a new one per table cell.
  struct TCtx {
    TDocBuilder* B;
    // True when a following blank would be redundant: at the start of a paragraph, after a line
    // break or after another blank. It starts as True so that indentation in the source does not
    // become a leading space.
    bool LastSpace = true;
    // The list marker the next paragraph of this context takes.
    int MarkerList = -1, MarkerLevel = 0, MarkerStart = 1;
    bool MarkerReset = false;
    // The next list item restarts its list's numbering at NextStart.
    bool ResetNext = false;
    int NextStart = 1;
  };
  void Node(const GumboNode* N, TCtx& C, TFmt F, TBlock K, int Depth);
  void Children(const GumboNode* N, TCtx& C, const TFmt& F, const TBlock& K, int Depth);
  void Text(const char* Utf8, TCtx& C, const TFmt& F);
  void EndPara(TCtx& C, const TFmt& F, const TBlock& K);
  void ApplyCss(const char* Style, TFmt& F, TBlock& K);
  void Image(const GumboElement& E, TCtx& C);
  void Table(const GumboNode* N, TCtx& C, const TFmt& F, const TBlock& K, int Depth);
  int ListStyle(bool Ordered);

  TImportTarget& FTarget;
  TStyleCache& FStyles;
  // Numbers of the two list styles, -1 until the first list of that kind needs one.
  int FBulletList = -1, FNumberList = -1;
  int FTableDepth = 0;
};

int THtmlReader::ListStyle(bool Ordered) {
  // All lists of a kind share one style, created on first use. Separate ordered lists are
  // therefore told apart by restarting the numbering, which Node and EndPara arrange through the
  // context's marker fields.
  int& No = Ordered ? FNumberList : FBulletList;
  if (No >= 0) return No;
  TQXListStyle L;
  L.StyleName = Ordered ? u"Numbered list" : u"Bulleted list";
  static const char16_t* const Bullets[] = {u"\u2022", u"\u25e6", u"\u25aa"};
  // Nine levels match the cap of 8 that Node puts on the level. The bullets repeat every three
  // levels, and the indents grow by 24 pixels each: 24, 48 and so on up to 216.
  for (int I = 0; I < 9; ++I) {
    TQXListLevel& Level = L.AddLevel();
    Level.ListType = Ordered ? qxlstDecimal : qxlstBullet;
    Level.FormatString = Ordered ? u"%s." : Bullets[I % 3];
    Level.LeftIndent = FStyles.FromPixels(24.0 * (I + 1));
  }
  return No = FStyles.ListStyle(L);
}

void THtmlReader::EndPara(TCtx& C, const TFmt& F, const TBlock& K) {
  // Calling this with nothing collected does nothing, so Node can call it both before and after a
  // block without making blank paragraphs. A waiting marker overrides that: an li without text
  // still yields its paragraph.
  if (C.B->ParagraphEmpty() && C.MarkerList < 0) return;
  C.B->EndParagraph(FStyles.ParaStyle(K.Para), C.MarkerList, C.MarkerLevel, FStyles.TextStyle(F.Text), C.MarkerStart,
                    C.MarkerReset);
  // The marker is used up here, so a second paragraph within the same li carries none.
  C.MarkerList = -1;
  C.MarkerReset = false;
  C.LastSpace = true;
}

void THtmlReader::Text(const char* Utf8, TCtx& C, const TFmt& F) {
  const String T = Utf8ToString(Utf8);
  const int Style = FStyles.TextStyle(F.Text);
  // Preformatted text keeps its blanks; tabs and line feeds become builder calls, since they are
  // not ordinary text there. "a\tb" turns into the text "a", a tab and the text "b".
  if (F.Pre) {
    std::size_t From = 0;
    for (std::size_t I = 0; I <= T.size(); ++I) {
      if (I < T.size() && T[I] != '\n' && T[I] != '\t') continue;
      if (I > From) C.B->AddText(StringView(T).substr(From, I - From), Style);
      if (I < T.size()) T[I] == '\t' ? C.B->AddTab(Style) : C.B->AddLineBreak(Style);
      From = I + 1;
    }
    C.LastSpace = false;
    return;
  }
  String Out;
  Out.reserve(T.size());
  for (Char Ch : T) {
    // These are the blanks HTML collapses. A no-break space is not among them and is kept as a
    // character.
    const bool Space = Ch == ' ' || Ch == '\t' || Ch == '\n' || Ch == '\r' || Ch == '\f';
    if (Space) {
      // A run of blanks gives one space, and the flag carries over to the next text node: "a </b>
      // b" keeps one space although the blanks sit on both sides of a tag.
      if (!C.LastSpace) Out += u' ';
      C.LastSpace = true;
    } else {
      Out += Ch;
      C.LastSpace = false;
    }
  }
  C.B->AddText(Out, Style);
}

// Calls Visit(property, value) for each "property: value" declaration of a style attribute,
// the property trimmed and in lower case, the value trimmed; text without a colon is skipped.
template <typename TVisit>
void ForEachCssDeclaration(const char* Style, TVisit&& Visit) {
  // A missing style attribute means no declarations, so callers can pass the result of AttrOf
  // directly.
  if (!Style) return;
  const std::string S = Style;
  std::size_t From = 0;
  while (From < S.size()) {
    // The last declaration needs no semicolon: when none is found, the end of the text takes its
    // place.
    const std::size_t Semi = std::min(S.find(';', From), S.size());
    const std::string Decl = S.substr(From, Semi - From);
    From = Semi + 1;
    // The split is at the first colon, so further colons stay in the value.
    const std::size_t Colon = Decl.find(':');
    if (Colon == std::string::npos) continue;
    Visit(Lower(Trimmed(Decl.substr(0, Colon))), Trimmed(Decl.substr(Colon + 1)));
  }
}

// The sides of a cell's style that keep a border: "border" and "border-<side>" (or their
// "-style") of none or hidden hide them; a later declaration wins.
std::uint8_t CellBordersOfCss(const char* Style) {
  std::uint8_t Sides = QXCellBordersAll;
  ForEachCssDeclaration(Style, [&Sides](std::string Prop, const std::string& Value) {
    // "border-left-style" is shortened to "border-left" and "border-style" to "border", so one
    // table of names serves both forms. Other properties ending in "-style", such as "font-style",
    // match no side and are passed over.
    if (Prop.size() > 6 && Prop.compare(Prop.size() - 6, 6, "-style") == 0) Prop.resize(Prop.size() - 6);
    const std::string V = Lower(Value);
    const std::uint8_t Bits = Prop == "border"          ? QXCellBordersAll
                              : Prop == "border-left"   ? QXCellBorderLeft
                              : Prop == "border-top"    ? QXCellBorderTop
                              : Prop == "border-right"  ? QXCellBorderRight
                              : Prop == "border-bottom" ? QXCellBorderBottom
                                                        : 0;
    if (!Bits) return;
    const bool None = V == "none" || V == "hidden" || V == "0";
    // The order of declarations matters: "border: none; border-left: solid" clears all sides and
    // then gives the left one back.
    Sides = static_cast<std::uint8_t>(None ? Sides & ~Bits : Sides | Bits);
  });
  return Sides;
}

void THtmlReader::ApplyCss(const char* Style, TFmt& F, TBlock& K) {
  ForEachCssDeclaration(Style, [&](const std::string& Prop, std::string Value) {
    // "!important" is cut off so that the value can be recognised; it gives no precedence, and the
    // later declaration still wins.
    if (const std::size_t Imp = Lower(Value).find("!important"); Imp != std::string::npos) Value = Trimmed(Value.substr(0, Imp));
    // Keywords, colours and units are matched on the lower-case copy, while Value keeps its case
    // for the font name.
    const std::string V = Lower(Value);
    TAlphaColor Col;
    double Pt;
    if (Prop == "color") {
      if (ParseCssColor(V, Col)) F.Text.Color = Col;
    } else if (Prop == "background-color" || Prop == "background") {
      if (ParseCssColor(V, Col)) F.Text.BackColor = Col;
    } else if (Prop == "font-weight") {
      // Words such as "normal" read as 0 and numbers are compared with 600, so "500" turns bold
      // off and "700" turns it on.
      const bool Bold = V == "bold" || V == "bolder" || std::atoi(V.c_str()) >= 600;
      Bold ? F.Text.Style.Include(qxfsBold) : F.Text.Style.Exclude(qxfsBold);
    } else if (Prop == "font-style") {
      V == "italic" || V == "oblique" ? F.Text.Style.Include(qxfsItalic) : F.Text.Style.Exclude(qxfsItalic);
    } else if (Prop == "text-decoration" || Prop == "text-decoration-line") {
      if (V.find("underline") != std::string::npos) F.Text.Style.Include(qxfsUnderline);
      if (V.find("line-through") != std::string::npos) F.Text.Style.Include(qxfsStrikeOut);
      if (V == "none") {
        F.Text.Style.Exclude(qxfsUnderline);
        F.Text.Style.Exclude(qxfsStrikeOut);
      }
    } else if (Prop == "font-size") {
      // Relative sizes build on the size inherited so far: 1.5em inside 12 points gives 18, and
      // 0.5em inside that gives 9. The result is rounded to half points, so 13px, which is 9.75
      // points, becomes 10. Sizes out of range leave the old one.
      if (CssLengthPt(V, F.Text.Size, Pt) && Pt >= 1 && Pt <= 1638) F.Text.Size = std::round(Pt * 2) / 2;
    } else if (Prop == "font-family") {
      std::string First = Trimmed(Value.substr(0, Value.find(',')));
      // Quotes are stripped from the first family of the list: "'Times New Roman', serif" gives
      // Times New Roman. The length test keeps the substr count from going below zero.
      if (First.size() >= 2 && (First.front() == '\'' || First.front() == '"')) First = First.substr(1, First.size() - 2);
      if (!First.empty() && First.size() < 128) F.Text.FontName = Utf8ToString(First);
    } else if (Prop == "text-align") {
      K.Para.Alignment = V == "center" ? qxaCenter : V == "right" || V == "end" ? qxaRight : V == "justify" ? qxaJustify : qxaLeft;
    } else if (Prop == "margin-left" || Prop == "padding-left") {
      // A point is 20 twips. The clamp bounds the value before conversion and drops negative
      // margins, while text-indent below accepts negative values for hanging first lines.
      if (CssLengthPt(V, F.Text.Size, Pt)) K.Para.LeftIndent = FStyles.FromTwips(std::clamp(Pt, 0.0, 1e5) * 20);
    } else if (Prop == "text-indent") {
      if (CssLengthPt(V, F.Text.Size, Pt)) K.Para.FirstIndent = FStyles.FromTwips(std::clamp(Pt, -1e5, 1e5) * 20);
    } else if (Prop == "margin-top") {
      if (CssLengthPt(V, F.Text.Size, Pt)) K.Para.SpaceBefore = FStyles.FromTwips(std::clamp(Pt, 0.0, 1e5) * 20);
    } else if (Prop == "margin-bottom") {
      if (CssLengthPt(V, F.Text.Size, Pt)) K.Para.SpaceAfter = FStyles.FromTwips(std::clamp(Pt, 0.0, 1e5) * 20);
    }
  });
}

// Base64 or percent-encoded payload of a data: URI.
bool DataUriBytes(std::string_view Uri, std::vector<std::uint8_t>& Out) {
  if (Uri.size() < 5 || Lower(std::string(Uri.substr(0, 5))) != "data:") return false;
  const std::size_t Comma = Uri.find(',');
  if (Comma == std::string_view::npos) return false;
  // The encoding is named between "data:" and the comma. The prefix test above ensures that the
  // comma lies at position 5 or later, so the length here cannot wrap around.
  const bool Base64 = Lower(std::string(Uri.substr(5, Comma - 5))).find(";base64") != std::string::npos;
  const std::string_view Payload = Uri.substr(Comma + 1);
  // The encoded length is checked before anything is decoded, so an oversized payload does not
  // grow Out.
  if (Payload.size() > MaxPictureBytes * 2) return false;
  if (!Base64) {
    for (std::size_t I = 0; I < Payload.size(); ++I)
      if (Payload[I] == '%' && I + 2 < Payload.size()) {
        Out.push_back(static_cast<std::uint8_t>(std::strtol(std::string(Payload.substr(I + 1, 2)).c_str(), nullptr, 16)));
        I += 2;
      } else {
        Out.push_back(static_cast<std::uint8_t>(Payload[I]));
      }
    return true;
  }
  std::uint32_t Acc = 0;
  int Bits = 0;
  for (char C : Payload) {
    int V;
    if (C >= 'A' && C <= 'Z') V = C - 'A';
    else if (C >= 'a' && C <= 'z') V = C - 'a' + 26;
    else if (C >= '0' && C <= '9') V = C - '0' + 52;
    else if (C == '+' || C == '-') V = 62;
    else if (C == '/' || C == '_') V = 63;
    else continue;  // padding and blanks
    // Each character adds 6 bits and a byte leaves from the top as soon as 8 are there. For "TW",
    // 19 and 22 make 12 bits with the value 1238; shifted right by 4 this is 77, the letter M, and
    // 4 bits wait for the next character. Old bits shift out of Acc or are cut by the cast.
    Acc = (Acc << 6) | std::uint32_t(V);
    Bits += 6;
    if (Bits >= 8) {
      Bits -= 8;
      Out.push_back(static_cast<std::uint8_t>(Acc >> Bits));
    }
  }
  return true;
}

void THtmlReader::Image(const GumboElement& E, TCtx& C) {
  const char* Src = AttrOf(E, "src");
  std::vector<std::uint8_t> Bytes;
  // A picture with any other kind of source is left out; nothing is fetched from disk or network.
  if (!Src || !DataUriBytes(Src, Bytes) || Bytes.empty()) return;  // only pictures inside the document
  TMemoryStream M;
  M.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  // Writing left the position at the end, and the graphic has to be read from the start.
  M.SetPosition(0);
  auto Graphic = QXGraphicHandler().CreateGraphicFromStream(M);
  if (!Graphic) return;
  auto Px = [](const char* V) { return V ? std::clamp(std::atoi(V), 0, 100000) : 0; };
  int W = Px(AttrOf(E, "width")), H = Px(AttrOf(E, "height"));
  const int W0 = Graphic->GetWidth(), H0 = Graphic->GetHeight();
  // With one side given, the other follows the picture's proportions: width 200 on a 400 x 300
  // picture gives height 150. The tests against 0 prevent a division by zero.
  if (W > 0 && H == 0 && W0 > 0) H = static_cast<int>(std::lround(double(W) * H0 / W0));
  if (H > 0 && W == 0 && H0 > 0) W = static_cast<int>(std::lround(double(H) * W0 / H0));
  // A size equal to the picture's own is passed on as 0, the same as when the page gives no size.
  if (W == W0 && H == H0) W = H = 0;
  const char* Alt = AttrOf(E, "alt");
  C.B->AddPicture(std::move(Graphic), W ? FStyles.FromPixels(W) : 0, H ? FStyles.FromPixels(H) : 0,
                  Alt ? Utf8ToString(Alt) : String());
  C.LastSpace = false;
}

void THtmlReader::Table(const GumboNode* N, TCtx& C, const TFmt& F, const TBlock& K, int Depth) {
  // Each nested table recurses through Children and Node back to here, so the depth is bounded. A
  // throw skips the decrement below, but it also ends the import and with it this reader.
  if (++FTableDepth > MaxTableNesting) throw EQuillonError(u"HTML tables are nested deeper than 32");
  std::vector<TImportRow> Rows;
  auto AddRow = [&](const GumboNode* Tr) {
    TImportRow Row;
    const GumboVector& Cells = Tr->v.element.children;
    for (unsigned I = 0; I < Cells.length; ++I) {
      const auto* Td = static_cast<const GumboNode*>(Cells.data[I]);
      if (Td->type != GUMBO_NODE_ELEMENT || (Td->v.element.tag != GUMBO_TAG_TD && Td->v.element.tag != GUMBO_TAG_TH))
        continue;
      TImportCell Cell;
      const GumboElement& E = Td->v.element;
      // Text that is not a number reads as 0 and is raised to 1; a missing attribute leaves the
      // cell's default.
      if (const char* S = AttrOf(E, "colspan")) Cell.ColSpan = std::clamp(std::atoi(S), 1, MaxTableColumns);
      if (const char* S = AttrOf(E, "rowspan")) Cell.RowSpan = std::clamp(std::atoi(S), 1, 65534);
      TFmt CF = F;
      // A new TBlock gives the cell no list state, so a list inside it starts at level 0 even when
      // the table stands in an li. The paragraph style is inherited without its indents, which
      // apply to the table's surroundings.
      TBlock CK;
      CK.Para = K.Para;
      CK.Para.LeftIndent = CK.Para.FirstIndent = 0;
      // Bold is set before the style attribute is applied, so a th can switch it off with
      // "font-weight: normal". The bgcolor and align attributes come first for the same reason.
      if (E.tag == GUMBO_TAG_TH) CF.Text.Style.Include(qxfsBold);
      TAlphaColor Col;
      if (const char* Bg = AttrOf(E, "bgcolor"); Bg && ParseCssColor(Bg, Col)) Cell.Color = Col;
      if (const char* A = AttrOf(E, "align")) {
        const std::string V = Lower(A);
        CK.Para.Alignment = V == "center" ? qxaCenter : V == "right" ? qxaRight : qxaLeft;
      }
      // A background in the cell's style belongs to the whole cell, not to its text. The text
      // background is zeroed to see whether ApplyCss sets one; if so it becomes the cell colour,
      // and the inherited text background is put back before the children are read.
      TFmt Probe = CF;
      Probe.Text.BackColor = 0;
      ApplyCss(AttrOf(E, "style"), Probe, CK);
      Cell.Borders = CellBordersOfCss(AttrOf(E, "style"));
      if (Probe.Text.BackColor) Cell.Color = Probe.Text.BackColor;
      Probe.Text.BackColor = CF.Text.BackColor;
      CF = Probe;
      if (const char* V = AttrOf(E, "valign")) {
        const std::string L = Lower(V);
        Cell.VAlign = L == "middle" || L == "center" ? qxvaAbsMiddle : L == "bottom" ? qxvaAbsBottom : qxvaAbsTop;
      }
      Cell.Content = NewCellContent(FStyles);
      TDocBuilder B(*Cell.Content, FStyles);
      // The cell's own context keeps its blanks and list markers apart from the paragraph still
      // open around the table.
      TCtx CC{&B};
      Children(Td, CC, CF, CK, Depth + 1);
      EndPara(CC, CF, CK);
      B.Finish(FStyles.ParaStyle(CK.Para));
      Row.push_back(std::move(Cell));
    }
    Rows.push_back(std::move(Row));
  };
  // Rows directly in the table or in its sections, in document order.
  const GumboVector& Kids = N->v.element.children;
  for (unsigned I = 0; I < Kids.length; ++I) {
    const auto* K2 = static_cast<const GumboNode*>(Kids.data[I]);
    if (K2->type != GUMBO_NODE_ELEMENT) continue;
    const GumboTag T = K2->v.element.tag;
    if (T == GUMBO_TAG_TR) AddRow(K2);
    else if (T == GUMBO_TAG_THEAD || T == GUMBO_TAG_TBODY || T == GUMBO_TAG_TFOOT) {
      const GumboVector& R = K2->v.element.children;
      for (unsigned J = 0; J < R.length; ++J) {
        const auto* Tr = static_cast<const GumboNode*>(R.data[J]);
        if (Tr->type == GUMBO_NODE_ELEMENT && Tr->v.element.tag == GUMBO_TAG_TR) AddRow(Tr);
      }
    }
  }
  --FTableDepth;
  // The rows were built in their own documents, so the outer paragraph is still as it was when the
  // table began. It has to be closed before AddTable so that the table follows the text in front
  // of it.
  EndPara(C, F, K);
  C.B->AddTable(BuildTable(Rows), FStyles.ParaStyle(K.Para));
  C.LastSpace = true;
}

void THtmlReader::Children(const GumboNode* N, TCtx& C, const TFmt& F, const TBlock& K, int Depth) {
  const GumboVector& Kids = N->v.element.children;
  for (unsigned I = 0; I < Kids.length; ++I) Node(static_cast<const GumboNode*>(Kids.data[I]), C, F, K, Depth + 1);
}

void THtmlReader::Node(const GumboNode* N, TCtx& C, TFmt F, TBlock K, int Depth) {
  // This bounds the recursion on the actual tree, which can be deeper than the tags suggest
  // because the parser adds elements of its own.
  if (Depth > MaxElementNesting) throw EQuillonError(u"HTML elements are nested too deeply");
  switch (N->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE: Text(N->v.text.text, C, F); return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: break;
    default: return;
  }
  const GumboElement& E = N->v.element;
  switch (E.tag) {
    // The whole subtree is skipped, including its text, so scripts do not show up as content.
    // Rules in a style element have no effect either; formatting comes from tags, attributes and
    // style attributes.
    case GUMBO_TAG_HEAD: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_SELECT: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH: case GUMBO_TAG_TEXTAREA:
      return;
    case GUMBO_TAG_BR:
      C.B->AddLineBreak(FStyles.TextStyle(F.Text));
      // The source line usually ends right after <br>, and that line feed must not become a space
      // at the start of the new line.
      C.LastSpace = true;
      return;
    case GUMBO_TAG_IMG: Image(E, C); return;
    case GUMBO_TAG_HR:
      EndPara(C, F, K);
      C.B->AddHorizontalLine();
      return;
    case GUMBO_TAG_TABLE: Table(N, C, F, K, Depth); return;
    default: break;
  }
  // Inline formatting by tag.
  switch (E.tag) {
    case GUMBO_TAG_B: case GUMBO_TAG_STRONG: F.Text.Style.Include(qxfsBold); break;
    case GUMBO_TAG_I: case GUMBO_TAG_EM: case GUMBO_TAG_CITE: case GUMBO_TAG_VAR: case GUMBO_TAG_DFN:
      F.Text.Style.Include(qxfsItalic);
      break;
    case GUMBO_TAG_U: case GUMBO_TAG_INS: F.Text.Style.Include(qxfsUnderline); break;
    case GUMBO_TAG_S: case GUMBO_TAG_STRIKE: case GUMBO_TAG_DEL: F.Text.Style.Include(qxfsStrikeOut); break;
    case GUMBO_TAG_CODE: case GUMBO_TAG_TT: case GUMBO_TAG_KBD: case GUMBO_TAG_SAMP: F.Text.FontName = u"Courier New"; break;
    case GUMBO_TAG_FONT: {
      TAlphaColor Col;
      if (const char* V = AttrOf(E, "color"); V && ParseCssColor(V, Col)) F.Text.Color = Col;
      if (const char* V = AttrOf(E, "face"); V && *V) F.Text.FontName = Utf8ToString(Trimmed(std::string(V).substr(0, std::string(V).find(','))));
      if (const char* V = AttrOf(E, "size")) {
        static const double Sizes[] = {7.5, 10, 12, 13.5, 18, 24, 36};
        // Size 3 picks the third entry, 12 points. The clamp keeps the index within the seven
        // entries.
        F.Text.Size = Sizes[std::clamp(std::atoi(V), 1, 7) - 1];
      }
      break;
    }
    default: break;
  }
  // Blocks.
  bool Block = false;
  switch (E.tag) {
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: {
      static const double Sizes[] = {24, 18, 14, 12, 10, 8};
      // Relies on the parser numbering H1 to H6 in sequence: H2 gives index 1, 18 points.
      F.Text.Size = Sizes[E.tag - GUMBO_TAG_H1];
      F.Text.Style.Include(qxfsBold);
      Block = true;
      break;
    }
    case GUMBO_TAG_PRE:
      F.Pre = true;
      F.Text.FontName = u"Courier New";
      Block = true;
      break;
    case GUMBO_TAG_CENTER: K.Para.Alignment = qxaCenter; Block = true; break;
    case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_DD:
      K.Para.LeftIndent += FStyles.FromPixels(40);
      Block = true;
      break;
    case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_MENU:
      Block = true;
      K.Ordered = E.tag == GUMBO_TAG_OL;
      K.ListNo = ListStyle(K.Ordered);
      // The level is taken before the depth is raised, so an outer list is level 0 and a list
      // within it level 1. K is this call's copy, so the depth falls back by itself when the
      // element ends.
      K.Level = std::min(K.ListDepth, 8);
      ++K.ListDepth;
      // Holds the number before the first item: 0 without a start attribute, 4 for start="5".
      // NextStart below adds the 1 back.
      K.NextNumber = 0;
      if (const char* S = AttrOf(E, "start")) K.NextNumber = std::clamp(std::atoi(S), 0, 1000000) - 1;
      break;
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_LI: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_MAIN: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_DT: case GUMBO_TAG_DL:
    case GUMBO_TAG_FORM: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_CAPTION: case GUMBO_TAG_BODY: case GUMBO_TAG_HTML:
      Block = true;
      break;
    default: break;
  }
  if (const char* Align = AttrOf(E, "align"); Align && Block) {
    const std::string V = Lower(Align);
    K.Para.Alignment = V == "center" ? qxaCenter : V == "right" ? qxaRight : V == "justify" ? qxaJustify : qxaLeft;
  }
  // Applied after the tag's own formatting and the align attribute, so the style attribute wins
  // over both.
  ApplyCss(AttrOf(E, "style"), F, K);
  // Inline elements leave the paragraph open. Paragraph settings from their style reach only their
  // descendants, because the enclosing block closes the paragraph with its own K.
  if (!Block) {
    Children(N, C, F, K, Depth);
    return;
  }
  EndPara(C, F, K);
  if (E.tag == GUMBO_TAG_OL) {
    // Every ordered list counts from its own start.
    C.ResetNext = true;
    C.NextStart = K.NextNumber + 1;
  }
  if (E.tag == GUMBO_TAG_LI && K.ListNo >= 0) {
    C.MarkerList = K.ListNo;
    C.MarkerLevel = K.Level;
    // Only the first item after an ordered list opens asks for a restart; later ones count on. An
    // item of a bulleted list leaves ResetNext standing for the next ordered item.
    C.MarkerReset = C.ResetNext && K.Ordered;
    C.MarkerStart = C.NextStart;
    if (K.Ordered) C.ResetNext = false;
  }
  Children(N, C, F, K, Depth);
  EndPara(C, F, K);
}

void THtmlReader::Run(const std::string& Html) {
  // Has to come before the parse, since even freeing too deep a tree could exhaust the stack.
  CheckNesting(Html);
  GumboOptions Options = kGumboDefaultOptions;
  Options.max_errors = 100;
  GumboOutput* Out = gumbo_parse_with_options(&Options, Html.data(), Html.size());
  if (!Out) throw EQuillonError(u"HTML could not be parsed");
  struct TFree {
    const GumboOptions* O;
    GumboOutput* Out;
    // Frees the tree also when Node throws. It is declared after Options and so is destroyed
    // first, while the options it points to still exist.
    ~TFree() { gumbo_destroy_output(O, Out); }
  } Free{&Options, Out};
  TFmt F;
  F.Text = FStyles.BaseText();
  F.Text.Standard = false;
  TBlock K;
  // The first paragraph style serves as the starting point where there is one; otherwise the
  // defaults of TQXParaStyle stay.
  if (FStyles.GetStyle().ParaStyles.Count() > 0) K.Para.Assign(&FStyles.GetStyle().ParaStyles[0]);
  TCtx C{&FTarget.Builder()};
  Node(Out->root, C, F, K, 0);
  // Closes a paragraph that is still open when the walk ends.
  EndPara(C, F, K);
}

}  // namespace

void QXLoadHTML(TCustomQuillon& Editor, TStream& Stream) {
  const std::vector<std::uint8_t> Bytes = ReadAll(Stream);
  TImportTarget Target(Editor);
  THtmlReader Reader(Target);
  Reader.Run(std::string(Bytes.begin(), Bytes.end()));
  // Reached only after the whole page has been read; an exception from Run leaves the function
  // before it.
  Target.Commit();
}

}  // namespace qx
