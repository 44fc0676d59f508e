// String lists: TStrings, the abstract list of lines with an object per line, name=value
// access, whole-text and delimited-text forms and stream I/O; and TStringList, the
// concrete list with sorting, duplicate handling, case sensitivity, change events and
// optional ownership of the line objects. Rules in docs/rtl-objects.md.
#pragma once

#include <functional>
#include <vector>

#include "Rtl/Classes.h"
#include "Rtl/Exceptions.h"

namespace qx {

class TStream;

enum class TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

/// Encodings of TStrings::SaveToStream / LoadFromStream.
enum class TTextEncoding { UTF8 = 0, UTF16LE = 1 };

class TStrings : public TPersistent {
 public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;  // lines may own their objects: copy with Assign
  TStrings& operator=(const TStrings&) = delete;

  // --- primitives a descendant implements ----------------------------------------
  virtual int Count() const = 0;
  /// Line at Index (0-based); raises EListError out of range.
  virtual String Get(int Index) const = 0;
  virtual void Put(int Index, const String& S) = 0;
  /// Object of the line at Index (not owned unless the list says so), or null.
  virtual TObject* GetObject(int Index) const = 0;
  virtual void PutObject(int Index, TObject* AObject) = 0;
  /// Inserts a line before Index (0..Count).
  virtual void InsertObject(int Index, const String& S, TObject* AObject) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;

  // --- derived operations ------------------------------------------------------------
  String Strings(int Index) const { return Get(Index); }
  TObject* Objects(int Index) const { return GetObject(Index); }
  /// Appends a line; returns its index (a sorted list may place it elsewhere).
  virtual int Add(const String& S) { return AddObject(S, nullptr); }
  virtual int AddObject(const String& S, TObject* AObject);
  void Insert(int Index, const String& S) { InsertObject(Index, S, nullptr); }
  /// Appends every line (and object reference) of Source.
  void AddStrings(const TStrings& Source);
  virtual void Exchange(int A, int B);
  /// Moves line CurIndex (with its object) so that it ends up at NewIndex.
  virtual void Move(int CurIndex, int NewIndex);

  /// Index of the first line equal to S under this list's comparison, or -1.
  virtual int IndexOf(StringView S) const;
  /// Index of the first line whose name part equals Name under this list's comparison, or -1.
  virtual int IndexOfName(StringView Name) const;
  int IndexOfObject(const TObject* AObject) const;

  /// Name part of line Index: the text before the first separator, "" when it has none.
  String Names(int Index) const;
  /// Text after the first separator of line Index ("" when it has none).
  String ValueFromIndex(int Index) const;
  /// The name and the value part of Line, as Names and ValueFromIndex split a line.
  StringView NamePart(StringView Line) const noexcept;
  StringView ValuePart(StringView Line) const noexcept;
  /// Value of the first line named Name, "" when there is none.
  String Values(StringView Name) const;
  /// Sets the value of the line named Name, adding "Name=Value"; an empty Value deletes the line.
  void SetValues(StringView Name, StringView Value);
  Char NameValueSeparator() const noexcept { return FNameValueSeparator; }
  void SetNameValueSeparator(Char C) noexcept { FNameValueSeparator = C; }

  /// Every line followed by LineBreak().
  String Text() const;
  /// Replaces the lines by those of Value, split at CR LF, CR or LF.
  void SetText(StringView Value);
  const String& LineBreak() const noexcept { return FLineBreak; }
  void SetLineBreak(StringView Value) { FLineBreak = String(Value); }

  /// Lines joined by Delimiter; a line holding blanks, the quote or the delimiter is quoted.
  String DelimitedText() const;
  void SetDelimitedText(StringView Value);
  /// DelimitedText with ',' and '"'.
  String CommaText() const;
  void SetCommaText(StringView Value);
  Char Delimiter() const noexcept { return FDelimiter; }
  void SetDelimiter(Char C) noexcept { FDelimiter = C; }
  Char QuoteChar() const noexcept { return FQuoteChar; }
  void SetQuoteChar(Char C) noexcept { FQuoteChar = C; }
  /// When set, only the delimiter separates lines (blanks are kept inside them).
  bool StrictDelimiter() const noexcept { return FStrictDelimiter; }
  void SetStrictDelimiter(bool V) noexcept { FStrictDelimiter = V; }

  /// Writes Text() in Encoding, preceded by the byte-order mark when WriteBOM() is set.
  void SaveToStream(TStream& Stream, TTextEncoding Encoding = TTextEncoding::UTF8) const;
  /// Reads the rest of Stream as text: a UTF-16 LE or UTF-8 byte-order mark picks the
  /// encoding, otherwise UTF-8 is assumed (bad bytes become U+FFFD).
  void LoadFromStream(TStream& Stream);
  bool WriteBOM() const noexcept { return FWriteBOM; }
  void SetWriteBOM(bool V) noexcept { FWriteBOM = V; }

  /// Calls nest; the list reports one change when the outermost EndUpdate runs.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const noexcept { return FUpdateCount; }

  /// Copies the lines, the object references and the separator settings of another
  /// TStrings; anything else raises EConvertError. The objects are shared, not copied: a
  /// list that owns its objects takes over those of an owning source only when the source
  /// lets them go (clear its objects first).
  void Assign(const TPersistent* Source) override;
  /// Same lines in the same order (objects not compared).
  bool Equals(const TStrings& Other) const;
  std::vector<String> ToVector() const;

 protected:
  /// Compares two lines the way this list does (IndexOf, names, sorting).
  virtual int CompareStrings(StringView A, StringView B) const;
  /// Called with true by the outermost BeginUpdate and false by the outermost EndUpdate.
  virtual void SetUpdateState(bool Updating);
  [[noreturn]] void Error(std::ptrdiff_t Index) const;

 private:
  int FUpdateCount = 0;
  Char FNameValueSeparator = u'=';
  Char FDelimiter = u',';
  Char FQuoteChar = u'"';
  bool FStrictDelimiter = false;
  bool FWriteBOM = true;
  String FLineBreak = u"\n";
};

/// The concrete string list. Case-insensitive by default (locale-aware, like AnsiCompareText);
/// when Sorted, lines are kept in order and Duplicates decides about equal lines.
class TStringList : public TStrings {
 public:
  TStringList() = default;
  /// AOwnsObjects: the list frees a line's object when the line is deleted, its object is
  /// replaced, or the list is cleared or destroyed.
  explicit TStringList(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}
  ~TStringList() override;

  int Count() const override { return static_cast<int>(FList.size()); }
  String Get(int Index) const override;
  /// Line Index where it is, valid until the list changes; raises EListError out of range.
  StringView Line(int Index) const;
  /// Raises EListError ("Operation not allowed on sorted list") when sorted.
  void Put(int Index, const String& S) override;
  TObject* GetObject(int Index) const override;
  void PutObject(int Index, TObject* AObject) override;
  /// Raises EListError on a sorted list.
  void InsertObject(int Index, const String& S, TObject* AObject) override;
  void Delete(int Index) override;
  void Clear() override;
  /// On a sorted list: the line goes to its place; an equal line is ignored (dupIgnore,
  /// returning the existing index), raises EListError (dupError) or is added (dupAccept).
  int AddObject(const String& S, TObject* AObject) override;
  int IndexOf(StringView S) const override;
  int IndexOfName(StringView Name) const override;
  void Exchange(int A, int B) override;
  void Move(int CurIndex, int NewIndex) override;

  /// Binary search in a sorted list: true and the index when found, else false and the
  /// insertion index. On an unsorted list the result is meaningless.
  bool Find(StringView S, int& Index) const;
  void Sort();
  /// Sorts with Compare(list, i, j) (<0, 0, >0); the list stays unsorted afterwards.
  void CustomSort(const std::function<int(const TStringList&, int, int)>& Compare);

  bool Sorted() const noexcept { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) noexcept { FDuplicates = Value; }
  bool CaseSensitive() const noexcept { return FCaseSensitive; }
  /// Changing the sensitivity re-sorts a sorted list.
  void SetCaseSensitive(bool Value);
  bool OwnsObjects() const noexcept { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) noexcept { FOwnsObjects = Value; }

  /// Raised after every change outside an update bracket (and once at its end).
  std::function<void(TObject* Sender)> OnChange;
  /// Raised before every change outside an update bracket.
  std::function<void(TObject* Sender)> OnChanging;

 protected:
  int CompareStrings(StringView A, StringView B) const override;
  void SetUpdateState(bool Updating) override;
  virtual void Changed();
  virtual void Changing();

 private:
  struct Item {
    String S;
    TObject* Object = nullptr;  // owned when FOwnsObjects
  };
  void InsertItem(int Index, const String& S, TObject* AObject);
  void SortItems(const std::function<int(const Item&, const Item&)>& Less);
  void FreeObject(TObject* AObject) noexcept;

  std::vector<Item> FList;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
};

}  // namespace qx
