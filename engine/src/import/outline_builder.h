#pragma once
// Turns path commands (lines, Bézier curves, elliptical arcs) into polylines
// in millimetres. Points pass through an affine map first, so curves are
// flattened where they end up: the chord tolerance holds in real millimetres
// whatever the source's units or scaling.

#include <vector>

#include "document.h"
#include "import/drawing.h"

namespace orva {

struct Subpath {
  std::vector<double> points;  // flat, mm
  bool closed = false;
};

class OutlineBuilder {
 public:
  // `budget` is charged for every point made.
  OutlineBuilder(const Affine& toMm, PointBudget& budget, double tolerance = 0.01);

  void moveTo(Point p);
  void lineTo(Point p);
  void quadTo(Point c, Point p);
  void cubicTo(Point c1, Point c2, Point p);
  // An SVG elliptical arc from the current point to `p` (radii and rotation in
  // the source's units and degrees).
  void arcTo(double rx, double ry, double rotation, bool largeArc, bool sweep, Point p);
  // A whole ellipse about `centre` from angle a0 to a1 (radians, the source's
  // frame, counter-clockwise in it); `rotation` in radians.
  void ellipse(Point centre, double rx, double ry, double rotation, double a0, double a1, bool asNewSubpath);
  void close();

  Point current() const { return current_; }  // in source units
  bool hasCurrent() const { return started_; }

  // Ends the open subpath and hands over everything made so far.
  std::vector<Subpath> take();

 private:
  void emit(Point mm);
  void endSubpath();

  Affine toMm_;
  PointBudget& budget_;
  double tolerance_;
  std::vector<Subpath> done_;
  Subpath open_;
  Point current_{}, start_{};
  Point lastMm_{};
  bool started_ = false;
};

}  // namespace orva
