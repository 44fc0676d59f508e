// The 34 language units. Each one holds the message table of one language in its own
// source file (Fmxzkalutf8_<name>.cpp) and registers it with the language registry when it
// starts. QX_LANGUAGE_UNITS lists them in registration order, which fixes each language's
// index in the registry (0 Japanese ... 33 English (US)); the package starts them from it.
#pragma once

#include <array>
#include <iterator>

#include "Localization/fmxQXReportLocalize.h"

// clang-format off
#define QX_LANGUAGE_UNITS(X) \
  X(Fmxzkalutf8_japanese) \
  X(Fmxzkalutf8_kr) \
  X(Fmxzkalutf8_danish) \
  X(Fmxzkalutf8_malay) \
  X(Fmxzkalutf8_cat) \
  X(Fmxzkalutf8_thai) \
  X(Fmxzkalutf8_arm) \
  X(Fmxzkalutf8_hindi) \
  X(Fmxzkalutf8_bul) \
  X(Fmxzkalutf8_fin) \
  X(Fmxzkalutf8_rom) \
  X(Fmxzkalutf8_chinesebig5) \
  X(Fmxzkalutf8_polish) \
  X(Fmxzkalutf8_hun) \
  X(Fmxzkalutf8_chszh) \
  X(Fmxzkalutf8_blr) \
  X(Fmxzkalutf8_turkish) \
  X(Fmxzkalutf8_ukr) \
  X(Fmxzkalutf8_esp) \
  X(Fmxzkalutf8_lith) \
  X(Fmxzkalutf8_farsi) \
  X(Fmxzkalutf8_slovene) \
  X(Fmxzkalutf8_slovak) \
  X(Fmxzkalutf8_dutch) \
  X(Fmxzkalutf8_czech) \
  X(Fmxzkalutf8_ptpt) \
  X(Fmxzkalutf8_ptbr) \
  X(Fmxzkalutf8_fr) \
  X(Fmxzkalutf8_ita) \
  X(Fmxzkalutf8_de) \
  X(Fmxzkalutf8_norbok) \
  X(Fmxzkalutf8_sv) \
  X(Fmxzkalutf8_rus) \
  X(Fmxzkalutf8_engus)
// clang-format on

namespace qx {

#define QX_DECLARE_LANGUAGE_UNIT(Unit) \
  void QXInit_##Unit();                \
  void QXFinal_##Unit();
QX_LANGUAGE_UNITS(QX_DECLARE_LANGUAGE_UNIT)
#undef QX_DECLARE_LANGUAGE_UNIT

}  // namespace qx
