// Commands and scripts: parsing of command texts, the {$set} assignment shared with script
// lines, conditional blocks ({$if}, {$ifdef}, {$ifndef} with {$else} and {$endif}) that
// delete their unused parts from the document, list resets, and the document's and rules'
// scripts.
#include <optional>
#include <vector>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/QXData.h"
#include "Quillon/QXUtils.h"
#include "Rtl/StringList.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

// Evaluates an expression with the generation's calculator; on failure reports it (parser
// or evaluation error, the calculator as related object, RelatedText or else the
// expression as related text) and gives the report's answer in Proceed.
bool Evaluate(TCustomQXReportGenerator& G, const String& Expr, Variant& V, bool& Proceed,
              const String* RelatedText = nullptr) {
  TQXExpressionCalculator* calc = G.Calculator();
  if (calc && calc->Execute(Expr, V)) return true;
  const bool parser = calc && calc->ParserErrorCode() != qxpecOK;
  Proceed = G.ShowError(parser ? qxrExpressionParserError : qxrExpressionEvaluationError, calc,
                        RelatedText ? *RelatedText : Expr);
  return false;
}

// The text after a command field's "$"; a field written in apostrophes ('$set ...') is
// unquoted first.
String CommandTextOf(const String& FieldText) {
  if (!FieldText.empty() && FieldText[0] == u'\'') {
    String rest = FieldText, word;
    ExtractFirstWord(rest, word);
    return word.empty() ? String() : word.substr(1);
  }
  return FieldText.empty() ? String() : FieldText.substr(1);
}

void SetVariableValue(TStringList& List, const String& Name, const String& Value) {
  const int index = List.IndexOfName(Name);
  if (index >= 0)
    List.Put(index, Name + u"=" + Value);
  else
    List.Add(Name + u"=" + Value);
}

// --- conditional blocks in documents ---------------------------------------------------

// A command field found by the scan: its item and the offsets of its "{" and after its "}".
struct TFieldPlace {
  int Item = -1;
  int Start = 0;
  int End = 0;
  bool Found() const { return Item >= 0; }
};

// Finds the {$else} and the {$endif} that belong to the command at (ItemNo, Offset), in the
// same document data; nested conditional blocks are skipped. Reports and returns False when
// the block is malformed or has no end (Proceed is then the report's answer).
bool FindElseAndEndIf(TCustomQXReportGenerator& G, TCustomQXData& Data, int ItemNo, int Offset,
                      const String& FieldText, TQXReportGenerationSession* Session, TFieldPlace& ElsePlace,
                      TFieldPlace& EndPlace, bool& Proceed) {
  ElsePlace = EndPlace = TFieldPlace{};
  int depth = 0;
  for (int item = ItemNo; item < Data.ItemCount(); ++item) {
    if (Data.GetItemStyle(item) < 0) continue;
    const String& text = Data.GetItemText(item);
    std::size_t p = item == ItemNo ? static_cast<std::size_t>(std::max(Offset, 1) - 1) : 0;
    std::size_t open = String::npos;
    for (; p < text.size(); ++p) {
      const Char c = text[p];
      if (open == String::npos) {
        if (c != u'{') continue;
        if (p + 1 < text.size() && text[p + 1] == u'{') {
          ++p;
          continue;
        }
        open = p;
        continue;
      }
      if (c != u'}') continue;
      if (p + 1 < text.size() && text[p + 1] == u'}') {
        ++p;
        continue;
      }
      const String inner = text.substr(open + 1, p - open - 1);
      const std::size_t start = open;
      open = String::npos;
      if (inner.empty() || inner[0] != u'$') continue;
      String rest = inner.substr(1), word;
      ExtractFirstWord(rest, word);
      const int cmd = GetCommandByName(AnsiLowerCase(word));
      const bool hasParams = !Trim(rest).empty();
      const TFieldPlace place{item, static_cast<int>(start) + 1, static_cast<int>(p) + 2};
      if (cmd == qxrcIfDef || cmd == qxrcIfNDef || cmd == qxrcIf) {
        ++depth;
      } else if (cmd == qxrcElse && depth == 0) {
        if (ElsePlace.Found()) {
          Proceed = G.ShowError(qxrgeCommandUnmatched, Session, u"{" + inner);
          return false;
        }
        if (hasParams) {
          Proceed = G.ShowError(qxrgeCommandDoesNotNeedParam, Session, u"{" + inner);
          return false;
        }
        ElsePlace = place;
      } else if (cmd == qxrcEndIf) {
        if (depth > 0) {
          --depth;
          continue;
        }
        if (hasParams) {
          Proceed = G.ShowError(qxrgeCommandDoesNotNeedParam, Session, u"{" + inner);
          return false;
        }
        EndPlace = place;
        return true;
      }
    }
  }
  Proceed = G.ShowError(qxrgeCommandUnmatched, Session, FieldText);
  return false;
}

// Keeps the branch of a conditional block that Condition selects and deletes the rest with
// the command texts. ItemDeleted tells that the item at ItemNo was removed; ItemNo then is
// the item that followed.
bool ProcessIfCommand(TCustomQXReportGenerator& G, TCustomQXData& Data, int& ItemNo, int Offset,
                      const String& FieldText, TQXReportGenerationSession* Session, bool Condition, bool& Ok,
                      bool& ItemDeleted) {
  TFieldPlace elsePlace, endPlace;
  bool proceed = true;
  if (!FindElseAndEndIf(G, Data, ItemNo, Offset, FieldText, Session, elsePlace, endPlace, proceed)) {
    Ok = false;
    return proceed;
  }
  const TCustomQXItemInfo* current = Data.GetItem(ItemNo);
  auto deleteField = [&](const TFieldPlace& F) { Data.DeleteRange(F.Item, F.Start, F.Item, F.End); };
  if (elsePlace.Found()) {
    if (Condition) {
      Data.DeleteRange(elsePlace.Item, elsePlace.Start, endPlace.Item, endPlace.End);
    } else {
      deleteField(endPlace);
      Data.DeleteRange(ItemNo, Offset, elsePlace.Item, elsePlace.End);
    }
  } else if (Condition) {
    deleteField(endPlace);
  } else {
    Data.DeleteRange(ItemNo, Offset, endPlace.Item, endPlace.End);
  }
  // A command that stood alone in its item leaves no empty item behind (a list marker's own
  // paragraph keeps one, and a document is never left without items).
  if (Condition && ItemNo < Data.ItemCount() && Data.GetItem(ItemNo) == current && current->IsText() &&
      current->GetText().empty() && Data.ItemCount() > 1)
    Data.DeleteItems(ItemNo, 1);
  ItemDeleted = ItemNo >= Data.ItemCount() || Data.GetItem(ItemNo) != current;
  Ok = true;
  return true;
}

bool ProcessListResetCommand(TCustomQXReportGenerator& G, TCustomQXData& Data, int ItemNo, int Level,
                             const String& FieldText, TQXReportGenerationSession* Session, bool& Ok) {
  Ok = false;
  bool first = false;
  if (!Session->IsFirstRecord(Level, first))
    return G.ShowError(Session->Count() == 0 ? qxrgeCommandMustBeInQuery : qxrgeCommandWrongParamValue, Session,
                       FieldText);
  auto* marker = dynamic_cast<TQXMarkerItemInfo*>(Data.GetItem(Data.GetParaStart(ItemNo)));
  if (!marker) return G.ShowError(qxrgeCommandWrongContext, Session, FieldText);
  marker->StartFrom = 1;
  marker->Reset = first;
  Data.MarkersChanged();
  Ok = true;
  return true;
}

// --- scripts ---------------------------------------------------------------------------

// The lines of a script being run: the script itself until a block must be removed, then a
// private copy.
class TScriptLines {
 public:
  explicit TScriptLines(const TStrings& Script) : FScript(Script) {}
  int Count() const { return FCopy ? static_cast<int>(FCopy->size()) : FScript.Count(); }
  String Get(int Index) const { return FCopy ? (*FCopy)[static_cast<std::size_t>(Index)] : FScript.Strings(Index); }
  // Deletes Count lines from First, the last first.
  void Delete(int First, int Count) {
    if (Count <= 0) return;
    if (!FCopy) {
      FCopy.emplace();
      FCopy->reserve(static_cast<std::size_t>(FScript.Count()));
      for (int i = 0; i < FScript.Count(); ++i) FCopy->push_back(FScript.Strings(i));
    }
    for (int i = First + Count - 1; i >= First; --i) FCopy->erase(FCopy->begin() + i);
  }

 private:
  const TStrings& FScript;
  std::optional<std::vector<String>> FCopy;
};

String FirstWordLower(const String& Line, String* Rest = nullptr) {
  String rest = Line, word;
  ExtractFirstWord(rest, word);
  if (Rest) *Rest = rest;
  return AnsiLowerCase(Trim(word));
}

bool IsWord(const String& W, const char16_t* Plain) { return W == Plain || W == String(u"$") + Plain; }

// Keeps the branch of the script block opened by the if line at IfLine that Condition
// selects; the if line itself stays. Branch words count in any letter case.
bool ResolveScriptIfBlock(TCustomQXReportGenerator& G, TScriptLines& Lines, int IfLine, bool Condition,
                          TQXReportGenerationSession* Session, bool& Ok) {
  int depth = 0, elseLine = -1, endLine = -1;
  for (int j = IfLine + 1; j < Lines.Count(); ++j) {
    const String line = Lines.Get(j);
    if (IsWord(FirstWordLower(line), u"if")) {
      ++depth;
      continue;
    }
    const String trimmed = AnsiLowerCase(Trim(line));
    if (IsWord(trimmed, u"else")) {
      if (depth == 0 && elseLine < 0) elseLine = j;
    } else if (IsWord(trimmed, u"endif")) {
      if (depth == 0) {
        endLine = j;
        break;
      }
      --depth;
    }
  }
  if (endLine < 0) {
    Ok = false;
    return G.ShowError(qxrgeCommandUnmatched, Session, Trim(Lines.Get(IfLine)));
  }
  if (Condition) {
    if (elseLine >= 0)
      Lines.Delete(elseLine, endLine - elseLine + 1);
    else
      Lines.Delete(endLine, 1);
  } else if (elseLine >= 0) {
    Lines.Delete(endLine, 1);
    Lines.Delete(IfLine + 1, elseLine - IfLine);
  } else {
    Lines.Delete(IfLine + 1, endLine - IfLine);
  }
  Ok = true;
  return true;
}

}  // namespace

// --- commands ------------------------------------------------------------------------------

bool TCustomQXReportGenerator::ParseCommand(const String& S, TQXReportGenerationSession* Session,
                                            TQXReportCommand& Cmd, int& Param, bool& Ok) {
  Ok = true;
  Param = 0;
  String rest = S, word;
  ExtractFirstWord(rest, word);
  Cmd = static_cast<TQXReportCommand>(GetCommandByName(AnsiLowerCase(word)));
  switch (Cmd) {
    case qxrcUnknown:
      Ok = false;
      return ShowError(qxrgeCommandUnknown, Session, word);
    case qxrcIfDef:
    case qxrcIfNDef: {
      String name;
      ExtractFirstWord(rest, name);
      if (name.empty()) {
        Ok = false;
        return ShowError(qxrgeCommandNeedsParam, Session, word);
      }
      bool defined = false;
      if (name[0] == u'%') {
        String value;
        TObject* obj = nullptr;
        defined = Session->GetVariableValue(name.substr(1), value, obj) && !value.empty();
      } else if (name[0] == u'#') {
        const String field = name.substr(1);
        Variant v;
        if (!Session->GetCrossTabField(field, v)) {
          Ok = false;
          return ShowError(qxrgeCrossTabUnknownField, Session, field);
        }
        defined = !VarIsClearOrNull(v);
      } else {
        TQXReportQueryProcessor* processor = nullptr;
        TQXReportFieldHandle field = nullptr;
        String queryName, fieldName;
        const bool proceed = ParseFieldName(name, Session, processor, field, queryName, fieldName, false);
        if (!processor || !field) {
          Ok = false;
          return proceed;
        }
        defined = !processor->IsFieldEmpty(field) &&
                  (processor->GetFieldType(field) != qxrftText || !processor->GetAsString(field).empty());
      }
      Param = ((Cmd == qxrcIfDef) == defined) ? 1 : 0;
      return true;
    }
    case qxrcIf: {
      Variant v;
      bool proceed = true;
      if (!Evaluate(*this, rest, v, proceed)) {
        Ok = false;
        return proceed;
      }
      bool truth = false;
      if (!EvaluateVariant(v, truth)) {
        Ok = false;
        return ShowError(qxrgeCommandWrongParamValue, Session, rest);
      }
      Param = truth ? 1 : 0;
      return true;
    }
    case qxrcElse:
    case qxrcEndIf:
      return true;
    case qxrcListReset: {
      String level;
      ExtractFirstWord(rest, level);
      std::int32_t n = 0;
      if (!level.empty() && !TryStrToInt(level, n)) {
        Ok = false;
        return ShowError(qxrgeCommandSyntaxError, Session, S);
      }
      Param = n;
      return true;
    }
    case qxrcSet:
      return ProcessSetVar(S, rest, Session, Ok);
  }
  Ok = false;
  return ShowError(qxrgeCommandUnknown, Session, word);
}

bool TCustomQXReportGenerator::ProcessSetVar(const String& CommandText, const String& Params,
                                             TQXReportGenerationSession* Session, bool& Ok) {
  Ok = false;
  String rest = Params, name, op;
  ExtractFirstWord(rest, name);
  if (name.empty()) return ShowError(qxrgeCommandNeedsParam, Session, CommandText);
  // "%" alone names no variable: it would add a line without a name.
  if (name[0] != u'%' || Trim(name.substr(1)).empty()) return ShowError(qxrgeVariableInvalidName, Session, name);
  ExtractFirstWord(rest, op);
  op = AnsiLowerCase(Trim(op));
  if (op != u"to" && op != u"=") return ShowError(qxrgeCommandSyntaxError, Session, CommandText);
  const String expr = Trim(rest);
  if (expr.empty()) return ShowError(qxrgeCommandNeedsParam, Session, CommandText);
  Variant value;
  bool proceed = true;
  if (!Evaluate(*this, expr, value, proceed)) return proceed;
  const String varName = name.substr(1);
  TStringList* list = nullptr;
  int index = -1;
  if (Session && Session->FindVariable(varName, list, index) && list) {
    SetVariableValue(*list, list->Names(index), VarToUStr(value));
    Ok = true;
    return true;
  }
  if (op == u"=") {
    GetVariables()->Add(varName + u"=" + VarToUStr(value));
    Ok = true;
    return true;
  }
  return ShowError(qxrgeVariableUnknown, Session, varName);
}

bool TCustomQXReportGenerator::InsertCommand(TCustomQXData* QXData, int& ItemNo, int& Offset,
                                             const String& FieldText, TQXReportGenerationSession* Session, String& S,
                                             bool& ItemDeleted) {
  ItemDeleted = false;
  const String braced = u"{" + FieldText + u"}";
  if (!QXData) {
    Insert(braced, S, Offset);
    Offset += static_cast<int>(braced.size());
    return ShowError(qxrgeCommandWrongContext, Session, FieldText);
  }
  TQXReportCommand cmd = qxrcUnknown;
  int param = 0;
  bool ok = false;
  bool proceed = ParseCommand(CommandTextOf(FieldText), Session, cmd, param, ok);
  if (ok && proceed) {
    switch (cmd) {
      case qxrcIfDef:
      case qxrcIfNDef:
      case qxrcIf:
        proceed = ProcessIfCommand(*this, *QXData, ItemNo, Offset, FieldText, Session, param != 0, ok, ItemDeleted);
        break;
      case qxrcElse:
      case qxrcEndIf:
        ok = false;
        proceed = ShowError(qxrgeCommandUnmatched, Session, FieldText);
        break;
      case qxrcListReset:
        proceed = ProcessListResetCommand(*this, *QXData, ItemNo, param, FieldText, Session, ok);
        break;
      default:
        break;
    }
  }
  // A failed command stays visible, in the text's own style.
  if (!ok) QXInsertSingleLineText(*QXData, ItemNo, Offset, braced, 0, 0);
  if (ItemDeleted) FCommandRemovedItem = true;
  return proceed;
}

// --- scripts -------------------------------------------------------------------------------

bool TCustomQXReportGenerator::ExecuteScript(const TStrings* Script, TQXReportGenerationSession* Session, bool& Ok) {
  Ok = false;
  if (!Script) {
    Ok = true;
    return true;
  }
  TScriptLines lines(*Script);
  for (int i = 0; i < lines.Count(); ++i) {
    const String line = lines.Get(i);
    if (line.empty() || line.starts_with(u"//")) continue;
    String rest;
    const String word = FirstWordLower(line, &rest);
    bool stepOk = true, proceed = true;
    if (IsWord(word, u"set")) {
      proceed = ProcessSetVar(line, rest, Session, stepOk);
    } else if (IsWord(word, u"if")) {
      Variant v;
      bool truth = false;
      if (!Evaluate(*this, rest, v, proceed, &line)) {
        stepOk = false;
      } else if (!EvaluateVariant(v, truth)) {
        stepOk = false;
        proceed = ShowError(qxrgeCommandWrongParamValue, Session, rest);
      } else {
        proceed = ResolveScriptIfBlock(*this, lines, i, truth, Session, stepOk);
      }
    } else if (IsWord(word, u"else") || IsWord(word, u"endif")) {
      stepOk = false;
      proceed = ShowError(qxrgeCommandUnmatched, Session, rest);
    }
    if (!stepOk || !proceed) return proceed;
  }
  Ok = true;
  return true;
}

}  // namespace qx
