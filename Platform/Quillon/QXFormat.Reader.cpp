// The native format's reader: a record source per encoding (the text form, one record per
// line; the binary form, length-prefixed tokens) feeds one model reader that rebuilds styles,
// items, tables and cells. Malformed input raises EQuillonError naming the line (or record)
// that is wrong; bounds keep a hostile stream from allocating without limit.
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

TQXFContent::TQXFContent() = default;
TQXFContent::~TQXFContent() = default;
TQXFContent::TQXFContent(TQXFContent&&) noexcept = default;
TQXFContent& TQXFContent::operator=(TQXFContent&&) noexcept = default;

namespace {

using namespace qxf;

// --- reading: record sources ------------------------------------------------------------------

class TSource {
 public:
  // Sources are used through this interface: LoadQXF picks the encoding, and TModelReader then
  // sees only records. Next fills the caller's record in place, so tokens and views taken from the
  // record before do not survive the call.
  virtual ~TSource() = default;
  /// The next record, or False at the end.
  virtual bool Next(TRecord& R) = 0;
  virtual const char16_t* Unit() const = 0;  // "line" or "record"
  /// Text form: the raw lines after a "published" line up to "end published"; False at
  /// the end of the stream. Line is the number of the first raw line.
  virtual bool RawBlock(String& Out, int& Line) { (void)Out; (void)Line; return false; }
};

[[noreturn]] void Fail(const char16_t* Unit, int Line, StringView What) {
  throw EQuillonError(u"QXF " + String(Unit) + u" " + IntToStr(Line) + u": " + String(What));
}

// Splits its own copy of the bytes into physical lines and each line into tokens. FLine counts
// blank lines, comment lines and raw block lines too, so the numbers in messages match what an
// editor shows.
class TTextSource : public TSource {
 public:
  explicit TTextSource(std::vector<std::uint8_t> Data) : FData(std::move(Data)) {}
  const char16_t* Unit() const override { return u"line"; }
  bool Next(TRecord& R) override {
    for (;;) {
      // FPos is set to one past the newline, so after a last line without a newline it is one
      // greater than the size. The test must therefore be >= and not ==.
      if (FPos >= FData.size()) return false;
      std::size_t End = FPos;
      while (End < FData.size() && FData[End] != '\n') ++End;
      std::string_view Line(reinterpret_cast<const char*>(FData.data()) + FPos, End - FPos);
      FPos = End + 1;
      ++FLine;
      // Lines may end in CR LF. Without this the CR would stick to the last word or number of the
      // line, and a number would then be refused.
      if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
      R.Line = FLine;
      R.Tokens.clear();
      Tokenize(Line, R);
      // Blank lines and comment lines give no tokens and are skipped here, so a record handed out
      // has at least one token and TRecord::Keyword can read Tokens[0] unchecked.
      if (R.Tokens.empty()) continue;
      if (R.Tokens[0].Kind != tkWord) Fail(u"line", FLine, u"a line must begin with a keyword");
      return true;
    }
  }

  bool RawBlock(String& Out, int& Line) override {
    Line = FLine + 1;
    std::string Text;
    while (FPos < FData.size()) {
      std::size_t End = FPos;
      while (End < FData.size() && FData[End] != '\n') ++End;
      std::string_view L(reinterpret_cast<const char*>(FData.data()) + FPos, End - FPos);
      FPos = End + 1;
      ++FLine;
      // Only this trimmed copy is compared with the end mark. The line itself goes into Text
      // untrimmed, since its indentation belongs to the property text.
      std::string_view T = L;
      while (!T.empty() && (T.front() == ' ' || T.front() == '\t')) T.remove_prefix(1);
      while (!T.empty() && (T.back() == ' ' || T.back() == '\t' || T.back() == '\r')) T.remove_suffix(1);
      if (T == "end published") {
        Out = Utf8ToString(Text);
        return true;
      }
      Text += L;
      Text += '\n';
    }
    return false;
  }

 private:
  [[noreturn]] void Error(StringView What) { Fail(u"line", FLine, What); }

  // Appends the line's tokens to R. For example text 0 "Hi" para=1 becomes the word text, the
  // integer 0, the string Hi, the key para and the integer 1; a key is directly followed by its
  // value token, which TArgs relies on.
  void Tokenize(std::string_view L, TRecord& R) {
    std::size_t i = 0;
    auto SkipBlanks = [&] { while (i < L.size() && (L[i] == ' ' || L[i] == '\t')) ++i; };
    SkipBlanks();
    // A # starts a comment only as the first non-blank character of a line. Further on, it begins
    // a colour such as #102030.
    if (i < L.size() && L[i] == '#') return;  // comment
    while (true) {
      SkipBlanks();
      if (i >= L.size()) break;
      // Base64 may end in "=", which ReadValue would take for the end of a key, so this record is
      // not split further. The test holds only when data is the first token and no other has been
      // read.
      if (R.Tokens.size() == 1 && R.Tokens[0].Kind == tkWord && R.Tokens[0].S == u"data") {
        // Picture data: the rest of the line is base64 text.
        std::string_view Rest = L.substr(i);
        while (!Rest.empty() && (Rest.back() == ' ' || Rest.back() == '\t')) Rest.remove_suffix(1);
        TToken T;
        T.Kind = tkWord;
        T.S = AsciiToString(Rest);
        R.Tokens.push_back(std::move(T));
        break;
      }
      TToken T = ReadValue(L, i, true);
      // The kind and the text are copied before the push, because the move empties T and the
      // messages below still need the key's name.
      bool IsKey = T.Kind == tkKey;
      String Key = T.S;
      R.Tokens.push_back(std::move(T));
      if (IsKey) {
        // The value must touch the "=". In "size= 12" a blank follows it, and that is an error
        // rather than an empty value; an empty string has to be written as "".
        if (i >= L.size() || L[i] == ' ' || L[i] == '\t') Error(u"value missing after \"" + Key + u"=\"");
        TToken V = ReadValue(L, i, false);
        if (V.Kind == tkKey) Error(u"value missing after \"" + Key + u"=\"");
        R.Tokens.push_back(std::move(V));
      }
      // Tested as tokens are added, so an overlong line fails early instead of first filling the
      // record.
      if (R.Tokens.size() > MaxRecordTokens) Error(u"too many tokens");
    }
  }

  // Expects L[i] to be the opening quote and leaves i just behind the closing one. The scan goes
  // byte by byte, which works for UTF-8 because the bytes of a multi-byte character are all 0x80
  // or above and cannot look like a quote or a backslash.
  String ReadString(std::string_view L, std::size_t& i) {
    ++i;  // opening quote
    String Out;
    std::size_t Run = i;  // start of the UTF-8 run not yet converted
    // Converts the plain bytes since the last escape in one go. Converting them singly would break
    // multi-byte characters apart.
    auto Flush = [&](std::size_t End) {
      if (End > Run) Out += Utf8ToString(L.substr(Run, End - Run));
    };
    while (true) {
      if (i >= L.size()) Error(u"string without closing quote");
      char C = L[i];
      if (C == '"') {
        Flush(i);
        ++i;
        break;
      }
      if (C != '\\') {
        ++i;
        continue;
      }
      Flush(i);
      if (i + 1 >= L.size()) Error(u"string without closing quote");
      char E = L[i + 1];
      i += 2;
      switch (E) {
        case '"': Out += u'"'; break;
        case '\\': Out += u'\\'; break;
        case 'n': Out += u'\n'; break;
        case 'r': Out += u'\r'; break;
        case 't': Out += u'\t'; break;
        case 'u': {
          // Exactly four hex digits are needed: from_chars may stop early at a bad digit, so the
          // end pointer is compared as well as the error code.
          if (i + 4 > L.size()) Error(u"bad \\u escape");
          unsigned V = 0;
          auto [P, Ec] = std::from_chars(L.data() + i, L.data() + i + 4, V, 16);
          if (Ec != std::errc() || P != L.data() + i + 4) Error(u"bad \\u escape");
          i += 4;
          // One escape gives one UTF-16 unit, so a character above U+FFFF takes two escapes in a
          // row, its high and then its low surrogate.
          Out += static_cast<Char>(V);
          break;
        }
        default: Error(u"unknown escape in string");
      }
      // The next run starts behind the escape. If this were left out, the following Flush would
      // add the escape's own characters to the text again.
      Run = i;
    }
    return Out;
  }

  // Expects i to be on a non-blank character and moves it behind the value. With AllowKey a word
  // followed by "=" becomes a tkKey and i stops at the value; without it the word ends before the
  // "=", so a key cannot have another key as its value.
  TToken ReadValue(std::string_view L, std::size_t& i, bool AllowKey) {
    TToken T;
    char C = L[i];
    if (C == '"') {
      T.Kind = tkStr;
      T.S = ReadString(L, i);
      return T;
    }
    if (C == '[') {
      ++i;
      T.Kind = tkLines;
      // Blanks and commas are skipped alike, so ["a", "b"] and ["a" "b"] give the same two strings
      // and [] gives an empty list. The list has to close on the same line.
      while (true) {
        while (i < L.size() && (L[i] == ' ' || L[i] == '\t' || L[i] == ',')) ++i;
        if (i >= L.size()) Error(u"list without closing bracket");
        if (L[i] == ']') { ++i; break; }
        if (L[i] != '"') Error(u"a list holds strings only");
        T.L.push_back(ReadString(L, i));
        if (T.L.size() > MaxListLines) Error(u"list too long");
      }
      return T;
    }
    // A quote ends a bare word as well, so abc"def" is read as a word and then a string, without a
    // blank between them.
    std::size_t Start = i;
    while (i < L.size() && L[i] != ' ' && L[i] != '\t' && L[i] != '=' && L[i] != '"') ++i;
    std::string_view W = L.substr(Start, i - Start);
    if (i < L.size() && L[i] == '=' && AllowKey && !W.empty()) {
      ++i;  // key=value: the caller reads the value
      T.Kind = tkKey;
      T.S = Utf8ToString(W);
      return T;
    }
    // Reached when the value begins with "=". This word is what the spaced form "prop Name =
    // value" is recognised by in ReadProp; moving i on also keeps Tokenize from looping on the
    // same character.
    if (W.empty()) {  // a lone "="
      ++i;
      T.Kind = tkWord;
      T.S = u"=";
      return T;
    }
    return Classify(W);
  }

  // Decides the kind of an unquoted token from its first characters. Once it looks like a colour
  // or a number it must be one in full: 12pt raises an error and does not fall back to a word.
  TToken Classify(std::string_view W) {
    TToken T;
    if (W[0] == '#' && W.size() > 1) {
      std::uint32_t V = 0;
      auto [P, Ec] = std::from_chars(W.data() + 1, W.data() + W.size(), V, 16);
      // The size counts the #, so 7 means six hex digits and 9 means eight. Other lengths are
      // refused even when the digits are valid.
      if (Ec != std::errc() || P != W.data() + W.size() || (W.size() != 7 && W.size() != 9)) Error(u"bad colour \"" + Utf8ToString(W) + u"\"");
      // Six digits carry no alpha, so the colour is made opaque: #102030 becomes 0xFF102030. With
      // eight digits the first two are the alpha and are kept as written, zero included.
      if (W.size() == 7) V |= 0xFF000000u;
      T.Kind = tkInt;
      T.I = V;
      return T;
    }
    // A sign counts as the start of a number only with a digit behind it, so a lone "-" or "-x"
    // stays a word.
    if ((W[0] >= '0' && W[0] <= '9') || ((W[0] == '-' || W[0] == '+') && W.size() > 1 && W[1] >= '0' && W[1] <= '9')) {
      // std::from_chars accepts a minus but no plus, so the plus is cut off first.
      std::string_view N = W[0] == '+' ? W.substr(1) : W;
      // A point or an exponent makes the token a tkFloat even when its value is whole: 12 is an
      // integer, while 12.0 and 1e3 are floats. TArgs::Int refuses the latter, whereas
      // TArgs::Float takes both.
      if (N.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t V = 0;
        auto [P, Ec] = std::from_chars(N.data(), N.data() + N.size(), V);
        if (Ec != std::errc() || P != N.data() + N.size()) Error(u"bad number \"" + Utf8ToString(W) + u"\"");
        T.Kind = tkInt;
        T.I = V;
      } else {
        double V = 0;
        auto [P, Ec] = std::from_chars(N.data(), N.data() + N.size(), V);
        if (Ec != std::errc() || P != N.data() + N.size() || !std::isfinite(V)) Error(u"bad number \"" + Utf8ToString(W) + u"\"");
        T.Kind = tkFloat;
        T.D = V;
      }
      return T;
    }
    if (W == "true" || W == "false") { T.Kind = tkBool; T.I = W == "true"; return T; }
    if (W == "null") { T.Kind = tkNull; return T; }
    T.Kind = tkWord;
    T.S = Utf8ToString(W);
    return T;
  }

 private:
  std::vector<std::uint8_t> FData;
  std::size_t FPos = 0;
  int FLine = 0;
};

// Reads records from a buffer it does not own, which must stay alive as long as the source. FPos
// never passes FSize, so FSize - FPos is the number of bytes left and cannot wrap; each read
// checks its length against it first.
class TBinarySource : public TSource {
 public:
  // Reading starts behind the four signature bytes, so Size must be at least 4. LoadQXF has
  // compared the signature before it makes the source.
  TBinarySource(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size), FPos(4) {}
  const char16_t* Unit() const override { return u"record"; }
  // The version stands between the signature and the first record, so this must be called once and
  // before Next; otherwise Next would take the version for a token count.
  int Version() {
    std::uint64_t V = VarUInt();
    if (V < 1 || V > static_cast<std::uint64_t>(QXFVersion)) Error(u"unsupported version " + IntToStr(static_cast<std::int64_t>(V)));
    return static_cast<int>(V);
  }
  // A record is a token count followed by that many tokens, each a kind byte and its content. A
  // count of 0 ends the stream; bytes after it are left alone, and Consumed then tells where they
  // begin.
  bool Next(TRecord& R) override {
    ++FRecord;
    R.Line = FRecord;
    std::uint64_t Count = VarUInt();
    if (Count == 0) {
      R.Tokens.clear();
      FEnded = true;
      return false;
    }
    if (Count > MaxRecordTokens) Error(u"too many tokens");
    // Each token takes at least its kind byte, so a count above the bytes left cannot be true.
    // Checking before the resize keeps a short stream from asking for a large allocation.
    if (Count > FSize - FPos) Error(u"truncated record");
    // The tokens of the record before are reused: their texts keep their buffers.
    R.Tokens.resize(static_cast<std::size_t>(Count));
    for (TToken& T : R.Tokens) {
      std::uint8_t K = Byte();
      T.Kind = static_cast<TTokenKind>(K);
      T.S.clear();
      T.I = 0;
      T.D = 0;
      T.B.clear();
      T.L.clear();
      switch (K) {
        case tkWord: case tkStr: case tkKey: Text(T.S); break;
        case tkInt: {
          std::uint64_t Z = VarUInt();
          // Undoes zigzag coding, which keeps small negative numbers short: 0, 1, 2, 3 stand for
          // 0, -1, 1, -2. For Z = 3 the first part is 1 and the second is all ones, and their
          // exclusive or is -2.
          T.I = static_cast<std::int64_t>((Z >> 1) ^ (~(Z & 1) + 1));
          break;
        }
        case tkFloat: {
          Need(8);
          std::memcpy(&T.D, FData + FPos, 8);
          FPos += 8;
          // The text form cannot produce infinity or NaN, so refusing them here gives the model
          // the same guarantee for both encodings. Range checks behind this need not consider NaN.
          if (!std::isfinite(T.D)) Error(u"number not finite");
          break;
        }
        case tkBytes: {
          std::uint64_t N = VarUInt();
          Need(N);
          T.B.assign(FData + FPos, FData + FPos + N);
          FPos += static_cast<std::size_t>(N);
          break;
        }
        case tkNull: break;
        case tkBool: T.I = Byte() != 0; break;
        case tkLines: {
          std::uint64_t N = VarUInt();
          if (N > MaxListLines) Error(u"list too long");
          // Each string takes at least the byte of its length, so the same reasoning as for the
          // token count bounds the resize below.
          if (N > FSize - FPos) Error(u"truncated list");
          T.L.resize(static_cast<std::size_t>(N));
          for (String& Line : T.L) Text(Line);
          break;
        }
        default: Error(u"unknown token kind " + IntToStr(K));
      }
    }
    if (R.Tokens[0].Kind != tkWord) Error(u"a record must begin with a keyword");
    return true;
  }
  std::size_t Consumed() const { return FPos; }
  bool Ended() const { return FEnded; }

 private:
  [[noreturn]] void Error(StringView What) { Fail(u"record", FRecord, What); }
  // Compares with the bytes left instead of adding N to FPos, since N comes from the stream and
  // the sum could overflow.
  void Need(std::uint64_t N) {
    if (N > FSize - FPos) Error(u"truncated stream");
  }
  std::uint8_t Byte() {
    Need(1);
    return FData[FPos++];
  }
  // Seven bits per byte, lowest first, with the high bit set while more follow: the bytes 0xAC
  // 0x02 give 44 + 2 * 128 = 300. A tenth byte that still asks for another raises an error, so the
  // shift stays below 64.
  std::uint64_t VarUInt() {
    std::uint64_t V = 0;
    for (int Shift = 0; Shift < 64; Shift += 7) {
      std::uint8_t B = Byte();
      V |= std::uint64_t(B & 0x7F) << Shift;
      if (!(B & 0x80)) return V;
    }
    Error(u"malformed number");
  }
  void Text(String& S) {
    std::uint64_t N = VarUInt();
    // N counts UTF-16 units of two bytes each. Halving the bytes left, rather than doubling N,
    // avoids an overflow for a huge N.
    if (N > (FSize - FPos) / 2) Error(u"truncated text");
    S.resize(static_cast<std::size_t>(N));
    // Each unit is put together low byte first, so the result does not depend on the machine's
    // byte order.
    for (std::size_t i = 0; i < S.size(); ++i) S[i] = static_cast<Char>(FData[FPos + 2 * i] | (FData[FPos + 2 * i + 1] << 8));
    FPos += static_cast<std::size_t>(N) * 2;
  }
  const std::uint8_t* FData;
  std::size_t FSize, FPos;
  int FRecord = 0;
  bool FEnded = false;
};


// --- reading: the model ---------------------------------------------------------------------

// The tokens of one record after its keyword, as positional values and key=value pairs.
class TArgs {
 public:
  // Sorts the tokens into keys and positional values, keeping pointers into R. They are good only
  // until the source reads its next record, so a handler takes what it needs and calls Finish
  // before it reads records nested in its own.
  TArgs(const TRecord& R, const char16_t* Unit) : FRec(R), FUnit(Unit) {
    for (std::size_t i = 1; i < R.Tokens.size(); ++i) {
      if (R.Tokens[i].Kind == tkKey) {
        if (i + 1 >= R.Tokens.size()) Error(u"value missing after \"" + R.Tokens[i].S + u"=\"");
        FKeys.push_back({&R.Tokens[i].S, &R.Tokens[i + 1], false});
        ++i;
      } else {
        FPos.push_back({&R.Tokens[i], false});
      }
    }
  }
  [[noreturn]] void Error(StringView What) const { Fail(FUnit, FRec.Line, What); }
  String Keyword() const { return String(FRec.Keyword()); }

  // Takes the first key of that name and marks it used. If the key is written twice, the second
  // one stays unused and Finish reports it, so a duplicate is not silently ignored.
  const TToken* Key(const char16_t* Name) {
    for (auto& K : FKeys)
      if (*K.Name == Name) { K.Used = true; return K.Value; }
    return nullptr;
  }
  // The default is returned without a range check, so a caller can use a value outside the range
  // to detect absence: rows has default -1 and minimum 0, so -1 means "not given" while a written
  // -1 is refused. The standard bounds are those of int, so callers may cast the result to int.
  std::int64_t Int(const char16_t* Name, std::int64_t Default, std::int64_t Min = std::numeric_limits<int>::min(),
                   std::int64_t Max = std::numeric_limits<int>::max()) {
    const TToken* T = Key(Name);
    if (!T) return Default;
    if (T->Kind != tkInt) Error(String(Name) + u" must be an integer");
    if (T->I < Min || T->I > Max) Error(String(Name) + u" out of range");
    return T->I;
  }
  double Float(const char16_t* Name, double Default) {
    const TToken* T = Key(Name);
    if (!T) return Default;
    if (T->Kind == tkInt) return static_cast<double>(T->I);
    if (T->Kind != tkFloat) Error(String(Name) + u" must be a number");
    return T->D;
  }
  String Str(const char16_t* Name, const String& Default = {}) {
    const TToken* T = Key(Name);
    if (!T) return Default;
    if (T->Kind != tkStr) Error(String(Name) + u" must be a quoted string");
    return T->S;
  }
  String WordValue(const char16_t* Name, const String& Default) {
    const TToken* T = Key(Name);
    if (!T) return Default;
    if (T->Kind != tkWord) Error(String(Name) + u" must be a word");
    return T->S;
  }
  // Finds the word wherever it stands among the positional values, so flags may come in any order.
  // A repeated flag is left over and raises in Finish.
  bool Flag(const char16_t* Word) {
    for (auto& P : FPos)
      if (P.Value->Kind == tkWord && P.Value->S == Word) { P.Used = true; return true; }
    return false;
  }
  /// The next unused positional token of a kind, or null.
  const TToken* Positional(TTokenKind Kind) {
    // Only the first unused value is considered, so the order counts. In textstyle bold "Name" the
    // first one is the word bold: the string is not taken as the name, and it is still there when
    // Finish runs, which raises.
    for (auto& P : FPos)
      if (!P.Used) {
        if (P.Value->Kind != Kind) return nullptr;
        P.Used = true;
        return P.Value;
      }
    return nullptr;
  }
  /// Raises for any token that no handler took.
  void Finish() const {
    for (auto& K : FKeys)
      if (!K.Used) Error(u"unknown attribute \"" + *K.Name + u"\" for " + Keyword());
    for (auto& P : FPos)
      if (!P.Used) Error(u"unexpected value for " + Keyword());
  }

 private:
  struct TKey { const String* Name; const TToken* Value; bool Used; };
  struct TPosArg { const TToken* Value; bool Used; };
  const TRecord& FRec;
  const char16_t* FUnit;
  std::vector<TKey> FKeys;
  std::vector<TPosArg> FPos;
};

TQXFValue TokenValue(const TToken& T, const TArgs& A) {
  switch (T.Kind) {
    case tkNull: return std::monostate{};
    case tkBool: return T.I != 0;
    case tkInt: return T.I;
    case tkFloat: return T.D;
    case tkStr: return T.S;
    case tkLines: return T.L;
    // Words, keys and bytes are no property values. An unquoted text such as red therefore raises
    // an error instead of being taken as a string.
    default: A.Error(u"bad property value");
  }
}

// Rebuilds the model from records in one forward pass. ReadAll dispatches on the keyword; a
// handler for a block reads further records itself up to its own "end", so nesting in the stream
// becomes nesting of calls. FRec is the one current record for all of them, and each Next
// overwrites it.
class TModelReader {
 public:
  TModelReader(TSource& Src, TQXFContent& Content, TQXTableItemInfo* CellOwner, int Version)
      : FSrc(Src), FContent(Content), FCellOwner(CellOwner), FVersion(Version) {}

  void ReadAll() {
    // The state of the document's own item list. Each table cell gets a separate one in
    // ReadCellBody, so a pending paragraph or page break does not leak between a cell and the text
    // around it.
    TItemState Top{&FContent.Items};
    while (Next()) {
      const StringView Kw = FRec.Keyword();
      // Style records are tried first, and a true result means the record and its nested lines are
      // consumed. FRec may by then hold a later record, and Kw must not be used any more.
      if (ReadStyleRecord()) continue;
      if (Kw == u"docobject") { ReadDocObject(); continue; }
      if (Kw == u"page") { ReadPage(); continue; }
      if (Kw == u"block") { ReadBlock(); continue; }
      if (Kw == u"end") Error(u"\"end\" without an open block");
      if (!ReadItemRecord(Top, 0)) Error(u"unknown keyword \"" + String(Kw) + u"\"");
    }
    // Order matters: a "para" at the very end first gets its empty item, and only then is the last
    // item of the list checked for being a marker.
    FinishItems(Top);
    CheckMarkerEnd(Top);
  }

 private:
  struct TItemState {
    std::vector<std::unique_ptr<TCustomQXItemInfo>>* Out;
    TQXItemStart Next = qxisParagraph;
    int ParaNo = 0;
    bool PageBreak = false;
    bool PendingPara = false;
  };

  bool Next() { return FSrc.Next(FRec); }
  [[noreturn]] void Error(StringView What) { Fail(FSrc.Unit(), FRec.Line, What); }
  // Used when the records run out inside a block. The message names both the place where reading
  // stopped and the line that opened the block, since the missing "end" may belong anywhere
  // between.
  [[noreturn]] void Unclosed(const char16_t* What, int Line) {
    Fail(FSrc.Unit(), FRec.Line, u"\"end\" missing for the " + String(What) + u" started at " + FSrc.Unit() + u" " + IntToStr(Line));
  }

  // The style is made on first use, so content without any style record leaves FContent.Style null
  // and the caller can tell that the stream brought no styles.
  TQXStyle& Style() {
    if (!FContent.Style) FContent.Style = std::make_unique<TQXStyle>();
    return *FContent.Style;
  }

  void CheckTextStyle(std::int64_t No, TArgs& A) {
    if (No < 0) A.Error(u"text style number must not be negative");
    // Without styles in the stream there is nothing to compare with, and any number from 0 up
    // passes. With styles, only those read so far count, so a style must stand before the items
    // that use it.
    if (FContent.Style && No >= FContent.Style->TextStyles.Count()) A.Error(u"text style " + IntToStr(No) + u" does not exist");
  }
  void CheckParaStyle(std::int64_t No, TArgs& A) {
    if (FContent.Style && No >= FContent.Style->ParaStyles.Count()) A.Error(u"paragraph style " + IntToStr(No) + u" does not exist");
  }

  static TAlphaColor ColorOf(std::int64_t V) { return static_cast<TAlphaColor>(V); }

  bool ReadStyleRecord() {
    const StringView Kw = FRec.Keyword();
    TArgs A(FRec, FSrc.Unit());
    if (Kw == u"units") {
      const TToken* W = A.Positional(tkWord);
      if (!W) A.Error(u"units: pixels, twips or emu expected");
      if (W->S == u"pixels") Style().SetUnits(qxstuPixels);
      else if (W->S == u"twips") Style().SetUnits(qxstuTwips);
      else if (W->S == u"emu") Style().SetUnits(qxstuEMU);
      else A.Error(u"unknown units \"" + W->S + u"\"");
    } else if (Kw == u"spacesintab") {
      const TToken* N = A.Positional(tkInt);
      if (!N || N->I < 0 || N->I > 64) A.Error(u"spacesintab: a count from 0 to 64 expected");
      Style().SpacesInTab = static_cast<int>(N->I);
    } else if (Kw == u"textstyle") {
      // The first textstyle record drops the text styles that the new TQXStyle begins with, so
      // that numbering starts at 0 with this one. The flag keeps later records from clearing
      // again. Paragraph styles work the same way.
      if (!FTextStylesSeen) Style().TextStyles.Clear();
      FTextStylesSeen = true;
      TQXTextStyle& T = Style().TextStyles.Add();
      if (const TToken* N = A.Positional(tkStr)) T.StyleName = N->S;
      T.FontName = A.Str(u"font", T.FontName);
      T.Size = A.Float(u"size", T.Size);
      if (!(T.Size > 0 && T.Size < 10000)) A.Error(u"font size out of range");
      if (A.Flag(u"bold")) T.Style.Include(qxfsBold);
      if (A.Flag(u"italic")) T.Style.Include(qxfsItalic);
      if (A.Flag(u"underline")) T.Style.Include(qxfsUnderline);
      if (A.Flag(u"strikeout")) T.Style.Include(qxfsStrikeOut);
      T.Color = ColorOf(A.Int(u"color", T.Color, 0, 0xFFFFFFFFll));
      T.BackColor = ColorOf(A.Int(u"back", T.BackColor, 0, 0xFFFFFFFFll));
      T.Standard = !A.Flag(u"nonstandard");
      T.KeepColor = A.Flag(u"keepcolor");
      T.Charset = static_cast<int>(A.Int(u"charset", 0, 0, 255));
      T.EmptyWidth = static_cast<int>(A.Int(u"emptywidth", 0, 0, 1000000));
    } else if (Kw == u"parastyle") {
      if (!FParaStylesSeen) Style().ParaStyles.Clear();
      FParaStylesSeen = true;
      TQXParaStyle& P = Style().ParaStyles.Add();
      if (const TToken* N = A.Positional(tkStr)) P.StyleName = N->S;
      String Align = A.WordValue(u"align", u"left");
      if (Align == u"left") P.Alignment = qxaLeft;
      else if (Align == u"right") P.Alignment = qxaRight;
      else if (Align == u"center") P.Alignment = qxaCenter;
      else if (Align == u"justify") P.Alignment = qxaJustify;
      else A.Error(u"unknown alignment \"" + Align + u"\"");
      P.LeftIndent = static_cast<TQXStyleLength>(A.Int(u"left", 0));
      P.RightIndent = static_cast<TQXStyleLength>(A.Int(u"right", 0));
      P.FirstIndent = static_cast<TQXStyleLength>(A.Int(u"first", 0));
      P.SpaceBefore = static_cast<TQXStyleLength>(A.Int(u"before", 0));
      P.SpaceAfter = static_cast<TQXStyleLength>(A.Int(u"after", 0));
      P.LineSpacing = static_cast<int>(A.Int(u"linespacing", 100, 10, 1000));
    } else if (Kw == u"liststyle") {
      TQXListStyle& L = Style().ListStyles.Add();
      if (const TToken* N = A.Positional(tkStr)) L.StyleName = N->S;
      // Checked here and not at the end of the method, because the level lines below replace the
      // record that A points into. For the same reason this branch returns by itself and skips the
      // common Finish.
      A.Finish();
      int Open = FRec.Line;
      for (;;) {
        if (!Next()) Unclosed(u"liststyle", Open);
        if (FRec.Keyword() == u"end") break;
        if (FRec.Keyword() != u"level") Error(u"only \"level\" lines belong in a liststyle");
        // Levels are limited to 64, which agrees with the range 0 to 63 accepted for the level of
        // a marker.
        if (L.LevelCount() >= 64) Error(u"too many list levels");
        TArgs B(FRec, FSrc.Unit());
        TQXListLevel& Lv = L.AddLevel();
        String Type = B.WordValue(u"type", u"bullet");
        bool Known = false;
        for (int i = 0; i < 7; ++i)
          if (Type == ListTypeNames[i]) { Lv.ListType = static_cast<TQXListType>(i); Known = true; }
        if (!Known) B.Error(u"unknown list type \"" + Type + u"\"");
        Lv.FormatString = B.Str(u"format", Lv.FormatString);
        Lv.LeftIndent = static_cast<TQXStyleLength>(B.Int(u"indent", Lv.LeftIndent));
        Lv.StartFrom = static_cast<int>(B.Int(u"start", 1));
        Lv.UsesFont = !B.Flag(u"nofont");
        Lv.FontName = B.Str(u"font", Lv.FontName);
        Lv.FontSize = B.Float(u"size", Lv.FontSize);
        Lv.FontColor = ColorOf(B.Int(u"color", Lv.FontColor, 0, 0xFFFFFFFFll));
        B.Finish();
      }
      return true;
    } else {
      return false;
    }
    A.Finish();
    return true;
  }

  void ReadProp(TArgs& A, const std::function<bool(const String&, const TQXFValue&)>& Set, const String& Owner) {
    // "prop Name = value" or "prop Name=value"; the value may be "@N value" (a shared value
    // defined) or "@N" (a reference to it).
    const TRecord& R = FRec;
    std::size_t ValueAt = 0;
    if (R.Tokens.size() >= 4 && R.Tokens[1].Kind == tkWord && R.Tokens[2].Kind == tkWord && R.Tokens[2].S == u"=")
      ValueAt = 3;
    else if (R.Tokens.size() >= 3 && R.Tokens[1].Kind == tkKey)
      ValueAt = 2;
    // ValueAt is the index of the first token behind the "=", and 0 when neither form matches.
    // Rest is then 1 for a plain value or a reference and 2 for a definition: "prop A = @3 "x""
    // has ValueAt 3 and Rest 2.
    const std::size_t Rest = R.Tokens.size() - ValueAt;
    // Only a bare word counts as an id. The quoted string "@3" is an ordinary value.
    const std::int64_t Id = ValueAt && Rest <= 2 ? SharedId(R.Tokens[ValueAt]) : 0;
    if (!ValueAt || Rest > 2 || (Rest == 2 && !Id)) A.Error(u"prop: \"prop Name = value\" expected");
    const TToken& NameTok = R.Tokens[1];
    TQXFValue Defined;
    const TQXFValue* V = &Defined;
    if (Id && Rest == 1) {
      const TShared& S = Shared(Id, false);
      // Points at the stored value instead of copying it, so a large value referred to many times
      // costs nothing extra. Elements of an unordered_map stay where they are when others are
      // added.
      V = &S.Value;
    } else if (Id) {
      // A definition may not consist of another reference, so a lookup is done in one step and
      // references cannot form chains.
      if (SharedId(R.Tokens[ValueAt + 1])) Error(u"a shared value must be written out where it is defined");
      Defined = TokenValue(R.Tokens[ValueAt + 1], A);
      TShared& S = Define(Id, false);
      S.Value = Defined;
    } else {
      Defined = TokenValue(R.Tokens[ValueAt], A);
    }
    bool Known;
    // Errors raised while the object takes the value know nothing of the stream. They are raised
    // anew with the property's name and the number of the line. A false result means the object
    // has no such property, which is an error too.
    try {
      Known = Set(NameTok.S, *V);
    } catch (const EQuillonError& E) {
      A.Error(u"property \"" + NameTok.S + u"\": " + E.Message());
    } catch (const Exception& E) {
      A.Error(u"property \"" + NameTok.S + u"\": " + E.Message());
    }
    if (!Known) A.Error(u"unknown property \"" + NameTok.S + u"\" of " + Owner);
  }

  // A value or published block written once and referred to afterwards by "@N".
  struct TShared {
    int Line = 0;          // of its definition
    bool IsPublished = false;
    TQXFValue Value;       // a property value
    String Text;           // a published block
    int TextLine = 0;      // where the block's first property line is
  };

  // The id of a word "@N" (N from 1), 0 for any other token.
  std::int64_t SharedId(const TToken& T) {
    // Any other word starting with @ must be a well-formed id or it raises; it is not passed on as
    // plain text. The result 0 is free to mean "no id" because ids start at 1.
    if (T.Kind != tkWord || T.S.empty() || T.S[0] != u'@') return 0;
    std::int64_t N = 0;
    for (std::size_t i = 1; i < T.S.size(); ++i) {
      // The test on N comes before the next digit is added, so N stays near 1,000,000,000 at most
      // and cannot overflow, however many digits follow.
      if (T.S[i] < u'0' || T.S[i] > u'9' || N > 100'000'000) Error(u"bad shared block id \"" + T.S + u"\"");
      N = N * 10 + (T.S[i] - u'0');
    }
    if (N < 1) Error(u"bad shared block id \"" + T.S + u"\"");
    // Streams that declare version 1 may not use shared values. This is the one place where the
    // reader treats versions differently.
    if (FVersion < 2) Error(u"shared blocks (\"" + T.S + u"\") need version 2");
    return N;
  }

  TShared& Define(std::int64_t Id, bool IsPublished) {
    // Property values and published blocks draw from the same ids, so @5 can be only one of the
    // two within a stream. A second definition raises instead of replacing the first.
    auto [It, New] = FShared.try_emplace(Id);
    if (!New) Error(u"@" + IntToStr(Id) + u" defined twice (first at " + FSrc.Unit() + u" " + IntToStr(It->second.Line) + u")");
    It->second.Line = FRec.Line;
    It->second.IsPublished = IsPublished;
    return It->second;
  }

  const TShared& Shared(std::int64_t Id, bool IsPublished) {
    // Values are entered as they are read, so a reference finds only definitions that stand before
    // it.
    auto It = FShared.find(Id);
    if (It == FShared.end()) Error(u"@" + IntToStr(Id) + u" refers to no block defined before it");
    if (It->second.IsPublished != IsPublished)
      Error(u"@" + IntToStr(Id) + (IsPublished ? u" is a property value, not a published block" : u" is a published block, not a property value"));
    return It->second;
  }

  // A "published" record: the object's published properties as property text.
  void ReadPublished(TPersistent& Obj) {
    String Block;
    const String* Text = &Block;
    int First = FRec.Line;
    int Open = FRec.Line;
    const auto& T = FRec.Tokens;
    std::int64_t Id = 0;
    int UsedAt = 0;
    // Three forms are told apart by their tokens: the whole block as one string, an open block on
    // the following lines with or without "@N" to define it, and "= @N" to use a block defined
    // earlier. The binary source has no raw lines, so the open form fails there.
    if (T.size() == 2 && T[1].Kind == tkStr) {
      Block = T[1].S;
    } else if (T.size() == 1 || (T.size() == 2 && (Id = SharedId(T[1])))) {
      if (!FSrc.RawBlock(Block, First)) Fail(FSrc.Unit(), Open, u"\"end published\" missing");
      if (Id) {
        // Stored before the text is applied below, together with the line it starts at, so that an
        // error met in a later use can still be traced to the lines where the block is written.
        TShared& S = Define(Id, true);
        S.Text = Block;
        S.TextLine = First;
      }
    } else if (T.size() == 3 && T[1].Kind == tkWord && T[1].S == u"=" && (Id = SharedId(T[2]))) {
      // Errors in the block name its own lines, where it is written out.
      const TShared& S = Shared(Id, true);
      Text = &S.Text;
      First = S.TextLine;
      Open = S.Line;
      UsedAt = FRec.Line;
    } else {
      Error(u"published: property lines expected on the following lines");
    }
    try {
      TextToProperties(*Text, Obj);
    } catch (const Exception& E) {
      // Property text numbers its own lines from 1.
      String M = E.Message();
      // Falls back to the line of the record itself when the message does not start with "Line
      // N:".
      int Line = Open;
      if (M.rfind(u"Line ", 0) == 0) {
        std::size_t Colon = M.find(u':');
        if (Colon != String::npos) {
          int N = 0;
          for (std::size_t i = 5; i < Colon && M[i] >= u'0' && M[i] <= u'9' && N < 100000000; ++i) N = N * 10 + (M[i] - u'0');
          Line = First + N - 1;
          M = Trim(M.substr(Colon + 1));
        }
      }
      // For a referenced block the line named above is in the definition, so the place of use is
      // added. The same text may fit one class and fail for another.
      if (UsedAt) M += u" (in @" + IntToStr(Id) + u", used at " + FSrc.Unit() + u" " + IntToStr(UsedAt) + u")";
      Fail(FSrc.Unit(), Line, u"published properties: " + M);
    }
  }

  void ReadPage() {
    TArgs A(FRec, FSrc.Unit());
    TQXPageSettings& P = FContent.PageSettings;
    // Starts from the defaults again, so a second page record replaces the first as a whole and
    // does not mix with it.
    P = TQXPageSettings{};
    const String Paper = A.WordValue(u"paper", u"a4");
    if (Paper == u"a4") P.PaperSize = qxpsA4;
    else if (Paper == u"letter") P.PaperSize = qxpsLetter;
    else if (Paper == u"legal") P.PaperSize = qxpsLegal;
    else if (Paper == u"a5") P.PaperSize = qxpsA5;
    else if (Paper == u"custom") P.PaperSize = qxpsCustom;
    else A.Error(u"unknown paper \"" + Paper + u"\"");
    // Each measure is a number in millimetres of at most 10000. The paper sizes must be at least
    // 1, while margins may be 0. The check applies to the default as well as to a written value.
    auto Mm = [&](const char16_t* Name, double Default, double Min) {
      const double V = A.Float(Name, Default);
      if (!(V >= Min && V <= 10000)) A.Error(String(Name) + u" out of range");
      return V;
    };
    P.CustomWidthMM = Mm(u"width", P.CustomWidthMM, 1);
    P.CustomHeightMM = Mm(u"height", P.CustomHeightMM, 1);
    P.Landscape = A.Flag(u"landscape");
    P.LeftMarginMM = Mm(u"left", P.LeftMarginMM, 0);
    P.TopMarginMM = Mm(u"top", P.TopMarginMM, 0);
    P.RightMarginMM = Mm(u"right", P.RightMarginMM, 0);
    P.BottomMarginMM = Mm(u"bottom", P.BottomMarginMM, 0);
    A.Finish();
    FContent.HasPageSettings = true;
  }

  void ReadDocObject() {
    TArgs A(FRec, FSrc.Unit());
    const TToken* Cls = A.Positional(tkWord);
    if (!Cls) A.Error(u"docobject: class name expected");
    A.Finish();
    auto Obj = CreateQXDocObject(Cls->S);
    if (!Obj) A.Error(u"document object class \"" + Cls->S + u"\" is not registered");
    // Kept for the message about a missing "end", since FRec.Line moves on with each record read
    // below.
    int Open = FRec.Line;
    for (;;) {
      if (!Next()) Unclosed(u"docobject", Open);
      if (FRec.Keyword() == u"end") break;
      if (FRec.Keyword() == u"published") { ReadPublished(*Obj); continue; }
      if (FRec.Keyword() != u"prop") Error(u"only \"prop\" lines belong in a docobject");
      TArgs P(FRec, FSrc.Unit());
      ReadProp(P, [&](const String& N, const TQXFValue& V) { return Obj->ReadQXFProperty(N, V); }, Cls->S);
    }
    FContent.DocObjects.push_back(std::move(Obj));
  }

  void FinishItems(TItemState& S) {
    // A "para" that got no item still stands for a paragraph, so it is given an empty text item.
    // The records para, para, text thus make one empty paragraph and one with the text.
    if (S.PendingPara) AddEmptyParagraph(S);
  }

  void AddEmptyParagraph(TItemState& S) {
    auto T = std::make_unique<TQXTextItemInfo>(0);
    // The -1 says that the item names no paragraph style of its own, so Place uses the one from
    // the "para" record.
    Place(S, std::move(T), -1);
  }

  void Place(TItemState& S, std::unique_ptr<TCustomQXItemInfo> Item, std::int64_t ParaNo) {
    // The first item of a list begins a paragraph even when no "para" record came before it or a
    // "line" did.
    Item->SetStart(S.Out->empty() ? qxisParagraph : S.Next);
    // Checked when the next item arrives: if the last item is a marker, this one has to continue
    // its line. A marker that ends the list has no next item and is caught by CheckMarkerEnd.
    if (!S.Out->empty() && S.Out->back()->StyleNo == qxsListMarker && Item->GetStart() != qxisContinue)
      Error(u"a list marker needs an item of its paragraph after it");
    Item->ParaNo = ParaNo >= 0 ? static_cast<int>(ParaNo) : S.ParaNo;
    // A page break applies only to an item that begins a paragraph. The flag is cleared for the
    // items after it, so one "pagebreak" breaks once.
    Item->SetPageBreakBefore(Item->GetStart() == qxisParagraph && S.PageBreak);
    S.PageBreak = false;
    // Back to the normal case: unless "para" or "line" comes first, the next item follows on the
    // same line.
    S.Next = qxisContinue;
    S.PendingPara = false;
    S.Out->push_back(std::move(Item));
  }

  // Reads the attributes that every item may have but leaves Finish to the caller, which may still
  // have attributes of its own to take. ParaNo comes back as -1 when the item names no paragraph
  // style.
  void ReadCommon(TArgs& A, TCustomQXItemInfo& It, std::int64_t& ParaNo) {
    ParaNo = A.Int(u"para", -1, -1);
    if (ParaNo >= 0) CheckParaStyle(ParaNo, A);
    It.SetTag(A.Str(u"tag"));
    It.SetHint(A.Str(u"hint"));
    if (const TToken* C = A.Key(u"checkpoint")) {
      if (C->Kind != tkStr) A.Error(u"checkpoint must be a quoted string");
      TQXCheckpointData& Cp = It.AddCheckpoint();
      Cp.Name = C->S;
      // Read only when there is a checkpoint. A cptag without one is left unused, and Finish then
      // reports it as unknown.
      Cp.Tag = A.Str(u"cptag");
    }
  }

  // One record of an item list; False when the keyword is no item keyword.
  bool ReadItemRecord(TItemState& S, int Depth) {
    const String KwText(FRec.Keyword());  // a copy: block items read further records
    const StringView Kw = KwText;
    TArgs A(FRec, FSrc.Unit());
    if (Kw == u"para") {
      // Another "para" right after one without items: the first becomes an empty paragraph before
      // its style number is overwritten.
      if (S.PendingPara) AddEmptyParagraph(S);
      S.ParaNo = static_cast<int>(A.Int(u"style", 0, 0));
      CheckParaStyle(S.ParaNo, A);
      S.PageBreak = A.Flag(u"pagebreak");
      A.Finish();
      S.Next = qxisParagraph;
      S.PendingPara = true;
      return true;
    }
    if (Kw == u"line") {
      A.Finish();
      // Does not weaken a start of paragraph that is still waiting, so a "line" directly after
      // "para" changes nothing.
      if (S.Next != qxisParagraph) S.Next = qxisLine;
      return true;
    }
    std::unique_ptr<TCustomQXItemInfo> Item;
    std::int64_t ParaNo = -1;
    if (Kw == u"text") {
      std::int64_t No = 0;
      if (const TToken* N = A.Positional(tkInt)) No = N->I;
      CheckTextStyle(No, A);
      const TToken* T = A.Positional(tkStr);
      if (!T) A.Error(u"text: a quoted string expected");
      Item = QuillonTextItemClass(static_cast<int>(No), T->S);
      ReadCommon(A, *Item, ParaNo);
    } else if (Kw == u"tab") {
      std::int64_t No = 0;
      if (const TToken* N = A.Positional(tkInt)) No = N->I;
      CheckTextStyle(No, A);
      Item = std::make_unique<TQXTabItemInfo>(static_cast<int>(No));
      ReadCommon(A, *Item, ParaNo);
    } else if (Kw == u"marker") {
      auto M = std::make_unique<TQXMarkerItemInfo>();
      M->ListNo = static_cast<int>(A.Int(u"list", 0, 0));
      if (FContent.Style && M->ListNo >= FContent.Style->ListStyles.Count()) A.Error(u"list style " + IntToStr(M->ListNo) + u" does not exist");
      M->Level = static_cast<int>(A.Int(u"level", 0, 0, 63));
      M->StartFrom = static_cast<int>(A.Int(u"start", 1));
      M->Reset = A.Flag(u"reset");
      Item = std::move(M);
      ReadCommon(A, *Item, ParaNo);
      // PendingPara is true only between a "para" record and its first item, so a marker is
      // accepted just there or as the first item of the whole list.
      if (!S.PendingPara && !S.Out->empty()) A.Error(u"a list marker must begin its paragraph");
    } else if (Kw == u"hline") {
      auto B = std::make_unique<TQXBreakItemInfo>();
      B->Color = ColorOf(A.Int(u"color", 0, 0, 0xFFFFFFFFll));
      B->LineWidth = static_cast<TQXStyleLength>(A.Int(u"width", 1, 0));
      Item = std::move(B);
      ReadCommon(A, *Item, ParaNo);
    } else if (Kw == u"picture") {
      Item = ReadPicture(A, ParaNo);
    } else if (Kw == u"table") {
      Item = ReadTable(A, ParaNo, Depth);
    } else if (Kw == u"item") {
      Item = ReadCustomItem(A, ParaNo);
    } else {
      return false;
    }
    // These three call Finish themselves before they read their nested records. By now FRec holds
    // their "end", and the pointers in A no longer belong to this item's record, so A must not be
    // touched for them.
    if (Kw != u"picture" && Kw != u"table" && Kw != u"item") A.Finish();
    Place(S, std::move(Item), ParaNo);
    return true;
  }

  void CheckMarkerEnd(TItemState& S) {
    if (!S.Out->empty() && S.Out->back()->StyleNo == qxsListMarker)
      Error(u"a list marker needs an item of its paragraph after it");
  }

  std::unique_ptr<TCustomQXItemInfo> ReadPicture(TArgs& A, std::int64_t& ParaNo) {
    auto G = std::make_unique<TQXGraphicItemInfo>();
    G->ImageWidth = static_cast<TQXStyleLength>(A.Int(u"width", 0, 0));
    G->ImageHeight = static_cast<TQXStyleLength>(A.Int(u"height", 0, 0));
    String VA = A.WordValue(u"valign", u"baseline");
    bool Known = false;
    for (int i = 0; i < 5; ++i)
      if (VA == VAlignNames[i]) { G->VAlign = static_cast<TQXVAlign>(i); Known = true; }
    if (!Known) A.Error(u"unknown vertical alignment \"" + VA + u"\"");
    G->Padding = static_cast<TQXStyleLength>(A.Int(u"padding", 0, 0));
    G->BorderWidth = static_cast<TQXStyleLength>(A.Int(u"border", 0, 0));
    G->HSpacing = static_cast<TQXStyleLength>(A.Int(u"hspacing", 0, 0));
    G->VSpacing = static_cast<TQXStyleLength>(A.Int(u"vspacing", 0, 0));
    G->BackgroundColor = ColorOf(A.Int(u"back", 0, 0, 0xFFFFFFFFll));
    ReadCommon(A, *G, ParaNo);
    A.Finish();
    int Open = FRec.Line;
    std::vector<std::uint8_t> Bytes;
    // Base64 text is collected from all data lines and decoded once at the end, so a single line
    // need not hold a multiple of four characters. Binary streams bring the bytes directly.
    std::string Base64;
    for (;;) {
      if (!Next()) Unclosed(u"picture", Open);
      if (FRec.Keyword() == u"end") break;
      if (FRec.Keyword() != u"data") Error(u"only \"data\" lines belong in a picture");
      if (FRec.Tokens.size() != 2) Error(u"data: one value expected");
      const TToken& T = FRec.Tokens[1];
      if (T.Kind == tkBytes) Bytes.insert(Bytes.end(), T.B.begin(), T.B.end());
      else if (T.Kind == tkWord) Base64 += StringToUtf8(T.S);
      else Error(u"data: base64 text expected");
    }
    if (!Base64.empty()) DecodeBase64(Base64, Bytes, Open);
    // A picture without data is allowed and stays an item without a graphic. Otherwise the format
    // is left to the handler to find out, and a failure to load is reported at the line of
    // "picture" rather than at its "end".
    if (!Bytes.empty()) {
      auto Graphic = QXGraphicHandler().CreateGraphicByType(gkUnknown);
      try {
        Graphic->LoadFromBytes(std::move(Bytes));
      } catch (const Exception& E) {
        Fail(FSrc.Unit(), Open, u"picture: " + E.Message());
      }
      G->SetGraphic(std::move(Graphic));
    }
    return G;
  }

  void DecodeBase64(const std::string& In, std::vector<std::uint8_t>& Out, int Line) {
    auto Error = [&](const char16_t* What) { Fail(FSrc.Unit(), Line, What); };
    auto Val = [](char C) -> int {
      if (C >= 'A' && C <= 'Z') return C - 'A';
      if (C >= 'a' && C <= 'z') return C - 'a' + 26;
      if (C >= '0' && C <= '9') return C - '0' + 52;
      if (C == '+') return 62;
      if (C == '/') return 63;
      return -1;
    };
    // Padding is required, so complete text has a length divisible by four. This also lets the
    // loop below read four characters at a time without a bounds check.
    if (In.size() % 4 != 0) Error(u"picture data: base64 length is not a multiple of 4");
    for (std::size_t i = 0; i < In.size(); i += 4) {
      int V[4];
      int Pad = 0;
      for (int k = 0; k < 4; ++k) {
        char C = In[i + static_cast<std::size_t>(k)];
        // A "=" counts as padding only in the last group and only in its third or fourth place.
        // Anywhere else it reaches Val, which has no value for it, and raises as a bad character.
        if (C == '=' && i + 4 == In.size() && k >= 2) { V[k] = 0; ++Pad; continue; }
        // Once padding has begun only more padding may follow, so a group such as "QU=I" is
        // refused.
        if (Pad) Error(u"picture data: bad base64 padding");
        V[k] = Val(C);
        if (V[k] < 0) Error(u"picture data: bad base64 character");
      }
      // Joins four values of 6 bits into 24 and takes up to three bytes from them. For "QUI=" the
      // values are 16, 20, 8 and 0, which give 0x414200; with one padding character the bytes 0x41
      // and 0x42 are written and the third is left out.
      std::uint32_t W = (std::uint32_t(V[0]) << 18) | (std::uint32_t(V[1]) << 12) | (std::uint32_t(V[2]) << 6) | std::uint32_t(V[3]);
      Out.push_back(static_cast<std::uint8_t>(W >> 16));
      if (Pad < 2) Out.push_back(static_cast<std::uint8_t>(W >> 8));
      if (Pad < 1) Out.push_back(static_cast<std::uint8_t>(W));
    }
  }

  std::unique_ptr<TCustomQXItemInfo> ReadCustomItem(TArgs& A, std::int64_t& ParaNo) {
    std::int64_t StyleNo = A.Int(u"style", 0);
    auto Item = CreateQuillonItem(static_cast<int>(StyleNo));
    if (!Item) A.Error(u"no item class is registered for style " + IntToStr(StyleNo));
    // A registered table class could be made here too, but this method reads only properties and
    // no rows, so tables have to use the "table" record, which can name the style.
    if (dynamic_cast<TQXTableItemInfo*>(Item.get())) A.Error(u"style " + IntToStr(StyleNo) + u" is a table: write it as \"table\"");
    ReadCommon(A, *Item, ParaNo);
    A.Finish();
    int Open = FRec.Line;
    String Owner = Item->ClassName();
    for (;;) {
      if (!Next()) Unclosed(u"item", Open);
      if (FRec.Keyword() == u"end") break;
      if (FRec.Keyword() == u"published") { ReadPublished(*Item); continue; }
      if (FRec.Keyword() != u"prop") Error(u"only \"prop\" lines belong in an item");
      TArgs P(FRec, FSrc.Unit());
      ReadProp(P, [&](const String& N, const TQXFValue& V) { return Item->ReadQXFProperty(N, V); }, Owner);
    }
    return Item;
  }

  using TRow = TQXTableItemInfo::TRow;

  std::unique_ptr<TQXTableCellData> MakeCell(TQXTableItemInfo* Owner) {
    // Cells of a block may be read without a table to belong to. Otherwise the table chooses the
    // class, so descendant tables get their own kind of cell.
    if (!Owner) return std::make_unique<TQXTableCellData>(nullptr);
    auto C = Owner->GetCellClass()(*Owner);
    if (!C) Error(u"the table's cell class made no cell");
    return C;
  }

  // Reads "row" and "cell ... end" records up to the "end" of the grid.
  std::vector<std::unique_ptr<TRow>> ReadGrid(int Rows, int Cols, TQXTableItemInfo* Owner, int Depth, const char16_t* What,
                                              const std::function<bool(const String&, const TQXFValue&)>& TableProp,
                                              TPersistent* TablePublished = nullptr) {
    int Open = FRec.Line;
    std::vector<std::unique_ptr<TRow>> Grid;
    for (int r = 0; r < Rows; ++r) Grid.push_back(std::make_unique<TRow>(static_cast<std::size_t>(Cols)));
    // One flag per grid position, set when a cell or its span takes it. The callers have limited
    // Rows * Cols to MaxTableCells, which bounds this allocation and the rows above.
    std::vector<char> Covered(static_cast<std::size_t>(Rows) * static_cast<std::size_t>(Cols), 0);
    // Row -1 means that no "row" record has come yet. Only in that state are properties of the
    // table itself accepted.
    int Row = -1, Col = 0;
    for (;;) {
      if (!Next()) Unclosed(What, Open);
      const StringView Kw = FRec.Keyword();
      if (Kw == u"end") break;
      TArgs A(FRec, FSrc.Unit());
      // TableProp is empty for a block, which has no object to take properties. A "prop" record
      // then falls through to the error about "row" or "cell".
      if (Kw == u"prop" && TableProp && Row < 0) {
        ReadProp(A, TableProp, u"the table");
        continue;
      }
      if (Kw == u"published" && TablePublished && Row < 0) {
        ReadPublished(*TablePublished);
        continue;
      }
      if (Kw == u"row") {
        A.Finish();
        if (++Row >= Rows) A.Error(u"more rows than the " + IntToStr(Rows) + u" declared");
        Col = 0;
        continue;
      }
      if (Kw != u"cell") A.Error(u"\"row\" or \"cell\" expected in a " + String(What));
      if (Row < 0) A.Error(u"\"cell\" before the first \"row\"");
      while (Col < Cols && Covered[static_cast<std::size_t>(Row) * static_cast<std::size_t>(Cols) + static_cast<std::size_t>(Col)]) ++Col;
      // Positions taken by spans from above have just been skipped, so a row lists only its own
      // cells. If the first cell of row 0 has rowspan 2, the first cell written in row 1 lands in
      // column 1.
      if (Col >= Cols) A.Error(u"row " + IntToStr(Row) + u" has more cells than the " + IntToStr(Cols) + u" columns");
      int CS = static_cast<int>(A.Int(u"colspan", 1, 1, MaxSpan));
      int RS = static_cast<int>(A.Int(u"rowspan", 1, 1, MaxSpan));
      // A span that sticks out is refused and not cut down. Spans are at most MaxSpan, so these
      // sums stay far inside int.
      if (Row + RS > Rows || Col + CS > Cols) A.Error(u"the cell spans outside the " + String(What));
      for (int rr = Row; rr < Row + RS; ++rr)
        for (int cc = Col; cc < Col + CS; ++cc) {
          char& C = Covered[static_cast<std::size_t>(rr) * static_cast<std::size_t>(Cols) + static_cast<std::size_t>(cc)];
          // The skip above only finds the first free column; a wide cell can still run into one
          // merged from above. With (0, 2) spanning two rows, a cell at (1, 0) with colspan 3
          // collides in column 2.
          if (C) A.Error(u"the cell overlaps a merged cell");
          C = 1;
        }
      auto Cell = MakeCell(Owner);
      Cell->SetSpansForStreaming(RS, CS);
      Cell->SetColor(ColorOf(A.Int(u"color", 0, 0, 0xFFFFFFFFll)));
      Cell->SetOpacity(static_cast<TQXOpacity>(A.Int(u"opacity", QXOpaque, 0, QXOpaque)));
      Cell->SetHint(A.Str(u"hint"));
      Cell->SetBestWidth(static_cast<TQXStyleLength>(A.Int(u"width", 0, 0)));
      Cell->SetBestHeight(static_cast<TQXStyleLength>(A.Int(u"height", 0, 0)));
      String VA = A.WordValue(u"valign", u"top");
      bool Known = false;
      for (int i = 0; i < 5; ++i)
        if (VA == VAlignNames[i]) { Cell->VAlign = static_cast<TQXVAlign>(i); Known = true; }
      if (!Known) A.Error(u"unknown vertical alignment \"" + VA + u"\"");
      Cell->VisibleBorders = static_cast<std::uint8_t>(A.Int(u"borders", QXCellBordersAll, 0, QXCellBordersAll));
      A.Finish();
      // Reads up to and including the cell's own "end", so the next "end" seen by this loop closes
      // the grid. Attributes must be finished before, since the record changes.
      ReadCellBody(*Cell, Depth);
      (*Grid[static_cast<std::size_t>(Row)])[static_cast<std::size_t>(Col)] = std::move(Cell);
      Col += CS;
    }
    // Every position has to be taken, which catches short rows and missing rows alike. Positions
    // are named from 0: with three columns, index 5 is (1, 2). Merged positions count as taken but
    // keep a null cell in the grid.
    for (std::size_t i = 0; i < Covered.size(); ++i)
      if (!Covered[i])
        Fail(FSrc.Unit(), Open, u"the " + String(What) + u" has no cell at (" + IntToStr(static_cast<std::int64_t>(i) / Cols) + u", " +
                                    IntToStr(static_cast<std::int64_t>(i) % Cols) + u")");
    return Grid;
  }

  void ReadCellBody(TQXTableCellData& Cell, int Depth) {
    int Open = FRec.Line;
    std::vector<std::unique_ptr<TCustomQXItemInfo>> Items;
    TItemState S{&Items};
    for (;;) {
      if (!Next()) Unclosed(u"cell", Open);
      const StringView Kw = FRec.Keyword();
      if (Kw == u"end") break;
      if (Kw == u"prop") {
        TArgs A(FRec, FSrc.Unit());
        ReadProp(A, [&](const String& N, const TQXFValue& V) { return Cell.ReadQXFProperty(N, V); }, u"the cell");
        continue;
      }
      if (Kw == u"published") {
        ReadPublished(Cell);
        continue;
      }
      // The depth grows by one for each cell entered, which is what ReadTable tests to limit
      // recursion.
      if (!ReadItemRecord(S, Depth + 1)) Error(u"unknown keyword \"" + String(Kw) + u"\" in a cell");
    }
    FinishItems(S);
    CheckMarkerEnd(S);
    // A cell without items keeps the content it was made with. Otherwise that content is removed
    // first, so the items read do not come after it.
    if (!Items.empty()) {
      // The qualified name calls the base class's Clear itself, even if the cell class overrides
      // it.
      Cell.TCustomQXData::Clear();
      for (auto& It : Items) Cell.AddItem(std::move(It));
    }
  }

  std::unique_ptr<TCustomQXItemInfo> ReadTable(TArgs& A, std::int64_t& ParaNo, int Depth) {
    // Tables of the document are at depth 0, so 32 levels are accepted and the 33rd is refused.
    // Reading is recursive, and without this limit the stream would decide how deep the call stack
    // grows.
    if (Depth >= MaxNesting) A.Error(u"tables nested too deeply");
    std::int64_t StyleNo = A.Int(u"style", qxsTable);
    std::int64_t Rows = A.Int(u"rows", -1, 0), Cols = A.Int(u"cols", -1, 0);
    if (Rows < 0 || Cols < 0) A.Error(u"table: rows= and cols= expected");
    // Each factor is checked before the product is formed, so the 64-bit multiplication cannot
    // overflow. No rows with some columns is allowed; rows without columns are not, as they could
    // hold no cell.
    if (Rows > MaxTableRows || Cols > MaxTableCols || Rows * Cols > MaxTableCells || (Rows > 0 && Cols == 0))
      A.Error(u"table size out of range");
    std::unique_ptr<TCustomQXItemInfo> Item;
    if (StyleNo != qxsTable) {
      Item = CreateQuillonItem(static_cast<int>(StyleNo));
      if (!Item) A.Error(u"no item class is registered for style " + IntToStr(StyleNo));
      // Needed before the static_cast below, which does no check of its own: the style may be
      // registered for an item that is no table.
      if (!dynamic_cast<TQXTableItemInfo*>(Item.get())) A.Error(u"style " + IntToStr(StyleNo) + u" is no table class");
    } else {
      Item = std::make_unique<TQXTableItemInfo>();
    }
    auto* T = static_cast<TQXTableItemInfo*>(Item.get());
    // The item's present value serves as the default, so an attribute left out keeps what the
    // table class set in its constructor.
    T->CellHPadding = static_cast<TQXStyleLength>(A.Int(u"hpadding", T->CellHPadding, 0));
    T->CellVPadding = static_cast<TQXStyleLength>(A.Int(u"vpadding", T->CellVPadding, 0));
    T->GridWidth = static_cast<TQXStyleLength>(A.Int(u"grid", T->GridWidth, 0));
    T->GridColor = ColorOf(A.Int(u"gridcolor", T->GridColor, 0, 0xFFFFFFFFll));
    T->BestWidth = static_cast<TQXStyleLength>(A.Int(u"width", 0, -100));
    T->HeadingRowCount = static_cast<int>(A.Int(u"headrows", 0, 0));
    ReadCommon(A, *T, ParaNo);
    A.Finish();
    // After ReadGrid the current record is the closing "end". Saving the number here lets an error
    // from SetRowsFromStreaming point to the table's first line.
    int Open = FRec.Line;
    auto Grid = ReadGrid(static_cast<int>(Rows), static_cast<int>(Cols), T, Depth, u"table",
                         [&](const String& N, const TQXFValue& V) { return T->ReadQXFProperty(N, V); }, T);
    try {
      T->SetRowsFromStreaming(std::move(Grid), static_cast<int>(Cols));
    } catch (const EQuillonError& E) {
      Fail(FSrc.Unit(), Open, E.Message());
    }
    return Item;
  }

  void ReadBlock() {
    TArgs A(FRec, FSrc.Unit());
    if (FContent.IsCellBlock) A.Error(u"only one block per stream");
    std::int64_t Rows = A.Int(u"rows", -1, 0), Cols = A.Int(u"cols", -1, 0);
    if (Rows < 0 || Cols < 0) A.Error(u"block: rows= and cols= expected");
    if (Rows > MaxTableRows || Cols > MaxTableCols || Rows * Cols > MaxTableCells || (Rows > 0 && Cols == 0))
      A.Error(u"block size out of range");
    A.Finish();
    // The cells are made for FCellOwner, the table passed to LoadQXF, or without an owner when it
    // is null. Nested tables in them count from depth 0 like those of the document.
    auto Grid = ReadGrid(static_cast<int>(Rows), static_cast<int>(Cols), FCellOwner, 0, u"block", nullptr);
    FContent.IsCellBlock = true;
    FContent.BlockRows = static_cast<int>(Rows);
    FContent.BlockCols = static_cast<int>(Cols);
    // Cells are stored row after row, so the one at (Row, Col) is at Row * BlockCols + Col.
    // Positions covered by a merged cell are kept as null entries, because leaving them out would
    // shift all later cells.
    for (auto& Row : Grid)
      for (auto& Cell : *Row) FContent.Cells.push_back(std::move(Cell));
  }

  TSource& FSrc;
  TQXFContent& FContent;
  TQXTableItemInfo* FCellOwner;
  int FVersion;
  // Lives as long as the reader, so a value defined in one item, cell or document object can be
  // used in any later one.
  std::unordered_map<std::int64_t, TShared> FShared;
  TRecord FRec;
  bool FTextStylesSeen = false, FParaStylesSeen = false;
};

// Takes everything from the current position to the end, because the size of the content is not
// known beforehand. The buffer is cut to what was really read, and a stream at its end gives an
// empty result.
std::vector<std::uint8_t> ReadRest(TStream& Stream) {
  std::int64_t Size = Stream.GetSize() - Stream.GetPosition();
  std::vector<std::uint8_t> Data;
  if (Size > 0) {
    Data.resize(static_cast<std::size_t>(Size));
    std::int64_t Got = Stream.Read(Data.data(), Size);
    Data.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, Got)));
  }
  return Data;
}

}  // namespace

// Looks only at the first bytes and does not judge the version or the rest. The text form may
// begin with a UTF-8 byte order mark and blank lines, but "qxf" must be followed by a space.
bool QXFHasSignature(const std::uint8_t* Data, std::size_t Size) {
  if (Size >= 4 && std::memcmp(Data, BinarySignature, 4) == 0) return true;
  std::size_t i = 0;
  if (Size >= 3 && Data[0] == 0xEF && Data[1] == 0xBB && Data[2] == 0xBF) i = 3;
  while (i < Size && (Data[i] == ' ' || Data[i] == '\t' || Data[i] == '\r' || Data[i] == '\n')) ++i;
  // i is never greater than Size, so the subtraction cannot wrap, and the comparison stays within
  // the data.
  return Size - i >= 4 && std::memcmp(Data + i, "qxf ", 4) == 0;
}

void LoadQXF(TStream& Stream, TQXFContent& Content, TQXTableItemInfo* CellOwner) {
  std::int64_t Start = Stream.GetPosition();
  // Everything is read into a local result and moved to Content at the very end, so Content keeps
  // its old state when the stream turns out to be malformed.
  TQXFContent Result;
  std::vector<std::uint8_t> Data = ReadRest(Stream);
  if (Data.size() >= 4 && std::memcmp(Data.data(), BinarySignature, 4) == 0) {
    TBinarySource Src(Data.data(), Data.size());
    const int Version = Src.Version();
    TModelReader(Src, Result, CellOwner, Version).ReadAll();
    if (!Src.Ended()) Fail(u"record", 0, u"end of the stream missing");
    // ReadRest took the stream to its end. The position is set back to just behind the end record,
    // so a caller can go on with data stored after the content. The text form has no end record
    // and uses up the whole rest.
    Stream.SetPosition(Start + static_cast<std::int64_t>(Src.Consumed()));
  } else {
    if (!QXFHasSignature(Data.data(), Data.size())) throw EQuillonError(u"QXF line 1: the stream is not in the native format (\"qxf 1\" expected)");
    // The tokenizer does not know the byte order mark; left in place, it would become part of the
    // first keyword, and the header would not be recognised.
    std::size_t Skip = Data.size() >= 3 && Data[0] == 0xEF && Data[1] == 0xBB && Data[2] == 0xBF ? 3 : 0;
    TTextSource Src(std::vector<std::uint8_t>(Data.begin() + static_cast<std::ptrdiff_t>(Skip), Data.end()));
    TRecord Head;
    if (!Src.Next(Head)) throw EQuillonError(u"QXF line 1: empty stream");
    // The header is read with the same source as the rest, so line numbers in later messages count
    // from the top of the text. It must hold exactly the keyword and an integer.
    if (Head.Tokens.size() != 2 || Head.Keyword() != u"qxf" || Head.Tokens[1].Kind != tkInt)
      Fail(u"line", Head.Line, u"\"qxf <version>\" expected");
    if (Head.Tokens[1].I < 1 || Head.Tokens[1].I > QXFVersion)
      Fail(u"line", Head.Line, u"unsupported version " + IntToStr(Head.Tokens[1].I));
    TModelReader(Src, Result, CellOwner, static_cast<int>(Head.Tokens[1].I)).ReadAll();
  }
  Content = std::move(Result);
}

}  // namespace qx
