// The RTF reader: a byte tokenizer, a stack of group states and the mapping onto items.
#include "Quillon/QXRtfReader.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Graphics/Picture.h"
#include "Quillon/QXImportPrivate.h"

namespace qx {

using namespace qximport;

bool QXIsRTF(const std::uint8_t* Data, std::size_t Size) {
  std::size_t I = 0;
  if (Size >= 3 && Data[0] == 0xEF && Data[1] == 0xBB && Data[2] == 0xBF) I = 3;
  while (I < Size && (Data[I] == ' ' || Data[I] == '\t' || Data[I] == '\r' || Data[I] == '\n')) ++I;
  return Size - I >= 5 && std::memcmp(Data + I, "{\\rtf", 5) == 0;
}

std::string QXUnicodeTextToRTF(StringView Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (Char C : Text) {
    if (C < 0x80) {
      Out += static_cast<char>(C);
    } else {
      Out += "\\u" + std::to_string(C < 0x8000 ? int(C) : int(C) - 65536) + "?";
    }
  }
  return Out;
}

namespace {

// The control words the reader knows, looked up once per word.
enum TKw {
  kwOther,
  kw_annotation,
  kw_ansicpg,
  kw_atnauthor,
  kw_atnid,
  kw_b,
  kw_bin,
  kw_bkmkend,
  kw_bkmkstart,
  kw_blipuid,
  kw_blue,
  kw_bullet,
  kw_cb,
  kw_cell,
  kw_cellx,
  kw_cf,
  kw_chcbpat,
  kw_clbrdrb,
  kw_clbrdrl,
  kw_clbrdrr,
  kw_clbrdrt,
  kw_brdrnil,
  kw_brdrnone,
  kw_clcbpat,
  kw_clmrg,
  kw_clvertalb,
  kw_clvertalc,
  kw_clvmgf,
  kw_clvmrg,
  kw_colorschememapping,
  kw_colortbl,
  kw_cpg,
  kw_datastore,
  kw_deff,
  kw_dibitmap,
  kw_emdash,
  kw_emfblip,
  kw_emspace,
  kw_endash,
  kw_enspace,
  kw_f,
  kw_falt,
  kw_fcharset,
  kw_fi,
  kw_field,
  kw_filetbl,
  kw_fldinst,
  kw_fldrslt,
  kw_fonttbl,
  kw_footer,
  kw_footerf,
  kw_footerl,
  kw_footerr,
  kw_footnote,
  kw_fs,
  kw_generator,
  kw_green,
  kw_header,
  kw_headerf,
  kw_headerl,
  kw_headerr,
  kw_highlight,
  kw_i,
  kw_ilvl,
  kw_info,
  kw_intbl,
  kw_itap,
  kw_jpegblip,
  kw_latentstyles,
  kw_ldblquote,
  kw_levelnfc,
  kw_levelnfcn,
  kw_levelnumbers,
  kw_levelstartat,
  kw_leveltext,
  kw_lfolevel,
  kw_li,
  kw_line,
  kw_list,
  kw_listid,
  kw_listlevel,
  kw_listname,
  kw_listoverride,
  kw_listoverridetable,
  kw_listtable,
  kw_listtext,
  kw_lquote,
  kw_ls,
  kw_mmathPr,
  kw_nestcell,
  kw_nestrow,
  kw_nonesttables,
  kw_nesttableprops,
  kw_nonshppict,
  kw_objdata,
  kw_object,
  kw_page,
  kw_pagebb,
  kw_panose,
  kw_par,
  kw_pard,
  kw_pgdsctbl,
  kw_pich,
  kw_pichgoal,
  kw_picprop,
  kw_picscalex,
  kw_picscaley,
  kw_pict,
  kw_picw,
  kw_picwgoal,
  kw_plain,
  kw_pn,
  kw_pngblip,
  kw_pntext,
  kw_private,
  kw_qc,
  kw_qj,
  kw_ql,
  kw_qmspace,
  kw_qr,
  kw_rdblquote,
  kw_red,
  kw_result,
  kw_revtbl,
  kw_ri,
  kw_row,
  kw_rquote,
  kw_rsidtbl,
  kw_sa,
  kw_sb,
  kw_sect,
  kw_shp,
  kw_shpinst,
  kw_shppict,
  kw_sn,
  kw_sp,
  kw_strike,
  kw_striked,
  kw_stylesheet,
  kw_sv,
  kw_tab,
  kw_tc,
  kw_template,
  kw_themedata,
  kw_trleft,
  kw_trowd,
  kw_txe,
  kw_u,
  kw_uc,
  kw_ud,
  kw_upr,
  kw_userprops,
  kw_v,
  kw_wbitmap,
  kw_wmetafile,
  kw_xe,
  kw_xmlnstbl,
  kw_zwj,
  kw_zwnj,
};

TKw KeywordOf(const std::string& W) {
  static const std::unordered_map<std::string_view, TKw> Words = {
      {"annotation", kw_annotation},
      {"ansicpg", kw_ansicpg},
      {"atnauthor", kw_atnauthor},
      {"atnid", kw_atnid},
      {"b", kw_b},
      {"bin", kw_bin},
      {"bkmkend", kw_bkmkend},
      {"bkmkstart", kw_bkmkstart},
      {"blipuid", kw_blipuid},
      {"blue", kw_blue},
      {"bullet", kw_bullet},
      {"cb", kw_cb},
      {"cell", kw_cell},
      {"cellx", kw_cellx},
      {"cf", kw_cf},
      {"chcbpat", kw_chcbpat},
      {"clbrdrb", kw_clbrdrb},
      {"clbrdrl", kw_clbrdrl},
      {"clbrdrr", kw_clbrdrr},
      {"clbrdrt", kw_clbrdrt},
      {"brdrnil", kw_brdrnil},
      {"brdrnone", kw_brdrnone},
      {"clcbpat", kw_clcbpat},
      {"clmrg", kw_clmrg},
      {"clvertalb", kw_clvertalb},
      {"clvertalc", kw_clvertalc},
      {"clvmgf", kw_clvmgf},
      {"clvmrg", kw_clvmrg},
      {"colorschememapping", kw_colorschememapping},
      {"colortbl", kw_colortbl},
      {"cpg", kw_cpg},
      {"datastore", kw_datastore},
      {"deff", kw_deff},
      {"dibitmap", kw_dibitmap},
      {"emdash", kw_emdash},
      {"emfblip", kw_emfblip},
      {"emspace", kw_emspace},
      {"endash", kw_endash},
      {"enspace", kw_enspace},
      {"f", kw_f},
      {"falt", kw_falt},
      {"fcharset", kw_fcharset},
      {"fi", kw_fi},
      {"field", kw_field},
      {"filetbl", kw_filetbl},
      {"fldinst", kw_fldinst},
      {"fldrslt", kw_fldrslt},
      {"fonttbl", kw_fonttbl},
      {"footer", kw_footer},
      {"footerf", kw_footerf},
      {"footerl", kw_footerl},
      {"footerr", kw_footerr},
      {"footnote", kw_footnote},
      {"fs", kw_fs},
      {"generator", kw_generator},
      {"green", kw_green},
      {"header", kw_header},
      {"headerf", kw_headerf},
      {"headerl", kw_headerl},
      {"headerr", kw_headerr},
      {"highlight", kw_highlight},
      {"i", kw_i},
      {"ilvl", kw_ilvl},
      {"info", kw_info},
      {"intbl", kw_intbl},
      {"itap", kw_itap},
      {"jpegblip", kw_jpegblip},
      {"latentstyles", kw_latentstyles},
      {"ldblquote", kw_ldblquote},
      {"levelnfc", kw_levelnfc},
      {"levelnfcn", kw_levelnfcn},
      {"levelnumbers", kw_levelnumbers},
      {"levelstartat", kw_levelstartat},
      {"leveltext", kw_leveltext},
      {"lfolevel", kw_lfolevel},
      {"li", kw_li},
      {"line", kw_line},
      {"list", kw_list},
      {"listid", kw_listid},
      {"listlevel", kw_listlevel},
      {"listname", kw_listname},
      {"listoverride", kw_listoverride},
      {"listoverridetable", kw_listoverridetable},
      {"listtable", kw_listtable},
      {"listtext", kw_listtext},
      {"lquote", kw_lquote},
      {"ls", kw_ls},
      {"mmathPr", kw_mmathPr},
      {"nestcell", kw_nestcell},
      {"nestrow", kw_nestrow},
      {"nonesttables", kw_nonesttables},
      {"nesttableprops", kw_nesttableprops},
      {"nonshppict", kw_nonshppict},
      {"objdata", kw_objdata},
      {"object", kw_object},
      {"page", kw_page},
      {"pagebb", kw_pagebb},
      {"panose", kw_panose},
      {"par", kw_par},
      {"pard", kw_pard},
      {"pgdsctbl", kw_pgdsctbl},
      {"pich", kw_pich},
      {"pichgoal", kw_pichgoal},
      {"picprop", kw_picprop},
      {"picscalex", kw_picscalex},
      {"picscaley", kw_picscaley},
      {"pict", kw_pict},
      {"picw", kw_picw},
      {"picwgoal", kw_picwgoal},
      {"plain", kw_plain},
      {"pn", kw_pn},
      {"pngblip", kw_pngblip},
      {"pntext", kw_pntext},
      {"private", kw_private},
      {"qc", kw_qc},
      {"qj", kw_qj},
      {"ql", kw_ql},
      {"qmspace", kw_qmspace},
      {"qr", kw_qr},
      {"rdblquote", kw_rdblquote},
      {"red", kw_red},
      {"result", kw_result},
      {"revtbl", kw_revtbl},
      {"ri", kw_ri},
      {"row", kw_row},
      {"rquote", kw_rquote},
      {"rsidtbl", kw_rsidtbl},
      {"sa", kw_sa},
      {"sb", kw_sb},
      {"sect", kw_sect},
      {"shp", kw_shp},
      {"shpinst", kw_shpinst},
      {"shppict", kw_shppict},
      {"sn", kw_sn},
      {"sp", kw_sp},
      {"strike", kw_strike},
      {"striked", kw_striked},
      {"stylesheet", kw_stylesheet},
      {"sv", kw_sv},
      {"tab", kw_tab},
      {"tc", kw_tc},
      {"template", kw_template},
      {"themedata", kw_themedata},
      {"trleft", kw_trleft},
      {"trowd", kw_trowd},
      {"txe", kw_txe},
      {"u", kw_u},
      {"uc", kw_uc},
      {"ud", kw_ud},
      {"upr", kw_upr},
      {"userprops", kw_userprops},
      {"v", kw_v},
      {"wbitmap", kw_wbitmap},
      {"wmetafile", kw_wmetafile},
      {"xe", kw_xe},
      {"xmlnstbl", kw_xmlnstbl},
      {"zwj", kw_zwj},
      {"zwnj", kw_zwnj},
  };
  const auto It = Words.find(W);
  return It == Words.end() ? kwOther : It->second;
}

// Where the text of a group goes.
enum TDest { dNormal, dSkip, dFontTable, dColorTable, dPict, dListTable, dListOverrideTable, dLevelText };

struct TCharFmt {
  int Font = -1;  // -1: the default font
  int HalfPoints = 24;
  bool Bold = false, Italic = false, Underline = false, Strike = false, Hidden = false;
  int Fore = 0, Back = 0;  // colour table indexes, 0: automatic
  bool operator==(const TCharFmt&) const = default;
};

struct TParaFmt {
  TQXAlignment Align = qxaLeft;
  int Left = 0, Right = 0, First = 0, Before = 0, After = 0;  // twips
  int Itap = 0;  // table nesting of the paragraph, 0 outside tables
  bool PageBreakBefore = false;
  int Ls = -1, Level = 0;
};

struct TCellDef {
  int Right = 0;  // \cellx, twips
  bool VFirst = false, VMerged = false, HMerged = false;
  int Back = 0;
  TQXVAlign VAlign = qxvaAbsTop;
  // The sides a \clbrdr names (with a border kind other than none), and the last one named.
  std::uint8_t Borders = 0, Side = 0;
  bool NamesBorders = false;
};

struct TPictInfo {
  int Kind = 0;  // 1 png, 2 jpeg, 3 emf, 4 wmf, 5 dib, 6 device-dependent bitmap
  int PicW = 0, PicH = 0, GoalW = 0, GoalH = 0, ScaleX = 100, ScaleY = 100;
  std::vector<std::uint8_t> Bytes;
  int Nibble = -1;
};

struct TState {
  TDest Dest = dNormal;
  TCharFmt Char;
  TParaFmt Para;
  int Uc = 1;
};

struct TListLevelDef {
  TQXListType Type = qxlstBullet;
  String Text;  // marker text with "%s" where the number goes
  int StartAt = 1;
  int Left = 0;
};

struct TFontDef {
  String Name;
  int CodePage = 0;  // 0: the document's
  bool Symbol = false;
};

// Code page of an RTF character set.
int CharsetCodePage(int Charset) {
  switch (Charset) {
    case 0: return 1252;
    case 2: return 1252;  // symbol fonts: the bytes are glyph numbers, read as Latin
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
  }
}

class TCodePages {
 public:
  ~TCodePages() {
    for (auto& [Cp, C] : FConv)
      if (C) ucnv_close(C);
  }
  // Appends Bytes decoded in code page Cp (1252 when ICU does not know it).
  void Decode(int Cp, const std::string& Bytes, String& Out) {
    if (Bytes.empty()) return;
    UConverter* C = Get(Cp);
    if (!C) C = Get(1252);
    if (!C) {
      for (unsigned char B : Bytes) Out += Char(B);
      return;
    }
    const std::size_t Start = Out.size();
    Out.resize(Start + Bytes.size() * 2 + 4);
    UErrorCode Err = U_ZERO_ERROR;
    ucnv_reset(C);
    const int32_t N = ucnv_toUChars(C, reinterpret_cast<UChar*>(Out.data() + Start),
                                    static_cast<int32_t>(Out.size() - Start), Bytes.data(),
                                    static_cast<int32_t>(Bytes.size()), &Err);
    Out.resize(U_SUCCESS(Err) ? Start + static_cast<std::size_t>(N) : Start);
  }

 private:
  UConverter* Get(int Cp) {
    auto It = FConv.find(Cp);
    if (It != FConv.end()) return It->second;
    UErrorCode Err = U_ZERO_ERROR;
    const std::string Name = Cp == 10000 ? "macintosh" : "cp" + std::to_string(Cp);
    UConverter* C = ucnv_open(Name.c_str(), &Err);
    if (U_FAILURE(Err)) C = nullptr;
    if (C) {
      Err = U_ZERO_ERROR;
      ucnv_setToUCallBack(C, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &Err);
    }
    FConv.emplace(Cp, C);
    return C;
  }
  std::map<int, UConverter*> FConv;
};

[[noreturn]] void Fail(const char* What, std::size_t At) {
  throw EQuillonError(u"Malformed RTF at byte " + AsciiToString(std::to_string(At)) + u": " + AsciiToString(What));
}

class TRtfReader {
 public:
  TRtfReader(const std::vector<std::uint8_t>& Bytes, TImportTarget& Target)
      : B(Bytes), FTarget(Target), FStyles(Target.Styles()) {}

  void Run();

 private:
  // --- tokens
  void ControlWord(const std::string& Word, bool HasParam, int Param);
  void ControlSymbol(char C);
  void TextByte(unsigned char C);
  void HexByte(unsigned char C);
  void PictDigit(unsigned char C);
  bool ParaWord(TKw K, int P);
  void OpenGroup();
  void CloseGroup();
  void Flush();
  void Emit(StringView Text);

  // --- structure
  struct TTable;
  TDocBuilder& Cur();
  void EndParagraph();
  void EndCell(int Level);
  void EndRow(int Level);
  void EndTable();
  TTable& Table(int Level);
  TDocBuilder& CellBuilder(int Level);
  void EndTablesAbove(int Level);
  void EndPicture(TPictInfo& P);
  int TextStyleNo(const TCharFmt& C);
  int ParaStyleNo(const TParaFmt& P);
  int ListNo(int Ls);
  int CurrentCodePage() const;

  const std::vector<std::uint8_t>& B;
  std::size_t FPos = 0;
  TImportTarget& FTarget;
  TStyleCache& FStyles;
  std::vector<TState> FStack;
  TState S;
  bool FStarredNext = false;  // "\*" seen: an unknown destination word skips its group
  bool FGroupStart = false;   // the last token opened a group (destination words come first)
  int FSkip = 0;              // fallback characters still to skip after \u
  std::string FPending;       // text bytes not yet decoded
  int FPendingCp = 0;
  TCodePages FCodePages;
  int FDocCodePage = 1252;
  int FDefaultFont = 0;

  std::map<int, TFontDef> FFonts;
  int FFontNo = 0;
  std::string FFontName;
  std::vector<TAlphaColor> FColors;
  TAlphaColor FColor = 0;
  bool FColorSet = false;

  // lists: definitions by \listid, overrides by \ls
  std::map<int, std::vector<TListLevelDef>> FLists;
  int FListId = 0;
  std::vector<TListLevelDef> FListLevels;
  int FListGroupDepth = -1;
  String FLevelText;
  std::map<int, int> FOverrides;  // \ls -> \listid
  int FOverrideLs = 0, FOverrideId = 0;
  std::map<int, int> FListNos;  // \ls -> list style number

  // pictures: one at a time (a picture inside a picture is skipped)
  std::unique_ptr<TPictInfo> FPict;
  std::size_t FPictDepth = 0;

  // Tables by nesting level (\itap): level 1 is FTables[0], the innermost is last.
  struct TTable {
    std::vector<TCellDef> RowDefs;
    TCellDef CellDef;
    int RowLeft = 0;
    std::vector<TImportCell> RowCells;
    std::vector<std::vector<int>> RowLefts, RowRights;
    std::vector<std::vector<TCellDef>> PendingDefs;
    std::vector<TImportRow> Rows;
    std::unique_ptr<TCustomQXData> CellData;
    std::unique_ptr<TDocBuilder> Cell;
  };
  std::vector<TTable> FTables;

  std::unordered_map<std::uint64_t, int> FTextStyles;
  bool FDone = false;
};

void TRtfReader::Run() {
  if (!QXIsRTF(B.data(), B.size())) throw EQuillonError(u"The data is not an RTF document");
  while (FPos < B.size() && B[FPos] != '{') ++FPos;
  const std::size_t N = B.size();
  while (FPos < N && !FDone) {
    const unsigned char C = B[FPos];
    if (C == '{') {
      ++FPos;
      OpenGroup();
    } else if (C == '}') {
      ++FPos;
      CloseGroup();
    } else if (C == '\\') {
      ++FPos;
      if (FPos >= N) Fail("a backslash ends the data", FPos);
      const unsigned char D = B[FPos];
      if ((D >= 'a' && D <= 'z') || (D >= 'A' && D <= 'Z')) {
        const std::size_t Start = FPos;
        while (FPos < N && FPos - Start < 32 && ((B[FPos] >= 'a' && B[FPos] <= 'z') || (B[FPos] >= 'A' && B[FPos] <= 'Z')))
          ++FPos;
        std::string Word(reinterpret_cast<const char*>(B.data()) + Start, FPos - Start);
        bool Neg = false, HasParam = false;
        long long Param = 0;
        if (FPos < N && B[FPos] == '-') {
          Neg = true;
          ++FPos;
        }
        int Digits = 0;
        while (FPos < N && B[FPos] >= '0' && B[FPos] <= '9') {
          if (Digits++ < 11) Param = Param * 10 + (B[FPos] - '0');
          ++FPos;
          HasParam = true;
        }
        if (Neg) Param = -Param;
        Param = std::clamp<long long>(Param, INT32_MIN, INT32_MAX);
        if (FPos < N && B[FPos] == ' ') ++FPos;
        ControlWord(Word, HasParam, static_cast<int>(Param));
      } else if (D == '\'') {
        if (FPos + 2 >= N) Fail("a hexadecimal character is cut off", FPos);
        auto Hex = [](unsigned char X) -> int {
          if (X >= '0' && X <= '9') return X - '0';
          if (X >= 'a' && X <= 'f') return X - 'a' + 10;
          if (X >= 'A' && X <= 'F') return X - 'A' + 10;
          return -1;
        };
        const int H = Hex(B[FPos + 1]), L = Hex(B[FPos + 2]);
        if (H < 0 || L < 0) Fail("a hexadecimal character has bad digits", FPos);
        FPos += 3;
        HexByte(static_cast<unsigned char>(H * 16 + L));
      } else {
        ++FPos;
        ControlSymbol(static_cast<char>(D));
      }
      FGroupStart = false;
    } else if (C == '\r' || C == '\n') {
      ++FPos;
    } else {
      ++FPos;
      TextByte(C);
      FGroupStart = false;
    }
  }
  if (!FDone) Fail("the data ends inside a group", FPos);
  Flush();
  EndTablesAbove(0);
  if (!FTarget.Builder().ParagraphEmpty())
    FTarget.Builder().EndParagraph(ParaStyleNo(S.Para), ListNo(S.Para.Ls), S.Para.Level, TextStyleNo(S.Char));
}

void TRtfReader::OpenGroup() {
  Flush();
  if (FStack.size() >= static_cast<std::size_t>(MaxElementNesting)) Fail("groups are nested too deeply", FPos);
  FStack.push_back(S);
  FSkip = 0;
  FGroupStart = true;
  FStarredNext = false;
}

void TRtfReader::CloseGroup() {
  Flush();
  if (FStack.empty()) Fail("a group is closed that was never opened", FPos);
  const TDest Was = S.Dest;
  if (Was == dFontTable && !FFontName.empty()) {
    // the last font entry may lack its ";"
  }
  if (Was == dPict && FPict && FStack.size() == FPictDepth) {
    auto P = std::move(FPict);
    S = FStack.back();
    FStack.pop_back();
    EndPicture(*P);
  } else if (Was == dLevelText) {
    if (!FListLevels.empty()) {
      // The first byte is the length, then text with level placeholders below 0x0A.
      String Text;
      const std::size_t Len = FLevelText.empty() ? 0 : FLevelText[0];
      for (std::size_t I = 1; I < FLevelText.size() && I <= Len; ++I) {
        const Char Ch = FLevelText[I];
        if (Ch < 0x0A) {
          if (Text.find(u"%s") == String::npos) Text += u"%s";
        } else if (Ch != ';') {
          Text += Ch;
        }
      }
      FListLevels.back().Text = Text;
    }
    FLevelText.clear();
    S = FStack.back();
    FStack.pop_back();
  } else {
    S = FStack.back();
    FStack.pop_back();
  }
  if (FListGroupDepth >= 0 && static_cast<int>(FStack.size()) < FListGroupDepth) {
    FLists[FListId] = std::move(FListLevels);
    FListLevels.clear();
    FListGroupDepth = -1;
  }
  if (Was == dListOverrideTable && S.Dest != dListOverrideTable) {
    // nothing pending
  }
  FSkip = 0;
  FStarredNext = false;
  FGroupStart = false;
  if (FStack.empty()) FDone = true;
}

int TRtfReader::CurrentCodePage() const {
  const int F = S.Char.Font >= 0 ? S.Char.Font : FDefaultFont;
  const auto It = FFonts.find(F);
  if (It != FFonts.end() && It->second.CodePage) return It->second.CodePage;
  return FDocCodePage;
}

void TRtfReader::TextByte(unsigned char C) {
  if (FSkip > 0) {
    --FSkip;
    return;
  }
  switch (S.Dest) {
    case dSkip: return;
    case dFontTable:
      if (C == ';') {
        String Name;
        FCodePages.Decode(FDocCodePage, FFontName, Name);
        FFonts[FFontNo].Name = Trim(Name);
        FFontName.clear();
      } else if (FFontName.size() < 256) {
        FFontName += static_cast<char>(C);
      }
      return;
    case dColorTable:
      if (C == ';') {
        FColors.push_back(FColorSet ? (FColor | 0xFF000000) : 0);
        FColor = 0;
        FColorSet = false;
      }
      return;
    case dPict:
      PictDigit(C);
      return;
    case dLevelText:
      if (FLevelText.size() < 64) FLevelText += Char(C);
      return;
    case dListTable:
    case dListOverrideTable: return;
    case dNormal: break;
  }
  if (S.Char.Hidden) return;
  const int Cp = CurrentCodePage();
  if (!FPending.empty() && Cp != FPendingCp) Flush();
  FPendingCp = Cp;
  FPending += static_cast<char>(C);
}

void TRtfReader::HexByte(unsigned char C) {
  if (S.Dest == dPict) return;
  if (S.Dest == dLevelText) {
    if (FSkip > 0) {
      --FSkip;
      return;
    }
    if (FLevelText.size() < 64) FLevelText += Char(C);
    return;
  }
  if (S.Dest == dFontTable) {
    if (FFontName.size() < 256) FFontName += static_cast<char>(C);
    return;
  }
  TextByte(C);
}

void TRtfReader::PictDigit(unsigned char D) {
  {
    int V = -1;
    if (D >= '0' && D <= '9') V = D - '0';
    else if (D >= 'a' && D <= 'f') V = D - 'a' + 10;
    else if (D >= 'A' && D <= 'F') V = D - 'A' + 10;
    if (V < 0 || !FPict || FStack.size() != FPictDepth) return;
    if (FPict->Nibble < 0) {
      FPict->Nibble = V;
    } else {
      if (FPict->Bytes.size() >= MaxPictureBytes) Fail("a picture is larger than 64 MB", FPos);
      FPict->Bytes.push_back(static_cast<std::uint8_t>(FPict->Nibble * 16 + V));
      FPict->Nibble = -1;
    }
  }
}

void TRtfReader::Flush() {
  if (FPending.empty()) return;
  String Text;
  FCodePages.Decode(FPendingCp, FPending, Text);
  FPending.clear();
  Emit(Text);
}

void TRtfReader::Emit(StringView Text) {
  if (Text.empty() || S.Dest != dNormal || S.Char.Hidden) return;
  Cur().AddText(Text, TextStyleNo(S.Char));
}

TRtfReader::TTable& TRtfReader::Table(int Level) {
  if (Level > MaxTableNesting) Fail("tables are nested deeper than 32", FPos);
  while (static_cast<int>(FTables.size()) < Level) FTables.emplace_back();
  return FTables[std::size_t(Level - 1)];
}

TDocBuilder& TRtfReader::CellBuilder(int Level) {
  TTable& T = Table(Level);
  if (!T.Cell) {
    T.CellData = NewCellContent(FStyles);
    T.Cell = std::make_unique<TDocBuilder>(*T.CellData, FStyles);
  }
  return *T.Cell;
}

// Text at a lower nesting level ends the tables inside it.
void TRtfReader::EndTablesAbove(int Level) {
  while (static_cast<int>(FTables.size()) > Level) EndTable();
}

TDocBuilder& TRtfReader::Cur() {
  const int Level = S.Para.Itap;
  EndTablesAbove(Level);
  return Level == 0 ? FTarget.Builder() : CellBuilder(Level);
}

int TRtfReader::TextStyleNo(const TCharFmt& C) {
  // Everything that makes the style, packed: font 17 bits, size 12, flags 4, colours 12 each.
  const bool Packable = C.Font >= -1 && C.Font < 65535 && C.Fore >= 0 && C.Fore < 4096 && C.Back >= 0 && C.Back < 4096;
  const std::uint64_t Key = std::uint64_t(C.Font + 1) << 40 | std::uint64_t(C.HalfPoints & 0xFFF) << 28 |
                            std::uint64_t(C.Bold | C.Italic << 1 | C.Underline << 2 | C.Strike << 3) << 24 |
                            std::uint64_t(C.Fore & 0xFFF) << 12 | std::uint64_t(C.Back & 0xFFF);
  if (Packable)
    if (const auto It = FTextStyles.find(Key); It != FTextStyles.end()) return It->second;
  TQXTextStyle T = FStyles.BaseText();
  const auto Font = FFonts.find(C.Font >= 0 ? C.Font : FDefaultFont);
  if (Font != FFonts.end() && !Font->second.Name.empty()) {
    T.FontName = Font->second.Name;
    T.Charset = Font->second.Symbol ? 2 : 0;
  }
  T.Size = std::clamp(C.HalfPoints, 2, 3276) / 2.0;
  T.Style = {};
  if (C.Bold) T.Style.Include(qxfsBold);
  if (C.Italic) T.Style.Include(qxfsItalic);
  if (C.Underline) T.Style.Include(qxfsUnderline);
  if (C.Strike) T.Style.Include(qxfsStrikeOut);
  auto Color = [this](int I) { return I > 0 && I < static_cast<int>(FColors.size()) ? FColors[std::size_t(I)] : 0; };
  T.Color = C.Fore > 0 && Color(C.Fore) ? Color(C.Fore) : 0xFF000000;
  T.BackColor = Color(C.Back);
  T.Standard = false;
  const int No = FStyles.TextStyle(T);
  if (Packable) FTextStyles.emplace(Key, No);
  return No;
}

int TRtfReader::ParaStyleNo(const TParaFmt& P) {
  TQXParaStyle Q;
  if (FStyles.GetStyle().ParaStyles.Count() > 0) Q.Assign(&FStyles.GetStyle().ParaStyles[0]);
  Q.Alignment = P.Align;
  Q.LeftIndent = FStyles.FromTwips(P.Left);
  Q.RightIndent = FStyles.FromTwips(P.Right);
  Q.FirstIndent = FStyles.FromTwips(P.First);
  Q.SpaceBefore = FStyles.FromTwips(P.Before);
  Q.SpaceAfter = FStyles.FromTwips(P.After);
  return FStyles.ParaStyle(Q);
}

int TRtfReader::ListNo(int Ls) {
  if (Ls < 0) return -1;
  if (const auto It = FListNos.find(Ls); It != FListNos.end()) return It->second;
  TQXListStyle L;
  L.StyleName = u"List " + AsciiToString(std::to_string(Ls));
  const auto Ov = FOverrides.find(Ls);
  const auto Def = FLists.find(Ov != FOverrides.end() ? Ov->second : -1);
  for (int I = 0; I < 9; ++I) {
    TQXListLevel& Level = L.AddLevel();
    if (Def != FLists.end() && I < static_cast<int>(Def->second.size())) {
      const TListLevelDef& D = Def->second[std::size_t(I)];
      Level.ListType = D.Type;
      Level.StartFrom = D.StartAt;
      Level.FormatString = D.Text.empty() ? (D.Type == qxlstBullet ? String(u"\u2022") : String(u"%s.")) : D.Text;
      if (D.Type == qxlstBullet && Level.FormatString == u"%s") Level.FormatString = u"\u2022";
      Level.LeftIndent = FStyles.FromTwips(D.Left > 0 ? D.Left : 360 * (I + 1));
    } else {
      Level.LeftIndent = FStyles.FromTwips(360 * (I + 1));
    }
  }
  const int No = FStyles.ListStyle(L);
  FListNos.emplace(Ls, No);
  return No;
}

void TRtfReader::EndParagraph() {
  Flush();
  TDocBuilder& D = Cur();
  if (S.Para.PageBreakBefore && D.ParagraphEmpty()) D.AddPageBreak();
  D.EndParagraph(ParaStyleNo(S.Para), ListNo(S.Para.Ls), S.Para.Level, TextStyleNo(S.Char));
}

void TRtfReader::EndCell(int Level) {
  Flush();
  EndTablesAbove(Level);
  TDocBuilder& D = CellBuilder(Level);
  D.EndParagraph(ParaStyleNo(S.Para), ListNo(S.Para.Ls), S.Para.Level, TextStyleNo(S.Char));
  TTable& T = Table(Level);
  TImportCell Cell;
  Cell.Content = std::move(T.CellData);
  T.Cell.reset();
  T.RowCells.push_back(std::move(Cell));
}

void TRtfReader::EndRow(int Level) {
  Flush();
  EndTablesAbove(Level);
  TTable& T = Table(Level);
  if (T.Cell && !T.Cell->ParagraphEmpty()) EndCell(Level);
  T.Cell.reset();
  T.CellData.reset();
  if (T.RowCells.empty()) return;
  // Cells take the definitions of the row in order; missing definitions are even columns.
  std::vector<TCellDef> Defs = T.RowDefs;
  int Right = Defs.empty() ? T.RowLeft : Defs.back().Right;
  while (Defs.size() < T.RowCells.size()) {
    Right += 1440;
    TCellDef D;
    D.Right = Right;
    Defs.push_back(D);
  }
  Defs.resize(T.RowCells.size());
  std::vector<int> Lefts, Rights;
  int Left = T.RowLeft;
  for (const TCellDef& D : Defs) {
    Lefts.push_back(Left);
    Rights.push_back(std::max(D.Right, Left + 1));
    Left = Rights.back();
  }
  T.RowLefts.push_back(std::move(Lefts));
  T.RowRights.push_back(std::move(Rights));
  T.PendingDefs.push_back(std::move(Defs));
  T.Rows.push_back(std::move(T.RowCells));
  T.RowCells.clear();
}

// Finishes the innermost open table and puts it where it belongs: into the cell around it,
// or into the document.
void TRtfReader::EndTable() {
  const int Level = static_cast<int>(FTables.size());
  {
    TTable& T = FTables.back();
    if (T.Cell && !T.Cell->ParagraphEmpty()) {
      T.Cell->EndParagraph(0);
      TImportCell Cell;
      Cell.Content = std::move(T.CellData);
      T.RowCells.push_back(std::move(Cell));
    }
    T.Cell.reset();
    T.CellData.reset();
    if (!T.RowCells.empty()) EndRow(Level);
  }
  TTable T = std::move(FTables.back());
  FTables.pop_back();
  if (T.Rows.empty()) return;
  // Column edges of all rows: a cell spans the edges between its left and right.
  std::vector<int> Edges;
  for (std::size_t R = 0; R < T.Rows.size(); ++R)
    for (std::size_t C = 0; C < T.Rows[R].size(); ++C) {
      Edges.push_back(T.RowLefts[R][C]);
      Edges.push_back(T.RowRights[R][C]);
    }
  std::sort(Edges.begin(), Edges.end());
  Edges.erase(std::unique(Edges.begin(), Edges.end()), Edges.end());
  if (Edges.size() > static_cast<std::size_t>(MaxTableColumns) + 1) Fail("a table has too many columns", FPos);
  auto EdgeIndex = [&Edges](int X) {
    return static_cast<int>(std::lower_bound(Edges.begin(), Edges.end(), X) - Edges.begin());
  };
  std::vector<TImportRow> Rows;
  for (std::size_t R = 0; R < T.Rows.size(); ++R) {
    TImportRow Row;
    const int FirstEdge = T.Rows[R].empty() ? 0 : EdgeIndex(T.RowLefts[R][0]);
    if (FirstEdge > 0) {
      TImportCell Pad;
      Pad.ColSpan = FirstEdge;
      Row.push_back(std::move(Pad));
    }
    // A row that names no cell border keeps the grid; one that does has no border where it names none.
    const bool Named = std::any_of(T.PendingDefs[R].begin(), T.PendingDefs[R].end(),
                                   [](const TCellDef& D) { return D.NamesBorders; });
    for (std::size_t C = 0; C < T.Rows[R].size(); ++C) {
      TImportCell& Cell = T.Rows[R][C];
      const TCellDef& D = T.PendingDefs[R][C];
      Cell.Borders = Named ? D.Borders : QXCellBordersAll;
      Cell.ColSpan = std::max(1, EdgeIndex(T.RowRights[R][C]) - EdgeIndex(T.RowLefts[R][C]));
      Cell.MergedUp = D.VMerged;
      Cell.VAlign = D.VAlign;
      Cell.Color = D.Back > 0 && D.Back < static_cast<int>(FColors.size()) ? FColors[std::size_t(D.Back)] : 0;
      Cell.Width = FStyles.FromTwips(T.RowRights[R][C] - T.RowLefts[R][C]);
      if (D.HMerged && !Row.empty()) {
        Row.back().ColSpan += Cell.ColSpan;
        Row.back().Width += Cell.Width;
        continue;
      }
      Row.push_back(std::move(Cell));
    }
    Rows.push_back(std::move(Row));
  }
  auto Built = BuildTable(Rows);
  (Level == 1 ? FTarget.Builder() : CellBuilder(Level - 1)).AddTable(std::move(Built));
}

void TRtfReader::EndPicture(TPictInfo& P) {
  if (P.Bytes.empty()) return;
  std::vector<std::uint8_t> Bytes = std::move(P.Bytes);
  if (P.Kind == 5) {
    // A device-independent bitmap without its file header.
    if (Bytes.size() < 40) return;
    const std::uint32_t HeaderSize = Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | std::uint32_t(Bytes[3]) << 24;
    const int Bits = Bytes[14] | Bytes[15] << 8;
    const std::uint32_t Colors = Bytes[32] | Bytes[33] << 8 | Bytes[34] << 16 | std::uint32_t(Bytes[35]) << 24;
    const std::uint32_t Palette = Bits <= 8 ? (Colors ? Colors : (1u << Bits)) * 4 : 0;
    const std::uint32_t Offset = 14 + std::min<std::uint32_t>(HeaderSize, 1024) + std::min<std::uint32_t>(Palette, 1024);
    const std::uint32_t Size = static_cast<std::uint32_t>(Bytes.size() + 14);
    std::vector<std::uint8_t> File = {'B', 'M', std::uint8_t(Size), std::uint8_t(Size >> 8), std::uint8_t(Size >> 16),
                                      std::uint8_t(Size >> 24), 0, 0, 0, 0, std::uint8_t(Offset), std::uint8_t(Offset >> 8),
                                      std::uint8_t(Offset >> 16), std::uint8_t(Offset >> 24)};
    File.insert(File.end(), Bytes.begin(), Bytes.end());
    Bytes = std::move(File);
  }
  TMemoryStream M;
  M.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  M.SetPosition(0);
  auto Graphic = QXGraphicHandler().CreateGraphicFromStream(M);
  if (!Graphic) return;
  auto Goal = [this](int GoalTw, int Scale) {
    return GoalTw > 0 ? FStyles.FromTwips(double(GoalTw) * std::clamp(Scale, 1, 10000) / 100.0) : 0;
  };
  TQXStyleLength W = Goal(P.GoalW, P.ScaleX), H = Goal(P.GoalH, P.ScaleY);
  // A picture shown at its own size keeps no explicit size.
  if (W == FStyles.FromPixels(Graphic->GetWidth()) && H == FStyles.FromPixels(Graphic->GetHeight())) W = H = 0;
  Cur().AddPicture(std::move(Graphic), W, H);
}

// Paragraph formatting; False for a word that is none.
bool TRtfReader::ParaWord(TKw K, int P) {
  TParaFmt& Q = S.Para;
  if (K == kw_pard) {
    Flush();
    Q = TParaFmt{};
  } else if (K == kw_ql) Q.Align = qxaLeft;
  else if (K == kw_qr) Q.Align = qxaRight;
  else if (K == kw_qc) Q.Align = qxaCenter;
  else if (K == kw_qj) Q.Align = qxaJustify;
  else if (K == kw_li) Q.Left = P;
  else if (K == kw_ri) Q.Right = P;
  else if (K == kw_fi) Q.First = P;
  else if (K == kw_sb) Q.Before = P;
  else if (K == kw_sa) Q.After = P;
  else if (K == kw_ls) Q.Ls = P;
  else if (K == kw_ilvl) Q.Level = std::clamp(P, 0, 8);
  else if (K == kw_intbl) Q.Itap = std::max(Q.Itap, 1);
  else if (K == kw_itap) {
    if (P > MaxTableNesting) Fail("tables are nested deeper than 32", FPos);
    Q.Itap = std::max(P, 0);
  }
  else if (K == kw_pagebb) Q.PageBreakBefore = true;
  else return false;
  return true;
}

void TRtfReader::ControlSymbol(char C) {
  if (C == '*') {
    FStarredNext = true;
    return;
  }
  if (C == '\\' || C == '{' || C == '}') {
    if (S.Dest == dPict) return;
    TextByte(static_cast<unsigned char>(C));
    return;
  }
  if (C == '\r' || C == '\n') {  // "\<newline>" is \par
    ControlWord("par", false, 0);
    return;
  }
  Flush();
  if (FSkip > 0) {
    --FSkip;
    return;
  }
  switch (C) {
    case '~': Emit(u"\u00a0"); break;
    case '_': Emit(u"\u2011"); break;
    case '-': break;  // optional hyphen
    case '|': case ':': break;
    default: break;
  }
}

void TRtfReader::ControlWord(const std::string& W, bool HasParam, int P) {
  const bool Starred = FStarredNext;
  const bool AtGroupStart = FGroupStart;
  FStarredNext = false;
  const TKw K = KeywordOf(W);
  auto Is = [K](TKw Kw) { return K == Kw; };
  const int On = HasParam ? P : 1;

  // Binary data: \binN takes N raw bytes.
  if (Is(kw_bin)) {
    Flush();
    if (P < 0 || static_cast<std::size_t>(P) > B.size() - FPos) Fail("binary data is cut off", FPos);
    if (S.Dest == dPict && FPict && FStack.size() == FPictDepth) {
      if (FPict->Bytes.size() + std::size_t(P) > MaxPictureBytes) Fail("a picture is larger than 64 MB", FPos);
      FPict->Bytes.insert(FPict->Bytes.end(), B.begin() + std::ptrdiff_t(FPos), B.begin() + std::ptrdiff_t(FPos) + P);
    }
    FPos += static_cast<std::size_t>(P);
    return;
  }
  if (FSkip > 0 && S.Dest == dNormal && !Is(kw_u)) {
    // A control word counts as one fallback character.
    --FSkip;
    return;
  }

  // --- destinations
  if (AtGroupStart || Starred) {
    static const TKw Skipped[] = {
        kw_info, kw_stylesheet, kw_header, kw_footer, kw_headerl, kw_headerr, kw_headerf, kw_footerl, kw_footerr, kw_footerf,
        kw_footnote, kw_annotation, kw_pntext, kw_listtext, kw_pn, kw_objdata, kw_fldinst, kw_nonshppict, kw_xe, kw_tc, kw_txe,
        kw_private, kw_themedata, kw_colorschememapping, kw_latentstyles, kw_datastore, kw_xmlnstbl, kw_rsidtbl,
        kw_generator, kw_mmathPr, kw_listname, kw_atnid, kw_atnauthor, kw_bkmkstart, kw_bkmkend, kw_revtbl, kw_filetbl,
        kw_pgdsctbl, kw_userprops, kw_nonesttables, kw_picprop, kw_blipuid, kw_panose, kw_falt, kw_levelnumbers, kw_template};
    for (TKw Name : Skipped)
      if (Is(Name)) {
        Flush();
        S.Dest = dSkip;
        return;
      }
    if (S.Dest == dSkip) return;
    if (Is(kw_fonttbl)) {
      S.Dest = dFontTable;
      return;
    }
    if (Is(kw_colortbl)) {
      S.Dest = dColorTable;
      FColors.clear();
      return;
    }
    if (Is(kw_listtable)) {
      S.Dest = dListTable;
      return;
    }
    if (Is(kw_listoverridetable)) {
      S.Dest = dListOverrideTable;
      return;
    }
    if (Is(kw_leveltext) && S.Dest == dListTable) {
      S.Dest = dLevelText;
      FLevelText.clear();
      return;
    }
    if (Is(kw_pict)) {
      Flush();
      if (S.Dest != dNormal || FPict) {
        S.Dest = dSkip;
        return;
      }
      S.Dest = dPict;
      FPict = std::make_unique<TPictInfo>();
      FPictDepth = FStack.size();
      return;
    }
    const bool Known = Is(kw_shppict) || Is(kw_field) || Is(kw_fldrslt) || Is(kw_object) || Is(kw_result) ||
                       Is(kw_upr) || Is(kw_ud) || Is(kw_shp) || Is(kw_shpinst) || Is(kw_sp) || Is(kw_sv) || Is(kw_sn) ||
                       Is(kw_list) || Is(kw_listlevel) || Is(kw_listoverride) || Is(kw_lfolevel) ||
                       Is(kw_nesttableprops);
    if (Starred && !Known) {
      Flush();
      S.Dest = dSkip;
      return;
    }
    if (Is(kw_sn) || Is(kw_sv) || Is(kw_sp) || Is(kw_shpinst) || Is(kw_shp)) {
      // Shape properties: only pictures inside them are read.
      if (Is(kw_sn) || Is(kw_sv)) S.Dest = dSkip;
    }
  }
  if (S.Dest == dSkip) return;

  switch (S.Dest) {
    case dFontTable:
      if (Is(kw_f)) FFontNo = P;
      else if (Is(kw_fcharset)) {
        FFonts[FFontNo].CodePage = CharsetCodePage(P);
        FFonts[FFontNo].Symbol = P == 2;
      } else if (Is(kw_cpg)) FFonts[FFontNo].CodePage = P;
      return;
    case dColorTable:
      if (Is(kw_red)) FColor = (FColor & 0x00FFFF) | (std::uint32_t(std::clamp(P, 0, 255)) << 16), FColorSet = true;
      else if (Is(kw_green)) FColor = (FColor & 0xFF00FF) | (std::uint32_t(std::clamp(P, 0, 255)) << 8), FColorSet = true;
      else if (Is(kw_blue)) FColor = (FColor & 0xFFFF00) | std::uint32_t(std::clamp(P, 0, 255)), FColorSet = true;
      return;
    case dPict:
      if (!FPict || FStack.size() != FPictDepth) return;
      if (Is(kw_pngblip)) FPict->Kind = 1;
      else if (Is(kw_jpegblip)) FPict->Kind = 2;
      else if (Is(kw_emfblip)) FPict->Kind = 3;
      else if (Is(kw_wmetafile)) FPict->Kind = 4;
      else if (Is(kw_dibitmap)) FPict->Kind = 5;
      else if (Is(kw_wbitmap)) FPict->Kind = 6;
      else if (Is(kw_picw)) FPict->PicW = P;
      else if (Is(kw_pich)) FPict->PicH = P;
      else if (Is(kw_picwgoal)) FPict->GoalW = P;
      else if (Is(kw_pichgoal)) FPict->GoalH = P;
      else if (Is(kw_picscalex)) FPict->ScaleX = P;
      else if (Is(kw_picscaley)) FPict->ScaleY = P;
      return;
    case dListTable:
    case dLevelText:
      if (Is(kw_list)) {
        FListLevels.clear();
        FListId = 0;
        FListGroupDepth = static_cast<int>(FStack.size());
      } else if (Is(kw_listid)) {
        FListId = P;
      } else if (Is(kw_listlevel)) {
        if (FListLevels.size() < 9) FListLevels.emplace_back();
      } else if (!FListLevels.empty()) {
        TListLevelDef& L = FListLevels.back();
        if (Is(kw_levelnfc) || Is(kw_levelnfcn)) {
          switch (P) {
            case 0: L.Type = qxlstDecimal; break;
            case 1: L.Type = qxlstUpperRoman; break;
            case 2: L.Type = qxlstLowerRoman; break;
            case 3: L.Type = qxlstUpperAlpha; break;
            case 4: L.Type = qxlstLowerAlpha; break;
            case 23: case 255: L.Type = qxlstBullet; break;
            default: L.Type = qxlstDecimal; break;
          }
        } else if (Is(kw_levelstartat)) {
          L.StartAt = std::clamp(P, 0, 1000000);
        } else if (Is(kw_li)) {
          L.Left = P;
        } else if (Is(kw_u) && S.Dest == dLevelText) {
          if (FLevelText.size() < 64) FLevelText += static_cast<Char>(P < 0 ? P + 65536 : P);
          FSkip = S.Uc;
        }
      }
      return;
    case dListOverrideTable:
      if (Is(kw_listoverride)) FOverrideLs = FOverrideId = 0;
      else if (Is(kw_listid)) FOverrideId = P;
      else if (Is(kw_ls)) {
        FOverrideLs = P;
        FOverrides[FOverrideLs] = FOverrideId;
      }
      return;
    case dSkip:
    case dNormal: break;
  }

  // --- document
  if (Is(kw_ansicpg)) {
    if (P > 0) FDocCodePage = P;
    return;
  }
  if (Is(kw_deff)) {
    FDefaultFont = P;
    return;
  }
  if (Is(kw_uc)) {
    S.Uc = std::clamp(P, 0, 16);
    return;
  }
  if (Is(kw_u)) {
    Flush();
    const int Code = P < 0 ? P + 65536 : P;
    const Char C = static_cast<Char>(std::clamp(Code, 0, 0xFFFF));
    if (C != 0) Emit(StringView(&C, 1));
    FSkip = S.Uc;
    return;
  }

  // --- character formatting
  TCharFmt& C = S.Char;
  if (Is(kw_plain)) {
    Flush();
    C = TCharFmt{};
    return;
  }
  struct TFlag { TKw Name; bool TCharFmt::*Field; };
  static const TFlag Flags[] = {{kw_b, &TCharFmt::Bold}, {kw_i, &TCharFmt::Italic}, {kw_strike, &TCharFmt::Strike},
                                {kw_striked, &TCharFmt::Strike}, {kw_v, &TCharFmt::Hidden}};
  for (const TFlag& F : Flags)
    if (Is(F.Name)) {
      Flush();
      C.*F.Field = On != 0;
      return;
    }
  if (W.rfind("ul", 0) == 0 && W != "ulc") {
    Flush();
    C.Underline = W != "ulnone" && On != 0;
    return;
  }
  if (Is(kw_f)) {
    Flush();
    C.Font = P;
    return;
  }
  if (Is(kw_fs)) {
    Flush();
    C.HalfPoints = HasParam ? std::clamp(P, 2, 3276) : 24;
    return;
  }
  if (Is(kw_cf)) {
    Flush();
    C.Fore = std::max(P, 0);
    return;
  }
  if (Is(kw_cb) || Is(kw_highlight) || Is(kw_chcbpat)) {
    Flush();
    C.Back = std::max(P, 0);
    return;
  }

  // --- paragraph formatting
  if (ParaWord(K, P)) return;

  // --- table rows
  // Row definitions belong to the table of the paragraph's level (the top level outside one).
  const int RowLevel = std::max(1, S.Para.Itap);
  if (Is(kw_trowd)) {
    TTable& T = Table(RowLevel);
    T.RowDefs.clear();
    T.CellDef = TCellDef{};
    T.RowLeft = 0;
    return;
  }
  if (Is(kw_trleft)) {
    Table(RowLevel).RowLeft = P;
    return;
  }
  if (Is(kw_clbrdrt) || Is(kw_clbrdrl) || Is(kw_clbrdrb) || Is(kw_clbrdrr)) {
    TCellDef& D = Table(RowLevel).CellDef;
    D.Side = Is(kw_clbrdrt) ? QXCellBorderTop : Is(kw_clbrdrl) ? QXCellBorderLeft
             : Is(kw_clbrdrb) ? QXCellBorderBottom : QXCellBorderRight;
    D.Borders |= D.Side;
    D.NamesBorders = true;
    return;
  }
  if (Is(kw_brdrnone) || Is(kw_brdrnil)) {
    TCellDef& D = Table(RowLevel).CellDef;
    D.Borders = static_cast<std::uint8_t>(D.Borders & ~D.Side);
    return;
  }
  if (Is(kw_clvmgf) || Is(kw_clvmrg) || Is(kw_clmrg) || Is(kw_clcbpat) || Is(kw_clvertalc) || Is(kw_clvertalb) ||
      Is(kw_cellx)) {
    TTable& T = Table(RowLevel);
    if (Is(kw_clvmgf)) T.CellDef.VFirst = true;
    else if (Is(kw_clvmrg)) T.CellDef.VMerged = true;
    else if (Is(kw_clmrg)) T.CellDef.HMerged = true;
    else if (Is(kw_clcbpat)) T.CellDef.Back = P;
    else if (Is(kw_clvertalc)) T.CellDef.VAlign = qxvaAbsMiddle;
    else if (Is(kw_clvertalb)) T.CellDef.VAlign = qxvaAbsBottom;
    else {
      T.CellDef.Right = P;
      if (T.RowDefs.size() < static_cast<std::size_t>(MaxTableColumns)) T.RowDefs.push_back(T.CellDef);
      T.CellDef = TCellDef{};
    }
    return;
  }
  if (Is(kw_cell) || Is(kw_nestcell)) {
    EndCell(Is(kw_cell) ? 1 : RowLevel);
    return;
  }
  if (Is(kw_row) || Is(kw_nestrow)) {
    EndRow(Is(kw_row) ? 1 : RowLevel);
    return;
  }

  // --- special characters and breaks
  if (Is(kw_par) || Is(kw_sect)) {
    EndParagraph();
    return;
  }
  if (Is(kw_line)) {
    Flush();
    Cur().AddLineBreak(TextStyleNo(C));
    return;
  }
  if (Is(kw_page)) {
    Flush();
    TDocBuilder& D = Cur();
    if (!D.ParagraphEmpty()) EndParagraph();
    Cur().AddPageBreak();
    return;
  }
  if (Is(kw_tab)) {
    Flush();
    if (!S.Char.Hidden) Cur().AddTab(TextStyleNo(C));
    return;
  }
  static const struct { TKw Name; const char16_t* Text; } Specials[] = {
      {kw_emdash, u"\u2014"}, {kw_endash, u"\u2013"}, {kw_bullet, u"\u2022"}, {kw_lquote, u"\u2018"},
      {kw_rquote, u"\u2019"}, {kw_ldblquote, u"\u201c"}, {kw_rdblquote, u"\u201d"}, {kw_emspace, u"\u2003"},
      {kw_enspace, u"\u2002"}, {kw_qmspace, u"\u2005"}, {kw_zwj, u"\u200d"}, {kw_zwnj, u"\u200c"}};
  for (const auto& Sp : Specials)
    if (Is(Sp.Name)) {
      Flush();
      Emit(Sp.Text);
      return;
    }
}

}  // namespace

void QXLoadRTF(TCustomQuillon& Editor, TStream& Stream) {
  const std::vector<std::uint8_t> Bytes = ReadAll(Stream);
  TImportTarget Target(Editor);
  TRtfReader Reader(Bytes, Target);
  Reader.Run();
  Target.Commit();
}

}  // namespace qx
