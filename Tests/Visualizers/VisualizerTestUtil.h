// Helpers of the visualizer tests: a visualizer drawn into a white bitmap, and pixel tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Graphics/Canvas.h"
#include "Support/Render.h"
#include "Visualizers/fmxQXReportValueVisualizer.h"

namespace qx::test {

struct TDrawn {
  TBitmap Bitmap;
  TAlphaColor At(int X, int Y) const { return Bitmap.GetPixel(X, Y); }
  bool White(int X, int Y) const { return At(X, Y) == TAlphaColors::White; }
};

/// V (owned by a collection of its own) drawn for Value into a W x H white bitmap, with the
/// whole bitmap as the cell and as the smallest cell unless MinCell is given.
inline TDrawn DrawVisualizer(TQXReportCustomValueVisualizer& V, int W, int H, const Variant& Value,
                             TQXReportDrawingMode Mode = qxrdmValue, PQXScreenAndDevice PSaD = nullptr,
                             TSizeF MinCell = {-1, -1}, const std::string& Name = "") {
  TDrawn D{TBitmap(W, H)};
  D.Bitmap.Clear(TAlphaColors::White);
  TQXStyle Style;
  {
    TCanvas Canvas(D.Bitmap);
    if (MinCell.Width < 0) MinCell = TSizeF(static_cast<float>(W), static_cast<float>(H));
    V.DisplayValue(Canvas, TRectF(0, 0, static_cast<float>(W), static_cast<float>(H)), MinCell, Value, Style, false,
                   false, PSaD, 96, Mode, true);
  }
  if (!Name.empty() || std::getenv("QX_RENDER_ALL"))
    SaveRender(D.Bitmap, Name.empty() ? StringToUtf8(V.ClassName()) : Name);
  return D;
}

/// A visualizer of class T in a collection of its own, with the range Min..Max.
template <typename T>
struct TOwnVisualizer {
  TQXReportValueVisualizers List{nullptr};
  T* V;
  explicit TOwnVisualizer(Variant Min = 0, Variant Max = 100) : V(List.Add<T>()) {
    V->MinValue = Min;
    V->MaxValue = Max;
  }
  T* operator->() { return V; }
  T& operator*() { return *V; }
};

}  // namespace qx::test
