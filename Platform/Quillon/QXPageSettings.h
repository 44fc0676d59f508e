// Page settings of a document: the paper (A4, Letter, Legal, A5 or a size of its own), its
// orientation and the four margins. Kept with the root properties of a document and used by
// page splitting and printing (QXPages.h, QXPrinter.h). Sizes are millimetres.
#pragma once

namespace qx {

enum TQXPaperSize { qxpsA4 = 0, qxpsLetter = 1, qxpsLegal = 2, qxpsA5 = 3, qxpsCustom = 4 };

struct TQXPageSettings {
  TQXPaperSize PaperSize = qxpsA4;
  /// The paper's short and long side, used for qxpsCustom (the named sizes have their own).
  double CustomWidthMM = 210, CustomHeightMM = 297;
  bool Landscape = false;
  double LeftMarginMM = 20, TopMarginMM = 20, RightMarginMM = 20, BottomMarginMM = 20;

  /// The page's width and height in millimetres, with the orientation applied.
  double PageWidthMM() const;
  double PageHeightMM() const;
};

}  // namespace qx
