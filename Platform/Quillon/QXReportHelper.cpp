// The hidden helper editor.
#include "Quillon/QXReportHelper.h"

#include "Quillon/QXFormat.h"

namespace qx {

TQXReportHelper::TQXReportHelper() : FEditor(std::make_unique<TCustomQuillon>()) {}

TQXReportHelper::~TQXReportHelper() = default;

TQXRTFReadProperties& TQXReportHelper::GetRTFReadProperties() const { return FEditor->GetData().GetRTFReadProperties(); }

bool TQXReportHelper::LoadFromStreamEx(TStream& Stream, TQXLoadFormats Allowed, TQXLoadFormat& Found,
                                       TQXPlainTextUnicode Unicode) {
  return FEditor->LoadFromStreamEx(Stream, Allowed, Found, Unicode);
}

void TQXReportHelper::SaveQXFToStream(TStream& Stream, bool AsText) const { FEditor->SaveQXFToStream(Stream, AsText); }

}  // namespace qx
