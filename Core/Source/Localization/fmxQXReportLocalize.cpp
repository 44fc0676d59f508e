// The language registry and message access: registration of the language units' tables,
// lookup by English name, and copying localised texts into a generator.
#include "Localization/fmxQXReportLocalize.h"

#include <mutex>
#include <vector>

#include "Generator/fmxQXReportGenerator.h"
#include "Rtl/Exceptions.h"

namespace qx {

// Keeps one process-wide list of languages behind a mutex and answers a text request in two steps:
// a generator, or null for the default, gives an index, and the index gives a message table.
// Lookups copy the table pointer out under the lock and read texts after releasing it, which works
// because the list does not own the tables. The default index is atomic and is read without the
// lock. The two copy routines move whole runs of messages into a generator or the error tables, so
// they depend on the ids of a run being consecutive and in the target's order.
std::atomic<int> QXADefaultLanguageIndex{-1};

// The message groups that the copy routines read line up with the tables they fill.
static_assert(zkm_gen_ErrorInExpression - zkm_gen_UnknownVariable == qxrgtiErrorInExpression - qxrgtiUnknownVariable);
// The count equals qxretOtherError itself, so the copy fills the slots before the "other" title
// and stops short of it.
static_assert(zkm_et_ExpressionError - zkm_et_RuleError + 1 == qxretOtherError);
static_assert(zkm_err_InternalError - zkm_err_RuleInvalidRange + 1 == QXReportGeneratorErrorCount);
// The sum has + 2 where its neighbours have + 1 because parser slot 0 has no message: 13 messages
// fill slots 1 to 13 of a table of 14.
static_assert(zkm_perr_EmptyExpression - zkm_perr_NoExponent + 2 == QXReportParserErrorCount);
static_assert(zkm_eerr_ArgumentOutOfRange - zkm_eerr_WrongOperandType + 1 == QXReportExprEvalErrorCount);

namespace {

// Entries are only appended while the units start, so an index, once handed out, keeps
// naming the same language; the lock covers readers in worker threads all the same.
struct TLanguageRegistry {
  std::mutex Lock;
  std::vector<TZKLanguageInfo> Languages;
};

// Built on the first call, so registration does not depend on the order in which source files
// initialise their statics. It is never deleted, so code that runs during program exit still finds
// a live mutex.
TLanguageRegistry& Registry() {
  static TLanguageRegistry& registry = *new TLanguageRegistry;
  return registry;
}

// A null Component would raise here too, so callers deal with null, meaning the default language,
// beforehand.
const TCustomQXReportGenerator* AsGenerator(const TComponent* Component) {
  auto* gen = dynamic_cast<const TCustomQXReportGenerator*>(Component);
  if (!gen) throw EInvalidCast(u"Invalid class typecast");
  return gen;
}

// The pointer leads into the constant table, not into the registry, so it stays valid after the
// lock is released and even after the registry is emptied.
const char16_t* MessageText(TZKMessageID Id, const TComponent* Gen) {
  PZKAMessages messages = GetLanguageMessages(GetLanguageIndex(Gen));
  if (!messages || Id < 0 || Id >= ZKMessageCount) return u"";
  const char16_t* text = (*messages)[static_cast<std::size_t>(Id)];
  return text ? text : u"";
}

String Blanked(const String& S) { return u" " + S + u" "; }

}  // namespace

// The first language becomes the default, and "English (US)" takes over whenever it arrives:
// registered as number 34, it moves the default from 0 to 33. Duplicate names are appended as
// well, and a search by name then finds the earlier entry.
void ZKA_RegisterLanguage(const String& Name, PZKAMessages Messages) {
  TLanguageRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  r.Languages.push_back({Name, Messages});
  if (QXADefaultLanguageIndex.load() == -1 || Name == u"English (US)")
    QXADefaultLanguageIndex.store(static_cast<int>(r.Languages.size()) - 1);
}

void QXA_EnumLanguages(const TQXALanguageEnumProc& Proc) {
  if (!Proc) return;
  // std::mutex is not recursive, so calling Proc under the lock would deadlock as soon as it asked
  // for a language name.
  std::vector<String> names;
  {
    TLanguageRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    for (const TZKLanguageInfo& info : r.Languages) names.push_back(info.LanguageNameEnglish);
  }
  for (const String& name : names) Proc(name);  // unlocked: Proc may ask the registry
}

int GetLanguageIndex(const TComponent* Component) {
  return Component ? AsGenerator(Component)->LanguageIndex : QXADefaultLanguageIndex.load();
}

PZKAMessages GetLanguageMessages(int Index) {
  TLanguageRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  if (Index < 0 || static_cast<std::size_t>(Index) >= r.Languages.size()) return nullptr;
  return r.Languages[static_cast<std::size_t>(Index)].Messages;
}

// The index is resolved before locking but range-checked under the lock, against the list as it
// stands when the name is copied.
String QXA_GetLanguageName(const TComponent* Component) {
  const int index = GetLanguageIndex(Component);
  TLanguageRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  if (index < 0 || static_cast<std::size_t>(index) >= r.Languages.size()) return String();
  return r.Languages[static_cast<std::size_t>(index)].LanguageNameEnglish;
}

void QXA_SwitchLanguage(const String& Name, TComponent* Component) {
  // The cast is checked first, so that a wrong component fails the same way for any name.
  auto* gen = Component ? const_cast<TCustomQXReportGenerator*>(AsGenerator(Component)) : nullptr;
  int found = -1;
  {
    TLanguageRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    for (std::size_t i = 0; i < r.Languages.size(); ++i)
      if (r.Languages[i].LanguageNameEnglish == Name) {
        found = static_cast<int>(i);
        break;
      }
  }
  if (found < 0) throw Exception(u"Invalid language: " + Name);
  if (gen)
    gen->LanguageIndex = found;
  else
    QXADefaultLanguageIndex.store(found);
}

String ZKA_GetS(TZKMessageID Id, const TComponent* Gen) { return MessageText(Id, Gen); }
String ZKA_GetUS(TZKMessageID Id, const TComponent* Gen) { return MessageToUnicode(ZKA_GetS(Id, Gen)); }
String ZKA_GetSAsIs(TZKMessageID Id, const TComponent* Gen) { return ZKA_GetS(Id, Gen); }
String ZKA_GetSHAsIs(TZKMessageID Id, const TComponent* Gen) { return Blanked(ZKA_GetSAsIs(Id, Gen)); }
String ZKA_GetUSH(TZKMessageID Id, const TComponent* Gen) { return Blanked(ZKA_GetUS(Id, Gen)); }
const char16_t* ZKA_GetPC(TZKMessageID Id, const TComponent* Gen) { return MessageText(Id, Gen); }

// Compares names rather than indexes, so the registration order can change without touching this.
// An unregistered language has an empty name and gets ",".
String GetLanguageComma(const TComponent* Component) {
  const String name = QXA_GetLanguageName(Component);
  if (name == u"Chinese (Simplified)" || name == u"Chinese (Big5)") return u"\uFF0C";
  if (name == u"Farsi") return u"\u060C";
  if (name == u"Armenian") return u"\u055D";
  return u",";
}
String GetLanguageCommaS(const TComponent* Component) { return GetLanguageComma(Component); }
String GetLanguageCommaUS(const TComponent* Component) { return GetLanguageComma(Component); }

// A null LanguageSource means the default language, not Gen's own; to refresh Gen in its own
// language, pass it as both arguments.
void ZKA_LocalizeReportGenerator(TCustomQXReportGenerator* Gen, const TCustomQXReportGenerator* LanguageSource) {
  if (!Gen) return;
  PZKAMessages messages = GetLanguageMessages(GetLanguageIndex(LanguageSource));
  if (!messages) return;
  auto text = [&](TZKMessageID id) { return String((*messages)[static_cast<std::size_t>(id)]); };
  TQXReportGeneratorTexts* texts = Gen->GetTexts();
  // The item number is added straight to the first message id, so this counts on
  // qxrgtiUnknownVariable being 0.
  for (int item = qxrgtiUnknownVariable; item <= qxrgtiErrorInExpression; ++item)
    texts->SetText(item, text(static_cast<TZKMessageID>(zkm_gen_UnknownVariable + item)));
  texts->SetText(qxrgtiTrue, text(zkm_gen_True));
  texts->SetText(qxrgtiFalse, text(zkm_gen_False));
}

void ZKA_LocalizeErrorMessages(const TCustomQXReportGenerator* LanguageSource, PQXReportGeneratorErrorTypeStr TypeStr,
                               PQXReportGeneratorErrorStr ErrStr, PQXReportParserErrorStr ParserStr,
                               PQXReportExprEvalErrorStr EvalStr) {
  PZKAMessages messages = GetLanguageMessages(GetLanguageIndex(LanguageSource));
  if (!messages) return;
  auto copy = [&](auto& table, std::size_t first, std::size_t count, TZKMessageID firstId) {
    for (std::size_t i = 0; i < count; ++i) table[first + i] = (*messages)[static_cast<std::size_t>(firstId) + i];
  };
  // One null pointer is enough to take the lock, which is then held over all four copies so that
  // other holders of it do not see two languages mixed. With four tables of its own, the caller
  // must keep other threads out.
  std::unique_lock<std::mutex> lock(QXReportErrorTablesLock(), std::defer_lock);
  if (!TypeStr || !ErrStr || !ParserStr || !EvalStr) lock.lock();
  copy(TypeStr ? *TypeStr : QXReportGeneratorErrorTypeStr(), 0, qxretOtherError, zkm_et_RuleError);
  copy(ErrStr ? *ErrStr : QXReportGeneratorErrorStr(), 0, QXReportGeneratorErrorCount, zkm_err_RuleInvalidRange);
  copy(ParserStr ? *ParserStr : QXReportParserErrorStr(), 1, QXReportParserErrorCount - 1, zkm_perr_NoExponent);
  copy(EvalStr ? *EvalStr : QXReportExprEvalErrorStr(), 0, QXReportExprEvalErrorCount, zkm_eerr_WrongOperandType);
}

void QXInit_fmxQXReportLocalize() {}

// The list is emptied but the registry object stays, so later lookups get empty texts. With the
// index back at -1, the next language registered becomes the default again.
void QXFinal_fmxQXReportLocalize() {
  TLanguageRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  r.Languages.clear();
  QXADefaultLanguageIndex.store(-1);
}

}  // namespace qx
