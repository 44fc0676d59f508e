// The Markdown importer: cmark's event stream mapped onto the document builder.
#include "Quillon/QXMarkdownImport.h"

#include <cmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Graphics/Picture.h"
#include "Quillon/QXImportPrivate.h"

namespace qx {

using namespace qximport;

namespace {

// Reads Markdown bytes, has cmark parse them into a tree and replays that tree as calls to a
// document builder. QXLoadMarkdown drops a byte order mark, parses, lets TMarkdownReader::Run walk
// the enter and exit events, and commits the target last. Text goes into the builder's open
// paragraph in the style on top of a format stack, and EndParagraph closes it with the quote
// indent and any pending list marker. Images pass through DataUriBytes, which decodes base64 data:
// URIs and returns false for other addresses.
bool DataUriBytes(const char* Uri, std::vector<std::uint8_t>& Out) {
  if (!Uri || std::strncmp(Uri, "data:", 5) != 0) return false;
  const char* Comma = std::strchr(Uri, ',');
  // Only the part before the comma is searched, so the same characters inside the payload do not
  // count.
  if (!Comma || !std::strstr(std::string(Uri, Comma).c_str(), ";base64")) return false;
  // Acc gathers six bits per character, and Bits counts those not yet written out. "TWFu" has the
  // values 19, 22, 5 and 46: after two characters Acc is 1238 with 12 bits, and 1238 >> 4 gives
  // the first byte, 77. Bits already used stay above and are cut off by the cast to a byte.
  std::uint32_t Acc = 0;
  int Bits = 0;
  for (const char* P = Comma + 1; *P && Out.size() < MaxPictureBytes; ++P) {
    const char C = *P;
    int V;
    if (C >= 'A' && C <= 'Z') V = C - 'A';
    else if (C >= 'a' && C <= 'z') V = C - 'a' + 26;
    else if (C >= '0' && C <= '9') V = C - '0' + 52;
    else if (C == '+') V = 62;
    else if (C == '/') V = 63;
    else continue;
    Acc = (Acc << 6) | std::uint32_t(V);
    Bits += 6;
    if (Bits >= 8) {
      Bits -= 8;
      Out.push_back(static_cast<std::uint8_t>(Acc >> Bits));
    }
  }
  // Padding, white space and other foreign characters were skipped, and fewer than eight leftover
  // bits are dropped. Out may still be empty here, which the caller has to check.
  return true;
}

class TMarkdownReader {
 public:
  explicit TMarkdownReader(TImportTarget& Target) : FTarget(Target), FStyles(Target.Styles()) {}

  // The base style pushed first stays at the bottom of FFormat, so back() is valid for every
  // event. Headings and emphasis push on enter and pop on exit, which keeps the stack balanced.
  void Run(cmark_node* Doc) {
    TQXTextStyle Base = FStyles.BaseText();
    Base.Standard = false;
    FFormat.push_back(Base);
    if (FStyles.GetStyle().ParaStyles.Count() > 0) FPara.Assign(&FStyles.GetStyle().ParaStyles[0]);
    // Kept apart from FPara so that quote indents are added to the indent of the first paragraph
    // style.
    FBaseIndent = FPara.LeftIndent;
    cmark_iter* It = cmark_iter_new(Doc);
    // Frees the iterator on every way out, also when a builder call throws.
    struct TFree {
      cmark_iter* I;
      ~TFree() { cmark_iter_free(I); }
    } Free{It};
    // cmark sends leaf nodes (text, code, breaks, code blocks) an enter event only, so their cases
    // need no test of Enter.
    for (cmark_event_type Ev; (Ev = cmark_iter_next(It)) != CMARK_EVENT_DONE;) {
      cmark_node* N = cmark_iter_get_node(It);
      const bool Enter = Ev == CMARK_EVENT_ENTER;
      switch (cmark_node_get_type(N)) {
        case CMARK_NODE_PARAGRAPH:
          if (!Enter) EndParagraph();
          break;
        case CMARK_NODE_HEADING:
          if (Enter) {
            static const double Sizes[] = {24, 18, 14, 12, 10, 8};
            TQXTextStyle S = FFormat.back();
            // Level 1 gives 24 and level 3 gives 14; the clamp keeps the index inside the array.
            S.Size = Sizes[std::clamp(cmark_node_get_heading_level(N), 1, 6) - 1];
            S.Style.Include(qxfsBold);
            FFormat.push_back(S);
          } else {
            // Must come before the pop, since EndParagraph takes the style for the paragraph's end
            // from the top of the stack.
            EndParagraph();
            FFormat.pop_back();
          }
          break;
        case CMARK_NODE_BLOCK_QUOTE:
          FQuote += Enter ? 1 : -1;
          break;
        case CMARK_NODE_LIST:
          if (Enter) {
            const bool Ordered = cmark_node_get_list_type(N) == CMARK_ORDERED_LIST;
            FLists.push_back({ListStyle(Ordered), Ordered, true, cmark_node_get_list_start(N)});
          } else {
            FLists.pop_back();
          }
          break;
        case CMARK_NODE_ITEM:
          // An item adds nothing itself. It leaves a pending marker that the next EndParagraph
          // uses up, so a second paragraph in the same item gets no marker.
          if (Enter && !FLists.empty()) {
            TList& L = FLists.back();
            FMarkerList = L.No;
            // The outermost list is level 0. The cap of 8 matches the nine levels that ListStyle
            // creates.
            FMarkerLevel = std::min(static_cast<int>(FLists.size()) - 1, 8);
            // Ordered lists share one list style, so the first item of each asks for a restart at
            // that list's own start number.
            FMarkerReset = L.Ordered && L.First;
            FMarkerStart = L.Start;
            L.First = false;
          }
          break;
        case CMARK_NODE_CODE_BLOCK: {
          TQXTextStyle S = FFormat.back();
          S.FontName = u"Courier New";
          const int Style = FStyles.TextStyle(S);
          const String Code = Utf8ToString(cmark_node_get_literal(N) ? cmark_node_get_literal(N) : "");
          std::size_t From = 0;
          // One paragraph per line; the final line feed ends the block.
          for (std::size_t I = 0; I <= Code.size(); ++I) {
            if (I < Code.size() && Code[I] != '\n') continue;
            // For "a\nb\n" the paragraphs are "a" and "b", and the empty rest after the last line
            // feed is dropped. An empty block has I == 0 here and still gives one empty paragraph.
            if (I == Code.size() && From == I && I > 0) break;
            B().AddText(StringView(Code).substr(From, I - From), Style);
            EndParagraph(Style);
            From = I + 1;
          }
          break;
        }
        case CMARK_NODE_THEMATIC_BREAK: B().AddHorizontalLine(); break;
        case CMARK_NODE_TEXT: Text(cmark_node_get_literal(N), FFormat.back()); break;
        case CMARK_NODE_CODE: {
          TQXTextStyle S = FFormat.back();
          S.FontName = u"Courier New";
          Text(cmark_node_get_literal(N), S);
          break;
        }
        case CMARK_NODE_SOFTBREAK: Text(" ", FFormat.back()); break;
        case CMARK_NODE_LINEBREAK: B().AddLineBreak(FStyles.TextStyle(FFormat.back())); break;
        case CMARK_NODE_EMPH:
        case CMARK_NODE_STRONG:
          if (Enter) {
            TQXTextStyle S = FFormat.back();
            S.Style.Include(cmark_node_get_type(N) == CMARK_NODE_EMPH ? qxfsItalic : qxfsBold);
            FFormat.push_back(S);
          } else {
            FFormat.pop_back();
          }
          break;
        case CMARK_NODE_IMAGE:
          if (Enter) {
            Image(N);
            // Moving the iterator to the image's exit passes over its child nodes, which would
            // otherwise arrive as ordinary text events.
            cmark_iter_reset(It, N, CMARK_EVENT_EXIT);  // the alternative text is not shown
          }
          break;
        default: break;  // document, links (their text comes through), raw HTML (left out)
      }
    }
    if (!B().ParagraphEmpty()) EndParagraph();
  }

 private:
  struct TList {
    int No;
    bool Ordered, First;
    int Start;
  };
  TDocBuilder& B() { return FTarget.Builder(); }

  // Creates the bullet or number style on first use and returns the remembered index afterwards;
  // -1 means not created yet. The three bullet signs repeat, so levels 0, 3 and 6 look alike, and
  // level 1 is indented by 48 pixels.
  int ListStyle(bool Ordered) {
    int& No = Ordered ? FNumbers : FBullets;
    if (No >= 0) return No;
    TQXListStyle L;
    L.StyleName = Ordered ? u"Numbered list" : u"Bulleted list";
    static const char16_t* const Bullets[] = {u"\u2022", u"\u25e6", u"\u25aa"};
    for (int I = 0; I < 9; ++I) {
      TQXListLevel& Level = L.AddLevel();
      Level.ListType = Ordered ? qxlstDecimal : qxlstBullet;
      Level.FormatString = Ordered ? u"%s." : Bullets[I % 3];
      Level.LeftIndent = FStyles.FromPixels(24.0 * (I + 1));
    }
    return No = FStyles.ListStyle(L);
  }

  void Text(const char* Utf8, const TQXTextStyle& S) {
    if (Utf8 && *Utf8) B().AddText(Utf8ToString(Utf8), FStyles.TextStyle(S));
  }

  void Image(cmark_node* N) {
    std::vector<std::uint8_t> Bytes;
    if (!DataUriBytes(cmark_node_get_url(N), Bytes) || Bytes.empty()) return;
    TMemoryStream M;
    M.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    // Writing left the position at the end, so the stream is rewound for the graphic loader.
    M.SetPosition(0);
    B().AddPicture(QXGraphicHandler().CreateGraphicFromStream(M), 0, 0);
  }

  // Works on a copy of FPara, so the quote indent never accumulates: two nested quotes add 80
  // pixels to the base, and depth counts up to 20. EmptyStyle lets code blocks pass their own text
  // style; -1 takes the current one.
  void EndParagraph(int EmptyStyle = -1) {
    TQXParaStyle P = FPara;
    P.LeftIndent = FBaseIndent + FStyles.FromPixels(40.0 * std::clamp(FQuote, 0, 20));
    B().EndParagraph(FStyles.ParaStyle(P), FMarkerList, FMarkerLevel,
                     EmptyStyle >= 0 ? EmptyStyle : FStyles.TextStyle(FFormat.back()), FMarkerStart, FMarkerReset);
    // The marker is used up, so following paragraphs stay unmarked until another item sets it.
    FMarkerList = -1;
    FMarkerReset = false;
  }

  TImportTarget& FTarget;
  TStyleCache& FStyles;
  std::vector<TQXTextStyle> FFormat;
  TQXParaStyle FPara;
  TQXStyleLength FBaseIndent = 0;
  int FQuote = 0;
  std::vector<TList> FLists;
  int FBullets = -1, FNumbers = -1;
  int FMarkerList = -1, FMarkerLevel = 0, FMarkerStart = 1;
  bool FMarkerReset = false;
};

}  // namespace

void QXLoadMarkdown(TCustomQuillon& Editor, TStream& Stream) {
  const std::vector<std::uint8_t> Bytes = ReadAll(Stream);
  std::size_t From = Bytes.size() >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF ? 3 : 0;
  cmark_node* Doc = cmark_parse_document(reinterpret_cast<const char*>(Bytes.data()) + From, Bytes.size() - From,
                                         CMARK_OPT_DEFAULT);
  if (!Doc) throw EQuillonError(u"Markdown could not be parsed");
  struct TFree {
    cmark_node* D;
    ~TFree() { cmark_node_free(D); }
  } Free{Doc};
  // Created after the parse check, so a failed parse throws before the target exists.
  TImportTarget Target(Editor);
  TMarkdownReader Reader(Target);
  Reader.Run(Doc);
  // Reached only when the whole tree was walked; an exception in Run skips it.
  Target.Commit();
}

}  // namespace qx
