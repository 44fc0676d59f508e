// Text and colour helpers of the document package.
#include "Quillon/QXUtils.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "Graphics/Colors.h"

namespace qx {

String QXLowerCaseW(StringView S) { return AnsiLowerCase(S); }
String QXUpperCaseW(StringView S) { return AnsiUpperCase(S); }

String QXFormatW(StringView Template, std::initializer_list<StringView> Args) {
  const std::vector<StringView> A(Args);
  String Out;
  std::size_t Next = 0;
  for (std::size_t i = 0; i < Template.size(); ++i) {
    Char C = Template[i];
    if (C != u'%') { Out += C; continue; }
    if (++i >= Template.size()) return String(Template);
    if (Template[i] == u'%') { Out += u'%'; continue; }
    // %[index:][-][width]s
    std::size_t j = i;
    std::size_t Num = 0;
    bool HasNum = false;
    while (j < Template.size() && Template[j] >= u'0' && Template[j] <= u'9') {
      Num = Num * 10 + static_cast<std::size_t>(Template[j] - u'0');
      if (Num > 1000) return String(Template);
      HasNum = true;
      ++j;
    }
    std::size_t Index = Next;
    if (HasNum && j < Template.size() && Template[j] == u':') {
      Index = Num;
      ++j;
      HasNum = false;
      Num = 0;
    } else if (HasNum) {
      j = i;  // it was a width
      Num = 0;
      HasNum = false;
    }
    bool Left = false;
    if (j < Template.size() && Template[j] == u'-') { Left = true; ++j; }
    std::size_t Width = 0;
    while (j < Template.size() && Template[j] >= u'0' && Template[j] <= u'9') {
      Width = Width * 10 + static_cast<std::size_t>(Template[j] - u'0');
      if (Width > 1000) return String(Template);
      ++j;
    }
    if (j >= Template.size() || (Template[j] != u's' && Template[j] != u'S')) return String(Template);
    if (Index >= A.size()) return String(Template);
    String Arg(A[Index]);
    if (Arg.size() < Width) {
      String Pad(Width - Arg.size(), u' ');
      Arg = Left ? Arg + Pad : Pad + Arg;
    }
    Out += Arg;
    Next = Index + 1;
    i = j;
  }
  return Out;
}

namespace {
[[noreturn]] void ConvertError(StringView S, const char16_t* What) {
  throw EConvertError(u"'" + String(S) + u"' is not a valid " + What);
}

std::string AsciiTrimmed(StringView S, const char16_t* What) {
  String T = Trim(S);
  std::string Out;
  Out.reserve(T.size());
  for (Char C : T) {
    if (C > 0x7F) ConvertError(S, What);
    Out += static_cast<char>(C);
  }
  return Out;
}
}  // namespace

std::int32_t QXStrToIntW(StringView S) {
  std::string A = AsciiTrimmed(S, u"integer value");
  const char* B = A.data();
  const char* E = A.data() + A.size();
  if (B != E && *B == '+') ++B;
  std::int32_t V = 0;
  auto [P, Ec] = std::from_chars(B, E, V, 10);
  if (B == E || Ec != std::errc() || P != E) ConvertError(S, u"integer value");
  return V;
}

double QXStrToFloatW(StringView S) {
  std::string A = AsciiTrimmed(S, u"floating point value");
  const char* B = A.data();
  const char* E = A.data() + A.size();
  if (B != E && *B == '+') ++B;
  for (const char* P = B; P != E; ++P) {
    char C = *P;
    if (!((C >= '0' && C <= '9') || C == '.' || C == 'e' || C == 'E' || C == '+' || C == '-'))
      ConvertError(S, u"floating point value");
  }
  double V = 0;
  auto [P, Ec] = std::from_chars(B, E, V, std::chars_format::general);
  if (B == E || Ec != std::errc() || P != E || !std::isfinite(V)) ConvertError(S, u"floating point value");
  return V;
}

std::size_t QXPosW(StringView Sub, StringView S) { return Pos(Sub, S); }

namespace {
String Decimal(int Value) {
  std::string D = std::to_string(Value);
  return AsciiToString(D);
}

String Counter(int Value, Char First, int Letters) {
  if (Value < 1) return Decimal(Value);
  String Out;
  long long V = Value;
  while (V > 0) {
    --V;
    Out.insert(Out.begin(), static_cast<Char>(First + V % Letters));
    V /= Letters;
  }
  return Out;
}
}  // namespace

String QX_IntToRoman(int Value) {
  if (Value < 1 || Value > 3999) return Decimal(Value);
  static const struct { int V; const char16_t* S; } Table[] = {
      {1000, u"M"}, {900, u"CM"}, {500, u"D"}, {400, u"CD"}, {100, u"C"}, {90, u"XC"}, {50, u"L"},
      {40, u"XL"},  {10, u"X"},   {9, u"IX"},  {5, u"V"},    {4, u"IV"},  {1, u"I"}};
  String Out;
  for (const auto& E : Table)
    while (Value >= E.V) { Out += E.S; Value -= E.V; }
  return Out;
}

String QX_IntToAlpha(int Value) { return Counter(Value, u'A', 26); }

String QX_IntToLowerGreek(int Value) {
  if (Value < 1) return Decimal(Value);
  // α..ω without the final sigma (U+03C2): 24 letters.
  static const Char Letters[] = u"αβγδεζηθικλμνξοπρστυφχψω";
  String Out;
  long long V = Value;
  while (V > 0) {
    --V;
    Out.insert(Out.begin(), Letters[V % 24]);
    V /= 24;
  }
  return Out;
}

TAlphaColor QX_ChangeColorLuminance(TAlphaColor Color, double Factor) {
  if (Color == 0) return 0;
  THSL H = RGBtoHSL(Color);
  double L = H.L * Factor;
  if (!(L >= 0)) L = 0;
  if (L > 1) L = 1;
  return WithAlpha(HSLtoRGB(H.H, H.S, static_cast<float>(L)), AlphaOf(Color));
}

std::uint8_t GetPhysicalOpacity(TQXOpacity Opacity) {
  if (Opacity <= 0) return 0;
  if (Opacity >= QXOpaque) return 255;
  return static_cast<std::uint8_t>((static_cast<std::int64_t>(Opacity) * 255 + QXOpaque / 2) / QXOpaque);
}

std::int32_t QXColorToStreamValue(TAlphaColor Color) {
  if (Color == 0) return -1;
  return static_cast<std::int32_t>(Color & 0x00FFFFFFu);
}

TAlphaColor QXStreamValueToColor(std::int64_t Value) {
  if (Value < 0) return 0;
  return static_cast<TAlphaColor>(Value & 0x00FFFFFF) | 0xFF000000u;
}

std::int32_t QXColorOpacityToStreamValue(TAlphaColor Color) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(AlphaOf(Color)) * QXOpaque + 127) / 255);
}

TAlphaColor QXApplyOpacityStreamValue(TAlphaColor Color, std::int64_t Opacity) {
  if (Opacity < 0) Opacity = 0;
  if (Opacity > QXOpaque) Opacity = QXOpaque;
  return WithAlpha(Color, GetPhysicalOpacity(static_cast<TQXOpacity>(Opacity)));
}

}  // namespace qx
