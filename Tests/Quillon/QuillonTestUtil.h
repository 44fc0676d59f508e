// Helpers of the document package tests: documents from QXF text, their QXF text back, and a
// compact text picture of items ("|" before a paragraph start, "/" before a line start).
#pragma once

#include <string>

#include "Quillon/QXData.h"
#include "Quillon/QXFormat.h"
#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"

namespace qx::test {

inline void WriteText(TMemoryStream& M, const std::string& Text) {
  M.Clear();
  M.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  M.SetPosition(0);
}

/// Loads QXF text into the editor (raises on malformed text).
inline void LoadText(TCustomQuillon& E, const std::string& Text) {
  TMemoryStream M;
  WriteText(M, Text);
  E.LoadQXFFromStream(M);
}

/// The document in the text form of the native format.
inline std::string SaveText(const TCustomQuillon& E) {
  TMemoryStream M;
  E.SaveQXFToStream(M, true);
  return std::string(reinterpret_cast<const char*>(M.Memory()), M.Bytes().size());
}

/// Items of Data as text: "|" starts a paragraph, "/" a line; tabs "\t", markers "#",
/// pictures "[pic]", tables "[table]", others "[n]".
inline std::string Picture(const TCustomQXData& D) {
  std::string S;
  for (int i = 0; i < D.ItemCount(); ++i) {
    const TCustomQXItemInfo* It = D.GetItem(i);
    if (It->StartsParagraph()) S += '|';
    else if (It->GetBR()) S += '/';
    if (It->IsText()) S += StringToUtf8(It->GetText());
    else if (It->StyleNo == qxsTab) S += "\\t";
    else if (It->StyleNo == qxsListMarker) S += '#';
    else if (It->StyleNo == qxsPicture) S += "[pic]";
    else if (It->StyleNo == qxsTable) S += "[table]";
    else S += "[" + std::to_string(It->StyleNo) + "]";
    if (i + 1 < D.ItemCount() && !D.GetItem(i + 1)->StartsLine()) S += '.';
  }
  return S;
}

}  // namespace qx::test
