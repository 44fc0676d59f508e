// HTML export: CSS from the styles, paragraphs and blocks from the items, escaping and data URIs.
#include "Quillon/QXHtmlExport.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "Graphics/Bitmap.h"
#include "Graphics/Colors.h"
#include "Graphics/Picture.h"
#include "Quillon/QXUtils.h"

namespace qx {

namespace {

using TWriterMap = std::map<int, TQXHTMLItemWriter>;

// Guards Registry(). Both mutex and map are function-local statics, built on first use, so a
// writer can be registered from another unit's static initialiser whatever the initialisation
// order.
std::mutex& RegistryMutex() {
  static std::mutex M;
  return M;
}

// Hands out the live map, so a caller must hold RegistryMutex() for as long as it uses the
// reference.
TWriterMap& Registry() {
  static TWriterMap Writers;
  return Writers;
}

// The writers registered when an export starts; the export uses this copy throughout.
TWriterMap RegistrySnapshot() {
  // The returned copy is built before the lock is released, so a registration on another thread
  // can't change the map in the middle of copying.
  std::lock_guard Lock(RegistryMutex());
  return Registry();
}

// The characters that go over as they are: printable ASCII other than the five that markup
// escapes, and the three controls that XML allows.
constexpr auto HtmlPlain = [] {
  std::array<bool, 128> T{};
  for (int C = 0x20; C < 0x7F; ++C) T[C] = C != '&' && C != '<' && C != '>' && C != '"' && C != '\'';
  T['\t'] = T['\n'] = T['\r'] = true;
  return T;
}();

// Alternates between copying a run of plain characters in one go and handling the single character
// that stopped the run. Expects UTF-16 and appends UTF-8.
void AppendEscaped(std::string& Out, StringView Text) {
  for (std::size_t I = 0; I < Text.size(); ++I) {
    // Nearly every text is one plain run.
    I = QXAppendAsciiRun<u'&', u'<', u'>', u'"', u'\''>(Out, Text, I, [](char16_t C) { return C < 0x80 && HtmlPlain[C]; });
    if (I == Text.size()) break;
    char32_t C = Text[I];
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. The length test comes first, so a high half at the end of the text reads nothing
    // past it.
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      // Steps over the low half; the loop's own increment then passes the pair.
      ++I;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      C = 0xFFFD;  // unpaired surrogate
    }
    // Each continue belongs to the for loop, not the switch, so an escaped character skips the
    // UTF-8 append below.
    switch (C) {
      case '&': Out += "&amp;"; continue;
      case '<': Out += "&lt;"; continue;
      case '>': Out += "&gt;"; continue;
      case '"': Out += "&quot;"; continue;
      case '\'': Out += "&#39;"; continue;
      default: break;
    }
    // XML 1.0 forbids these controls and the two noncharacters even as references, so they become
    // U+FFFD instead of making the page ill-formed.
    if ((C < 0x20 && C != '\t' && C != '\n' && C != '\r') || C == 0xFFFE || C == 0xFFFF) C = 0xFFFD;
    QXAppendUtf8(Out, C);
  }
}

void AppendInt(std::string& Out, int V) {
  // The longest int, -2147483648, takes 11 characters. to_chars writes no terminator, so the
  // append goes by the end pointer.
  char Buf[16];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  Out.append(Buf, R.ptr);
}

// Formats a number for CSS with at most two decimals: 12.50 becomes "12.5" and 3.00 becomes "3". A
// tiny negative such as -0.001 passes through "-0.00" and "-0" to "0". Infinities and NaN, which
// CSS can't take as plain numbers, give "0".
std::string Num(double V) {
  if (!std::isfinite(V)) return "0";
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%.2f", V);
  std::string S = Buf;
  while (S.back() == '0') S.pop_back();
  if (S.back() == '.') S.pop_back();
  return S == "-0" ? "0" : S;
}

std::string Px(const TQXStyle& Style, TQXStyleLength V) { return Num(Style.GetAsStandardPixels(V)) + "px"; }

// A CSS string literal; everything but plain letters, digits and a few signs is escaped, so
// no font name can end the string, the declaration or the style element.
std::string CssString(StringView Text) {
  // Single quotes let the literal stand inside a double-quoted style attribute, where WriteItem
  // puts a marker's font.
  std::string Out = "'";
  for (char16_t C : Text) {
    if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == ' ' || C == '-' ||
        C == '_' || C == '.' || C == ',') {
      Out += char(C);
    } else {
      char Buf[16];
      // The space after the hex digits ends the escape and is swallowed by the CSS parser. Without
      // it a following letter could be read as another digit: E9 followed by "a" must come out as
      // "\e9 a", not "\e9a".
      std::snprintf(Buf, sizeof Buf, "\\%x ", unsigned(C >= 0xD800 && C <= 0xDFFF ? 0xFFFD : C));
      Out += Buf;
    }
  }
  return Out + "'";
}

std::string FontCss(const String& FontName, double SizePt, TAlphaColor Color) {
  std::string Css = "font-family:" + CssString(FontName) + ";font-size:" + Num(SizePt) + "pt;";
  // Colour 0 writes no declaration, so the text inherits its colour from the surrounding element.
  if (Color != 0) Css += "color:" + AlphaColorToCss(Color) + ";";
  return Css;
}

std::string TextStyleCss(const TQXTextStyle& S) {
  std::string Css = FontCss(S.FontName, S.Size, S.Color);
  if (S.BackColor != 0) Css += "background-color:" + AlphaColorToCss(S.BackColor) + ";";
  if (S.Style.Contains(qxfsBold)) Css += "font-weight:bold;";
  if (S.Style.Contains(qxfsItalic)) Css += "font-style:italic;";
  // Both decorations go into one declaration, because a second text-decoration would replace the
  // first.
  const bool U = S.Style.Contains(qxfsUnderline), Strike = S.Style.Contains(qxfsStrikeOut);
  if (U || Strike) Css += std::string("text-decoration:") + (U ? "underline" : "") + (U && Strike ? " " : "") +
                          (Strike ? "line-through" : "") + ";";
  return Css;
}

std::string ParaStyleCss(const TQXStyle& Style, const TQXParaStyle& P) {
  // Indexed by the alignment value, so the order must match the enumeration from qxaLeft to
  // qxaJustify; a value outside that range is treated as left.
  static const char* const Align[] = {"left", "right", "center", "justify"};
  const int A = P.Alignment >= qxaLeft && P.Alignment <= qxaJustify ? P.Alignment : qxaLeft;
  // The CSS margin shorthand runs top, right, bottom, left, hence space before, right indent,
  // space after, left indent.
  return std::string("text-align:") + Align[A] + ";margin:" + Px(Style, P.SpaceBefore) + " " +
         Px(Style, P.RightIndent) + " " + Px(Style, P.SpaceAfter) + " " + Px(Style, P.LeftIndent) +
         ";text-indent:" + Px(Style, P.FirstIndent) + ";";
}

// A cell's opening style: its vertical alignment and the semicolon, known lengths.
std::string_view CellVAlignCss(TQXVAlign V) {
  using namespace std::string_view_literals;
  // Every result leaves the style attribute open. WriteTableRows appends its further declarations
  // to it and closes the quote and the tag together.
  switch (V) {
    case qxvaMiddle:
    case qxvaAbsMiddle: return " style=\"vertical-align:middle;"sv;
    case qxvaAbsTop: return " style=\"vertical-align:top;"sv;
    case qxvaAbsBottom: return " style=\"vertical-align:bottom;"sv;
    case qxvaBaseline: break;
  }
  return " style=\"vertical-align:baseline;"sv;
}

// The picture counterpart of CellVAlignCss, giving the bare keyword. A value outside the
// enumeration leaves the switch and answers baseline.
const char* VAlignCss(TQXVAlign V) {
  switch (V) {
    case qxvaMiddle: return "middle";
    case qxvaAbsTop: return "top";
    case qxvaAbsBottom: return "bottom";
    case qxvaAbsMiddle: return "middle";
    case qxvaBaseline: break;
  }
  return "baseline";
}

// Null when the marker's list or level number doesn't exist in the style; callers then write the
// marker without list indent or font. The result points into the style, which keeps ownership.
const TQXListLevel* FindLevel(const TQXStyle& Style, const TQXMarkerItemInfo& M) {
  if (M.ListNo < 0 || M.ListNo >= Style.ListStyles.Count()) return nullptr;
  const TQXListStyle& L = Style.ListStyles[M.ListNo];
  if (M.Level < 0 || M.Level >= L.LevelCount()) return nullptr;
  return L.Levels[std::size_t(M.Level)].get();
}

std::string Base64(const std::uint8_t* Data, std::size_t Size) {
  static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  // Four digits for every three bytes begun: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  Out.reserve((Size + 2) / 3 * 4);
  std::size_t I = 0;
  for (; I + 2 < Size; I += 3) {
    const std::uint32_t V = std::uint32_t(Data[I]) << 16 | std::uint32_t(Data[I + 1]) << 8 | Data[I + 2];
    Out += Digits[V >> 18];
    Out += Digits[(V >> 12) & 63];
    Out += Digits[(V >> 6) & 63];
    Out += Digits[V & 63];
  }
  // One or two bytes are left over. They are placed at the top of the 24 bits and the missing
  // digits become "=": the single byte 0x4D gives digits 19 and 16, so "TQ==".
  if (I < Size) {
    const std::uint32_t V = std::uint32_t(Data[I]) << 16 | (I + 1 < Size ? std::uint32_t(Data[I + 1]) << 8 : 0);
    Out += Digits[V >> 18];
    Out += Digits[(V >> 12) & 63];
    Out += I + 1 < Size ? Digits[(V >> 6) & 63] : '=';
    Out += '=';
  }
  return Out;
}

// Only Alt is escaped here. DataUri and Style go in as they are, so the caller must pass text that
// can stand inside a double-quoted attribute. The alt attribute is written even when Alt is empty.
void AppendImage(std::string& Out, const std::string& DataUri, int Width, int Height, StringView Alt,
                 std::string_view Style) {
  Out += "<img src=\"" + DataUri + "\"";
  if (Width > 0) Out += " width=\"" + std::to_string(Width) + "\"";
  if (Height > 0) Out += " height=\"" + std::to_string(Height) + "\"";
  Out += " alt=\"";
  AppendEscaped(Out, Alt);
  Out += "\"";
  if (!Style.empty()) {
    Out += " style=\"";
    Out += Style;
    Out += "\"";
  }
  Out += "/>";
}

}  // namespace

// Registering a number again replaces its writer, and an empty Writer removes it. An export
// already running keeps its own copy and doesn't notice either change.
void RegisterQXHTMLItemWriter(int StyleNo, TQXHTMLItemWriter Writer) {
  std::lock_guard Lock(RegistryMutex());
  if (Writer)
    Registry()[StyleNo] = std::move(Writer);
  else
    Registry().erase(StyleNo);
}

std::string QXEscapeHTML(StringView Text) {
  std::string Out;
  // A lower bound for the usual ASCII text; escapes and multi-byte characters make the string grow
  // further.
  Out.reserve(Text.size());
  AppendEscaped(Out, Text);
  return Out;
}

std::string QXGraphicToDataURI(const TQXGraphicFM& Graphic) {
  const auto& Bytes = Graphic.GetBytes();
  return std::string("data:") + GraphicKindMimeType(Graphic.GetKind()) + ";base64," + Base64(Bytes.data(), Bytes.size());
}

// --- TQXHTMLWriter ---------------------------------------------------------------------------

TQXHTMLWriter::TQXHTMLWriter(const TQXStyle& Style, std::string& Out)
    : FStyle(Style), FOut(Out), FWriters(RegistrySnapshot()) {
  // The opening tags are built once per style so that writing an item needs no number formatting.
  // Their class numbers must match the rules SaveHTML writes into the style element.
  for (int I = 0; I < Style.TextStyles.Count(); ++I) FSpanOpen.push_back("<span class=\"qxs" + std::to_string(I) + "\">");
  // Left without its ">" because BeginParagraph may still add a style attribute.
  for (int I = 0; I < Style.ParaStyles.Count(); ++I) FParaOpen.push_back("<p class=\"qxp" + std::to_string(I) + "\"");
}

void TQXHTMLWriter::WriteText(StringView Text) { AppendEscaped(FOut, Text); }

void TQXHTMLWriter::WriteImage(const TQXGraphicFM& Graphic, int Width, int Height, StringView Alt,
                               std::string_view Style) {
  if (Graphic.IsEmpty()) return;
  std::string Src;
  if (FSavingData.SavePicturesAsFiles) {
    const String Name = QXSaveHTMLPicture(Graphic, FSavingData);
    // When the file can't be saved, no image element is written at all, rather than one with an
    // empty source.
    if (Name.empty()) return;
    // Two separate encodings: percent-encoding makes the name a URL path, then markup escaping
    // fits it to the attribute.
    Src = QXEscapeHTML(Utf8ToString(QXGetHTMLPath(Name)));
  } else {
    Src = QXGraphicToDataURI(Graphic);
  }
  // A width or height of 0 or less falls back to the picture's own, each independently of the
  // other.
  AppendImage(FOut, Src, Width > 0 ? Width : Graphic.GetWidth(), Height > 0 ? Height : Graphic.GetHeight(), Alt,
              Style);
}

// --- pictures beside the page ------------------------------------------------------------------

String QXSaveHTMLPicture(const TQXGraphicFM& Graphic, TQXHTMLSavingData& SD) {
  if (Graphic.IsEmpty() || Graphic.GetBytes().empty()) return {};
  // The result is then the whole data URI instead of a file name; either way the caller gets
  // something to refer to the picture by, or an empty string on failure.
  if (!SD.SavePicturesAsFiles) return Utf8ToString(QXGraphicToDataURI(Graphic));
  namespace fs = std::filesystem;
  const std::string Ext = GraphicKindFileExtension(Graphic.GetKind());
  std::error_code Ec;
  // The bound keeps a folder full of taken names from holding the export up without end; when it
  // is reached the result is empty.
  for (int Tries = 0; Tries < 100000; ++Tries) {
    // The counter goes up before use and stays up for skipped names. Starting from 0 with number 1
    // already taken and overwriting off, the picture gets number 2, and the next one starts at 3.
    const String Name = SD.PicturePrefix + AsciiToString(std::to_string(++SD.PictureCounter)) + u"." +
                        AsciiToString(Ext);
    const fs::path Path = fs::path(StringToUtf8(SD.PageFolder)) / fs::path(StringToUtf8(Name));
    if (!SD.OverwriteFiles && fs::exists(Path, Ec)) continue;
    // The folder is taken from the full path, so a prefix containing a subfolder has it created
    // too. The error code isn't examined; opening the file below decides whether saving works.
    fs::create_directories(Path.parent_path(), Ec);
    try {
      TFileStream Out(Utf8ToString(Path.string()), fmCreate);
      Out.WriteBuffer(Graphic.GetBytes().data(), static_cast<std::int64_t>(Graphic.GetBytes().size()));
    } catch (const EStreamError&) {
      return {};
    }
    return Name;
  }
  return {};
}

String TCustomQXData::SavePicture(const TQXGraphicFM& Graphic, const String& PageFolder, const String& PicturePrefix,
                                  int& PictureCounter, bool SaveAsFiles, bool Overwrite,
                                  TAlphaColor BackgroundColor) const {
  // Packs the separate arguments into the record QXSaveHTMLPicture works on. The counter is copied
  // in and back out, so successive calls with the same variable go on numbering where the last one
  // stopped.
  TQXHTMLSavingData SD;
  SD.PageFolder = PageFolder;
  SD.PicturePrefix = PicturePrefix;
  SD.PictureCounter = PictureCounter;
  SD.SavePicturesAsFiles = SaveAsFiles;
  SD.OverwriteFiles = Overwrite;
  SD.BackgroundColor = BackgroundColor;
  String Name = QXSaveHTMLPicture(Graphic, SD);
  PictureCounter = SD.PictureCounter;
  return Name;
}

std::string QXGetHTMLPath(StringView Location) {
  // Encoding works on UTF-8 bytes, so a non-ASCII character becomes several %XX groups. A "%" is
  // encoded as well, so a location that is already percent-encoded would be encoded twice.
  const std::string U = StringToUtf8(Location);
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(U.size());
  for (unsigned char C : U) {
    // Backslashes become URL separators: "my pics\1.png" gives "my%20pics/1.png".
    if (C == '\\') C = '/';
    const bool Safe = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
                      std::strchr("-._~/:;,=+@!$*", C) != nullptr;
    // strchr also finds the string's terminating zero, so a zero byte counts as Safe above; the
    // second test sends it to the %00 form.
    if (Safe && C != 0) {
      Out += static_cast<char>(C);
    } else {
      Out += '%';
      Out += Hex[C >> 4];
      Out += Hex[C & 15];
    }
  }
  return Out;
}

std::string StringToHTMLStringW(StringView Text) { return QXEscapeHTML(Text); }

std::string GetImageHTMLString(const TCustomQXData& Data, int ItemNo, StringView Location, StringView Alt,
                               bool UseItemSize, const TQXHTMLSavingData&) {
  std::string Out = "<img src=\"" + QXEscapeHTML(Utf8ToString(QXGetHTMLPath(Location))) + "\"";
  // An item number out of range is allowed: the tag is still written, just without a size.
  const TCustomQXItemInfo* It = ItemNo >= 0 && ItemNo < Data.ItemCount() ? Data.GetItem(ItemNo) : nullptr;
  if (It && UseItemSize && Data.HasStyle()) {
    const int W = static_cast<int>(std::lround(It->GetWidth(Data.GetStyle(), 96, 1)));
    const int H = static_cast<int>(std::lround(It->GetHeight(Data.GetStyle(), 96, 1)));
    if (W > 0) Out += " width=\"" + std::to_string(W) + "\"";
    if (H > 0) Out += " height=\"" + std::to_string(H) + "\"";
  }
  Out += " alt=\"" + QXEscapeHTML(Alt) + "\"/>";
  return Out;
}

// The bitmap is embedded as a PNG data URI even when pictures are otherwise saved as files.
void TQXHTMLWriter::WriteBitmap(const TBitmap& Bitmap, int Width, int Height, StringView Alt, std::string_view Style) {
  if (Bitmap.IsEmpty()) return;
  TMemoryStream Png;
  Bitmap.SaveToPNGStream(Png);
  AppendImage(FOut, "data:image/png;base64," + Base64(Png.Memory(), Png.Bytes().size()),
              Width > 0 ? Width : Bitmap.GetWidth(), Height > 0 ? Height : Bitmap.GetHeight(), Alt, Style);
}

void TQXHTMLWriter::EndParagraph() {
  // Does nothing outside a paragraph, so callers can call it before any block without checking.
  if (!FInParagraph) return;
  // A line break keeps an otherwise empty paragraph one line high.
  if (FOut.size() == FParagraphContentStart) FOut += "<br/>";
  FOut += "</p>\n";
  FInParagraph = false;
  // With a sink, output is passed on once 1 MiB (1,048,576 bytes) has gathered. This is done just
  // after a paragraph closes, when FParagraphContentStart, an offset into FOut, is no longer
  // needed; clearing FOut inside a paragraph would make that offset wrong.
  if (FSink && FOut.size() >= (std::size_t{1} << 20)) {
    FSink->WriteBuffer(FOut.data(), static_cast<std::int64_t>(FOut.size()));
    FOut.clear();
  }
}

void TQXHTMLWriter::BeginParagraph(const TCustomQXItemInfo& Item) {
  EndParagraph();
  // A paragraph number without a style falls back to style 0.
  const int ParaNo = Item.ParaNo >= 0 && Item.ParaNo < FStyle.ParaStyles.Count() ? Item.ParaNo : 0;
  if (ParaNo < static_cast<int>(FParaOpen.size()))
    FOut += FParaOpen[static_cast<std::size_t>(ParaNo)];
  else
    FOut += "<p class=\"qxp0\"";  // a style without paragraph styles
  const TQXListLevel* Level = nullptr;
  if (!Item.IsText())
    if (const auto* M = dynamic_cast<const TQXMarkerItemInfo*>(&Item)) Level = FindLevel(FStyle, *M);
  // Page break and list indent share one attribute, since an element can't have two style
  // attributes. The inline margin-left overrides the left margin from the paragraph's class.
  if (Item.GetPageBreakBefore() || Level) {
    FOut += " style=\"";
    if (Item.GetPageBreakBefore()) FOut += "page-break-before:always;";
    if (Level) FOut += "margin-left:" + Px(FStyle, Level->LeftIndent) + ";";
    FOut += "\"";
  }
  FOut += ">";
  // Taken after the tag's ">", so that EndParagraph can tell an empty paragraph by the size not
  // having changed.
  FParagraphContentStart = FOut.size();
  FInParagraph = true;
}

void TQXHTMLWriter::WriteTextSpan(int StyleNo, StringView Text) {
  const int S = StyleNo >= 0 && StyleNo < FStyle.TextStyles.Count() ? StyleNo : 0;
  if (S < static_cast<int>(FSpanOpen.size()))
    FOut += FSpanOpen[static_cast<std::size_t>(S)];
  else
    FOut += "<span class=\"qxs0\">";  // a style without text styles
  AppendEscaped(FOut, Text);
  FOut += "</span>";
}

void TQXHTMLWriter::WriteColorCss(TAlphaColor Color) {
  // Documents use few colours; the cache stays small unless a document is made to defeat it.
  if (const auto It = FColorCss.find(Color); It != FColorCss.end()) {
    FOut += It->second;
    return;
  }
  std::string Css = AlphaColorToCss(Color);
  FOut += Css;
  // Beyond 1024 entries further colours are simply formatted each time. Css has been appended
  // already, so it can be moved from here.
  if (FColorCss.size() < 1024) FColorCss.emplace(Color, std::move(Css));
}

// Settles the paragraph first, then offers the item to its registered writer, then to the built-in
// text output, the item's own SaveToHTML and finally the known item classes. The order matters:
// the first that handles the item ends the search.
void TQXHTMLWriter::WriteItem(const TCustomQXData& Data, int ItemNo) {
  const TCustomQXItemInfo& Item = *Data.GetItem(ItemNo);
  // Text items are never tables or other non-text items; the casts are left for the rest.
  const bool IsText = Item.IsText();
  const auto* Table = IsText ? nullptr : dynamic_cast<const TQXTableItemInfo*>(&Item);
  // HTML doesn't allow a table or hr inside p, so these close the paragraph. An item after one
  // opens a new paragraph even if it isn't marked as starting one.
  const bool Block = Table || Item.StyleNo == qxsBreak;
  if (Block) {
    EndParagraph();
  } else if (Item.StartsParagraph() || !FInParagraph) {
    BeginParagraph(Item);
  } else if (Item.GetBR()) {
    FOut += "<br/>";
  }

  if (!FWriters.empty())
    if (const auto It = FWriters.find(Item.StyleNo); It != FWriters.end() && It->second(*this, Data, ItemNo)) return;

  if (IsText) {
    // Empty text writes no span, which leaves an empty paragraph recognisable to EndParagraph.
    if (!Item.GetText().empty()) WriteTextSpan(Item.StyleNo, Item.GetText());
  } else if (Item.SaveToHTML(*this, Data, ItemNo)) {
    // the item class wrote itself
  } else if (Table) {
    // Known already: tables, the usual non-text item, skip the casts below.
    WriteTableRows(*Table, nullptr);
  } else if (const auto* Tab = dynamic_cast<const TQXTabItemInfo*>(&Item)) {
    // The tab character survives in the page because SaveHTML gives p the pre-wrap white space.
    WriteTextSpan(Tab->TextStyleNo, u"\t");
  } else if (const auto* Marker = dynamic_cast<const TQXMarkerItemInfo*>(&Item)) {
    const TQXListLevel* Level = FindLevel(FStyle, *Marker);
    FOut += "<span class=\"qxm\"";
    if (Level && Level->UsesFont)
      FOut += " style=\"" + FontCss(Level->FontName, Level->FontSize, Level->FontColor) + "\"";
    FOut += ">";
    AppendEscaped(FOut, Marker->MarkerText);
    FOut += "</span>";
  } else if (const auto* Line = dynamic_cast<const TQXBreakItemInfo*>(&Item)) {
    // BeginParagraph isn't run for a break, so the page break has to be written here. Colour 0
    // takes the text colour through currentColor.
    FOut += "<hr class=\"qx\" style=\"border-top:" + Px(FStyle, FStyle.AtLeastOneDevicePixel(Line->LineWidth)) +
            " solid " + (Line->Color ? AlphaColorToCss(Line->Color) : std::string("currentColor")) +
            (Item.GetPageBreakBefore() ? ";page-break-before:always" : "") + "\"/>\n";
  } else if (const auto* Picture = dynamic_cast<const TQXGraphicItemInfo*>(&Item)) {
    if (const TQXGraphicFM* G = Picture->GetGraphic()) {
      std::string Css = std::string("vertical-align:") + VAlignCss(Picture->VAlign) + ";";
      if (Picture->Padding) Css += "padding:" + Px(FStyle, Picture->Padding) + ";";
      if (Picture->BorderWidth) Css += "border:" + Px(FStyle, Picture->BorderWidth) + " solid;";
      // The two-value margin is vertical first, then horizontal.
      if (Picture->HSpacing || Picture->VSpacing)
        Css += "margin:" + Px(FStyle, Picture->VSpacing) + " " + Px(FStyle, Picture->HSpacing) + ";";
      if (Picture->BackgroundColor) Css += "background-color:" + AlphaColorToCss(Picture->BackgroundColor) + ";";
      const auto Size = [this](TQXStyleLength V) { return int(std::lround(FStyle.GetAsStandardPixels(V))); };
      WriteImage(*G, Size(Picture->ImageWidth), Size(Picture->ImageHeight), Item.GetHint(), Css);
    }
  } else if (!Item.GetText().empty()) {
    // Last resort for a non-text item of no known class: its text, if it has some, in text style
    // 0.
    WriteTextSpan(0, Item.GetText());
  }
}

// Also runs for each table cell, called from WriteTableRows. Ending the paragraph on both sides
// keeps a cell's paragraphs from mixing with those around the table.
void TQXHTMLWriter::WriteDocument(const TCustomQXData& Data) {
  EndParagraph();
  for (int I = 0; I < Data.ItemCount(); ++I) WriteItem(Data, I);
  EndParagraph();
}

void TQXHTMLWriter::WriteTable(const TQXTableItemInfo& Table, const TQXHTMLCellStyleHook& CellStyle) {
  // An empty hook becomes null, which lets the table supply its own second cell backgrounds.
  WriteTableRows(Table, CellStyle ? &CellStyle : nullptr);
}

void TQXHTMLWriter::WriteTableRows(const TQXTableItemInfo& Table, const TQXHTMLCellStyleHook* CellStyle) {
  using namespace std::string_view_literals;
  EndParagraph();
  FOut += "<table class=\"qx\"";
  if (Table.GetPageBreakBefore()) FOut += " style=\"page-break-before:always\"";
  FOut += ">\n";
  for (int R = 0; R < Table.GetRowCount(); ++R) {
    FOut += "<tr>"sv;
    for (int C = 0; C < Table.GetColCount(); ++C) {
      const TQXTableCellData* Cell = Table.GetCells(R, C);
      if (!Cell) continue;  // covered by a merged area
      FOut += "<td"sv;
      if (Cell->GetRowSpan() > 1) {
        FOut += " rowspan=\"";
        AppendInt(FOut, Cell->GetRowSpan());
        FOut += "\"";
      }
      if (Cell->GetColSpan() > 1) {
        FOut += " colspan=\"";
        AppendInt(FOut, Cell->GetColSpan());
        FOut += "\"";
      }
      FOut += CellVAlignCss(Cell->VAlign);
      if (Cell->GetColor() != 0) {
        const TAlphaColor Color = Cell->GetColor();
        // Multiplies the two opacities on the 0 to 255 scale; adding 127 rounds to nearest. Alpha
        // 100 with physical opacity 50 gives 5127 / 255 = 20, where plain truncation would give
        // 19.
        const unsigned Alpha = (unsigned(AlphaOf(Color)) * GetPhysicalOpacity(Cell->GetOpacity()) + 127) / 255;
        FOut += "background-color:"sv;
        WriteColorCss(WithAlpha(Color, std::uint8_t(Alpha)));
        FOut += ';';
      }
      // "none" loses to a neighbour's border in the collapsed model, as a hidden side does in painting.
      if ((Cell->VisibleBorders & QXCellBordersAll) != QXCellBordersAll)
        for (const auto& [Bit, Css] : {std::pair{QXCellBorderLeft, "border-left:none;"sv},
                                       std::pair{QXCellBorderTop, "border-top:none;"sv},
                                       std::pair{QXCellBorderRight, "border-right:none;"sv},
                                       std::pair{QXCellBorderBottom, "border-bottom:none;"sv}})
          if (!(Cell->VisibleBorders & Bit)) FOut += Css;
      if (Cell->GetBestWidth() > 0) FOut += "width:" + Px(FStyle, Cell->GetBestWidth()) + ";";
      if (Cell->GetBestHeight() > 0) FOut += "height:" + Px(FStyle, Cell->GetBestHeight()) + ";";
      // The hook's text lands unescaped in the open style attribute, after declarations that each
      // end in a semicolon, so it must be CSS without double quotes.
      if (CellStyle) FOut += (*CellStyle)(Table, R, C);
      // Without a hook of the caller's, the table gives a second background of its own (a
      // report cell's visualizer, for example).
      if (!CellStyle) {
        // These members are reused from cell to cell; without clearing, a cell whose table sets
        // nothing would repeat the previous cell's background.
        FSecondImage.clear();
        FSecondPosition.clear();
        const_cast<TQXTableItemInfo&>(Table).GetSecondCellBackgroundImage(R, C, FSavingData, FSecondImage,
                                                                           FSecondPosition);
        if (!FSecondImage.empty()) {
          FOut += "background-image:";
          FOut += FSecondImage;
          FOut += ";background-repeat:no-repeat;";
          if (!FSecondPosition.empty()) {
            FOut += "background-position:";
            FOut += FSecondPosition;
            FOut += ";";
          }
        }
      }
      // Closes the style attribute opened by CellVAlignCss together with the td tag.
      FOut += "\">"sv;
      // A cell is a document of its own, so this recursion is also what writes nested tables.
      WriteDocument(*Cell);
      FOut += "</td>"sv;
    }
    FOut += "</tr>\n"sv;
  }
  FOut += "</table>\n";
}

// --- SaveHTML ----------------------------------------------------------------------------------

void SaveHTML(const TCustomQXData& Data, TStream& Stream, const TQXHTMLSaveOptions& Options) {
  const TQXStyle& Style = Data.GetStyle();
  std::string Out =
      "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>";
  AppendEscaped(Out, Options.Title.empty() ? StringView(u"Document") : StringView(Options.Title));
  Out += "</title>\n<style>\n";
  Out += "body{margin:8px;";
  if (Options.BackgroundColor) Out += "background-color:" + AlphaColorToCss(Options.BackgroundColor) + ";";
  Out += "}\np{white-space:pre-wrap;margin:0}\n"
         "table.qx{border-collapse:collapse}\ntable.qx td{border:1px solid #c0c0c0;padding:2px 4px}\n"
         ".qxm{display:inline-block;min-width:1.5em;padding-right:0.3em}\nhr.qx{border:none}\n";
  for (int I = 0; I < Style.TextStyles.Count(); ++I)
    Out += ".qxs" + std::to_string(I) + "{" + TextStyleCss(Style.TextStyles[I]) + "}\n";
  for (int I = 0; I < Style.ParaStyles.Count(); ++I)
    Out += ".qxp" + std::to_string(I) + "{" + ParaStyleCss(Style, Style.ParaStyles[I]) + "}\n";
  Out += "</style>\n</head>\n<body>\n";

  // The writer appends to the same string that already holds the head, so the order of the page is
  // the order of these calls.
  TQXHTMLWriter Writer(Style, Out);
  // From here on Out may be emptied into Stream during writing, so it can't be relied on to hold
  // the whole page.
  Writer.FSink = &Stream;
  Writer.FBackgroundColor = Options.BackgroundColor;
  Writer.FSavingData.BackgroundColor = Options.BackgroundColor;
  Writer.FSavingData.SavePicturesAsFiles = Options.SavePicturesAsFiles;
  Writer.FSavingData.PageFolder = Options.PageFolder;
  Writer.FSavingData.PicturePrefix = Options.PicturePrefix;
  Writer.WriteDocument(Data);
  Out += "</body>\n</html>\n";
  // Writes whatever is left since the last flush; for a small document that is the entire page.
  Stream.WriteBuffer(Out.data(), static_cast<std::int64_t>(Out.size()));
}

void SaveHTMLToFile(const TCustomQXData& Data, const String& FileName, TQXHTMLSaveOptions Options) {
  // Replaces any folder the caller set, so saved pictures land relative to the page. Options is
  // taken by value, which leaves the caller's record unchanged.
  Options.PageFolder = Utf8ToString(std::filesystem::path(StringToUtf8(FileName)).parent_path().string());
  TFileStream Out(FileName, fmCreate);
  SaveHTML(Data, Out, Options);
}

}  // namespace qx
