// The language registry and message access. The 34 language units (fmxQXReportLanguages.h)
// register one message table each at start-up; a language is chosen by its English name
// and kept by a generator as an index into the registry (its LanguageIndex). This unit
// returns message texts in a generator's language and copies localised texts into a
// generator's texts and into the error tables of fmxQXReportErrors.
//
// Threads: registration happens at start-up. Switching languages and the two copy routines
// belong to the main thread while no generation runs; a running generation keeps the texts
// it started with (see docs/localization.md).
#pragma once

#include <array>
#include <atomic>
#include <functional>

#include "Generator/fmxQXReportErrors.h"
#include "Localization/fmxQXReportMessageIDs.h"
#include "Rtl/Strings.h"

namespace qx {

class TComponent;
class TCustomQXReportGenerator;

/// A message table: one text per TZKMessageID, entry 0 (zkm_Empty) empty. Tables are
/// constant data of the language units and live as long as the program.
using TZKAMessages = std::array<const char16_t*, ZKMessageCount>;
using PZKAMessages = const TZKAMessages*;

/// One registered language.
struct TZKLanguageInfo {
  String LanguageNameEnglish;
  PZKAMessages Messages = nullptr;  // not owned
};

/// Index of the language used where no generator is given; -1 while none is registered.
/// New generators start with it as their LanguageIndex.
extern std::atomic<int> QXADefaultLanguageIndex;

// --- the registry ---------------------------------------------------------------------

/// Appends a language. It becomes the default when there was none yet or when Name is
/// "English (US)". Messages is not owned and must outlive the registry; null gives a
/// language without texts.
void ZKA_RegisterLanguage(const String& Name, PZKAMessages Messages);

using TQXALanguageEnumProc = std::function<void(const String& Name)>;
/// Calls Proc with the English name of every registered language, in registration order.
void QXA_EnumLanguages(const TQXALanguageEnumProc& Proc);

/// The English name of Component's language (null: the default language); empty when the
/// language index names no registered language. Raises EInvalidCast when Component is not
/// a generator.
String QXA_GetLanguageName(const TComponent* Component);

/// Makes the language named Name (exactly, letter case included) the language of Component,
/// which must be a generator (EInvalidCast otherwise), or the default language when
/// Component is null. An unknown name raises Exception("Invalid language: " + Name) and
/// changes nothing.
void QXA_SwitchLanguage(const String& Name, TComponent* Component);

/// The registry index of Component's language: its LanguageIndex, or the default index for
/// null. Raises EInvalidCast when Component is not a generator.
int GetLanguageIndex(const TComponent* Component);

/// The message table of the language at Index; null when Index names no registered language.
PZKAMessages GetLanguageMessages(int Index);

// --- messages (Gen: a generator, or null for the default language) --------------------
// Without a language, or for an Id outside the table, the texts are empty.

/// The text of Id in Gen's language.
String ZKA_GetS(TZKMessageID Id, const TComponent* Gen = nullptr);
/// The same text (messages are already Unicode).
String ZKA_GetUS(TZKMessageID Id, const TComponent* Gen = nullptr);
/// The same text.
String ZKA_GetSAsIs(TZKMessageID Id, const TComponent* Gen = nullptr);
/// The text with one blank on each side.
String ZKA_GetSHAsIs(TZKMessageID Id, const TComponent* Gen = nullptr);
/// The text with one blank on each side.
String ZKA_GetUSH(TZKMessageID Id, const TComponent* Gen = nullptr);
/// The text as a pointer into the stored table (never null; "" without a text).
const char16_t* ZKA_GetPC(TZKMessageID Id, const TComponent* Gen = nullptr);

/// Returns its argument: the tables hold UTF-16 already.
inline const String& MessageToUnicode(const String& S) { return S; }

/// The comma of Component's language: U+FF0C for the two Chinese languages, U+060C for
/// Farsi, U+055D for Armenian, "," otherwise.
String GetLanguageComma(const TComponent* Component);
String GetLanguageCommaS(const TComponent* Component);
String GetLanguageCommaUS(const TComponent* Component);

// --- copying localised texts ----------------------------------------------------------

/// Sets the error-text templates, TrueText and FalseText of Gen to the messages of
/// LanguageSource's language (null: the default language). The QXF type word and
/// InvalidFunctionResult stay. Without a language Gen keeps its texts. Null Gen does
/// nothing. A generation that is running keeps the texts it started with.
void ZKA_LocalizeReportGenerator(TCustomQXReportGenerator* Gen, const TCustomQXReportGenerator* LanguageSource);

/// Fills the error tables with the messages of LanguageSource's language (null: the
/// default language): group titles 0-8 (the title of "other" stays), error templates
/// 0-43, parser texts 1-13 and evaluation texts 0-5. A null table pointer means the
/// global table of fmxQXReportErrors, which is written under its lock. Without a language
/// the tables keep their texts.
void ZKA_LocalizeErrorMessages(const TCustomQXReportGenerator* LanguageSource,
                               PQXReportGeneratorErrorTypeStr TypeStr = nullptr,
                               PQXReportGeneratorErrorStr ErrStr = nullptr,
                               PQXReportParserErrorStr ParserStr = nullptr,
                               PQXReportExprEvalErrorStr EvalStr = nullptr);

// Start-up and shut-down: finalisation empties the registry and resets the default index.
void QXInit_fmxQXReportLocalize();
void QXFinal_fmxQXReportLocalize();

}  // namespace qx
