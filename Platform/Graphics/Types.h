// Geometry of the graphics layer: points, sizes and rectangles in single-precision device units
// (y grows downwards). A TRectF is held as Left, Top, Right, Bottom; it is "normal" when
// Right >= Left and Bottom >= Top. Used by the canvas, the document package and the visualizers.
#pragma once

#include <algorithm>

namespace qx {

struct TPointF {
  float X = 0, Y = 0;
  constexpr TPointF() = default;
  constexpr TPointF(float AX, float AY) : X(AX), Y(AY) {}
  constexpr TPointF operator+(TPointF P) const { return {X + P.X, Y + P.Y}; }
  constexpr TPointF operator-(TPointF P) const { return {X - P.X, Y - P.Y}; }
  constexpr bool operator==(const TPointF&) const = default;
};

struct TSizeF {
  float Width = 0, Height = 0;
  constexpr TSizeF() = default;
  constexpr TSizeF(float W, float H) : Width(W), Height(H) {}
  constexpr bool operator==(const TSizeF&) const = default;
};

struct TRectF {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr TRectF() = default;
  constexpr TRectF(float L, float T, float R, float B) : Left(L), Top(T), Right(R), Bottom(B) {}
  /// A rectangle at P with the given size.
  constexpr TRectF(TPointF P, TSizeF S) : Left(P.X), Top(P.Y), Right(P.X + S.Width), Bottom(P.Y + S.Height) {}

  constexpr float Width() const { return Right - Left; }
  constexpr float Height() const { return Bottom - Top; }
  constexpr TSizeF Size() const { return {Width(), Height()}; }
  constexpr TPointF TopLeft() const { return {Left, Top}; }
  constexpr TPointF BottomRight() const { return {Right, Bottom}; }
  constexpr TPointF CenterPoint() const { return {(Left + Right) / 2, (Top + Bottom) / 2}; }
  /// True when the rectangle encloses no area (zero or negative width or height).
  constexpr bool IsEmpty() const { return !(Right > Left) || !(Bottom > Top); }
  /// True when P lies inside; the left and top edges belong to the rectangle, right and bottom not.
  constexpr bool Contains(TPointF P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
  /// The same rectangle with Left <= Right and Top <= Bottom.
  constexpr TRectF Normalized() const {
    return {std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right), std::max(Top, Bottom)};
  }
  /// Moves the rectangle by (DX, DY).
  constexpr void Offset(float DX, float DY) { Left += DX; Right += DX; Top += DY; Bottom += DY; }
  /// Grows the rectangle by DX on the left and right and DY on the top and bottom (shrinks if negative).
  constexpr void Inflate(float DX, float DY) { Left -= DX; Right += DX; Top -= DY; Bottom += DY; }
  constexpr bool operator==(const TRectF&) const = default;
};

}  // namespace qx
