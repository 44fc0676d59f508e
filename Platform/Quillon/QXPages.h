// Page splitting: a formatted document (QXFormatter.h) cut into pages of the page settings'
// content height. Text is cut between lines; a table that does not fit is cut between rows
// into page parts (TQXMultiDrawItemPartsList: the rows of each part, their tops, the columns
// whose cell continues from the previous part), with its heading rows repeated on every part
// after the first; a page break before a paragraph or table starts a new page. The table's
// AfterPageSplitting hook runs for every table that was split.
#pragma once

#include <memory>
#include <vector>

#include "Quillon/QXDrawItems.h"
#include "Quillon/QXPageSettings.h"

namespace qx {

class TCustomQXData;

/// One line (or table part) on a page: the line's index in the formatted document, the part
/// of its table (-1: the whole line) and the y of its top on the page's content area.
struct TQXPageLine {
  int Line = 0;
  int Part = -1;
  float Top = 0;
};

struct TQXPage {
  std::vector<TQXPageLine> Lines;
};

/// A document formatted for pages of a paper size and split into them. Device pixels.
class TQXPagedDocument {
 public:
  TQXPagedDocument();
  ~TQXPagedDocument();
  TQXPagedDocument(const TQXPagedDocument&) = delete;
  TQXPagedDocument& operator=(const TQXPagedDocument&) = delete;

  TQXPageSettings Settings;
  /// The page and its content area (inside the margins), in device pixels.
  float PageWidth = 0, PageHeight = 0;
  TRectF ContentRect;
  std::unique_ptr<TQXFormattedDocument> Formatted;
  std::vector<TQXPage> Pages;
  /// Per table of the formatted document: its page parts, or null when it was not split.
  std::vector<std::unique_ptr<TQXMultiDrawItemPartsList>> TableParts;

  int PageCount() const { return static_cast<int>(Pages.size()); }
};

/// Formats Data for the pages of Settings on Device and splits it into pages. A document
/// always has at least one page. Raises EQuillonError when Data has no style, and when the
/// page settings leave no room for content (margins as wide as the paper).
std::unique_ptr<TQXPagedDocument> QXPaginateDocument(const TCustomQXData& Data, const TQXPageSettings& Settings,
                                                     const TQXFormatDevice& Device);

/// Splits an already formatted document into pages of ContentHeight device pixels, filling
/// Paged's Pages and TableParts (Paged.Formatted must be set).
void QXSplitIntoPages(TQXPagedDocument& Paged, float ContentHeight);

}  // namespace qx
