// Drawing helpers for tests: render through the graphic interface into a bitmap, count pixels,
// and save what was drawn as a PNG to look at (under the build tree's test-renders folder, or
// the folder named by QX_RENDER_DIR). Pixel tests save their drawing when they fail, and always
// when QX_RENDER_ALL is set.
#pragma once

#include <functional>
#include <string>

#include "Graphics/Bitmap.h"
#include "Quillon/QXGraphicInterface.h"

namespace qx::test {

using TDrawProc = std::function<void(TQXGraphicInterface& GI, TQXFMXCanvas* C)>;

/// A Width x Height bitmap filled with Background, drawn on by Draw through a new graphic
/// interface (the canvas is wrapped and released around the call).
TBitmap Render(int Width, int Height, const TDrawProc& Draw, TAlphaColor Background = TAlphaColors::White);

/// Pixels of Bitmap equal to Color, within Area when given (whole pixels, right and bottom
/// edges excluded).
int CountPixels(const TBitmap& Bitmap, TAlphaColor Color);
int CountPixels(const TBitmap& Bitmap, TAlphaColor Color, int Left, int Top, int Right, int Bottom);

/// Writes Bitmap as Name.png into the render folder and returns the file's path.
std::string SaveRender(const TBitmap& Bitmap, const std::string& Name);

}  // namespace qx::test
