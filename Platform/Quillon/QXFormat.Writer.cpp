// The native format's writer: a model writer walks styles, items, tables and cells and emits
// records (a keyword and its tokens) into one of two sinks, the text form (one record per
// line, indented by block) or the binary form (length-prefixed tokens). Both sinks receive
// the same records, so both encodings always carry the same document.
#include "Quillon/QXFormat.h"

#include <array>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

#include "Graphics/Picture.h"
#include "Quillon/QXData.h"
#include "Quillon/QXTable.h"
#include "Quillon/QXUtils.h"
#include "Quillon/Quillon.h"
#include "Rtl/PropertyStreaming.h"
#include "Rtl/Streams.h"
#include "Quillon/QXFormat.Private.h"

namespace qx {

namespace {

using namespace qxf;

// --- writing --------------------------------------------------------------------------------

// Record keywords, with what each does to the blocks that the text form indents.
enum TBlockRole : std::uint8_t { brNone, brOpens, brRow, brEnd };

struct TKeyword {
  // The name (ASCII) padded with zeros to 16 bytes: the text sink copies it in one piece.
  char Padded[16];
  std::uint8_t Size;
  TBlockRole Role;
  constexpr TKeyword(std::string_view N, TBlockRole R = brNone) : Padded{}, Size(static_cast<std::uint8_t>(N.size())), Role(R) {
    for (std::size_t i = 0; i < N.size() && i < sizeof Padded; ++i) Padded[i] = N[i];
  }
  constexpr std::string_view Name() const { return {Padded, Size}; }
};

constexpr TKeyword kwBlock{"block", brOpens};
constexpr TKeyword kwCell{"cell", brOpens};
constexpr TKeyword kwData{"data"};
constexpr TKeyword kwDocObject{"docobject", brOpens};
constexpr TKeyword kwEnd{"end", brEnd};
constexpr TKeyword kwHLine{"hline"};
constexpr TKeyword kwItem{"item", brOpens};
constexpr TKeyword kwLevel{"level"};
constexpr TKeyword kwLine{"line"};
constexpr TKeyword kwListStyle{"liststyle", brOpens};
constexpr TKeyword kwMarker{"marker"};
constexpr TKeyword kwPara{"para"};
constexpr TKeyword kwParaStyle{"parastyle"};
constexpr TKeyword kwPicture{"picture", brOpens};
constexpr TKeyword kwProp{"prop"};
constexpr TKeyword kwPublished{"published"};
constexpr TKeyword kwQxf{"qxf"};
constexpr TKeyword kwRow{"row", brRow};
constexpr TKeyword kwSpacesInTab{"spacesintab"};
constexpr TKeyword kwTab{"tab"};
constexpr TKeyword kwTable{"table", brOpens};
constexpr TKeyword kwText{"text"};
constexpr TKeyword kwTextStyle{"textstyle"};
constexpr TKeyword kwUnits{"units"};
constexpr TKeyword kwPage{"page"};

// The text sink's output: a byte buffer whose appends are inline (a room test and a copy);
// growing is out of line and rare, as the sink hands the bytes on after each record once
// there are 64 KiB. Positions stay valid until Clear, so a record can be cut back or copied.
class TOutBuffer {
 public:
  TOutBuffer() { Grow(1 << 17); }
  std::size_t Size() const { return static_cast<std::size_t>(FEnd - FData.get()); }
  const char* Data() const { return FData.get(); }
  std::string_view From(std::size_t Pos) const { return {FData.get() + Pos, Size() - Pos}; }
  void Clear() { FEnd = FData.get(); }
  /// Cuts the buffer back to Pos (not beyond its size).
  void CutTo(std::size_t Pos) { FEnd = FData.get() + Pos; }
  /// Room for N more bytes; write them from the pointer returned and pass its end to Commit.
  [[gnu::always_inline]] char* Room(std::size_t N) {
    if (static_cast<std::size_t>(FCap - FEnd) < N) Grow(N);
    return FEnd;
  }
  void Commit(char* End) { FEnd = End; }
  [[gnu::always_inline]] void Put(char C) { *Room(1) = C; ++FEnd; }
  [[gnu::always_inline]] void Put(std::string_view S) {
    const std::size_t N = S.size();
    char* To = Room(N);
    const char* From = S.data();
    // Keywords, keys and separators are short: overlapping fixed-size copies, no library call.
    if (N >= 8 && N <= 16) {
      std::memcpy(To, From, 8);
      std::memcpy(To + N - 8, From + N - 8, 8);
    } else if (N >= 4 && N < 8) {
      std::memcpy(To, From, 4);
      std::memcpy(To + N - 4, From + N - 4, 4);
    } else if (N < 4) {
      if (N) To[0] = From[0];
      if (N > 1) To[1] = From[1];
      if (N > 2) To[2] = From[2];
    } else {
      std::memcpy(To, From, N);
    }
    FEnd = To + N;
  }
  void Fill(std::size_t N, char C) {
    std::memset(Room(N), C, N);
    FEnd += N;
  }
  /// The first N bytes of a 16-byte block, copied whole.
  [[gnu::always_inline]] void PutPadded(const char (&Block)[16], std::size_t N) {
    char* To = Room(16);
    std::memcpy(To, Block, 16);
    FEnd = To + N;
  }
  /// N spaces: an indent, nearly always short enough for two fixed-size copies.
  [[gnu::always_inline]] void Spaces(std::size_t N) {
    static constexpr char Blanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (N > 32) return Fill(N, ' ');
    char* To = Room(32);
    std::memcpy(To, Blanks, 16);
    std::memcpy(To + 16, Blanks, 16);
    FEnd = To + N;
  }

 private:
  [[gnu::noinline]] void Grow(std::size_t N) {
    const std::size_t Used = Size(), Cap = std::max(2 * static_cast<std::size_t>(FCap - FData.get()), Used + N);
    auto D = std::make_unique<char[]>(Cap);
    if (Used) std::memcpy(D.get(), FData.get(), Used);
    FData = std::move(D);
    FEnd = FData.get() + Used;
    FCap = FData.get() + Cap;
  }
  std::unique_ptr<char[]> FData;
  char* FEnd = nullptr;
  char* FCap = nullptr;
};

// Appends the UTF-8 form of one code unit or of a surrogate pair (already checked by the caller).
void AppendUtf8Unit(TOutBuffer& Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out.Put(static_cast<char>(Cp));
  } else if (Cp < 0x800) {
    const char B[2] = {static_cast<char>(0xC0 | (Cp >> 6)), static_cast<char>(0x80 | (Cp & 0x3F))};
    Out.Put({B, 2});
  } else if (Cp < 0x10000) {
    const char B[3] = {static_cast<char>(0xE0 | (Cp >> 12)), static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (Cp & 0x3F))};
    Out.Put({B, 3});
  } else {
    const char B[4] = {static_cast<char>(0xF0 | (Cp >> 18)), static_cast<char>(0x80 | ((Cp >> 12) & 0x3F)),
                       static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)), static_cast<char>(0x80 | (Cp & 0x3F))};
    Out.Put({B, 4});
  }
}

// Printable ASCII other than the quote and the backslash: what a quoted string holds as it is.
constexpr auto QuotedPlain = [] {
  std::array<bool, 128> T{};
  for (int C = 0x20; C < 0x7F; ++C) T[C] = C != '"' && C != '\\';
  return T;
}();

// Appends the run of S from Pos on whose code units pass Plain and returns where it ends;
// Specials are the printable characters that Plain refuses.
template <char16_t... Specials, typename P>
std::size_t AppendAsciiRun(TOutBuffer& Out, StringView S, std::size_t Pos, P Plain) {
  char* To = Out.Room(S.size() - Pos);
  const std::size_t Blocks = QXCopyPrintableBlocks<Specials...>(To, S, Pos);
  const std::size_t End = QXCopyAsciiRun(To + (Blocks - Pos), S, Blocks, Plain);
  Out.Commit(To + (End - Pos));
  return End;
}

// Appends S as UTF-8 without a temporary; keywords and words are nearly always ASCII. An
// unpaired surrogate becomes U+FFFD.
void AppendUtf8Text(TOutBuffer& Out, StringView S) {
  std::size_t i = 0;
  while (i < S.size()) {
    i = AppendAsciiRun(Out, S, i, [](Char C) { return C < 0x80; });
    if (i == S.size()) break;
    const char32_t C = S[i++];
    if (C >= 0xD800 && C <= 0xDBFF && i < S.size() && S[i] >= 0xDC00 && S[i] <= 0xDFFF)
      AppendUtf8Unit(Out, 0x10000 + ((C - 0xD800) << 10) + (char32_t(S[i++]) - 0xDC00));
    else if (C >= 0xD800 && C <= 0xDFFF)
      AppendUtf8Unit(Out, 0xFFFD);
    else
      AppendUtf8Unit(Out, C);
  }
}

// Appends an integer in decimal.
void AppendInt(TOutBuffer& Out, std::int64_t V) {
  char* To = Out.Room(24);
  Out.Commit(std::to_chars(To, To + 24, V).ptr);
}

// The two sinks take the same calls; the model writer is a template over the sink, so each
// record's calls are direct and inline (a save makes several calls per record).
template <typename D>
class TSinkBase {
 public:
  void KeyInt(std::string_view K, std::int64_t V) { Self().Key(K); Self().Int(V); }
  void KeyStr(std::string_view K, StringView V) { Self().Key(K); Self().Str(V); }

 private:
  D& Self() { return static_cast<D&>(*this); }
};

// Records go straight into one UTF-8 buffer that is handed to the stream in large pieces.
class TTextSink final : public TSinkBase<TTextSink> {
 public:
  explicit TTextSink(TStream& S) : FStream(S) {}
  void Begin(const TKeyword& Keyword) {
    if (Keyword.Role == brEnd) {
      if (FOpen && FBlockIsRow[FOpen - 1]) --FOpen;
      if (FOpen) --FOpen;
    } else if (Keyword.Role == brRow && FOpen && FBlockIsRow[FOpen - 1]) {
      --FOpen;
    }
    FDepth = static_cast<int>(FOpen);
    FRole = Keyword.Role;
    FLineStart = FOut.Size();
    FOut.Spaces(static_cast<std::size_t>(FDepth * 2));
    FOut.PutPadded(Keyword.Padded, Keyword.Size);
  }
  void Word(StringView W) { Sep(); AppendUtf8Text(FOut, W); }
  void Str(StringView S) {
    Sep();
    FOut.Put('"');
    std::size_t i = 0;
    while (i < S.size()) {
      // A run of printable ASCII goes over as it is.
      i = AppendAsciiRun<u'"', u'\\'>(FOut, S, i, [](Char C) { return C < 0x80 && QuotedPlain[C]; });
      if (i == S.size()) break;
      Char C = S[i++];
      switch (C) {
        case u'"': FOut.Put("\\\""); continue;
        case u'\\': FOut.Put("\\\\"); continue;
        case u'\n': FOut.Put("\\n"); continue;
        case u'\r': FOut.Put("\\r"); continue;
        case u'\t': FOut.Put("\\t"); continue;
        default: break;
      }
      bool High = C >= 0xD800 && C <= 0xDBFF, Low = C >= 0xDC00 && C <= 0xDFFF;
      if (High && i < S.size() && S[i] >= 0xDC00 && S[i] <= 0xDFFF) {
        AppendUtf8Unit(FOut, 0x10000 + ((char32_t(C) - 0xD800) << 10) + (char32_t(S[i]) - 0xDC00));
        ++i;
      } else if (C < 0x20 || C == 0x7F || High || Low) {
        // Control characters and unpaired surrogates are escaped, so every text is kept.
        char Buf[8];
        std::snprintf(Buf, sizeof Buf, "\\u%04X", static_cast<unsigned>(C));
        FOut.Put(Buf);
      } else {
        AppendUtf8Unit(FOut, C);
      }
    }
    FOut.Put('"');
  }
  void Int(std::int64_t V) { Sep(); AppendInt(FOut, V); }
  void Float(double V) {
    Sep();
    char Buf[64];
    auto [P, Ec] = std::to_chars(Buf, Buf + sizeof Buf, V);
    const std::string_view T(Buf, static_cast<std::size_t>(P - Buf));
    FOut.Put(T);
    if (T.find_first_of(".eEn") == std::string_view::npos) FOut.Put(".0");
  }
  void Color(std::uint32_t C) {
    Sep();
    // Two hex digits a byte, from a table of all 256.
    static constexpr auto Pairs = [] {
      std::array<char, 512> T{};
      constexpr char Hex[] = "0123456789ABCDEF";
      for (int b = 0; b < 256; ++b) T[2 * b] = Hex[b >> 4], T[2 * b + 1] = Hex[b & 15];
      return T;
    }();
    char* To = FOut.Room(9);
    To[0] = '#';
    for (int k = 0; k < 4; ++k) std::memcpy(To + 1 + 2 * k, &Pairs[2 * ((C >> (24 - 8 * k)) & 0xFF)], 2);
    FOut.Commit(To + 9);
  }
  void Key(std::string_view K) {
    Sep();
    FOut.Put(K);
    FOut.Put('=');
    FAfterKey = true;
  }
  void Bytes(const std::vector<std::uint8_t>& B) {
    // Base64 in lines of 76 characters, each a record of its own; the record itself was only
    // the carrier of the data lines and is dropped.
    static const char* Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    FOut.CutTo(FLineStart);
    const std::size_t Indent = static_cast<std::size_t>(FDepth * 2 + 2);
    std::size_t InLine = 76;
    for (std::size_t i = 0; i < B.size(); i += 3) {
      if (InLine == 76) {
        if (i) FOut.Put('\n');
        FOut.Spaces(Indent);
        FOut.Put("data ");
        InLine = 0;
      }
      std::uint32_t V = std::uint32_t(B[i]) << 16;
      if (i + 1 < B.size()) V |= std::uint32_t(B[i + 1]) << 8;
      if (i + 2 < B.size()) V |= B[i + 2];
      const char Quad[4] = {Alphabet[(V >> 18) & 63], Alphabet[(V >> 12) & 63],
                            i + 1 < B.size() ? Alphabet[(V >> 6) & 63] : '=', i + 2 < B.size() ? Alphabet[V & 63] : '='};
      FOut.Put({Quad, 4});
      InLine += 4;
    }
    if (!B.empty()) FOut.Put('\n');
    FLineStart = FOut.Size();
    FSkipLine = true;
  }
  void Null() { Sep(); FOut.Put("null"); }
  void Bool(bool V) { Sep(); FOut.Put(V ? "true" : "false"); }
  /// Returns the list's shared-block id, 0 when it is written as it is.
  int Lines(const std::vector<String>& L) {
    Sep();
    int Id = 0;
    if (Shareable(L)) {
      auto [It, New] = FSharedLines.try_emplace(L, FNextId);
      Id = It->second;
      PutId(Id);
      if (!New) return Id;
      ++FNextId;
      FOut.Put(' ');
    }
    FOut.Put('[');
    for (std::size_t i = 0; i < L.size(); ++i) {
      if (i) FOut.Put(", ");
      FAfterKey = true;
      Str(L[i]);
    }
    FOut.Put(']');
    return Id;
  }
  /// The lines of a published text as a list; PublishedId is the text's shared-block id (0:
  /// none). Equal texts have equal lines, so a text met again takes its list's id unsplit.
  void PublishedLines(const String& Text, int PublishedId) {
    const auto At = static_cast<std::size_t>(PublishedId);
    if (PublishedId && At < FLinesOfPublished.size() && FLinesOfPublished[At]) {
      Sep();
      PutId(FLinesOfPublished[At]);
      return;
    }
    const int Id = Lines(PropertyTextLines(Text));
    if (PublishedId && Id) {
      if (At >= FLinesOfPublished.size()) FLinesOfPublished.resize(At + 1, 0);
      FLinesOfPublished[At] = Id;
    }
  }
  void End() {
    if (FSkipLine)
      FOut.CutTo(FLineStart);
    else
      FOut.Put('\n');
    FSkipLine = false;
    if (FRole == brOpens || FRole == brRow) {
      if (FOpen == FBlockIsRow.size()) FBlockIsRow.resize(2 * FOpen + 16);
      FBlockIsRow[FOpen++] = FRole == brRow ? 1 : 0;
    }
    if (FOut.Size() >= 65536) Flush();
  }
  void Finish() { Flush(); }
  /// Returns the block's shared-block id, 0 when it is written as it is.
  int Published(const String& Text) {
    Begin(kwPublished);
    int Id = 0;
    if (Text.size() >= MinShared) {
      auto [It, New] = FSharedPublished.try_emplace(Text, FNextId);
      Id = It->second;
      if (!New) {
        FOut.Put(" = ");
        PutId(Id);
        End();
        return Id;
      }
      FOut.Put(' ');
      PutId(FNextId++);
    }
    End();
    const std::size_t Indent = static_cast<std::size_t>(FDepth * 2 + 2);
    std::size_t P = 0;
    while (P < Text.size()) {
      std::size_t E = Text.find(u'\n', P);
      if (E == String::npos) E = Text.size();
      StringView Line(Text.data() + P, E - P);
      if (!Line.empty() && Line.back() == u'\r') Line.remove_suffix(1);
      FOut.Spaces(Indent);
      AppendUtf8Text(FOut, Line);
      FOut.Put('\n');
      P = E + 1;
    }
    FOut.Spaces(static_cast<std::size_t>(FDepth * 2));
    FOut.Put("end published\n");
    if (FOut.Size() >= 65536) Flush();
    return Id;
  }

 private:
  void Sep() {
    if (!FAfterKey) FOut.Put(' ');
    FAfterKey = false;
  }
  void Flush() {
    if (FOut.Size()) FStream.WriteBuffer(FOut.Data(), static_cast<std::int64_t>(FOut.Size()));
    FOut.Clear();
  }
  // Shared blocks: a generated report repeats the same rules and property text for every copy
  // of a table, so a list or published block is written out once with an id ("@N") and
  // referred to by it afterwards. Short values are written as they are: a reference would
  // save little. The lookup is hashed, so saving stays linear in the size of the output.
  static constexpr std::size_t MinShared = 24;
  static bool Shareable(const std::vector<String>& L) {
    std::size_t N = 0;
    for (const String& S : L)
      if ((N += S.size() + 4) >= MinShared) return true;
    return false;
  }
  void PutId(int Id) {
    FOut.Put('@');
    AppendInt(FOut, Id);
  }
  // Shared blocks are long (a table's rules run to kilobytes) and nearly every lookup finds
  // one, so the hash takes eight bytes a step and equal keys are compared as bytes.
  static std::uint64_t HashUnits(StringView S, std::uint64_t H) {
    constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
    const char* P = reinterpret_cast<const char*>(S.data());
    std::size_t N = S.size() * sizeof(Char);
    std::uint64_t A = H ^ (N * K), B = ~H, W[4];
    for (; N >= 32; N -= 32, P += 32) {
      std::memcpy(W, P, 32);
      A = (A + W[0]) * K ^ W[1];
      B = (B + W[2]) * K ^ W[3];
      A = (A << 29 | A >> 35), B = (B << 31 | B >> 33);
    }
    for (; N >= 8; N -= 8, P += 8) {
      std::memcpy(W, P, 8);
      A = (A + W[0]) * K;
      A = A << 29 | A >> 35;
    }
    if (N) {
      W[0] = 0;
      std::memcpy(W, P, N);
      B = (B + W[0]) * K;
    }
    A = (A ^ (B * 0xC2B2AE3D27D4EB4Full)) * K;
    return A ^ (A >> 32);
  }
  static bool SameUnits(StringView X, StringView Y) {
    return X.size() == Y.size() && std::memcmp(X.data(), Y.data(), X.size() * sizeof(Char)) == 0;
  }
  struct TTextHash {
    std::size_t operator()(const String& S) const noexcept { return HashUnits(S, 0); }
  };
  struct TTextEqual {
    bool operator()(const String& X, const String& Y) const noexcept { return SameUnits(X, Y); }
  };
  struct TLinesHash {
    std::size_t operator()(const std::vector<String>& L) const noexcept {
      std::uint64_t H = L.size();
      for (const String& S : L) H = HashUnits(S, H);
      return H;
    }
  };
  struct TLinesEqual {
    bool operator()(const std::vector<String>& X, const std::vector<String>& Y) const noexcept {
      if (X.size() != Y.size()) return false;
      for (std::size_t i = 0; i < X.size(); ++i)
        if (!SameUnits(X[i], Y[i])) return false;
      return true;
    }
  };
  TStream& FStream;
  TOutBuffer FOut;
  std::unordered_map<String, int, TTextHash, TTextEqual> FSharedPublished;
  std::unordered_map<std::vector<String>, int, TLinesHash, TLinesEqual> FSharedLines;
  std::vector<int> FLinesOfPublished;  // by published block id: the id of its lines' list
  int FNextId = 1;
  std::size_t FLineStart = 0;     // where the open record's line starts in FOut
  std::vector<std::uint8_t> FBlockIsRow;  // open blocks (the first FOpen), for indentation: 1 for a row
  std::size_t FOpen = 0;
  int FDepth = 0;
  TBlockRole FRole = brNone;  // of the open record
  bool FAfterKey = false;
  bool FSkipLine = false;
};

class TBinarySink final : public TSinkBase<TBinarySink> {
 public:
  explicit TBinarySink(TStream& S) : FStream(S) {
    for (char C : BinarySignature) FBuf.push_back(static_cast<std::uint8_t>(C));
    VarUInt(static_cast<std::uint64_t>(QXFVersion));
  }
  void Begin(const TKeyword& Keyword) {
    FRecord.clear();
    FCount = 0;
    Tok(tkWord);
    RawAscii(Keyword.Name());
  }
  void Word(StringView W) { Text(tkWord, W); }
  void Str(StringView S) { Text(tkStr, S); }
  void Int(std::int64_t V) {
    Tok(tkInt);
    ZigZag(V);
  }
  void Float(double V) {
    Tok(tkFloat);
    std::uint8_t B[8];
    std::memcpy(B, &V, 8);
    FRecord.insert(FRecord.end(), B, B + 8);
  }
  void Color(std::uint32_t C) { Int(C); }
  void Key(std::string_view K) { Tok(tkKey); RawAscii(K); }
  void Bytes(const std::vector<std::uint8_t>& B) {
    Tok(tkBytes);
    VarUIntTo(FRecord, B.size());
    FRecord.insert(FRecord.end(), B.begin(), B.end());
  }
  void Null() { Tok(tkNull); }
  void Bool(bool V) { Tok(tkBool); FRecord.push_back(V ? 1 : 0); }
  int Lines(const std::vector<String>& L) {
    Tok(tkLines);
    VarUIntTo(FRecord, L.size());
    for (const String& S : L) RawText(S);
    return 0;
  }
  void PublishedLines(const String& Text, int) { Lines(PropertyTextLines(Text)); }
  void End() {
    VarUInt(FCount);
    FBuf.insert(FBuf.end(), FRecord.begin(), FRecord.end());
    if (FBuf.size() > 65536) Flush();
  }
  void Finish() {
    VarUInt(0);
    Flush();
  }
  int Published(const String& Text) {
    Begin(kwPublished);
    Str(Text);
    End();
    return 0;
  }

 private:
  void Tok(TTokenKind K) { ++FCount; FRecord.push_back(K); }
  void Text(TTokenKind K, StringView S) { Tok(K); RawText(S); }
  void RawText(StringView S) {
    VarUIntTo(FRecord, S.size());
    const std::size_t Old = FRecord.size();
    FRecord.resize(Old + 2 * S.size());
    std::uint8_t* To = FRecord.data() + Old;
    for (Char C : S) {
      *To++ = static_cast<std::uint8_t>(C);
      *To++ = static_cast<std::uint8_t>(C >> 8);
    }
  }
  // An ASCII text in the UTF-16 form that RawText writes.
  void RawAscii(std::string_view S) {
    VarUIntTo(FRecord, S.size());
    for (char C : S) {
      FRecord.push_back(static_cast<std::uint8_t>(C));
      FRecord.push_back(0);
    }
  }
  void ZigZag(std::int64_t V) { VarUIntTo(FRecord, (static_cast<std::uint64_t>(V) << 1) ^ static_cast<std::uint64_t>(V >> 63)); }
  static void VarUIntTo(std::vector<std::uint8_t>& To, std::uint64_t V) {
    while (V >= 0x80) { To.push_back(static_cast<std::uint8_t>(V | 0x80)); V >>= 7; }
    To.push_back(static_cast<std::uint8_t>(V));
  }
  void VarUInt(std::uint64_t V) { VarUIntTo(FBuf, V); }
  void Flush() {
    if (!FBuf.empty()) FStream.WriteBuffer(FBuf.data(), static_cast<std::int64_t>(FBuf.size()));
    FBuf.clear();
  }
  TStream& FStream;
  std::vector<std::uint8_t> FBuf, FRecord;
  std::uint64_t FCount = 0;
};

const char16_t* UnitsName(TQXStyleUnits U) { return U == qxstuTwips ? u"twips" : U == qxstuEMU ? u"emu" : u"pixels"; }
const char16_t* AlignName(TQXAlignment A) {
  switch (A) {
    case qxaRight: return u"right";
    case qxaCenter: return u"center";
    case qxaJustify: return u"justify";
    case qxaLeft: break;
  }
  return u"left";
}

template <typename TS>
void WholeOrFloat(TS& S, double V) {
  if (V == std::floor(V) && std::fabs(V) < 1e15) S.Int(static_cast<std::int64_t>(V));
  else S.Float(V);
}

template <typename TS>
void WriteValue(TS& S, const TQXFValue& V) {
  std::visit([&](const auto& X) {
    using T = std::decay_t<decltype(X)>;
    if constexpr (std::is_same_v<T, std::monostate>) S.Null();
    else if constexpr (std::is_same_v<T, bool>) S.Bool(X);
    else if constexpr (std::is_same_v<T, std::int64_t>) S.Int(X);
    else if constexpr (std::is_same_v<T, double>) S.Float(X);
    else if constexpr (std::is_same_v<T, String>) S.Str(X);
    else S.Lines(X);
  }, V);
}

template <typename TS>
void WriteProps(TS& S, const TQXFProperties& Props, int PublishedId = 0);

// The published properties of an object (a block of property text; most objects, cells
// above all, have none), then the properties it lists itself. The property text is made once:
// a class that stores it again among its own properties is handed it.
template <typename TS, typename T>
void WriteObjectProps(TS& S, const T& Obj) {
  const String Published = PropertiesToText(Obj);
  int PublishedId = 0;
  if (std::any_of(Published.begin(), Published.end(), [](Char C) { return C > u' '; }))
    PublishedId = S.Published(Published);
  TQXFProperties Props;
  Props.PublishedText = &Published;
  Obj.WriteQXFProperties(Props);
  WriteProps(S, Props, PublishedId);
}

// A cell's properties: a cell whose class publishes nothing has no property text to make.
template <typename TS>
void WriteCellProps(TS& S, const TQXTableCellData& Cell) {
  if (Cell.MayPublishProperties()) return WriteObjectProps(S, Cell);
  static const String NoText;
  TQXFProperties Props;
  Props.PublishedText = &NoText;
  Cell.WriteQXFProperties(Props);
  WriteProps(S, Props);
}

template <typename TS>
void WriteProps(TS& S, const TQXFProperties& Props, int PublishedId) {
  for (std::size_t i = 0; i < Props.size(); ++i) {
    const TQXFProperty& P = Props[i];
    S.Begin(kwProp);
    S.Word(P.Name);
    S.Word(u"=");
    if (static_cast<int>(i) == Props.PublishedLinesAt && Props.PublishedText)
      S.PublishedLines(*Props.PublishedText, PublishedId);
    else
      WriteValue(S, P.Value);
    S.End();
  }
}

template <typename TS>
void WriteStyle(TS& S, const TQXStyle& St) {
  S.Begin(kwUnits); S.Word(UnitsName(St.GetUnits())); S.End();
  if (St.SpacesInTab) { S.Begin(kwSpacesInTab); S.Int(St.SpacesInTab); S.End(); }
  for (int i = 0; i < St.TextStyles.Count(); ++i) {
    const TQXTextStyle& T = St.TextStyles[i];
    S.Begin(kwTextStyle);
    S.Str(T.StyleName);
    S.KeyStr("font", T.FontName);
    S.Key("size");
    WholeOrFloat(S, T.Size);
    if (T.Style.Contains(qxfsBold)) S.Word(u"bold");
    if (T.Style.Contains(qxfsItalic)) S.Word(u"italic");
    if (T.Style.Contains(qxfsUnderline)) S.Word(u"underline");
    if (T.Style.Contains(qxfsStrikeOut)) S.Word(u"strikeout");
    S.Key("color"); S.Color(T.Color);
    if (T.BackColor) { S.Key("back"); S.Color(T.BackColor); }
    if (!T.Standard) S.Word(u"nonstandard");
    if (T.KeepColor) S.Word(u"keepcolor");
    if (T.Charset) S.KeyInt("charset", T.Charset);
    if (T.EmptyWidth) S.KeyInt("emptywidth", T.EmptyWidth);
    S.End();
  }
  for (int i = 0; i < St.ParaStyles.Count(); ++i) {
    const TQXParaStyle& P = St.ParaStyles[i];
    S.Begin(kwParaStyle);
    S.Str(P.StyleName);
    if (P.Alignment != qxaLeft) { S.Key("align"); S.Word(AlignName(P.Alignment)); }
    if (P.LeftIndent) S.KeyInt("left", P.LeftIndent);
    if (P.RightIndent) S.KeyInt("right", P.RightIndent);
    if (P.FirstIndent) S.KeyInt("first", P.FirstIndent);
    if (P.SpaceBefore) S.KeyInt("before", P.SpaceBefore);
    if (P.SpaceAfter) S.KeyInt("after", P.SpaceAfter);
    if (P.LineSpacing != 100) S.KeyInt("linespacing", P.LineSpacing);
    S.End();
  }
  for (int i = 0; i < St.ListStyles.Count(); ++i) {
    const TQXListStyle& L = St.ListStyles[i];
    S.Begin(kwListStyle); S.Str(L.StyleName); S.End();
    for (const auto& Lv : L.Levels) {
      S.Begin(kwLevel);
      S.Key("type"); S.Word(ListTypeNames[Lv->ListType]);
      S.KeyStr("format", Lv->FormatString);
      S.KeyInt("indent", Lv->LeftIndent);
      if (Lv->StartFrom != 1) S.KeyInt("start", Lv->StartFrom);
      if (Lv->UsesFont) {
        S.KeyStr("font", Lv->FontName);
        S.Key("size");
        WholeOrFloat(S, Lv->FontSize);
        S.Key("color"); S.Color(Lv->FontColor);
      } else {
        S.Word(u"nofont");
      }
      S.End();
    }
    S.Begin(kwEnd); S.End();
  }
}

template <typename TS>
void WriteItems(TS& S, const TCustomQXData& D, int First, int Last, int Depth);

template <typename TS>
void WriteCommon(TS& S, const TCustomQXItemInfo& It, int ParaNo) {
  if (It.ParaNo != ParaNo) S.KeyInt("para", It.ParaNo);
  if (!It.GetTag().empty()) S.KeyStr("tag", It.GetTag());
  if (!It.GetHint().empty()) S.KeyStr("hint", It.GetHint());
  if (auto* C = It.GetCheckpoint()) {
    S.KeyStr("checkpoint", C->Name);
    if (!C->Tag.empty()) S.KeyStr("cptag", C->Tag);
  }
}

template <typename TS>
void WriteCell(TS& S, const TQXTableCellData& Cell, int RowSpan, int ColSpan, bool WithContent, int Depth) {
  S.Begin(kwCell);
  if (ColSpan != 1) S.KeyInt("colspan", ColSpan);
  if (RowSpan != 1) S.KeyInt("rowspan", RowSpan);
  if (Cell.GetColor()) { S.Key("color"); S.Color(Cell.GetColor()); }
  if (Cell.GetOpacity() != QXOpaque) S.KeyInt("opacity", Cell.GetOpacity());
  if (!Cell.GetHint().empty()) S.KeyStr("hint", Cell.GetHint());
  if (Cell.GetBestWidth()) S.KeyInt("width", Cell.GetBestWidth());
  if (Cell.GetBestHeight()) S.KeyInt("height", Cell.GetBestHeight());
  if (Cell.VAlign != qxvaAbsTop) { S.Key("valign"); S.Word(VAlignNames[Cell.VAlign]); }
  if (Cell.VisibleBorders != QXCellBordersAll) S.KeyInt("borders", Cell.VisibleBorders);
  S.End();
  WriteCellProps(S, Cell);
  // A cell holding only its initial empty paragraph writes no content.
  const TCustomQXItemInfo* Only = Cell.ItemCount() == 1 ? Cell.GetItem(0) : nullptr;
  bool Default = Only && Only->IsText() && Only->StyleNo == 0 && Only->GetText().empty() && Only->ParaNo == 0 &&
                 Only->GetTag().empty() && Only->GetHint().empty() && !Only->GetCheckpoint() && !Only->GetPageBreakBefore();
  if (WithContent && !Default) WriteItems(S, Cell, 0, Cell.ItemCount() - 1, Depth + 1);
  S.Begin(kwEnd); S.End();
}

// Cells of the block (TopRow..BottomRow x LeftCol..RightCol), row by row, spans cut at the
// block; a position whose area starts outside the block gets an empty cell for its part.
template <typename TS>
void WriteCellRows(TS& S, const TQXTableItemInfo& T, int TopRow, int LeftCol, int BottomRow, int RightCol,
                   bool WithSpans, int Depth) {
  int Rows = BottomRow - TopRow + 1, Cols = RightCol - LeftCol + 1;
  std::vector<char> Covered(static_cast<std::size_t>(Rows * Cols), 0);
  for (int r = 0; r < Rows; ++r) {
    S.Begin(kwRow); S.End();
    for (int c = 0; c < Cols; ++c) {
      if (Covered[static_cast<std::size_t>(r * Cols + c)]) continue;
      int MR, MC;
      const TQXTableCellData* Main = T.GetMainCell(TopRow + r, LeftCol + c, MR, MC);
      int RS = std::min(MR + Main->GetRowSpan(), BottomRow + 1) - (TopRow + r);
      int CS = std::min(MC + Main->GetColSpan(), RightCol + 1) - (LeftCol + c);
      bool Own = MR == TopRow + r && MC == LeftCol + c;
      if (!WithSpans) RS = CS = 1;
      for (int rr = r; rr < r + RS; ++rr)
        for (int cc = c; cc < c + CS; ++cc) Covered[static_cast<std::size_t>(rr * Cols + cc)] = 1;
      WriteCell(S, *Main, RS, CS, Own, Depth);
    }
  }
}

// The layout settings of a table that differ from a new table's.
template <typename TS>
void WriteTableSettings(TS& S, const TQXTableItemInfo& T) {
  using D = TQXTableItemInfo;
  if (T.CellHPadding != D::DefaultCellHPadding) S.KeyInt("hpadding", T.CellHPadding);
  if (T.CellVPadding != D::DefaultCellVPadding) S.KeyInt("vpadding", T.CellVPadding);
  if (T.GridWidth != D::DefaultGridWidth) S.KeyInt("grid", T.GridWidth);
  if (T.GridColor != D::DefaultGridColor) { S.Key("gridcolor"); S.Color(T.GridColor); }
  if (T.BestWidth) S.KeyInt("width", T.BestWidth);
  if (T.HeadingRowCount) S.KeyInt("headrows", T.HeadingRowCount);
}

template <typename TS>
void WriteItem(TS& S, const TCustomQXItemInfo& It, int ParaNo, int Depth) {
  if (Depth > MaxNesting) throw EQuillonError(u"Tables nested too deeply to be saved");
  if (It.IsText()) {
    S.Begin(kwText);
    if (It.StyleNo) S.Int(It.StyleNo);
    S.Str(It.GetText());
    WriteCommon(S, It, ParaNo);
    S.End();
    return;
  }
  if (auto* T = dynamic_cast<const TQXTableItemInfo*>(&It)) {
    S.Begin(kwTable);
    if (T->StyleNo != qxsTable) S.KeyInt("style", T->StyleNo);
    S.KeyInt("rows", T->GetRowCount());
    S.KeyInt("cols", T->GetColCount());
    WriteTableSettings(S, *T);
    WriteCommon(S, It, ParaNo);
    S.End();
    WriteObjectProps(S, *T);
    if (T->GetRowCount() > 0) WriteCellRows(S, *T, 0, 0, T->GetRowCount() - 1, T->GetColCount() - 1, true, Depth);
    S.Begin(kwEnd); S.End();
    return;
  }
  switch (It.StyleNo) {
    case qxsTab: {
      auto& Tab = static_cast<const TQXTabItemInfo&>(It);
      S.Begin(kwTab);
      if (Tab.TextStyleNo) S.Int(Tab.TextStyleNo);
      WriteCommon(S, It, ParaNo);
      S.End();
      return;
    }
    case qxsListMarker: {
      auto& M = static_cast<const TQXMarkerItemInfo&>(It);
      S.Begin(kwMarker);
      S.KeyInt("list", M.ListNo);
      if (M.Level) S.KeyInt("level", M.Level);
      if (M.StartFrom != 1) S.KeyInt("start", M.StartFrom);
      if (M.Reset) S.Word(u"reset");
      WriteCommon(S, It, ParaNo);
      S.End();
      return;
    }
    case qxsBreak: {
      auto& B = static_cast<const TQXBreakItemInfo&>(It);
      S.Begin(kwHLine);
      if (B.Color) { S.Key("color"); S.Color(B.Color); }
      if (B.LineWidth != 1) S.KeyInt("width", B.LineWidth);
      WriteCommon(S, It, ParaNo);
      S.End();
      return;
    }
    case qxsPicture: {
      auto& G = static_cast<const TQXGraphicItemInfo&>(It);
      S.Begin(kwPicture);
      if (G.ImageWidth) S.KeyInt("width", G.ImageWidth);
      if (G.ImageHeight) S.KeyInt("height", G.ImageHeight);
      if (G.VAlign != qxvaBaseline) { S.Key("valign"); S.Word(VAlignNames[G.VAlign]); }
      if (G.Padding) S.KeyInt("padding", G.Padding);
      if (G.BorderWidth) S.KeyInt("border", G.BorderWidth);
      if (G.HSpacing) S.KeyInt("hspacing", G.HSpacing);
      if (G.VSpacing) S.KeyInt("vspacing", G.VSpacing);
      if (G.BackgroundColor) { S.Key("back"); S.Color(G.BackgroundColor); }
      WriteCommon(S, It, ParaNo);
      S.End();
      if (G.GetGraphic() && !G.GetGraphic()->GetBytes().empty()) {
        S.Begin(kwData);
        S.Bytes(G.GetGraphic()->GetBytes());
        S.End();
      }
      S.Begin(kwEnd); S.End();
      return;
    }
    default: break;
  }
  S.Begin(kwItem);
  S.KeyInt("style", It.StyleNo);
  WriteCommon(S, It, ParaNo);
  S.End();
  WriteObjectProps(S, It);
  S.Begin(kwEnd); S.End();
}

template <typename TS>
void WriteItems(TS& S, const TCustomQXData& D, int First, int Last, int Depth) {
  if (Last < 0 || Last >= D.ItemCount()) Last = D.ItemCount() - 1;
  int ParaNo = 0;
  for (int i = std::max(0, First); i <= Last; ++i) {
    const TCustomQXItemInfo* It = D.GetItem(i);
    if (i == First && It->ParaNo == 0 && !It->GetPageBreakBefore()) {
      ParaNo = 0;  // the first item starts a paragraph anyway
    } else if (i == First || It->StartsParagraph()) {
      ParaNo = It->ParaNo;
      S.Begin(kwPara);
      if (ParaNo) S.KeyInt("style", ParaNo);
      if (It->GetPageBreakBefore()) S.Word(u"pagebreak");
      S.End();
    } else if (It->GetBR()) {
      S.Begin(kwLine); S.End();
    }
    WriteItem(S, *It, ParaNo, Depth);
  }
}

// The page settings, when they are not a new document's.
template <typename TS>
void WritePage(TS& S, const TQXPageSettings& P) {
  const TQXPageSettings D;
  if (P.PaperSize == D.PaperSize && P.Landscape == D.Landscape && P.LeftMarginMM == D.LeftMarginMM &&
      P.TopMarginMM == D.TopMarginMM && P.RightMarginMM == D.RightMarginMM && P.BottomMarginMM == D.BottomMarginMM)
    return;
  static const char16_t* const Papers[] = {u"a4", u"letter", u"legal", u"a5", u"custom"};
  S.Begin(kwPage);
  S.Key("paper");
  S.Word(Papers[std::clamp(static_cast<int>(P.PaperSize), 0, 4)]);
  if (P.PaperSize == qxpsCustom) {
    S.Key("width"); WholeOrFloat(S, P.CustomWidthMM);
    S.Key("height"); WholeOrFloat(S, P.CustomHeightMM);
  }
  if (P.Landscape) S.Word(u"landscape");
  S.Key("left"); WholeOrFloat(S, P.LeftMarginMM);
  S.Key("top"); WholeOrFloat(S, P.TopMarginMM);
  S.Key("right"); WholeOrFloat(S, P.RightMarginMM);
  S.Key("bottom"); WholeOrFloat(S, P.BottomMarginMM);
  S.End();
}

template <typename TS>
void WriteAll(TS& S, const TQXFWriteSource& Src) {
  if (Src.Style) WriteStyle(S, *Src.Style);
  if (Src.PageSettings) WritePage(S, *Src.PageSettings);
  if (Src.DocObjects)
    for (int i = 0; i < Src.DocObjects->Count(); ++i) {
      const TQXDocObject* O = Src.DocObjects->Get(i);
      S.Begin(kwDocObject); S.Word(O->ClassName()); S.End();
      WriteObjectProps(S, *O);
      S.Begin(kwEnd); S.End();
    }
  if (Src.Table) {
    const TQXTableItemInfo& T = *Src.Table;
    int Bottom = Src.BottomRow < 0 ? T.GetRowCount() - 1 : Src.BottomRow;
    int Right = Src.RightCol < 0 ? T.GetColCount() - 1 : Src.RightCol;
    S.Begin(kwBlock);
    S.KeyInt("rows", Bottom - Src.TopRow + 1);
    S.KeyInt("cols", Right - Src.LeftCol + 1);
    S.End();
    if (Bottom >= Src.TopRow) WriteCellRows(S, T, Src.TopRow, Src.LeftCol, Bottom, Right, Src.WithSpans, 0);
    S.Begin(kwEnd); S.End();
  } else if (Src.Data) {
    WriteItems(S, *Src.Data, Src.First, Src.Last, 0);
  }
}

}  // namespace

void SaveQXF(TStream& Stream, const TQXFWriteSource& Source, bool AsText) {
  if (AsText) {
    TTextSink S(Stream);
    S.Begin(kwQxf);
    S.Int(QXFVersion);
    S.End();
    WriteAll(S, Source);
    S.Finish();
  } else {
    TMemoryStream Buf;
    TBinarySink S(Buf);
    WriteAll(S, Source);
    S.Finish();
    Buf.SaveToStream(Stream);
  }
}

std::string QXFToText(const TCustomQXData& Data) {
  TMemoryStream M;
  TQXFWriteSource S;
  S.Style = Data.HasStyle() ? &Data.GetStyle() : nullptr;
  S.Data = &Data;
  SaveQXF(M, S, true);
  return std::string(reinterpret_cast<const char*>(M.Memory()), M.Bytes().size());
}

}  // namespace qx
