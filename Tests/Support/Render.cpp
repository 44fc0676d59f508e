#include "Support/Render.h"

#include <cstdlib>
#include <filesystem>

namespace qx::test {

TBitmap Render(int Width, int Height, const TDrawProc& Draw, TAlphaColor Background) {
  TBitmap Bitmap(Width, Height);
  Bitmap.Clear(Background);
  auto GI = QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
  TQXCanvasScope Scope(*GI, &Bitmap.GetCanvas(), false);
  Draw(*GI, Scope.Get());
  return Bitmap;
}

int CountPixels(const TBitmap& Bitmap, TAlphaColor Color) {
  return CountPixels(Bitmap, Color, 0, 0, Bitmap.GetWidth(), Bitmap.GetHeight());
}

int CountPixels(const TBitmap& Bitmap, TAlphaColor Color, int Left, int Top, int Right, int Bottom) {
  int N = 0;
  for (int Y = Top; Y < Bottom; ++Y)
    for (int X = Left; X < Right; ++X) N += Bitmap.GetPixel(X, Y) == Color;
  return N;
}

std::string SaveRender(const TBitmap& Bitmap, const std::string& Name) {
  const char* Env = std::getenv("QX_RENDER_DIR");
  const std::filesystem::path Dir = Env && *Env ? Env : QX_RENDER_DIR;
  std::filesystem::create_directories(Dir);
  const std::string Path = (Dir / (Name + ".png")).string();
  Bitmap.SaveToPNGFile(Path);
  return Path;
}

}  // namespace qx::test
