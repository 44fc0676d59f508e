// Text and colour helpers of the document package: Unicode case mapping, the tolerant message
// formatter, text to number conversions, list numbering texts (roman, alphabetic, Greek),
// luminance changes, physical opacity, the colour streaming routines used by the
// DefineProperties of items, cells and report objects, and the ASCII fast path of the writers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "Quillon/QXTypes.h"
#include "Rtl/AsciiBlocks.h"
#include "Rtl/Strings.h"


namespace qx {

/// Lower and upper case of S for all of Unicode; the length never changes.
String QXLowerCaseW(StringView S);
String QXUpperCaseW(StringView S);

/// Formats Template with string arguments: "%s" (optionally "%0:s" with an index, width and
/// "-" allowed) takes the next or the indexed argument, "%%" gives "%". Tolerant: a malformed
/// template, an unknown conversion or a missing argument yields Template unchanged.
String QXFormatW(StringView Template, std::initializer_list<StringView> Args);

/// Decimal integer text (optional sign, surrounding blanks allowed) to an integer. Raises
/// EConvertError naming the text when it is not a valid 32-bit integer.
std::int32_t QXStrToIntW(StringView S);
/// Decimal number text with '.' as the separator and an optional exponent. Raises EConvertError
/// on bad text; "inf", "nan" and hex are rejected.
double QXStrToFloatW(StringView S);
/// 1-based position of Sub in S, 0 when absent.
std::size_t QXPosW(StringView Sub, StringView S);

/// Roman numeral of Value ("XIV"); 1 to 3999, other values give their decimal text.
String QX_IntToRoman(int Value);
/// Alphabetic counter: 1 "A", 26 "Z", 27 "AA", ...; values below 1 give their decimal text.
String QX_IntToAlpha(int Value);
/// Lower-case Greek counter: 1 "α" ... 24 "ω", 25 "αα", ...; values below 1 give decimal text.
String QX_IntToLowerGreek(int Value);

/// Color with its lightness multiplied by Factor (HSL; 0 gives black, 2 brightens, clamped to
/// white); alpha is kept. The colour 0 stays 0.
TAlphaColor QX_ChangeColorLuminance(TAlphaColor Color, double Factor);

/// Opacity 0 to 100000 as an alpha byte 0 to 255 (rounded; out-of-range values clamped).
std::uint8_t GetPhysicalOpacity(TQXOpacity Opacity);

/// Stream value of a colour: its RGB part (alpha dropped), or -1 for the colour 0.
std::int32_t QXColorToStreamValue(TAlphaColor Color);
/// Colour of a stream value: -1 gives 0; otherwise the RGB part, opaque.
TAlphaColor QXStreamValueToColor(std::int64_t Value);
/// Stream value of the opacity of a colour's alpha byte (0 to 100000).
std::int32_t QXColorOpacityToStreamValue(TAlphaColor Color);
/// The colour with its alpha byte taken from an opacity stream value (clamped to 0..100000).
TAlphaColor QXApplyOpacityStreamValue(TAlphaColor Color, std::int64_t Opacity);
/// True when a colour needs an opacity pseudo-property: not 0 and its alpha byte is not 255.
inline bool ColorHasOpacity(TAlphaColor Color) { return Color != 0 && (Color >> 24) != 0xFF; }

/// Colour streaming for DefineProperties: a colour is written as an integer (its RGB part) and
/// its opacity as a second integer property. They work with any writer offering WriteInteger
/// and any reader offering ReadInteger (the property streaming of Platform/Rtl).
template <typename TWriterT>
void WriteQXColorAsColor(TWriterT& Writer, TAlphaColor Color) {
  Writer.WriteInteger(QXColorToStreamValue(Color));
}
template <typename TReaderT>
TAlphaColor ReadQXColorAsColor(TReaderT& Reader) {
  return QXStreamValueToColor(Reader.ReadInteger());
}
template <typename TWriterT>
void WriteQXColorOpacity(TWriterT& Writer, TAlphaColor Color) {
  Writer.WriteInteger(QXColorOpacityToStreamValue(Color));
}
/// Reads an opacity and puts it into the alpha byte of Color (read before).
template <typename TReaderT>
void ReadQXColorOpacity(TReaderT& Reader, TAlphaColor& Color) {
  Color = QXApplyOpacityStreamValue(Color, Reader.ReadInteger());
}

/// Appends code point C to Out as UTF-8.
inline void QXAppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += char(C);
  } else if (C < 0x800) {
    Out += char(0xC0 | (C >> 6));
    Out += char(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += char(0xE0 | (C >> 12));
    Out += char(0x80 | ((C >> 6) & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  } else {
    Out += char(0xF0 | (C >> 18));
    Out += char(0x80 | ((C >> 12) & 0x3F));
    Out += char(0x80 | ((C >> 6) & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  }
}

/// Copies the run of S from Pos on whose code units pass Plain (which must accept ASCII only)
/// to To, one byte each (To has room for S.size() - Pos bytes), and returns where the run ends.
template <typename P>
std::size_t QXCopyAsciiRun(char* To, StringView S, std::size_t Pos, P Plain) {
  const std::size_t End = S.size();
  // Four units per test while they last, then one by one.
  while (Pos + 4 <= End && Plain(S[Pos]) && Plain(S[Pos + 1]) && Plain(S[Pos + 2]) && Plain(S[Pos + 3])) {
    for (int K = 0; K < 4; ++K) To[K] = static_cast<char>(S[Pos + K]);
    To += 4;
    Pos += 4;
  }
  while (Pos < End && Plain(S[Pos])) *To++ = static_cast<char>(S[Pos++]);
  return Pos;
}

/// Copies the eight-unit blocks of S from Pos on that hold only printable ASCII (0x20..0x7E)
/// other than Specials to To, one byte each, and returns where they end; the caller goes on
/// unit by unit from there. A run that reaches the end of S is copied whole. Without SSE2 it
/// copies nothing.
template <char16_t... Specials>
std::size_t QXCopyPrintableBlocks(char* To, StringView S, std::size_t Pos) {
#if defined(__SSE2__)
  const std::size_t End = S.size(), From = Pos;
  while (Pos + 8 <= End) {
    const __m128i V = LoadEightUnits(S.data() + Pos);
    if (!AllPrintableAscii<Specials...>(V)) return Pos;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(To), _mm_packus_epi16(V, V));
    To += 8;
    Pos += 8;
  }
  // The last few units: the eight that end S, overlapping those this call has copied (which
  // are written again as they are), when there are eight since From and all of them pass.
  if (Pos < End && End >= From + 8) {
    const std::size_t Back = 8 - (End - Pos);
    const __m128i V = LoadEightUnits(S.data() + End - 8);
    if (AllPrintableAscii<Specials...>(V)) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(To - Back), _mm_packus_epi16(V, V));
      Pos = End;
    }
  }
#else
  (void)To;
  (void)S;
#endif
  return Pos;
}

/// Appends the run of S from Pos on whose code units pass Plain (which must accept ASCII
/// only) to Out, one byte each, and returns where the run ends. The writers of the native text
/// form and of HTML copy most texts this way in one pass.
/// Specials (if any) name the printable characters that Plain refuses: blocks of printable
/// ASCII without them are copied eight units at a time first.
template <char16_t... Specials, typename P>
std::size_t QXAppendAsciiRun(std::string& Out, StringView S, std::size_t Pos, P Plain) {
  char Buf[256];
  for (;;) {
    const std::size_t Chunk = std::min(S.size() - Pos, sizeof Buf);
    const StringView Part = S.substr(0, Pos + Chunk);
    std::size_t End = Pos;
    if constexpr (sizeof...(Specials) > 0) End = QXCopyPrintableBlocks<Specials...>(Buf, Part, Pos);
    End = QXCopyAsciiRun(Buf + (End - Pos), Part, End, Plain);
    Out.append(Buf, End - Pos);
    const bool Stopped = End < Pos + Chunk;
    Pos = End;
    if (Stopped || Pos == S.size()) return Pos;
  }
}

}  // namespace qx
