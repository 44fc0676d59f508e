// The document settings object, its undo records and the routines that read and change it.
#include "Generator/fmxQXReportDocObject.h"

#include "Rtl/Exceptions.h"

namespace qx {

namespace {

constexpr const char16_t* kScriptProperty[QXReportScriptCount] = {
    u"Script_OnStart", u"Script_BeforeRecord", u"Script_AfterRecord", u"Script_OnEnd"};
// Stored in this order: OnStart, OnEnd, BeforeRecord, AfterRecord.
constexpr TQXReportScript kStoredScriptOrder[QXReportScriptCount] = {qxrsOnStart, qxrsOnEnd, qxrsBeforeRecord,
                                                                      qxrsAfterRecord};
constexpr int kUndoAction = 19;

void CheckScriptIndex(int Index) {
  if (Index < 0 || Index >= QXReportScriptCount) throw EListError(u"Script index out of range");
}

void CopyLines(TStringList& Target, const TStrings& Source) {
  Target.BeginUpdate();
  Target.Clear();
  for (int i = 0; i < Source.Count(); ++i) Target.Add(Source.Strings(i));
  Target.EndUpdate();
}

TCustomQuillon* RootEditor(TCustomQuillon* Editor) {
  if (!Editor) return nullptr;
  TCustomQuillon* root = Editor->GetData().GetAbsoluteRootData()->GetParentControl();
  return root ? root : Editor;
}

// The undo list of an editable root editor, or null when no record is to be made.
TQXUndoList* RecordingList(TCustomQuillon* Root, bool Editing) {
  if (!Editing || !dynamic_cast<TCustomQuillonEdit*>(Root)) return nullptr;
  return Root->GetData().GetUndoList();
}

// The public setter frame: permission, undo sequence and change notification around Inner
// when editing an editable editor; otherwise Inner alone.
template <typename F>
void RecordingSetter(TCustomQuillon* Editor, bool Editing, F Inner) {
  TCustomQuillon* root = RootEditor(Editor);
  if (!root) return;
  auto* edit = dynamic_cast<TCustomQuillonEdit*>(root);
  if (Editing && edit) {
    if (!edit->BeforeChange(false)) return;
    root->GetData().BeginUndoSequence(qxutModifyDocSettings, true);
    Inner(root);
    edit->Change();
    return;
  }
  Inner(root);
}

void DoSetRootDataQuery(TCustomQuillon* Editor, const String& Value, bool Editing) {
  TCustomQuillon* root = RootEditor(Editor);
  if (!root) return;
  TQXReportDocObject* obj = GetQXReportDocObject(root, true);
  if (obj->DataQuery == Value) return;
  if (TQXUndoList* list = RecordingList(root, Editing)) {
    auto info = std::make_unique<TQXUndoQXReportDataQuery>();
    info->Action = kUndoAction;
    info->OldValue = obj->DataQuery;
    list->AddInfo(std::move(info));
  }
  obj->DataQuery = Value;
}

void DoSetPageBreaksBetweenCopies(TCustomQuillon* Editor, bool Value, bool Editing) {
  TCustomQuillon* root = RootEditor(Editor);
  if (!root) return;
  TQXReportDocObject* obj = GetQXReportDocObject(root, true);
  if (obj->PageBreaksBetweenCopies == Value) return;
  if (TQXUndoList* list = RecordingList(root, Editing)) {
    auto info = std::make_unique<TQXUndoQXReportPageBreaksBetweenCopies>();
    info->Action = kUndoAction;
    info->OldValue = obj->PageBreaksBetweenCopies;
    list->AddInfo(std::move(info));
  }
  obj->PageBreaksBetweenCopies = Value;
}

void DoSetScript(TCustomQuillon* Editor, TQXReportScript Script, const TStrings* Value, bool Editing) {
  TCustomQuillon* root = RootEditor(Editor);
  if (!root) return;
  TQXReportDocObject* obj = GetQXReportDocObject(root, true);
  TStringList* current = obj->GetScript(Script);
  if (current == Value) return;
  if (TQXUndoList* list = RecordingList(root, Editing)) {
    auto info = std::make_unique<TQXUndoQXReportScript>();
    info->Action = kUndoAction;
    info->Script = Script;
    AssignScriptLines(info->OldValue, current);
    list->AddInfo(std::move(info));
  }
  obj->SetScript(Script, Value);
}

TCustomQuillon* UndoEditor(TCustomQXData& Data) { return Data.GetAbsoluteRootData()->GetParentControl(); }

}  // namespace

// --- the settings object -----------------------------------------------------------------

TQXReportDocObject::~TQXReportDocObject() = default;

TStringList* TQXReportDocObject::GetScript(int Index) {
  CheckScriptIndex(Index);
  auto& list = FScripts[static_cast<std::size_t>(Index)];
  if (!list) list = std::make_unique<TStringList>();
  return list.get();
}

TStringList* TQXReportDocObject::PeekScript(int Index) const {
  CheckScriptIndex(Index);
  return FScripts[static_cast<std::size_t>(Index)].get();
}

void TQXReportDocObject::SetScript(int Index, const TStrings* Value) {
  CheckScriptIndex(Index);
  AssignScriptLines(FScripts[static_cast<std::size_t>(Index)], Value);
}

void TQXReportDocObject::Assign(const TPersistent* Source) {
  if (auto* src = dynamic_cast<const TQXReportDocObject*>(Source)) {
    if (src == this) return;
    DataQuery = src->DataQuery;
    HighlightRules = src->HighlightRules;
    PageBreaksBetweenCopies = src->PageBreaksBetweenCopies;
    // The source's lists are created where absent, as reading them would.
    auto* source = const_cast<TQXReportDocObject*>(src);
    for (int i = 0; i < QXReportScriptCount; ++i) SetScript(i, source->GetScript(i));
    return;
  }
  TQXDocObject::Assign(Source);
}

void TQXReportDocObject::WriteQXFProperties(TQXFProperties& Props) const {
  if (!DataQuery.empty()) QXFAdd(Props, u"DataQuery", DataQuery);
  if (HighlightRules) QXFAdd(Props, u"HighlightRules", true);
  if (PageBreaksBetweenCopies) QXFAdd(Props, u"PageBreaksBetweenCopies", true);
  for (TQXReportScript s : kStoredScriptOrder) {
    const TStringList* list = FScripts[static_cast<std::size_t>(s)].get();
    if (!list || list->Count() == 0) continue;
    std::vector<String> lines;
    lines.reserve(static_cast<std::size_t>(list->Count()));
    for (int i = 0; i < list->Count(); ++i) lines.push_back(list->Strings(i));
    QXFAdd(Props, kScriptProperty[s], std::move(lines));
  }
}

bool TQXReportDocObject::ReadQXFProperty(const String& Name, const TQXFValue& Value) {
  if (Name == u"DataQuery") {
    DataQuery = QXFAsString(Value);
    return true;
  }
  if (Name == u"HighlightRules") {
    HighlightRules = QXFAsBool(Value);
    return true;
  }
  if (Name == u"PageBreaksBetweenCopies") {
    PageBreaksBetweenCopies = QXFAsBool(Value);
    return true;
  }
  for (int i = 0; i < QXReportScriptCount; ++i) {
    if (Name != kScriptProperty[i]) continue;
    TStringList* list = GetScript(i);
    list->Clear();
    for (const String& line : QXFAsLines(Value)) list->Add(line);
    return true;
  }
  return false;
}

void AssignScriptLines(std::unique_ptr<TStringList>& List, const TStrings* Value) {
  if (Value && Value == List.get()) return;
  if (!Value) {
    List.reset();
    return;
  }
  if (!List) List = std::make_unique<TStringList>();
  CopyLines(*List, *Value);
}

// --- undo records ----------------------------------------------------------------------

void TQXUndoQXReportDataQuery::Undo(TCustomQXData& Data) { DoSetRootDataQuery(UndoEditor(Data), OldValue, true); }

void TQXUndoQXReportPageBreaksBetweenCopies::Undo(TCustomQXData& Data) {
  DoSetPageBreaksBetweenCopies(UndoEditor(Data), OldValue, true);
}

void TQXUndoQXReportScript::Undo(TCustomQXData& Data) { DoSetScript(UndoEditor(Data), Script, OldValue.get(), true); }

// --- routines ----------------------------------------------------------------------------

TQXReportDocObject* GetQXReportDocObject(TCustomQuillon* Editor, bool Create) {
  if (!Editor) return nullptr;
  return Editor->GetDocObjects().GetDocObject<TQXReportDocObject>(Create);
}

String QXReportGetRootDataQuery(TCustomQuillon* Editor) {
  const TQXReportDocObject* obj = GetQXReportDocObject(RootEditor(Editor), false);
  return obj ? obj->DataQuery : String();
}

void QXReportSetRootDataQuery(TCustomQuillon* Editor, const String& Value, bool Editing) {
  RecordingSetter(Editor, Editing, [&](TCustomQuillon* Root) { DoSetRootDataQuery(Root, Value, Editing); });
}

bool QXReportGetPageBreaksBetweenCopies(TCustomQuillon* Editor) {
  const TQXReportDocObject* obj = GetQXReportDocObject(RootEditor(Editor), false);
  return obj && obj->PageBreaksBetweenCopies;
}

void QXReportSetPageBreaksBetweenCopies(TCustomQuillon* Editor, bool Value, bool Editing) {
  RecordingSetter(Editor, Editing,
                  [&](TCustomQuillon* Root) { DoSetPageBreaksBetweenCopies(Root, Value, Editing); });
}

bool QXReportGetHighlightRules(TCustomQuillon* Editor) {
  const TQXReportDocObject* obj = GetQXReportDocObject(Editor, false);
  return obj && obj->HighlightRules;
}

void QXReportSetHighlightRules(TCustomQuillon* Editor, bool Value) {
  if (TQXReportDocObject* obj = GetQXReportDocObject(Editor, true)) obj->HighlightRules = Value;
}

TStringList* QXReportGetScript(TCustomQuillon* Editor, TQXReportScript Script) {
  TQXReportDocObject* obj = GetQXReportDocObject(Editor, false);
  return obj ? obj->GetScript(Script) : nullptr;
}

void QXReportSetScript(TCustomQuillon* Editor, TQXReportScript Script, const TStrings* Value, bool Editing) {
  RecordingSetter(Editor, Editing, [&](TCustomQuillon* Root) { DoSetScript(Root, Script, Value, Editing); });
}

void QXReportSetScriptAsString(TCustomQuillon* Editor, TQXReportScript Script, const String& Value, bool Editing) {
  if (Value.empty()) {
    QXReportSetScript(Editor, Script, nullptr, Editing);
    return;
  }
  TStringList lines;
  lines.SetText(Value);
  QXReportSetScript(Editor, Script, &lines, Editing);
}

// --- start-up ----------------------------------------------------------------------------

void QXInit_fmxQXReportDocObject() { RegisterQXDocObjectClass<TQXReportDocObject>(); }

void QXFinal_fmxQXReportDocObject() { UnRegisterQXDocObjectClass(ClassNameOf(typeid(TQXReportDocObject))); }

}  // namespace qx
