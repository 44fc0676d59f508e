// The geometry of the shapes, drawn through the graphic interface.
#include "Visualizers/fmxQXReportShapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Rtl/PropertyStreaming.h"

namespace qx {

// --- TQXReportShapeProperties ------------------------------------------------------------

void TQXReportShapeProperties::SetShape(TQXReportShape Value) {
  // An equal value returns before PropChanged, so setting the same value twice notifies once; the
  // other setters follow the same rule.
  if (Value == FShape) return;
  FShape = Value;
  PropChanged();
}

void TQXReportShapeProperties::SetPointCount(int Value) {
  if (Value == FPointCount) return;
  FPointCount = Value;
  PropChanged();
}

void TQXReportShapeProperties::SetMiddlePercent(int Value) {
  if (Value == FMiddlePercent) return;
  FMiddlePercent = Value;
  PropChanged();
}

void TQXReportShapeProperties::SetStartAngle(double Value) {
  // The comparison is exact, so even a tiny rounding difference counts as a change. NaN never
  // equals itself and therefore notifies on every call; DrawShape draws nothing for such an angle.
  if (Value == FStartAngle) return;
  FStartAngle = Value;
  PropChanged();
}

void TQXReportShapeProperties::Assign(const TPersistent* Source) {
  const auto* S = dynamic_cast<const TQXReportShapeProperties*>(Source);
  // A null Source also fails the cast and goes to the base.
  if (!S) return TPersistent::Assign(Source);
  // Copied through the setters one by one, so that each change notifies.
  const int Points = S->FPointCount, Middle = S->FMiddlePercent;
  const double Angle = S->FStartAngle;
  const TQXReportShape Shape = S->FShape;
  // All four values were read before the first notification can run. A listener may see a mixture
  // in between, for example the new point count with the old shape.
  SetPointCount(Points);
  SetMiddlePercent(Middle);
  SetStartAngle(Angle);
  SetShape(Shape);
}

const TPropertyTable& TQXReportShapeProperties::ClassProperties() {
  using P = TQXReportShapeProperties;
  // Built once, on the first call, and chained to the table of TPersistent.
  static const auto table = TPropertyTable::Build<P>(&TPersistent::ClassProperties(), [](TPropertyBuilder<P>& b) {
    b.Enum(u"Shape", &P::GetShape, &P::SetShape, qxrshCircle,
           {u"qxrshCircle", u"qxrshPolygon", u"qxrshStar", u"qxrshRoughGear", u"qxrshBluntPointStar",
            u"qxrshArrow1", u"qxrshArrow2", u"qxrshRing", u"qxrshPolygonInCircle", u"qxrshStarInCircle",
            u"qxrshStarInPolygon", u"qxrshSquare", u"qxrshStopRect", u"qxrshNo", u"qxrshCheck",
            u"qxrshEmoticonSmile", u"qxrshEmoticonLaugh", u"qxrshEmoticonStraight", u"qxrshEmoticonSad",
            u"qxrshEmoticonShout", u"qxrshEmoticonWink", u"qxrshFlag", u"qxrshMan1", u"qxrshWoman1",
            u"qxrshMan2", u"qxrshWoman2"});
    b.Integer(u"PointCount", &P::GetPointCount, &P::SetPointCount, 5);
    b.Integer(u"MiddlePercent", &P::GetMiddlePercent, &P::SetMiddlePercent, 50);
    // Angles within 1e-8 of zero count as the default and are not stored, so rounding leftovers
    // leave no trace in the stream.
    b.Float(u"StartAngle", &P::GetStartAngle, &P::SetStartAngle, 0.0)
        .StoredWhen([](const P& x) { return std::fabs(x.GetStartAngle()) > 1e-8; });
  });
  return *table;
}

// --- DrawShape -----------------------------------------------------------------------------

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double Sqrt2 = std::numbers::sqrt2;
constexpr double Deg = Pi / 180;

using TPoints = std::vector<TPointF>;

// Geometry is computed in double and narrowed to float here, at the last step.
TPointF Pt(double X, double Y) { return {static_cast<float>(X), static_cast<float>(Y)}; }

bool NearZero(double V) { return std::fabs(V) <= 0.001; }

// Everything one drawing needs: the rectangle, the clamped parameters and the radii.
struct TShapeFrame {
  TQXGraphicInterface& GI;
  TQXFMXCanvas* C;
  double Left, Top, Right, Bottom, W, H;
  double MP;           // clamped middle percentage
  std::size_t N;       // point count, capped
  bool EnoughPoints;   // the stored count was at least 3
  double Angle;        // start angle in degrees
  double A0;           // start angle in radians
  double Rx = 0, Ry = 0, IRx = 0, IRy = 0, Cx = 0, Cy = 0;

  // Must run before P, Q, InnerZero or the point builders, because the radii start at 0. The outer
  // radii are cut to whole numbers but the centre is not: a width of 49 gives Rx 24 with Cx at
  // Left + 24.5, and 50 percent then gives IRx 12.
  void Radii() {
    Rx = std::trunc(W / 2);
    Ry = std::trunc(H / 2);
    IRx = MP * Rx / 100;
    IRy = MP * Ry / 100;
    Cx = Left + W / 2;
    Cy = Top + H / 2;
  }
  // True at 0 percent, and also when a side is under 2, since its outer radius is then cut to 0.
  bool InnerZero() const { return NearZero(IRx) || NearZero(IRy); }
  // The polar point: angle clockwise from straight up.
  TPointF P(double Theta, double RX, double RY) const { return Pt(Cx + RX * std::sin(Theta), Cy - RY * std::cos(Theta)); }
  // A point on a true circle, whatever the rectangle's proportions; the arrows and signs are built
  // from these.
  TPointF Q(double Theta, double R) const { return P(Theta, R, R); }

  // The first corner lies at the start angle and the rest follow clockwise: 4 points at angle 0
  // give top, right, bottom, left.
  TPoints RegularPolygon(double RX, double RY) const {
    TPoints V(N);
    for (std::size_t I = 0; I < N; ++I) V[I] = P(A0 + 2 * Pi * double(I) / double(N), RX, RY);
    return V;
  }
  TPoints StarPoints() const {
    // Outer points take the even places and inner ones the odd places, half a step later. With 5
    // points the outer ones are 72 degrees apart, and the first inner one is at 36.
    const double S = 2 * Pi / double(N);
    TPoints V(2 * N);
    for (std::size_t I = 0; I < N; ++I) {
      V[2 * I] = P(A0 + double(I) * S, Rx, Ry);
      V[2 * I + 1] = P(A0 + S / 2 + double(I) * S, IRx, IRy);
    }
    return V;
  }
  // Vertices at A0 - Step/2 + i * Step, outer where Outer(i) says so.
  template <typename F>
  TPoints Teeth(std::size_t Count, double Step, F Outer) const {
    TPoints V(Count);
    for (std::size_t I = 0; I < Count; ++I) {
      // Starting half a step back centres the first pair of outer vertices on the start angle.
      const double T = A0 - Step / 2 + double(I) * Step;
      V[I] = Outer(I) ? P(T, Rx, Ry) : P(T, IRx, IRy);
    }
    return V;
  }
  void Polygon(const TPoints& V) const { GI.Polygon(C, V); }
  void Ellipse(double L, double T, double R, double B) const {
    GI.Ellipse(C, float(L), float(T), float(R), float(B));
  }
};

// Restores the interface's line flag on every way out: the style's interface is shared.
class TFlagOff {
 public:
  // The old flag is read in the initialiser list, before the body clears it.
  explicit TFlagOff(TQXGraphicInterface& GI) : FGI(GI), FWas(GI.GetGraphicInterfaceFlag()) {
    GI.SetGraphicInterfaceFlag(false);
  }
  ~TFlagOff() { FGI.SetGraphicInterfaceFlag(FWas); }
  TFlagOff(const TFlagOff&) = delete;
  TFlagOff& operator=(const TFlagOff&) = delete;

 private:
  TQXGraphicInterface& FGI;
  bool FWas;
};

// Fills with the pen's colour for a scope (eyes, the flag pole); the brush comes back also when
// drawing raises.
class TPenColorBrush {
 public:
  // The brush is saved before the pen's colour replaces it. Copying is deleted because a second
  // destructor would restore the same handle again.
  TPenColorBrush(TQXGraphicInterface& GI, TQXFMXCanvas* C) : FGI(GI), FC(C), FSaved(GI.SaveBrush(C)) {
    GI.UsePenColorAsBrush(C);
  }
  ~TPenColorBrush() { FGI.RestoreBrush(FC, FSaved); }
  TPenColorBrush(const TPenColorBrush&) = delete;
  TPenColorBrush& operator=(const TPenColorBrush&) = delete;

 private:
  TQXGraphicInterface& FGI;
  TQXFMXCanvas* FC;
  TQXBrushHandle FSaved;
};

// Corners a figure can show: no more than QXMaxShapePoints, nor more than its perimeter has
// pixels (with room for every small figure), so a stored count of 10^9 costs nothing.
std::size_t CapPoints(int PointCount, double W, double H) {
  // Counts below 3 pass through, negative ones as 0; callers rely on EnoughPoints before building
  // a polygon from them.
  if (PointCount < 3) return std::size_t(std::max(PointCount, 0));
  // Circumference of an ellipse, approximated from the mean of its sides: 48 by 48 gives 150.8, so
  // at most 151 corners. A 4 by 4 figure gives 13 and is raised to 16, as is a size that is not
  // finite. QXMaxShapePoints must not be below 16, or the clamp has no valid range.
  const double Perimeter = Pi * (std::fabs(W) + std::fabs(H)) / 2;
  const double Cap = std::clamp(std::isfinite(Perimeter) ? std::ceil(Perimeter) : 0.0, 16.0, double(QXMaxShapePoints));
  return std::min(std::size_t(PointCount), std::size_t(Cap));
}

void DrawSquare(const TShapeFrame& F) {
  const TRectF R = F.GI.AlignRectToPixels(F.C, QXCoordRect(float(F.Left), float(F.Top), float(F.Right), float(F.Bottom)));
  TAlphaColor Color;
  float Width;
  TPenStyle Style;
  F.GI.GetPen(F.C, Color, Width, Style);
  // Puts the pen back when the function is left, also by an exception; it has to exist before the
  // pen is changed below.
  struct TPenBack {
    const TShapeFrame& F;
    TAlphaColor Color;
    float Width;
    TPenStyle Style;
    ~TPenBack() { F.GI.SetPen(F.C, Color, Width, Style); }
  } Back{F, Color, Width, Style};
  // With this style the outline stays inside the rectangle instead of straddling its edge. Other
  // pen styles are kept as they are.
  if (Style == psSolid) F.GI.SetPen(F.C, Color, Width, psInsideFrame);
  F.GI.Rectangle(F.C, R);
}

void DrawArrow(TShapeFrame& F, bool RightAngledHead) {
  F.Radii();
  if (F.InnerZero() || F.Rx == 0) return;
  // The angle at which a point on the outer circle is IRx away from the arrow's axis. At 50
  // percent it is 30 degrees, so the tail corners lie at 150 and 210 degrees from the tip and the
  // shaft's sides run parallel.
  const double B = Pi / 2 - std::acos(std::clamp(F.IRx / F.Rx, -1.0, 1.0));
  TPoints V(7);
  V[0] = F.Q(F.A0, F.Rx);
  V[3] = F.Q(F.A0 + Pi - B, F.Rx);
  V[4] = F.Q(F.A0 + Pi + B, F.Rx);
  if (!RightAngledHead) {
    // The head's base passes through the centre and spans the full diameter; the shaft joins it at
    // IRx on either side.
    V[1] = F.Q(F.A0 + Pi / 2, F.Rx);
    V[6] = F.Q(F.A0 - Pi / 2, F.Rx);
    V[2] = F.Q(F.A0 + Pi / 2, F.IRx);
    V[5] = F.Q(F.A0 - Pi / 2, F.IRx);
  } else {
    // The head's edges leave the tip at 45 degrees to the axis and end level with the shaft's
    // upper corners. With Rx 24 and 25 percent (IRx 6), the head's corner is 18 to the side and 6
    // above the centre, the shaft's corner 6 to the side and 6 above.
    const double D = Sqrt2 * (F.Rx - F.IRx), E = Sqrt2 * F.IRx;
    V[1] = Pt(V[0].X + D * std::sin(F.A0 + Pi - Pi / 4), V[0].Y - D * std::cos(F.A0 + Pi - Pi / 4));
    V[6] = Pt(V[0].X + D * std::sin(F.A0 + Pi + Pi / 4), V[0].Y - D * std::cos(F.A0 + Pi + Pi / 4));
    V[2] = F.Q(F.A0 + Pi / 4, E);
    V[5] = F.Q(F.A0 - Pi / 4, E);
  }
  // The arrow was built on a circle of radius Rx, so heights are now scaled about the centre to
  // fit Ry. InnerZero has already excluded a zero Rx.
  if (F.Rx != F.Ry)
    for (TPointF& P : V) P.Y = float(F.Cy + (P.Y - F.Cy) * F.Ry / F.Rx);
  F.Polygon(V);
}

// The stop sign (a bar cut out of a disc) and the prohibition sign (a ring crossed by a bar).
void DrawSign(TShapeFrame& F, bool Prohibition) {
  F.Radii();
  if (F.InnerZero()) return;
  F.GI.BeginPath(F.C);
  F.GI.PathAddEllipse(F.C, float(F.Left), float(F.Top), float(F.Right), float(F.Bottom));
  // W is the radius of the inner circle and D the thickness of both ring and bar. Using the
  // smaller radius keeps the inner circle round in an oblong rectangle.
  const double M = std::min(F.Rx, F.Ry), W = F.MP * M / 100, D = M - W;
  // The bar's corners lie on the inner circle, so half its thickness must not exceed W. This needs
  // W to be at least a third of M; below that just the disc is drawn.
  if (W > 0 && (D / 2) / W <= 1) {
    // With M 24 and 50 percent, W and D are 12 and Alpha is 60 degrees: the corners lie 6 from the
    // bar's middle line and 10.4 along it. The bar runs across the start angle, so angle 0 makes
    // it horizontal.
    const double Alpha = std::acos((D / 2) / W);
    double A = F.Angle;
    // Quarter turns are treated apart: opposite corners are computed and the other two borrow
    // their coordinates, so the bar's edges are exactly level or upright despite rounding.
    const bool Whole = std::fabs(A - std::trunc(A)) < 0.01 && std::fmod(std::round(A), 90.0) == 0;
    TPointF C0, C1, C2, C3;
    if (Whole) {
      // Brings the angle into 0 to 359 so that the test for 90 and 270 holds: 450 becomes 90, and
      // -90 becomes 270.
      A = std::fmod(std::round(A), 360.0);
      if (A < 0) A += 360;
      const double A0 = A * Deg;
      C0 = F.Q(A0 + Alpha, W);
      C2 = F.Q(A0 + Pi + Alpha, W);
      if (A == 90 || A == 270) {
        C1 = {C2.X, C0.Y};
        C3 = {C0.X, C2.Y};
      } else {
        C1 = {C0.X, C2.Y};
        C3 = {C2.X, C0.Y};
      }
    } else {
      C0 = F.Q(F.A0 + Alpha, W);
      C1 = F.Q(F.A0 + Pi - Alpha, W);
      C2 = F.Q(F.A0 + Pi + Alpha, W);
      C3 = F.Q(F.A0 + 2 * Pi - Alpha, W);
    }
    if (!Prohibition) {
      const TPointF Bar[] = {C0, C1, C2, C3};
      F.GI.PathAddPolygon(F.C, Bar);
    } else {
      const float BL = float(F.Cx - W), BT = float(F.Cy - W), BR = float(F.Cx + W), BB = float(F.Cy + W);
      const double AlphaDeg = Alpha / Deg;
      F.GI.PathAddLine(F.C, C0.X, C0.Y, C3.X, C3.Y);
      // Arc angles run clockwise from the right, hence 270 more than an angle measured from the
      // top. At angle 0 with Alpha 60 the arc starts at 210, where C3 lies, and sweeps 120 back to
      // C0, closing the segment on one side of the bar.
      F.GI.PathAddArc(F.C, BL, BT, BR, BB, A + 270 - AlphaDeg, 2 * AlphaDeg);
      F.GI.PathCloseFigure(F.C);
      F.GI.PathAddLine(F.C, C2.X, C2.Y, C1.X, C1.Y);
      F.GI.PathAddArc(F.C, BL, BT, BR, BB, A + 90 - AlphaDeg, 2 * AlphaDeg);
      F.GI.PathCloseFigure(F.C);
    }
  }
  // Outside the condition, so the path is finished and drawn even when it holds no bar.
  F.GI.EndPath(F.C);
  F.GI.DrawPath(F.C, true, true);
}

void DrawCheck(TShapeFrame& F) {
  F.Radii();
  // Thickness of the stroke. In a square rectangle the mark's edges run at 45 degrees, so S /
  // Sqrt2 along each axis offsets an end by S, and the inner corner sits Sqrt2 * S above the outer
  // one.
  const double S = F.MP * F.Ry / 100;
  double V[6][2];
  V[0][0] = F.Left + F.W / 3, V[0][1] = F.Bottom;
  V[1][0] = F.Left, V[1][1] = F.Top + 2 * F.H / 3;
  V[2][0] = V[1][0] + S / Sqrt2, V[2][1] = V[1][1] - S / Sqrt2;
  V[3][0] = V[0][0], V[3][1] = F.Bottom - Sqrt2 * S;
  V[5][0] = F.Right, V[5][1] = F.Top + F.H / 3;
  V[4][0] = V[5][0] - S / Sqrt2, V[4][1] = V[5][1] - S / Sqrt2;
  // A thick stroke can push its upper end above the rectangle; both corners of that end move down
  // equally, keeping its width. With height 48 and 100 percent, V[4] would be at -0.97, so V[5]
  // moves from 16 to 16.97.
  if (V[4][1] < F.Top) {
    V[5][1] = V[5][1] - V[4][1] + F.Top;
    V[4][1] = F.Top;
  }
  // Centre the corners' bounding box in the rectangle.
  double MinX = V[0][0], MaxX = V[0][0], MinY = V[0][1], MaxY = V[0][1];
  for (auto& P : V) {
    MinX = std::min(MinX, P[0]), MaxX = std::max(MaxX, P[0]);
    MinY = std::min(MinY, P[1]), MaxY = std::max(MaxY, P[1]);
  }
  // Half the difference between the gaps on opposite sides, which makes them equal.
  const double DX = ((F.Right - MaxX) - (MinX - F.Left)) / 2, DY = ((F.Bottom - MaxY) - (MinY - F.Top)) / 2;
  TPoints Points;
  for (auto& P : V) Points.push_back(Pt(P[0] + DX, P[1] + DY));
  F.Polygon(Points);
}

void DrawEmoticon(TShapeFrame& F, TQXReportShape Shape) {
  F.Radii();
  F.Ellipse(F.Left, F.Top, F.Right, F.Bottom);
  // Without a usable inner ellipse the face stays blank, with neither eyes nor mouth.
  if (!(F.IRx > 0.001) || !(F.IRy > 0.001)) return;
  const double K = F.MP / 100;
  const float ML = float(F.Cx + (F.Left - F.Cx) * K), MT = float(F.Cy + (F.Top - F.Cy) * K),
              MR = float(F.Cx + (F.Right - F.Cx) * K), MB = float(F.Cy + (F.Bottom - F.Cy) * K);
  auto OnInner = [&F](double Phi) {
    // The polar form of an ellipse, so Phi is the real direction from the centre even when the
    // radii differ.
    const double R = F.IRx * F.IRy / std::sqrt(std::pow(F.IRx * std::sin(Phi), 2) + std::pow(F.IRy * std::cos(Phi), 2));
    return Pt(F.Cx + R * std::cos(Phi), F.Cy + R * std::sin(Phi));
  };
  switch (Shape) {
    case qxrshEmoticonSmile: F.GI.Arc(F.C, ML, MT, MR, MB, 20, 140); break;
    case qxrshEmoticonWink: F.GI.Arc(F.C, ML, MT, MR, MB, 0, 120); break;
    case qxrshEmoticonLaugh: {
      F.GI.Arc(F.C, ML, MT, MR, MB, 20, 140);
      // The chord joins the ends of the arc above, which starts at 20 degrees and sweeps 140,
      // ending at 160.
      const TPointF P1 = OnInner(20 * Deg), P2 = OnInner(160 * Deg);
      F.GI.Line(F.C, P1.X, P1.Y, P2.X, P2.Y);
      break;
    }
    case qxrshEmoticonStraight: {
      // Finds where the face's outline is at the mouth's height; the mouth takes the middle half
      // of that width. With radii 24 and 50 percent the outline is 20.8 from the centre and the
      // mouth reaches 10.4 each way. X1 is the right end, so D is negative.
      const double Theta = Pi / 2 - std::acos(std::clamp(F.IRy / F.Ry, -1.0, 1.0));
      const double X1 = F.Cx + F.Rx * std::cos(Theta), X2 = F.Cx + F.Rx * std::cos(Pi - Theta);
      const double D = (X2 - X1) / 4;
      const float Y = float(F.Cy + F.IRy);
      F.GI.Line(F.C, float(X1 + D), Y, float(X2 - D), Y);
      break;
    }
    case qxrshEmoticonSad: {
      // The upper half of a small ellipse centred midway between the face's centre and its bottom.
      const double Y0 = F.Cy + F.Ry / 2;
      F.GI.Arc(F.C, float(F.Cx - 0.6 * F.IRx), float(Y0 - 0.4 * F.IRy), float(F.Cx + 0.6 * F.IRx),
               float(Y0 + 0.4 * F.IRy), 180, 180);
      break;
    }
    case qxrshEmoticonShout: {
      // The open mouth is centred at the same height; its diameters equal the inner radii.
      const double L = F.Cx - F.MP * F.Rx / 200, T = F.Cy + (0.5 - F.MP / 200) * F.Ry;
      F.Ellipse(L, T, L + F.MP * F.Rx / 100, T + F.MP * F.Ry / 100);
      break;
    }
    default: break;
  }
  // The eyes lie at half the inner ellipse's size, on its diagonals: 4.24 sideways and up for a 48
  // by 48 face at 50 percent.
  const double Ex1 = F.Cx + ((F.Left - F.Cx) * F.MP / 200) / Sqrt2, Ex2 = F.Cx + ((F.Right - F.Cx) * F.MP / 200) / Sqrt2;
  const double Ey = F.Cy + ((F.Top - F.Cy) * F.MP / 200) / Sqrt2;
  // At least 1, so that the eyes stay visible in small faces.
  const double R = std::max(std::min(F.IRx, F.IRy) / (Shape == qxrshEmoticonShout ? 4 : 8), 1.0);
  // Comes after the mouth, because the shouting mouth is filled with the face's own brush.
  TPenColorBrush Eyes(F.GI, F.C);
  F.Ellipse(Ex1 - R, Ey - R, Ex1 + R, Ey + R);
  // The winking eye is a line running outwards from the eye's position.
  if (Shape == qxrshEmoticonWink)
    F.GI.Line(F.C, float(Ex2), float(Ey), float(Ex2 + 3 * R), float(Ey));
  else
    F.Ellipse(Ex2 - R, Ey - R, Ex2 + R, Ey + R);
}

void DrawFlag(const TShapeFrame& F, int PointCount) {
  // The stored count selects the cloth: 3 or fewer a pennant, 4 a rectangle, 5 or more a cloth
  // with a notch. It needs no minimum here.
  const int Corners = PointCount <= 3 ? 3 : PointCount == 4 ? 4 : 5;
  // The cloth starts a tenth of the width in, and the pole is normally half as wide, leaving a
  // gap: at width 48 the pole ends at 2.4 and the cloth begins at 4.8.
  const double X0 = F.Left + 2 * F.W / 20, Hc = F.H * F.MP / 100;
  TPoints V(static_cast<std::size_t>(Corners));
  // The two corners at the pole are set first because the cases below read their heights.
  V.front() = Pt(X0, F.Top);
  V.back() = Pt(X0, F.Top + Hc);
  switch (Corners) {
    case 3: V[1] = Pt(F.Right, (V[0].Y + V[2].Y) / 2); break;
    case 4: V[1] = Pt(F.Right, F.Top), V[2] = Pt(F.Right, V[3].Y); break;
    default:
      V[1] = Pt(F.Right, F.Top);
      V[2] = Pt(F.Right - 0.38 * (F.Right - X0), (V[0].Y + V[4].Y) / 2);
      V[3] = Pt(F.Right, V[4].Y);
      break;
  }
  F.Polygon(V);
  TPenColorBrush Pole(F.GI, F.C);
  F.GI.Rectangle(F.C, float(F.Left), float(F.Top), float(F.Left + std::max(F.W / 20, 2.0)), float(F.Bottom));
}

void DrawPerson(TShapeFrame& F, TQXReportShape Shape) {
  F.Radii();
  const double Cx = F.Cx, I = F.IRx;
  double HeadRadius;
  if (Shape == qxrshMan1 || Shape == qxrshWoman1) {
    // The triangle stands on its point for qxrshMan1 and on its base for qxrshWoman1. The middle
    // percentage sets just the body's width; the heights depend on the rectangle.
    const double Y = F.Top + F.H / 3;
    if (Shape == qxrshMan1)
      F.Polygon({Pt(Cx - I, Y), Pt(Cx + I, Y), Pt(Cx, F.Bottom)});
    else
      F.Polygon({Pt(Cx, Y), Pt(Cx - I, F.Bottom), Pt(Cx + I, F.Bottom)});
    HeadRadius = std::max(F.H / 8, 1.0);
  } else {
    // One outline of eight corners: a body tapering between Ya and Yb, then a narrower block down
    // to the bottom. The two figures swap the widths of shoulders and hem.
    const double Ya = F.Top + 0.3 * F.H, Yb = F.Top + 0.67 * F.H, B = F.Bottom;
    const double Top = Shape == qxrshMan2 ? 1 : 0.62, Hem = Shape == qxrshMan2 ? 0.62 : 1;
    F.Polygon({Pt(Cx - Top * I, Ya), Pt(Cx + Top * I, Ya), Pt(Cx + Hem * I, Yb), Pt(Cx + 0.5 * I, Yb),
               Pt(Cx + 0.5 * I, B), Pt(Cx - 0.5 * I, B), Pt(Cx - 0.5 * I, Yb), Pt(Cx - Hem * I, Yb)});
    // At height 48 the head ends at 12.2, above the shoulders at 14.4.
    HeadRadius = std::max(0.127 * F.H, 1.0);
  }
  F.Ellipse(Cx - HeadRadius, F.Top, Cx + HeadRadius, F.Top + 2 * HeadRadius);
}

}  // namespace

void DrawShape(TQXGraphicInterface& GraphicInterface, TQXFMXCanvas* Canvas, TQXReportShape Shape,
               const TRectF& Rect, int MiddlePercent, int PointCount, double StartAngle) {
  // Leaves before the interface's flag is touched, so a bad stored shape or angle has no effect at
  // all.
  if (!IsValidReportShape(Shape) || !std::isfinite(StartAngle)) return;
  // The values are matched to the fields by position, so their order must follow the declaration
  // in TShapeFrame.
  TShapeFrame F{GraphicInterface,
                Canvas,
                Rect.Left,
                Rect.Top,
                Rect.Right,
                Rect.Bottom,
                double(Rect.Right) - Rect.Left,
                double(Rect.Bottom) - Rect.Top,
                double(std::clamp(MiddlePercent, 0, 100)),
                CapPoints(PointCount, double(Rect.Right) - Rect.Left, double(Rect.Bottom) - Rect.Top),
                PointCount >= 3,
                StartAngle,
                StartAngle * Deg};
  // Lives until the function ends, so the early returns in the switch also restore the flag.
  TFlagOff Flag(GraphicInterface);
  auto PathBegin = [&F] {
    F.GI.BeginPath(F.C);
    F.GI.PathAddEllipse(F.C, float(F.Left), float(F.Top), float(F.Right), float(F.Bottom));
  };
  auto PathEnd = [&F] {
    F.GI.EndPath(F.C);
    F.GI.DrawPath(F.C, true, true);
  };
  switch (Shape) {
    case qxrshCircle: F.Ellipse(F.Left, F.Top, F.Right, F.Bottom); break;
    case qxrshSquare: DrawSquare(F); break;
    case qxrshPolygon:
      if (!F.EnoughPoints) return;
      F.Radii();
      F.Polygon(F.RegularPolygon(F.Rx, F.Ry));
      break;
    case qxrshStar:
      if (!F.EnoughPoints) return;
      F.Radii();
      // Unlike the gear, a star is drawn at 0 percent too, its inner points all falling on the
      // centre.
      F.Polygon(F.StarPoints());
      break;
    case qxrshRoughGear:
      if (!F.EnoughPoints) return;
      F.Radii();
      if (F.InnerZero()) return;
      // Four vertices a tooth, two outer and two inner. With 5 teeth they are 18 degrees apart:
      // outer at -9 and 9, inner at 27 and 45, and the next tooth at 63.
      F.Polygon(F.Teeth(4 * F.N, Pi / (2 * double(F.N)), [](std::size_t I) { return I % 4 < 2; }));
      break;
    case qxrshBluntPointStar:
      if (!F.EnoughPoints) return;
      F.Radii();
      if (F.InnerZero()) return;
      // Three vertices a point: with 5 points, outer at -12 and 12 degrees and inner at 36.
      F.Polygon(F.Teeth(3 * F.N, 2 * Pi / (3 * double(F.N)), [](std::size_t I) { return I % 3 < 2; }));
      break;
    case qxrshArrow1: DrawArrow(F, false); break;
    case qxrshArrow2: DrawArrow(F, true); break;
    case qxrshRing: {
      PathBegin();
      // The hole is the rectangle scaled about its centre, without the whole-number radii used
      // elsewhere.
      const double Mx = (F.Left + F.Right) / 2, My = (F.Top + F.Bottom) / 2, K = F.MP / 100;
      F.GI.PathAddEllipse(F.C, float(Mx + (F.Left - Mx) * K), float(My + (F.Top - My) * K),
                          float(Mx + (F.Right - Mx) * K), float(My + (F.Bottom - My) * K));
      PathEnd();
      break;
    }
    case qxrshPolygonInCircle:
      PathBegin();
      // With too few points the plain disc is still drawn, since the path already holds it.
      if (F.EnoughPoints) {
        F.Radii();
        if (F.IRx > 0.001 && F.IRy > 0.001) F.GI.PathAddPolygon(F.C, F.RegularPolygon(F.IRx, F.IRy));
      }
      PathEnd();
      break;
    case qxrshStarInCircle:
    case qxrshStarInPolygon: {
      // There is no outer figure to fall back on here, whereas qxrshStarInCircle still draws its
      // disc.
      if (Shape == qxrshStarInPolygon && !F.EnoughPoints) return;
      if (Shape == qxrshStarInCircle) PathBegin();
      if (F.EnoughPoints) {
        F.Radii();
        if (Shape == qxrshStarInPolygon) {
          F.GI.BeginPath(F.C);
          F.GI.PathAddPolygon(F.C, F.RegularPolygon(F.Rx, F.Ry));
        }
        // The star's points stay a pixel inside the outer figure.
        if (F.Rx > 1) F.Rx -= 1;
        if (F.Ry > 1) F.Ry -= 1;
        // The outer radii alone were reduced; the inner ones keep the values Radii gave them.
        if (F.Rx > 0.001 && F.Ry > 0.001) F.GI.PathAddPolygon(F.C, F.StarPoints());
      }
      PathEnd();
      break;
    }
    case qxrshStopRect: DrawSign(F, false); break;
    case qxrshNo: DrawSign(F, true); break;
    case qxrshCheck: DrawCheck(F); break;
    case qxrshEmoticonSmile:
    case qxrshEmoticonLaugh:
    case qxrshEmoticonStraight:
    case qxrshEmoticonSad:
    case qxrshEmoticonShout:
    case qxrshEmoticonWink: DrawEmoticon(F, Shape); break;
    // Gets the stored count rather than the capped F.N, as it just chooses the form of the cloth.
    case qxrshFlag: DrawFlag(F, PointCount); break;
    case qxrshMan1:
    case qxrshWoman1:
    case qxrshMan2:
    case qxrshWoman2: DrawPerson(F, Shape); break;
  }
}

}  // namespace qx
