// The canvas on cairo: pens, brushes, gradients and shapes.
#include "Graphics/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qx {

namespace {

// The drawing methods test their coordinates with these before they touch the context, so a NaN or
// an infinity leaves no half-built path behind.
bool Finite(TPointF P) { return std::isfinite(P.X) && std::isfinite(P.Y); }
bool Finite(const TRectF& R) { return Finite(R.TopLeft()) && Finite(R.BottomRight()); }
bool Finite(float V) { return std::isfinite(V); }

// Cairo takes colours that are not premultiplied, so only alpha is scaled: alpha 128 with opacity
// 128 gives about 0.25.
void SetColor(cairo_t* Cr, TAlphaColor C, std::uint8_t Opacity = 255) {
  cairo_set_source_rgba(Cr, RedOf(C) / 255.0, GreenOf(C) / 255.0, BlueOf(C) / 255.0,
                        AlphaOf(C) / 255.0 * (Opacity / 255.0));
}

// Adds a unit circle under a scaled matrix. Points are transformed as they are added and
// cairo_restore keeps the path, so a later stroke has an even width. R must not be empty, since a
// zero scale puts the context in an error state.
void AddEllipse(cairo_t* Cr, const TRectF& R) {
  cairo_save(Cr);
  cairo_translate(Cr, (R.Left + R.Right) / 2.0, (R.Top + R.Bottom) / 2.0);
  cairo_scale(Cr, R.Width() / 2.0, R.Height() / 2.0);
  // Keeps cairo from joining the arc to an earlier current point with a line.
  cairo_new_sub_path(Cr);
  cairo_arc(Cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(Cr);
  cairo_restore(Cr);
}

// Needs at least one point. It starts from the first point rather than from zero, which would
// stretch the box to the origin.
TRectF BoundsOf(std::span<const TPointF> Points) {
  TRectF B(Points[0].X, Points[0].Y, Points[0].X, Points[0].Y);
  for (TPointF P : Points) {
    B.Left = std::min(B.Left, P.X);
    B.Top = std::min(B.Top, P.Y);
    B.Right = std::max(B.Right, P.X);
    B.Bottom = std::max(B.Bottom, P.Y);
  }
  return B;
}

}  // namespace

// --- TPathData ----------------------------------------------------------------------------

void TPathData::MoveTo(TPointF P) { FOps.push_back({opMove, {P, {}, {}}}); }
void TPathData::LineTo(TPointF P) { FOps.push_back({opLine, {P, {}, {}}}); }
// Slots 0 and 1 hold the controls and slot 2 the end point; CurrentPoint and DrawPath rely on this
// order.
void TPathData::CurveTo(TPointF C1, TPointF C2, TPointF P) { FOps.push_back({opCurve, {C1, C2, P}}); }
void TPathData::ClosePath() { FOps.push_back({opClose, {}}); }

TPointF TPathData::CurrentPoint() const {
  const TOp& Op = FOps.back();
  return Op.Kind == opCurve ? Op.P[2] : Op.P[0];
}

void TPathData::AddArc(const TRectF& R, double StartAngle, double SweepAngle, bool Connect) {
  const double Cx = (R.Left + R.Right) / 2.0, Cy = (R.Top + R.Bottom) / 2.0;
  const double Rx = R.Width() / 2.0, Ry = R.Height() / 2.0;
  auto At = [&](double A) { return TPointF(float(Cx + Rx * std::cos(A)), float(Cy + Ry * std::sin(A))); };
  // More than a full turn would only retrace the ellipse.
  SweepAngle = std::clamp(SweepAngle, -360.0, 360.0);
  const double A0 = StartAngle * std::numbers::pi / 180, Sweep = SweepAngle * std::numbers::pi / 180;
  if (Connect && HasCurrentPoint())
    LineTo(At(A0));
  else
    MoveTo(At(A0));
  // Quarter turns at most per curve keep the cubic approximation within a tiny fraction of a pixel.
  const int Parts = std::max(1, int(std::ceil(std::fabs(Sweep) / (std::numbers::pi / 2) - 1e-9)));
  // K is the length of the control arms on a unit circle, about 0.5523 for a quarter turn. A sweep
  // of 200 degrees gives 3 parts of 66.7 degrees. For a negative sweep Step and K are both
  // negative, so the arms point the other way.
  const double Step = Sweep / Parts, K = 4.0 / 3.0 * std::tan(Step / 4);
  for (int I = 0; I < Parts; ++I) {
    const double A = A0 + I * Step, B = A + Step;
    // C1 lies ahead of the start along its tangent and C2 behind the end along its own, so
    // neighbouring parts meet without a corner.
    const TPointF C1(float(Cx + Rx * (std::cos(A) - K * std::sin(A))), float(Cy + Ry * (std::sin(A) + K * std::cos(A))));
    const TPointF C2(float(Cx + Rx * (std::cos(B) + K * std::sin(B))), float(Cy + Ry * (std::sin(B) - K * std::cos(B))));
    CurveTo(C1, C2, At(B));
  }
}

void TPathData::AddEllipse(const TRectF& R) {
  AddArc(R, 0, 360, false);
  ClosePath();
}

// Close operations add no points, and unused slots are skipped because they would distort the box.
// Controls can lie beyond the curve: an arc from 45 to 135 degrees on a unit circle reaches 1, its
// controls about 1.10.
TRectF TPathData::GetBounds() const {
  std::vector<TPointF> Points;
  for (const TOp& Op : FOps)
    for (int I = 0; I < (Op.Kind == opCurve ? 3 : Op.Kind == opClose ? 0 : 1); ++I) Points.push_back(Op.P[I]);
  return Points.empty() ? TRectF() : BoundsOf(Points);
}

// --- TCanvas ------------------------------------------------------------------------------

TCanvas::TCanvas(TBitmap& Target)
    : FBitmap(&Target), FSurface(cairo_surface_reference(Target.GetSurface())), FCairo(cairo_create(FSurface)) {}

// FBitmap stays null, so GetBitmap returns null and DrawBitmap never takes its source for the
// target.
TCanvas::TCanvas(cairo_surface_t* Surface)
    : FSurface(cairo_surface_reference(Surface)), FCairo(cairo_create(FSurface)) {}

// The context is released before the flush, which completes the drawing for code that reads the
// pixels directly. The last call drops only the canvas's own reference.
TCanvas::~TCanvas() {
  cairo_destroy(FCairo);
  cairo_surface_flush(FSurface);
  cairo_surface_destroy(FSurface);
}

bool TCanvas::InsideFrame() const { return Pen.Style == psInsideFrame && Pen.Width > 0; }

// The fresh context starts without the clip, origin and saved states of the failed one.
void TCanvas::Recover() {
  // A failed cairo context stays failed; start a fresh one so later drawing still works.
  if (cairo_status(FCairo) == CAIRO_STATUS_SUCCESS) return;
  cairo_destroy(FCairo);
  FCairo = cairo_create(FSurface);
  // Left at its old count, this would let RestoreState call cairo_restore with nothing saved,
  // which puts the new context in an error state.
  FSavedStates = 0;
}

// Expects the shape as the current path. The preserving calls keep that path from the fill to the
// stroke, so the outline lies over the fill.
void TCanvas::FillAndStroke(const TRectF& Bounds, TFillRule Rule, bool Fill, bool Stroke) {
  cairo_t* Cr = FCairo;
  cairo_set_antialias(Cr, FAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(Cr, Rule == frEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // The empty branch skips the fill and leaves the stroke below to run.
  if (!Fill) {
  } else if (Brush.Kind == bkGradient && !Brush.Gradient.Stops.empty()) {
    const TGradient& G = Brush.Gradient;
    // The unit box lets absolute positions through unchanged. Otherwise, for Bounds from (10, 20)
    // to (110, 70), positions (0, 0) and (1, 0) become (10, 20) and (110, 20).
    const TRectF Box = G.Absolute ? TRectF(0, 0, 1, 1) : Bounds;
    cairo_pattern_t* P = cairo_pattern_create_linear(
        Box.Left + G.StartPosition.X * Box.Width(), Box.Top + G.StartPosition.Y * Box.Height(),
        Box.Left + G.StopPosition.X * Box.Width(), Box.Top + G.StopPosition.Y * Box.Height());
    for (const TGradientStop& S : G.Stops)
      cairo_pattern_add_color_stop_rgba(P, std::clamp(S.Offset, 0.0f, 1.0f), RedOf(S.Color) / 255.0,
                                        GreenOf(S.Color) / 255.0, BlueOf(S.Color) / 255.0,
                                        AlphaOf(S.Color) / 255.0 * (Brush.Opacity / 255.0));
    cairo_set_source(Cr, P);
    // The context holds its own reference to the pattern, so this one can go before the fill.
    cairo_pattern_destroy(P);
    cairo_fill_preserve(Cr);
  } else if (Brush.Kind != bkNone) {
    // A gradient without stops also comes here and fills with Color.
    SetColor(Cr, Brush.Color, Brush.Opacity);
    cairo_fill_preserve(Cr);
  }
  if (Stroke && Pen.Style != psClear && Pen.Width > 0 && Finite(Pen.Width)) {
    const double W = Pen.Width;
    cairo_set_line_width(Cr, W);
    cairo_set_line_join(Cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(Cr, CAIRO_LINE_CAP_BUTT);
    // Lengths alternate between drawn and skipped and grow with the pen: at width 2 a dash is 6
    // pixels on and 2 off.
    const double Dash[] = {3 * W, W}, Dot[] = {W, W}, DashDot[] = {3 * W, W, W, W},
                 DashDotDot[] = {3 * W, W, W, W, W, W};
    switch (Pen.Style) {
      case psDash: cairo_set_dash(Cr, Dash, 2, 0); break;
      case psDot: cairo_set_dash(Cr, Dot, 2, 0); break;
      case psDashDot: cairo_set_dash(Cr, DashDot, 4, 0); break;
      case psDashDotDot: cairo_set_dash(Cr, DashDotDot, 6, 0); break;
      // The context keeps its dash pattern between shapes, so solid and inside-frame pens must
      // clear what an earlier pen set.
      default: cairo_set_dash(Cr, nullptr, 0, 0); break;
    }
    SetColor(Cr, Pen.Color);
    cairo_stroke_preserve(Cr);
  }
  // The preserved path would otherwise become part of the next shape.
  cairo_new_path(Cr);
  Recover();
}

// The SOURCE operator overwrites pixels, alpha included, where the default would blend. Save and
// restore bring back the previous operator; the paint stays within the current clip.
void TCanvas::Clear(TAlphaColor Color) {
  cairo_save(FCairo);
  cairo_set_operator(FCairo, CAIRO_OPERATOR_SOURCE);
  SetColor(FCairo, Color);
  cairo_paint(FCairo);
  cairo_restore(FCairo);
}

void TCanvas::Rectangle(const TRectF& Rect) {
  if (!Finite(Rect)) return;
  // Bounds keeps the full rectangle for gradients while R may shrink for the pen.
  const TRectF Bounds = Rect.Normalized();
  TRectF R = Bounds;
  if (InsideFrame()) {
    // A stroke is centred on its path, so moving the path in by half the width puts the outer edge
    // on the rectangle: a width of 4 moves each side in by 2.
    R.Inflate(-Pen.Width / 2, -Pen.Width / 2);
    if (R.IsEmpty()) {
      // The outline covers the whole rectangle.
      if (Bounds.IsEmpty()) return;
      // This branch does not pass through FillAndStroke, so it sets the anti-aliasing itself.
      cairo_set_antialias(FCairo, FAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
      cairo_rectangle(FCairo, Bounds.Left, Bounds.Top, Bounds.Width(), Bounds.Height());
      SetColor(FCairo, Pen.Color);
      cairo_fill(FCairo);
      Recover();
      return;
    }
  }
  cairo_rectangle(FCairo, R.Left, R.Top, R.Width(), R.Height());
  FillAndStroke(Bounds, frWinding);
}

void TCanvas::Ellipse(const TRectF& Rect) { Pie(Rect, 0, 360); }

void TCanvas::Pie(const TRectF& Rect, float StartAngle, float SweepAngle) {
  if (!Finite(Rect) || !Finite(StartAngle) || !Finite(SweepAngle) || SweepAngle == 0) return;
  const TRectF Bounds = Rect.Normalized();
  TRectF R = Bounds;
  if (InsideFrame()) R.Inflate(-Pen.Width / 2, -Pen.Width / 2);
  if (R.IsEmpty()) {
    // The outline covers the whole shape.
    if (Bounds.IsEmpty() || !InsideFrame()) return;
    // The shape is drawn again as a solid fill in the pen's colour. With the style set to psClear,
    // InsideFrame is False in the nested call, so R is not shrunk and the recursion stops after
    // one level. Pen and Brush are public settings, so both are put back.
    const TBrush Saved = Brush;
    const TPen SavedPen = Pen;
    Brush = TBrush{bkSolid, Pen.Color, 255, {}};
    Pen.Style = psClear;
    Pie(Bounds, StartAngle, SweepAngle);
    Brush = Saved;
    Pen = SavedPen;
    return;
  }
  // Reduces whole turns and keeps the sign: 725 becomes 5, and -30 stays.
  StartAngle = std::fmod(StartAngle, 360.0f);
  // A whole ellipse takes its own route, because the sector path would add lines to the centre.
  if (std::fabs(SweepAngle) >= 360) {
    AddEllipse(FCairo, R);
  } else {
    const double A1 = StartAngle * std::numbers::pi / 180, A2 = (StartAngle + SweepAngle) * std::numbers::pi / 180;
    cairo_save(FCairo);
    cairo_translate(FCairo, (R.Left + R.Right) / 2.0, (R.Top + R.Bottom) / 2.0);
    cairo_scale(FCairo, R.Width() / 2.0, R.Height() / 2.0);
    cairo_move_to(FCairo, 0, 0);
    // cairo_arc only runs towards larger angles, adding full turns to the end as needed. From 90
    // over -30 it would cover 330 degrees, so negative sweeps use the other call.
    if (SweepAngle > 0)
      cairo_arc(FCairo, 0, 0, 1, A1, A2);
    else
      cairo_arc_negative(FCairo, 0, 0, 1, A1, A2);
    cairo_close_path(FCairo);
    // The matrix is restored before stroking; otherwise the pen's width would be scaled with the
    // ellipse.
    cairo_restore(FCairo);
  }
  // Bounds is the whole ellipse's rectangle, so sectors of one ellipse share the same gradient
  // placement.
  FillAndStroke(Bounds, frWinding);
}

void TCanvas::Polygon(std::span<const TPointF> Points, TFillRule Rule) {
  if (Points.size() < 2 || !std::all_of(Points.begin(), Points.end(), [](TPointF P) { return Finite(P); })) return;
  cairo_move_to(FCairo, Points[0].X, Points[0].Y);
  for (std::size_t I = 1; I < Points.size(); ++I) cairo_line_to(FCairo, Points[I].X, Points[I].Y);
  cairo_close_path(FCairo);
  FillAndStroke(BoundsOf(Points), Rule);
}

void TCanvas::Line(TPointF A, TPointF B) {
  if (!Finite(A) || !Finite(B)) return;
  const TBrushKind Kind = Brush.Kind;
  // The brush is switched off for the call so that the path is only stroked, then gets its kind
  // back.
  Brush.Kind = bkNone;
  cairo_move_to(FCairo, A.X, A.Y);
  cairo_line_to(FCairo, B.X, B.Y);
  FillAndStroke(TRectF(A.X, A.Y, B.X, B.Y).Normalized(), frWinding);
  Brush.Kind = Kind;
}

void TCanvas::Arc(const TRectF& Rect, float StartAngle, float SweepAngle) {
  if (!Finite(Rect) || !Finite(StartAngle) || !Finite(SweepAngle) || SweepAngle == 0) return;
  const TRectF R = Rect.Normalized();
  if (R.IsEmpty()) return;
  TPathData Path;
  // The figure stays open, so unlike Pie no lines to the centre are drawn.
  Path.AddArc(R, std::fmod(StartAngle, 360.0f), SweepAngle, false);
  DrawPath(Path, frWinding, false, true);
}

void TCanvas::SaveState() {
  cairo_save(FCairo);
  ++FSavedStates;
}

void TCanvas::RestoreState() {
  // Without a matching save, cairo_restore would put the context in an error state.
  if (FSavedStates == 0) return;
  cairo_restore(FCairo);
  --FSavedStates;
}

void TCanvas::IntersectClipRect(const TRectF& Rect) {
  if (!Finite(Rect)) return;
  const TRectF R = Rect.Normalized();
  // cairo_clip uses the whole current path, so leftovers would widen the region. It also consumes
  // the path. The clip can only shrink until RestoreState; an empty rectangle hides all later
  // drawing.
  cairo_new_path(FCairo);
  cairo_rectangle(FCairo, R.Left, R.Top, R.Width(), R.Height());
  cairo_clip(FCairo);
}

// Moves add up, and also shift clip rectangles set afterwards; a clip already set stays where it
// is.
void TCanvas::Translate(float DX, float DY) {
  if (std::isfinite(DX) && std::isfinite(DY)) cairo_translate(FCairo, DX, DY);
}

void TCanvas::DrawPath(const TPathData& Path, TFillRule Rule, bool Fill, bool Stroke) {
  // The whole path is checked before its first operation reaches cairo, so one bad point at the
  // end draws nothing.
  for (const auto& Op : Path.FOps)
    if (!Finite(Op.P[0]) || !Finite(Op.P[1]) || !Finite(Op.P[2])) return;
  for (const auto& Op : Path.FOps) {
    switch (Op.Kind) {
      case TPathData::opMove: cairo_move_to(FCairo, Op.P[0].X, Op.P[0].Y); break;
      // Without a current point cairo treats this as a move, so a path may begin with LineTo.
      case TPathData::opLine: cairo_line_to(FCairo, Op.P[0].X, Op.P[0].Y); break;
      case TPathData::opCurve:
        cairo_curve_to(FCairo, Op.P[0].X, Op.P[0].Y, Op.P[1].X, Op.P[1].Y, Op.P[2].X, Op.P[2].Y);
        break;
      case TPathData::opClose: cairo_close_path(FCairo); break;
    }
  }
  FillAndStroke(Path.GetBounds(), Rule, Fill, Stroke);
}

void TCanvas::DrawBitmap(const TBitmap& Source, const TRectF& Dest, float Opacity) {
  const TRectF D = Dest.Normalized();
  if (Source.IsEmpty() || !Finite(D) || D.IsEmpty() || !Finite(Opacity)) return;
  // Drawing a bitmap onto itself reads what it writes; draw from a copy.
  const TBitmap* Src = &Source;
  TBitmap Copy;
  if (Src == FBitmap) {
    // The assignment resets Copy, not Source, so this canvas stays valid; it also flushes what has
    // been drawn so far.
    Copy = Source;
    Src = &Copy;
  }
  cairo_surface_flush(Src->GetSurface());
  cairo_save(FCairo);
  // Edges are padded so scaling does not fade them, and the clip keeps the padding inside Dest.
  cairo_rectangle(FCairo, D.Left, D.Top, D.Width(), D.Height());
  cairo_clip(FCairo);
  // Move first, then scale, so that the bitmap's own coordinates map onto Dest: a 50-pixel width
  // drawn 100 wide scales by 2. Both sizes were found non-empty above, so the scale is not zero.
  cairo_translate(FCairo, D.Left, D.Top);
  cairo_scale(FCairo, D.Width() / Src->GetWidth(), D.Height() / Src->GetHeight());
  cairo_set_source_surface(FCairo, Src->GetSurface(), 0, 0);
  // The extend mode belongs to the pattern that the line above has just created, so it must be set
  // after it.
  cairo_pattern_set_extend(cairo_get_source(FCairo), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(FCairo, std::clamp(Opacity, 0.0f, 1.0f));
  // Takes back the clip, the matrix and the source together, so the context lets go of the
  // bitmap's surface before Copy is destroyed.
  cairo_restore(FCairo);
}

}  // namespace qx
