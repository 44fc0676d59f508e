// The hidden helper editor: an editor that is never shown, with its own style and reader
// settings, in which documents of other formats (RTF, DocX, HTML, Markdown, the native
// format, plain text) are loaded and handed on as native-format streams.
#pragma once

#include <memory>

#include "Quillon/Quillon.h"

namespace qx {

class TQXReportHelper : public TObject {
 public:
  TQXReportHelper();
  ~TQXReportHelper() override;

  /// The hidden editor (owned).
  TCustomQuillon& GetEditor() const { return *FEditor; }
  /// The style the editor uses: its own unless one was attached with SetStyle.
  TQXStyle& GetStyle() const { return FEditor->GetStyle(); }
  /// Attaches a style (not owned; null: the helper's own).
  void SetStyle(TQXStyle* AStyle) { FEditor->SetStyle(AStyle); }

  /// Reader settings copied from a document by the caller.
  TQXRTFReadProperties& GetRTFReadProperties() const;
  TQXRootProperties& GetRootProperties() const { return FEditor->GetData().GetRootProperties(); }

  /// Loads Stream (from its position) in one of the allowed formats; Found tells which.
  /// False (and qxlfNone) when none could read it.
  bool LoadFromStreamEx(TStream& Stream, TQXLoadFormats Allowed, TQXLoadFormat& Found,
                        TQXPlainTextUnicode Unicode = qxptDetect);
  /// The loaded document as a native-format stream (binary unless AsText).
  void SaveQXFToStream(TStream& Stream, bool AsText = false) const;
  /// Clears the hidden document.
  void Clear() { FEditor->Clear(); }

 private:
  std::unique_ptr<TCustomQuillon> FEditor;
};

}  // namespace qx
