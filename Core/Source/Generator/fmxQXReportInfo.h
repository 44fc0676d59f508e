// fmxQXReportInfo: the info table of a template's data queries, for designers. MakeInfoTable
// walks a template and returns a new table with one row per data query: the root query of the
// document, each report table's cross-tab with its levels, every row-generation rule with its
// nested rules, and every report cell with a query of its own. Each row shows a swatch in the
// designer's highlight colour, a caption, the query text with its fields in a style of their
// own and, on request, whether the element is valid; texts are in the language of a generator.
// The template is not changed; the caller inserts the table where it wants.
#pragma once

#include <memory>

#include "Graphics/Colors.h"
#include "Quillon/QXData.h"
#include "Quillon/QXTable.h"

namespace qx {

class TCustomQuillon;
class TCustomQXReportGenerator;
class TQXRowGenerationCustomRule;

/// The state of one MakeInfoTable run; Enum is the item-enumeration callback that adds rows.
class TQXMakeInfoTableData {
 public:
  TQXTableItemInfo* Table = nullptr;  // the table being built; not owned
  int NormalStyleNo = 0, StrongStyleNo = 0, TitleStyleNo = 0, FieldStyleNo = 0;
  int ParaNo = 0, CenterParaNo = 0;
  bool ShowValidity = false;
  TCustomQXReportGenerator* ControlPanel = nullptr;  // chooses the language; may be null

  /// Adds the rows of the item at ItemNo of Data; ItemDeleted is set False and the other
  /// flags are left as the enumeration gives them.
  void Enum(TCustomQXData* Data, int& ItemNo, void*& UserData, bool& GoInsideItem, bool& ContinueEnum,
            bool& ItemDeleted);
};

/// The info table of the template whose document data is Data, made for Editor's document
/// (the style and paragraph numbers are Editor's): a header row "Report Queries" (and "Valid"
/// with ShowValidity) and one row per data query. The caller owns the table.
std::unique_ptr<TQXTableItemInfo> MakeInfoTable(TCustomQXData* Data, TCustomQuillon* Editor, int NormalStyleNo,
                                                int StrongStyleNo, int TitleStyleNo, int FieldStyleNo, int ParaNo,
                                                int CenterParaNo, bool ShowValidity,
                                                TCustomQXReportGenerator* ControlPanel);
/// The same for Source's document data.
std::unique_ptr<TQXTableItemInfo> MakeInfoTable(TCustomQuillon* Source, TCustomQuillon* Editor, int NormalStyleNo,
                                                int StrongStyleNo, int TitleStyleNo, int FieldStyleNo, int ParaNo,
                                                int CenterParaNo, bool ShowValidity,
                                                TCustomQXReportGenerator* ControlPanel);

/// The 32 x 32 swatch of a colour: transparent for 0, otherwise white with the colour laid
/// over it at a fifth of its opacity, framed in the colour at half its luminance.
std::unique_ptr<TQXGraphicFM> QXReportMakeColorSwatch(TAlphaColor Color);
/// The swatch of a rule at nesting Level (1 = top level): nested squares, 4 pixels apart, from
/// the top-level rule's colour outside to the rule's own inside; squares that would be smaller
/// than 2 pixels are left out.
std::unique_ptr<TQXGraphicFM> QXReportMakeRuleColorSwatch(TQXRowGenerationCustomRule* Rule, int Level);

}  // namespace qx
