// Commands and scripts: parsing of command texts, the {$set} assignment shared with script
// lines, conditional blocks ({$if}, {$ifdef}, {$ifndef} with {$else} and {$endif}) that
// delete their unused parts from the document, list resets, and the document's and rules'
// scripts.
#include <algorithm>
#include <vector>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Expressions/fmxQXReportPlugins.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/QXData.h"
#include "Quillon/QXUtils.h"
#include "Rtl/Exceptions.h"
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

// --- conditional blocks in documents ---------------------------------------------------

// A command field found by the scan: its item and the offsets of its "{" and after its "}".
struct TFieldPlace {
  int Item = -1;
  int Start = 0;
  int End = 0;
  bool Found() const { return Item >= 0; }
};

// Calls Visit(Inner, Place) for every command field ("{$...}") of Data from (ItemNo, Offset)
// to the end of LastItem, in order; Visit returns False to stop. Doubled braces are text.
template <typename F>
void ScanCommandFields(TCustomQXData& Data, int ItemNo, int Offset, int LastItem, F&& Visit) {
  for (int item = ItemNo; item <= LastItem && item < Data.ItemCount(); ++item) {
    if (Data.GetItemStyle(item) < 0) continue;
    const StringView text = Data.GetItemText(item);
    std::size_t p = item == ItemNo ? static_cast<std::size_t>(std::max(Offset, 1) - 1) : 0;
    std::size_t open = String::npos;
    // From brace to brace: outside a field the next "{", inside it the next "}".
    for (;; ++p) {
      p = QXFindChar(text, open == String::npos ? u'{' : u'}', p);
      if (p == String::npos) break;
      if (p + 1 < text.size() && text[p + 1] == text[p]) {  // a doubled brace is text
        ++p;
        continue;
      }
      if (open == String::npos) {
        open = p;
        continue;
      }
      const std::size_t start = open;
      open = String::npos;
      if (p == start + 1 || text[start + 1] != u'$') continue;
      const TFieldPlace place{item, static_cast<int>(start) + 1, static_cast<int>(p) + 2};
      if (!Visit(StringView(text).substr(start + 1, p - start - 1), place)) return;
    }
  }
}

// The command of a command field's inner text and whether it has parameters.
int ConditionalCommandOf(StringView Inner, bool& HasParams) {
  StringView rest = Inner.substr(1);
  String word;
  ExtractFirstWord(rest, word);
  HasParams = std::any_of(rest.begin(), rest.end(), [](Char c) { return c > u' '; });  // not all blank
  return QXWithLoweredName(word, [](StringView w) { return GetCommandByName(w); });
}

bool IsOpeningCommand(int Cmd) { return Cmd == qxrcIfDef || Cmd == qxrcIfNDef || Cmd == qxrcIf; }
bool IsConditionalCommand(int Cmd) { return IsOpeningCommand(Cmd) || Cmd == qxrcElse || Cmd == qxrcEndIf; }

// Matches the block opened by the command FieldText (its text already taken out at
// (ItemNo, Offset)) and every conditional command after it to the end of Data, in one scan.
// Token 0 is the opening command. A block's first fault is kept on its opening command:
// a second else, an else or endif with parameters, or no endif.
void BuildConditionalIndex(TCustomQXData& Data, int ItemNo, int Offset, const String& FieldText,
                           TQXConditionalIndex& Index) {
  Index.Tokens.clear();
  Index.Cursor = 0;
  auto& tokens = Index.Tokens;
  tokens.push_back(TQXConditionalToken{});
  tokens[0].Cmd = qxrcIf;
  tokens[0].Text = FieldText;
  std::vector<int> open{0};
  ScanCommandFields(Data, ItemNo, Offset, Data.ItemCount() - 1, [&](StringView Inner, const TFieldPlace&) {
    bool hasParams = false;
    const int cmd = ConditionalCommandOf(Inner, hasParams);
    if (!IsConditionalCommand(cmd)) return true;
    const int index = static_cast<int>(tokens.size());
    TQXConditionalToken token;
    token.Cmd = cmd;
    token.Text = String(Inner);
    token.HasParams = hasParams;
    tokens.push_back(std::move(token));
    if (IsOpeningCommand(cmd)) {
      open.push_back(index);
      return true;
    }
    if (open.empty()) return true;  // a stray else or endif, reported when the walk meets it
    TQXConditionalToken& block = tokens[static_cast<std::size_t>(open.back())];
    auto fault = [&](TQXReportGeneratorError Code) {
      if (block.Error >= 0) return;
      block.Error = Code;
      block.ErrorText = u"{" + String(Inner);
    };
    if (cmd == qxrcElse) {
      if (block.Else >= 0)
        fault(qxrgeCommandUnmatched);
      else if (hasParams)
        fault(qxrgeCommandDoesNotNeedParam);
      else
        block.Else = index;
      return true;
    }
    if (hasParams) fault(qxrgeCommandDoesNotNeedParam);
    block.End = index;
    tokens[static_cast<std::size_t>(index)].BlockEnd = index;
    if (block.Else >= 0) tokens[static_cast<std::size_t>(block.Else)].BlockEnd = index;
    open.pop_back();
    return true;
  });
  for (int index : open) {
    TQXConditionalToken& block = tokens[static_cast<std::size_t>(index)];
    if (block.Error < 0) {
      block.Error = qxrgeCommandUnmatched;
      block.ErrorText = block.Text;
    }
  }
}

// The place of the else (when StopAtElse) or else the endif at depth 0 from (ItemNo,
// Offset), within Data up to LastItem; not found when the text holds none.
TFieldPlace FindBlockCommand(TCustomQXData& Data, int ItemNo, int Offset, int LastItem, bool StopAtElse) {
  TFieldPlace found;
  int depth = 0;
  ScanCommandFields(Data, ItemNo, Offset, LastItem, [&](StringView Inner, const TFieldPlace& Place) {
    bool hasParams = false;
    const int cmd = ConditionalCommandOf(Inner, hasParams);
    if (IsOpeningCommand(cmd)) {
      ++depth;
    } else if (cmd == qxrcEndIf && depth > 0) {
      --depth;
    } else if ((cmd == qxrcEndIf || (cmd == qxrcElse && StopAtElse)) && depth == 0) {
      found = Place;
      return false;
    }
    return true;
  });
  return found;
}

// The index of Data's conditional commands when the walk's next one there has the text
// FieldText; null otherwise.
TQXConditionalIndex* IndexAtCommand(TQXConditionalBlocks* Blocks, const TCustomQXData& Data,
                                    const String& FieldText) {
  if (!Blocks) return nullptr;
  auto it = Blocks->ByData.find(&Data);
  if (it == Blocks->ByData.end()) return nullptr;
  TQXConditionalIndex& index = it->second;
  if (index.Cursor >= index.Tokens.size() || index.Tokens[index.Cursor].Text != FieldText) return nullptr;
  return &index;
}

void MoveCursor(TQXConditionalBlocks& Blocks, const TCustomQXData& Data, TQXConditionalIndex& Index,
                std::size_t Cursor) {
  Index.Cursor = Cursor;
  if (Index.Cursor >= Index.Tokens.size()) Blocks.ByData.erase(&Data);
}

// Whether the item of a block's opening command holds nothing but the commands and branch
// that go, so that it is removed once they are gone.
bool ItemEmptiesWithBlock(TCustomQXData& Data, int ItemNo, const TQXConditionalIndex& Index, std::size_t Open) {
  const TQXConditionalToken& block = Index.Tokens[Open];
  const StringView text = Data.GetItemText(ItemNo);
  // Whether text starts with the command Inner in its braces.
  auto startsWithBraced = [&text](const String& Inner) {
    return text.size() >= Inner.size() + 2 && text[0] == u'{' && text[Inner.size() + 1] == u'}' &&
           StringView(text).substr(1, Inner.size()) == Inner;
  };
  if (block.Else < 0)
    return static_cast<std::size_t>(block.End) == Open + 1 && text.size() == Index.Tokens[block.End].Text.size() + 2 &&
           startsWithBraced(Index.Tokens[block.End].Text);
  // With an else, the whole else branch goes: look for the endif in this item only, and only
  // in an item of modest length, so that long items do not cost a scan per block.
  if (static_cast<std::size_t>(block.Else) != Open + 1 || text.size() > 4096 ||
      !startsWithBraced(Index.Tokens[block.Else].Text))
    return false;
  const TFieldPlace end = FindBlockCommand(Data, ItemNo, static_cast<int>(Index.Tokens[block.Else].Text.size()) + 3,
                                           ItemNo, false);
  return end.Found() && static_cast<std::size_t>(end.End) == text.size() + 1;
}

// Removes the item of a resolved block's command when it is left empty (a list marker's own
// paragraph keeps one, and a document is never left without items).
void RemoveEmptiedItem(TCustomQXData& Data, int ItemNo, const TCustomQXItemInfo* Item) {
  if (ItemNo < Data.ItemCount() && Data.GetItem(ItemNo) == Item && Item->IsText() && Item->GetText().empty() &&
      Data.ItemCount() > 1)
    Data.DeleteItems(ItemNo, 1);
}

// Keeps the branch of a conditional block that Condition selects and deletes the rest with
// the command texts: a branch that goes is deleted at once, a command that goes after a kept
// branch is left for the walk, which removes it when it meets it (ResolvePendingCommand).
// ItemDeleted tells that the item at ItemNo was removed; ItemNo then is the item that followed.
bool ProcessIfCommand(TCustomQXReportGenerator& G, TQXConditionalBlocks& Blocks, TCustomQXData& Data, int& ItemNo,
                      int Offset, const String& FieldText, TQXReportGenerationSession* Session, bool Condition,
                      bool& Ok, bool& ItemDeleted) {
  TQXConditionalIndex* index = IndexAtCommand(&Blocks, Data, FieldText);
  if (!index || !IsOpeningCommand(index->Tokens[index->Cursor].Cmd)) {
    index = &Blocks.ByData[&Data];
    BuildConditionalIndex(Data, ItemNo, Offset, FieldText, *index);
  }
  const std::size_t open = index->Cursor;
  TQXConditionalToken& block = index->Tokens[open];
  if (block.Error >= 0) {
    Ok = false;
    const bool proceed = G.ShowError(static_cast<TQXReportGeneratorError>(block.Error), Session, block.ErrorText);
    MoveCursor(Blocks, Data, *index, open + 1);
    return proceed;
  }
  const TCustomQXItemInfo* current = Data.GetItem(ItemNo);
  if (Condition) {
    TQXConditionalToken& pending = index->Tokens[static_cast<std::size_t>(block.Else >= 0 ? block.Else : block.End)];
    pending.Pending = true;
    if (current->IsText() && ItemEmptiesWithBlock(Data, ItemNo, *index, open)) pending.RemoveEmptyItem = current;
    MoveCursor(Blocks, Data, *index, open + 1);
    RemoveEmptiedItem(Data, ItemNo, current);
  } else {
    const TFieldPlace to = FindBlockCommand(Data, ItemNo, Offset, Data.ItemCount() - 1, block.Else >= 0);
    if (!to.Found()) throw EInvalidOperation(u"A conditional block changed while it was generated");
    Data.DeleteRange(ItemNo, Offset, to.Item, to.End);
    if (block.Else >= 0) index->Tokens[static_cast<std::size_t>(block.End)].Pending = true;
    MoveCursor(Blocks, Data, *index, static_cast<std::size_t>(block.Else >= 0 ? block.Else : block.End) + 1);
  }
  ItemDeleted = ItemNo >= Data.ItemCount() || Data.GetItem(ItemNo) != current;
  Ok = true;
  return true;
}

// An else or endif met by the walk: one that a kept branch left is removed (an else with its
// branch and endif); any other stands on its own and is reported as unmatched.
bool ResolvePendingCommand(TCustomQXReportGenerator& G, TQXConditionalBlocks* Blocks, TCustomQXData& Data,
                           int& ItemNo, int Offset, const String& FieldText, TQXReportGenerationSession* Session,
                           bool& Ok, bool& ItemDeleted) {
  TQXConditionalIndex* index = IndexAtCommand(Blocks, Data, FieldText);
  if (!index || !index->Tokens[index->Cursor].Pending) {
    if (index) MoveCursor(*Blocks, Data, *index, index->Cursor + 1);
    Ok = false;
    return G.ShowError(qxrgeCommandUnmatched, Session, FieldText);
  }
  const TQXConditionalToken& token = index->Tokens[index->Cursor];
  const TCustomQXItemInfo* current = Data.GetItem(ItemNo);
  const void* removeEmpty = token.RemoveEmptyItem;
  if (token.Cmd == qxrcElse) {
    const TFieldPlace end = FindBlockCommand(Data, ItemNo, Offset, Data.ItemCount() - 1, false);
    if (!end.Found()) throw EInvalidOperation(u"A conditional block changed while it was generated");
    Data.DeleteRange(ItemNo, Offset, end.Item, end.End);
  }
  MoveCursor(*Blocks, Data, *index, static_cast<std::size_t>(token.BlockEnd) + 1);
  if (removeEmpty == current) RemoveEmptiedItem(Data, ItemNo, current);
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

String FirstWordLower(const String& Line, String* Rest = nullptr) {
  StringView rest(Line);
  String word;
  ExtractFirstWord(rest, word);
  if (Rest) Rest->assign(rest);
  return AnsiLowerCase(Trim(word));
}

bool IsWord(const String& W, const char16_t* Plain) { return W == Plain || W == String(u"$") + Plain; }

// The lines of a script being run. The script itself is never changed: lines that a block
// removes are only marked. The if blocks are matched once, in one pass over all lines, the
// first time a block is resolved; removing whole branches keeps every other match valid.
class TScriptLines {
 public:
  explicit TScriptLines(const TStrings& Script) : FScript(Script) {}
  int Count() const { return FScript.Count(); }
  String Get(int Index) const { return FScript.Strings(Index); }
  bool Deleted(int Index) const { return !FDeleted.empty() && FDeleted[static_cast<std::size_t>(Index)]; }
  void Delete(int First, int Count) {
    if (Count <= 0) return;
    if (FDeleted.empty()) FDeleted.assign(static_cast<std::size_t>(this->Count()), false);
    for (int i = First; i < First + Count; ++i) FDeleted[static_cast<std::size_t>(i)] = true;
  }
  /// The else (-1: none) and endif (-1: no end) lines of the block opened at IfLine. A line
  /// is a nested if when its first word is if; an else or endif must be the whole line.
  void Match(int IfLine, int& ElseLine, int& EndLine) {
    if (FElse.empty()) MatchAll();
    ElseLine = FElse[static_cast<std::size_t>(IfLine)];
    EndLine = FEnd[static_cast<std::size_t>(IfLine)];
  }

 private:
  void MatchAll() {
    const std::size_t n = static_cast<std::size_t>(Count());
    FElse.assign(n, -1);
    FEnd.assign(n, -1);
    std::vector<int> open;
    for (int j = 0; j < Count(); ++j) {
      const String line = Get(j);
      if (IsWord(FirstWordLower(line), u"if")) {
        open.push_back(j);
        continue;
      }
      if (open.empty()) continue;
      const String trimmed = AnsiLowerCase(Trim(line));
      const std::size_t top = static_cast<std::size_t>(open.back());
      if (IsWord(trimmed, u"else")) {
        if (FElse[top] < 0) FElse[top] = j;
      } else if (IsWord(trimmed, u"endif")) {
        FEnd[top] = j;
        open.pop_back();
      }
    }
  }

  const TStrings& FScript;
  std::vector<bool> FDeleted;
  std::vector<int> FElse, FEnd;
};

// Keeps the branch of the script block opened by the if line at IfLine that Condition
// selects; the if line itself stays. Branch words count in any letter case.
bool ResolveScriptIfBlock(TCustomQXReportGenerator& G, TScriptLines& Lines, int IfLine, bool Condition,
                          TQXReportGenerationSession* Session, bool& Ok) {
  int elseLine = -1, endLine = -1;
  Lines.Match(IfLine, elseLine, endLine);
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
  Cmd = static_cast<TQXReportCommand>(QXWithLoweredName(word, [](StringView w) { return GetCommandByName(w); }));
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
  StringView rest(Params);
  String name, op;
  ExtractFirstWord(rest, name);
  if (name.empty()) return ShowError(qxrgeCommandNeedsParam, Session, CommandText);
  // "%" alone names no variable: it would add a line without a name.
  if (name[0] != u'%' || Trim(StringView(name).substr(1)).empty())
    return ShowError(qxrgeVariableInvalidName, Session, name);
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
    // The line found is the first whose name folds to the variable's, so it is also the first
    // that the list's own name lookup would find for that name: it is rewritten in place.
    list->Put(index, list->Names(index) + u"=" + VarToUStr(value));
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
  // The command as written, for when it stays as text.
  auto braced = [&FieldText] { return u"{" + FieldText + u"}"; };
  if (!QXData) {
    const String text = braced();
    Insert(text, S, Offset);
    Offset += static_cast<int>(text.size());
    return ShowError(qxrgeCommandWrongContext, Session, FieldText);
  }
  TQXReportCommand cmd = qxrcUnknown;
  int param = 0;
  bool ok = false;
  bool proceed = ParseCommand(CommandTextOf(FieldText), Session, cmd, param, ok);
  if ((!ok || !proceed) && IsOpeningCommand(cmd)) {
    // A failed opening command stays as text; the walk goes on inside its block.
    if (TQXConditionalIndex* index = IndexAtCommand(FConditionals.get(), *QXData, FieldText))
      MoveCursor(*FConditionals, *QXData, *index, index->Cursor + 1);
  }
  if (ok && proceed) {
    switch (cmd) {
      case qxrcIfDef:
      case qxrcIfNDef:
      case qxrcIf:
        if (!FConditionals) FConditionals = std::make_unique<TQXConditionalBlocks>();
        proceed = ProcessIfCommand(*this, *FConditionals, *QXData, ItemNo, Offset, FieldText, Session, param != 0,
                                   ok, ItemDeleted);
        break;
      case qxrcElse:
      case qxrcEndIf:
        proceed = ResolvePendingCommand(*this, FConditionals.get(), *QXData, ItemNo, Offset, FieldText, Session, ok,
                                        ItemDeleted);
        break;
      case qxrcListReset:
        proceed = ProcessListResetCommand(*this, *QXData, ItemNo, param, FieldText, Session, ok);
        break;
      default:
        break;
    }
  }
  // A failed command stays visible, in the text's own style.
  if (!ok) QXInsertSingleLineText(*QXData, ItemNo, Offset, braced(), 0, 0);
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
    if (lines.Deleted(i)) continue;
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
