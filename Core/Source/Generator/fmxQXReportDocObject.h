// Report settings kept inside a template document: the root data query (whose records
// repeat the document body), page breaks between the copies, the designer's highlighting of
// rules, and the four document scripts. The settings live in one TQXReportDocObject among
// the editor's document objects and are stored with the document. Callers go through the
// free routines below, which find the object (creating it only when they change something)
// and record undoable changes (undo type 18) in an editable editor.
#pragma once

#include <array>
#include <memory>

#include "Quillon/Quillon.h"
#include "Quillon/QXUndo.h"
#include "Rtl/StringList.h"
#include "Rtl/Strings.h"

namespace qx {

/// The four scripts of a document (and of a row-generation rule).
enum TQXReportScript : int { qxrsOnStart = 0, qxrsBeforeRecord = 1, qxrsAfterRecord = 2, qxrsOnEnd = 3 };
inline constexpr int QXReportScriptCount = 4;

/// The document settings object. Owned by the document-object list of its editor; owns
/// its four script lists (each absent until first read or set).
class TQXReportDocObject : public TQXDocObject {
 public:
  ~TQXReportDocObject() override;

  String DataQuery;
  bool HighlightRules = false;
  bool PageBreaksBetweenCopies = false;

  /// The list of script Index (a TQXReportScript), created empty when absent; owned by the
  /// object. Raises EListError for an index out of range.
  TStringList* GetScript(int Index);
  /// The list of script Index or null when absent; never creates one.
  TStringList* PeekScript(int Index) const;
  /// Replaces script Index by a copy of Value's lines; null removes the list.
  void SetScript(int Index, const TStrings* Value);

  /// From another settings object: the three values and copies of the four scripts;
  /// anything else goes to the inherited Assign.
  void Assign(const TPersistent* Source) override;

  /// Stored properties: DataQuery (when not empty), HighlightRules and
  /// PageBreaksBetweenCopies (when set), Script_OnStart, Script_OnEnd, Script_BeforeRecord,
  /// Script_AfterRecord (when they have lines).
  void WriteQXFProperties(TQXFProperties& Props) const override;
  bool ReadQXFProperty(const String& Name, const TQXFValue& Value) override;

 private:
  std::array<std::unique_ptr<TStringList>, QXReportScriptCount> FScripts;
};

/// Replaces List by a copy of Value's lines: nothing when Value is List itself; null frees
/// List; otherwise List is created when absent.
void AssignScriptLines(std::unique_ptr<TStringList>& List, const TStrings* Value);

/// Undo of a root data query change.
class TQXUndoQXReportDataQuery : public TQXUndoInfo {
 public:
  String OldValue;
  void Undo(TCustomQXData& Data) override;
  bool RequiresFormat() const override { return false; }
};

/// Undo of a change of the page-breaks flag.
class TQXUndoQXReportPageBreaksBetweenCopies : public TQXUndoInfo {
 public:
  bool OldValue = false;
  void Undo(TCustomQXData& Data) override;
  bool RequiresFormat() const override { return false; }
};

/// Undo of a script change; owns the saved lines (null: the script had no list).
class TQXUndoQXReportScript : public TQXUndoInfo {
 public:
  TQXReportScript Script = qxrsOnStart;
  std::unique_ptr<TStringList> OldValue;
  void Undo(TCustomQXData& Data) override;
  bool RequiresFormat() const override { return false; }
};

/// The settings object among Editor's own document objects (not the root editor's); with
/// Create one is added when there is none. Null when there is none (or Editor is null).
TQXReportDocObject* GetQXReportDocObject(TCustomQuillon* Editor, bool Create);

// The routines below that work on the "root" editor go from Editor to the editor of the
// outermost document of Editor's document data (the main editor of a cell editor or of a
// sub-document). Readers never create the settings object.

/// The root data query; "" when there is no settings object.
String QXReportGetRootDataQuery(TCustomQuillon* Editor);
/// Sets the root data query. With Editing on an editable root editor the change needs the
/// editor's permission (a refusal changes nothing), is recorded in an undo sequence of type
/// 18 and signalled with Change.
void QXReportSetRootDataQuery(TCustomQuillon* Editor, const String& Value, bool Editing);
/// The page-breaks flag of the root editor; False when there is no settings object.
bool QXReportGetPageBreaksBetweenCopies(TCustomQuillon* Editor);
/// Sets the page-breaks flag; recorded like QXReportSetRootDataQuery.
void QXReportSetPageBreaksBetweenCopies(TCustomQuillon* Editor, bool Value, bool Editing);
/// The highlighting flag of Editor itself; False when there is no settings object.
bool QXReportGetHighlightRules(TCustomQuillon* Editor);
/// Sets the highlighting flag of Editor itself, creating the settings object when needed;
/// never recorded for undo.
void QXReportSetHighlightRules(TCustomQuillon* Editor, bool Value);
/// The list of Script in Editor's own settings object (created empty on first read), or
/// null when Editor has no settings object. Owned by the settings object.
TStringList* QXReportGetScript(TCustomQuillon* Editor, TQXReportScript Script);
/// Replaces Script of the root editor by a copy of Value's lines (null removes it);
/// recorded like QXReportSetRootDataQuery.
void QXReportSetScript(TCustomQuillon* Editor, TQXReportScript Script, const TStrings* Value, bool Editing);
/// QXReportSetScript with Value split into lines; an empty Value removes the script.
void QXReportSetScriptAsString(TCustomQuillon* Editor, TQXReportScript Script, const String& Value, bool Editing);

/// Registers the settings class by name so that stored documents re-create it.
void QXInit_fmxQXReportDocObject();
void QXFinal_fmxQXReportDocObject();

}  // namespace qx
