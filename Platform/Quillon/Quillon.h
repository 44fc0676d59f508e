// The headless editor: TCustomQuillon owns a main document data (flag qxdfMainDocument), its
// style unless one is attached, the undo list with its limit, the document objects (settings
// objects stored with the document, found by class), and the native-format entry points:
// copies of items or of the whole document into a stream, loading, and insertion of a stream
// at an item index with style merging. TCustomQuillonEdit adds the change permission and the
// Change notification of an editable editor. RTF, DocX, HTML and Markdown are read behind
// LoadFromStreamEx, where applications may register loaders of their own.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Quillon/QXData.h"
#include "Quillon/QXFormat.h"
#include "Quillon/QXProperties.h"
#include "Quillon/QXStyle.h"
#include "Quillon/QXUndo.h"
#include "Rtl/Classes.h"
#include "Rtl/Set.h"

namespace qx {

class TCustomQuillon;

/// A document object: settings stored with the document, one list per editor. Descendants
/// store their properties through WriteQXFProperties / ReadQXFProperty and register a factory
/// by class name so that the reader can re-create them.
class TQXDocObject : public TPersistent {
 public:
  /// A deep copy of the same class (through the registered factory and Assign).
  std::unique_ptr<TQXDocObject> Clone() const;
  virtual void WriteQXFProperties(TQXFProperties& Props) const;
  virtual bool ReadQXFProperty(const String& Name, const TQXFValue& Value);
};

using TQXDocObjectFactory = std::function<std::unique_ptr<TQXDocObject>()>;
/// Registers a document object class by its class name (replacing an earlier registration).
void RegisterQXDocObjectClass(const String& ClassName, TQXDocObjectFactory Factory);
template <typename T>
void RegisterQXDocObjectClass() {
  RegisterQXDocObjectClass(ClassNameOf(typeid(T)), [] { return std::make_unique<T>(); });
}
void UnRegisterQXDocObjectClass(const String& ClassName);
/// A new object of the class registered under ClassName, or null.
std::unique_ptr<TQXDocObject> CreateQXDocObject(const String& ClassName);

/// The document objects of an editor; the list owns them.
class TQXDocObjects {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TQXDocObject* Get(int Index) const { return FItems.at(static_cast<std::size_t>(Index)).get(); }
  TQXDocObject* Add(std::unique_ptr<TQXDocObject> Obj);
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  /// The first object of class T (or a descendant); with Create one is added when none exists.
  template <typename T>
  T* GetDocObject(bool Create) {
    for (auto& Obj : FItems)
      if (auto* Found = dynamic_cast<T*>(Obj.get())) return Found;
    return Create ? static_cast<T*>(Add(std::make_unique<T>())) : nullptr;
  }
  /// Replaces the list by copies of Source's objects.
  void Assign(const TQXDocObjects& Source);

 private:
  std::vector<std::unique_ptr<TQXDocObject>> FItems;
};

/// Formats a document can be read from or written to.
enum TQXLoadFormat {
  qxlfNone = 0,
  qxlfPlainText = 1,
  qxlfQXF = 2,
  qxlfRTF = 3,
  qxlfDocX = 4,
  qxlfHTML = 5,
  qxlfMarkdown = 6,
};
using TQXLoadFormats = TSet<TQXLoadFormat>;

/// How plain text bytes are read: detected (UTF-16 by byte-order mark or zero bytes, else
/// UTF-8), always as UTF-16 LE, or never (UTF-8, which also accepts ASCII).
enum TQXPlainTextUnicode { qxptDetect = 0, qxptUnicode = 1, qxptNotUnicode = 2 };

/// A loader of a foreign format: fills Editor (already cleared) from Stream, read from its
/// current position; returns False when the bytes are not of its format.
using TQXFormatLoader = std::function<bool(TCustomQuillon& Editor, TStream& Stream)>;
/// Registers the loader of Format, used instead of the package's own reader (an empty
/// function goes back to it). A loader may raise EQuillonError for malformed bytes.
void RegisterQuillonLoader(TQXLoadFormat Format, TQXFormatLoader Loader);

using TQXNotifyEvent = std::function<void(TObject* Sender)>;

/// A native-format stream of document items read once, for inserting it many times: each
/// TCustomQuillon::InsertQXFTemplate places what InsertQXFFromStream would place from the same
/// bytes. The constructor reads the stream from its position and raises EQuillonError for a
/// malformed stream or one holding table cells.
class TQXFItemsTemplate {
 public:
  explicit TQXFItemsTemplate(TStream& Stream);
  ~TQXFItemsTemplate();
  TQXFItemsTemplate(const TQXFItemsTemplate&) = delete;
  TQXFItemsTemplate& operator=(const TQXFItemsTemplate&) = delete;

 private:
  friend class TCustomQuillon;
  TQXFContent FContent;
  bool FEmpty = false;
  // Set once the items were found to refer only to styles of the template's own style.
  mutable bool FStylesChecked = false;
  // Set with it when no two styles of a kind in the template's style are equal.
  mutable bool FStylesDistinct = false;
};

class TCustomQuillon : public TComponent {
 public:
  explicit TCustomQuillon(TComponent* AOwner = nullptr);
  ~TCustomQuillon() override;

  /// The main document data (owned; flag qxdfMainDocument set).
  TQXEditQXData& GetData() const { return *FData; }
  /// The style (the attached one, or the editor's own default).
  TQXStyle& GetStyle() const { return FStyle ? *FStyle : *FOwnStyle; }
  /// Attaches AStyle (not owned; null goes back to the editor's own style).
  void SetStyle(TQXStyle* AStyle);

  /// The undo list (the editor owns it) and its limit (-1: nothing kept; 0: no limit).
  TQXUndoList& GetUndoList() { return FUndoList; }
  int GetUndoLimit() const { return FUndoList.GetLimit(); }
  void SetUndoLimit(int Value) { FUndoList.SetLimit(Value); }
  void ClearUndo() { FUndoList.Clear(); }
  /// Undoes or redoes the last sequence; False when there is none.
  bool Undo();
  bool Redo();

  TQXDocObjects& GetDocObjects() { return FDocObjects; }

  /// Clears the document (items, document objects, undo); the styles stay.
  void Clear();
  /// Sets or clears the page break before the item at ItemNo of the main document.
  void SetPageBreakBefore(int ItemNo, bool Value);
  bool GetPageBreakBefore(int ItemNo) const;
  /// Number of page breaks in the main document.
  int GetPageBreakCount() const;

  // --- native format --------------------------------------------------------------------
  /// Saves the whole document (styles, items, document objects) as a native-format stream:
  /// the compact binary encoding, or the text form with AsText.
  void SaveQXFToStream(TStream& Stream, bool AsText = false) const;
  /// Saves the items First..Last of the main document (with the styles they use).
  void SaveQXFRangeToStream(TStream& Stream, int First, int Last, bool AsText = false) const;
  /// Replaces the document by the stream's (read from its position). Raises EQuillonError
  /// naming the line for a malformed stream; the document is then unchanged.
  void LoadQXFFromStream(TStream& Stream);
  /// Inserts the items of a native-format stream into Data (the main document or one of its
  /// cells) before Index, merging styles: each text, paragraph and list style of the stream
  /// maps to an equal style of the editor or is added. The stream's document objects are
  /// added when the editor has none of their class. Returns False for an empty stream;
  /// raises EQuillonError for a malformed one (Data then unchanged).
  bool InsertQXFFromStream(TStream& Stream, int Index);
  bool InsertQXFFromStreamEx(TCustomQXData& Data, TStream& Stream, int Index);
  /// Inserts copies of Template's items into the main document before Index, as
  /// InsertQXFFromStream does with the template's stream; False for an empty template.
  bool InsertQXFTemplate(const TQXFItemsTemplate& Template, int Index);

  // --- other formats ----------------------------------------------------------------------
  /// Clears the editor and loads the stream (from its position to its end) in the first
  /// allowed format its bytes fit (QXFormatDetect.h: RTF, DocX, HTML, QXF, Markdown, plain
  /// text; a format allowed alone is read without looking), through the registered loader of
  /// the format or the package's own reader. Found is the format read (qxlfNone on failure).
  /// Returns False when no allowed format fits or its reader fails; the document is then
  /// empty.
  bool LoadFromStreamEx(TStream& Stream, TQXLoadFormats Allowed, TQXLoadFormat& Found,
                        TQXPlainTextUnicode Unicode = qxptDetect);
  /// Replaces the document by plain text: lines become paragraphs, TAB tab items.
  void LoadText(StringView Text);
  /// The text of the main document (see TCustomQXData::GetAllText).
  String GetAllText() const { return FData->GetAllText(); }
  /// Deletes the text, paragraph and list styles that no item of the document uses,
  /// renumbering the items' references (style 0 of each kind is always kept).
  void DeleteUnusedStyles(bool TextStyles = true, bool ParaStyles = true, bool ListStyles = true);

  // --- editing ----------------------------------------------------------------------------
  /// Asks whether the document may be changed now; the base always allows it.
  virtual bool BeforeChange(bool FromOutside);
  /// Signals a change (editable editors fire OnChange).
  virtual void Change();
  TQXNotifyEvent OnChange;

 private:
  std::unique_ptr<TQXStyle> FOwnStyle;
  TQXStyle* FStyle = nullptr;  // non-owning, attached
  std::unique_ptr<TQXEditQXData> FData;
  TQXUndoList FUndoList;
  TQXDocObjects FDocObjects;
};

/// An editable editor: BeforeChange refuses while ReadOnly is set, Change fires OnChange.
class TCustomQuillonEdit : public TCustomQuillon {
 public:
  using TCustomQuillon::TCustomQuillon;
  bool ReadOnly = false;
  bool BeforeChange(bool FromOutside) override;
  void Change() override;
  /// Number of Change notifications so far.
  int GetChangeCount() const { return FChangeCount; }

 private:
  int FChangeCount = 0;
};

}  // namespace qx
