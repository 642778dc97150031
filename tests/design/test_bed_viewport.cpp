// The viewport mapping, the placement maths and the canvas hit tests.
#include <gtest/gtest.h>

#include <cmath>

#include "design/bed_viewport.h"
#include "design/canvas_hit_test.h"

namespace {

constexpr double kEps = 1e-9;

void expectNear(QPointF a, QPointF b, double eps = kEps) {
  EXPECT_NEAR(a.x(), b.x(), eps);
  EXPECT_NEAR(a.y(), b.y(), eps);
}

Json placement(double x, double y, double w, double h, double r = 0) {
  return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"rotation", r}};
}

// A shape map as the engine gives it: the box of localSize scaled to the
// placement and turned about its centre.
Json shape(const std::string& id, double x, double y, double w, double h, double rot = 0,
           Json layers = Json::array({"L1"}), double lw = 10, double lh = 10) {
  const double r = rot * M_PI / 180, c = std::cos(r), s = std::sin(r);
  const double sx = w / lw, sy = h / lh, cx = x + w / 2, cy = y + h / 2;
  Json t = {c * sx, s * sx, -s * sy, c * sy, cx - c * w / 2 + s * h / 2, cy - s * w / 2 - c * h / 2};
  Json out = {{"id", id},
              {"transform", t},
              {"localSize", {lw, lh}},
              {"placement", placement(x, y, w, h, rot)},
              {"layers", layers}};
  std::array<QPointF, 4> corners = cornersOf(out);
  double l = 1e300, b = 1e300, rr = -1e300, tt = -1e300;
  for (auto p : corners) {
    l = std::min(l, p.x());
    b = std::min(b, p.y());
    rr = std::max(rr, p.x());
    tt = std::max(tt, p.y());
  }
  out["bounds"] = {l, b, rr - l, tt - b};
  return out;
}

TEST(BedViewport, ScreenAndBedAreInverse) {
  BedViewport v;
  v.scale = 3.7;
  v.offset = {12.5, -40};
  v.bedHeight = 300;
  for (QPointF p : {QPointF(0, 0), QPointF(123.4, 56.7), QPointF(-5, 400)}) expectNear(v.toBed(v.toScreen(p)), p);
  expectNear(v.toScreen({0, 300}), v.offset);
  expectNear(v.toScreen({0, 0}), {12.5, -40 + 300 * 3.7});
}

TEST(BedViewport, ZoomKeepsFocalPointAndStopsAtLimits) {
  BedViewport v;
  v.scale = 2;
  v.offset = {30, 40};
  const QPointF focal(500, 300);
  const QPointF under = v.toBed(focal);
  for (double factor : {1.5, 0.3, 7.0}) {
    v.zoom(focal, factor);
    expectNear(v.toBed(focal), under, 1e-9);
  }
  v.zoom(focal, 1000);
  EXPECT_EQ(v.scale, 80);
  const QPointF offsetAtLimit = v.offset;
  v.zoom(focal, 2);
  EXPECT_EQ(v.scale, 80);
  expectNear(v.offset, offsetAtLimit);
  v.zoom(focal, 1e-6);
  EXPECT_EQ(v.scale, 0.2);
  expectNear(v.toBed(focal), under, 1e-9);
}

TEST(BedViewport, Fit) {
  struct Case {
    QSizeF bed, view;
    double scale;
    QPointF offset;
  } cases[] = {
      {{600, 400}, {1248, 848}, 2, {24, 24}},
      {{600, 400}, {1048, 848}, 1000.0 / 600, {24, (848 - 400 * 1000.0 / 600) / 2}},
      {{600, 400}, {40, 848}, 0.2, {(40 - 120) / 2.0, (848 - 80) / 2.0}},
  };
  for (const auto& c : cases) {
    BedViewport v;
    v.fit(c.bed, c.view);
    EXPECT_NEAR(v.scale, c.scale, kEps);
    expectNear(v.offset, c.offset);
    EXPECT_EQ(v.bedHeight, c.bed.height());
  }
  for (auto [bed, view] : {std::pair{QSizeF(600, 400), QSizeF(0, 800)}, {QSizeF(600, 0), QSizeF(800, 800)}}) {
    BedViewport v;
    v.scale = 3;
    v.fit(bed, view);
    EXPECT_EQ(v.scale, 3);
    EXPECT_EQ(v.bedHeight, 400);
    expectNear(v.offset, {0, 0});
  }
}

TEST(ShapeGeometry, Resized) {
  struct Case {
    Json placement;
    int corner;
    QPointF to;
    bool keep;
    double x, y, w, h;
  } cases[] = {
      {placement(10, 10, 20, 10), 2, {40, 30}, false, 10, 10, 30, 20},
      {placement(10, 10, 20, 10), 0, {0, 0}, false, 0, 0, 30, 20},
      {placement(10, 10, 20, 10), 2, {40, 30}, true, 10, 10, 40, 20},
      // the pointer on the anchor: a 0.5 mm box there, never mirrored
      {placement(10, 10, 20, 10), 2, {10, 10}, false, 10, 10, 0.5, 0.5},
      {placement(10, 10, 20, 10), 2, {0, 0}, false, 10, 10, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    Json r = resized(c.placement, c.corner, c.to, c.keep);
    EXPECT_NEAR(r["x"].get<double>(), c.x, kEps) << c.placement << " corner " << c.corner;
    EXPECT_NEAR(r["y"].get<double>(), c.y, kEps);
    EXPECT_NEAR(r["width"].get<double>(), c.w, kEps);
    EXPECT_NEAR(r["height"].get<double>(), c.h, kEps);
  }
  Json extra = placement(1, 2, 3, 4);
  extra["custom"] = "kept";
  EXPECT_EQ(resized(extra, 1, {9, 0}, false)["custom"], "kept");
  EXPECT_EQ(extra["width"], 3);  // the input is never changed
}

TEST(ShapeGeometry, ResizedRotatedKeepsOppositeCorner) {
  for (double rot : {90.0, 33.0, -120.0}) {
    Json s = shape("a", 10, 20, 30, 15, rot, Json::array({"L1"}), 30, 15);
    const auto before = cornersOf(s);
    for (int corner = 0; corner < 4; ++corner) {
      Json p = resized(s["placement"], corner, {100, 90}, false);
      Json moved = shape("a", p["x"], p["y"], p["width"], p["height"], rot, Json::array({"L1"}), 30, 15);
      expectNear(cornersOf(moved)[(corner + 2) % 4], before[(corner + 2) % 4], 1e-9);
    }
  }
}

TEST(ShapeGeometry, ScaledAboutAndApplyT) {
  Json p = placement(10, 20, 30, 40, 15);
  EXPECT_EQ(scaledAbout(p, {3, 4}, 1), p);
  Json s = scaledAbout(p, {10, 20}, 2);
  EXPECT_NEAR(s["x"].get<double>(), 10, kEps);
  EXPECT_NEAR(s["y"].get<double>(), 20, kEps);
  EXPECT_NEAR(s["width"].get<double>(), 60, kEps);
  EXPECT_EQ(s["rotation"], 15);
  expectNear(applyT(Json{1, 0, 0, 1, 0, 0}, {3, 4}), {3, 4});
  expectNear(applyT(Json{0, 1, -1, 0, 0, 0}, {1, 0}), {0, 1});
  EXPECT_EQ(placementOf(Json{{"placement", {{"x", 1}, {"y", 2}}}})["x"].type(), Json::value_t::number_float);
}

// A viewport where one bed millimetre is 10 points, the bed 100 mm high.
BedViewport tenPerMM() {
  BedViewport v;
  v.scale = 10;
  v.bedHeight = 100;
  return v;
}

TEST(HitTest, CornerGrabDistances) {
  // A selected shape 200 points wide: corners from (0,0) to (20,20) mm.
  BedViewport v = tenPerMM();
  Json s = shape("a", 0, 0, 20, 20);
  std::array<QPointF, 4> corners;
  auto bed = cornersOf(s);
  for (int i = 0; i < 4; ++i) corners[i] = v.toScreen(bed[i]);
  const QPointF c2 = corners[2];  // top-right on screen
  const double d = 1 / std::sqrt(2.0);
  struct Case {
    QPointF p;
    std::optional<int> expected;
  } cases[] = {
      {c2 + QPointF(-10 * d, 10 * d), 2},             // 10 points inside
      {c2 + QPointF(-25 * d, 25 * d), std::nullopt},  // 25 inside
      {c2 + QPointF(25 * d, -25 * d), 2},             // 25 outside
      {c2 + QPointF(40 * d, -40 * d), std::nullopt},  // 40 outside
  };
  for (const auto& c : cases) EXPECT_EQ(hit::nearestCorner(corners, c.p), c.expected) << c.p.x() << "," << c.p.y();

  // A 20-point square has no room for four grips and a middle: inside, a
  // grip reaches a third of its side, so its centre (14.1 points from every
  // corner) moves it, a point near a corner still resizes, and from outside
  // the corners are grabbed as on any shape.
  Json small = shape("b", 0, 0, 2, 2);
  auto sb = cornersOf(small);
  for (int i = 0; i < 4; ++i) corners[i] = v.toScreen(sb[i]);
  EXPECT_EQ(hit::nearestCorner(corners, v.toScreen({1, 1})), std::nullopt);
  EXPECT_EQ(hit::nearestCorner(corners, corners[2] + QPointF(-4 * d, 4 * d)), 2);
  EXPECT_EQ(hit::nearestCorner(corners, corners[2] + QPointF(-8 * d, 8 * d)), std::nullopt);
  EXPECT_EQ(hit::nearestCorner(corners, corners[2] + QPointF(25 * d, -25 * d)), 2);
}

TEST(HitTest, ShapeAtKeepsScreenMarginAtEveryZoom) {
  for (double scale : {0.5, 10.0, 60.0}) {
    BedViewport v = tenPerMM();
    v.scale = scale;
    Json view = {{"selection", Json::array()},
                 {"layers", {{{"id", "L1"}, {"visible", true}}}},
                 {"shapes", {shape("a", 10, 10, 20, 20, 30)}}};
    // Just outside the turned box's right corner along the local x axis.
    const auto corners = cornersOf(view["shapes"][0]);
    const QPointF edgeMid = (corners[1] + corners[2]) / 2;
    const QPointF outward(std::cos(M_PI / 6), std::sin(M_PI / 6));
    EXPECT_NE(hit::shapeAt(view, v, v.toScreen(edgeMid + outward * (7.5 / scale))), nullptr) << scale;
    EXPECT_EQ(hit::shapeAt(view, v, v.toScreen(edgeMid + outward * (8.5 / scale))), nullptr) << scale;
  }
}

TEST(HitTest, ATextOnAShapeWinsNearThatShapesEdge) {
  BedViewport v = tenPerMM();
  // Letters 3 mm high round a 40 mm square, drawn under it.
  Json text = shape("t", 6, 6, 48, 48);
  text["kind"] = "text";
  text["text"] = {{"size", 3}, {"path", {{"kind", "path"}, {"closed", true}}}};
  Json square = shape("s", 10, 10, 40, 40);
  Json view = {
      {"selection", Json::array()}, {"layers", {{{"id", "L1"}, {"visible", true}}}}, {"shapes", {text, square}}};
  auto at = [&](QPointF bed) {
    const Json* s = hit::shapeAt(view, v, v.toScreen(bed));
    return s ? s->value("id", "") : std::string("nothing");
  };
  EXPECT_EQ(at({30, 8}), "t");   // the letters below the square
  EXPECT_EQ(at({30, 11}), "t");  // 1 mm inside the square's edge
  EXPECT_EQ(at({12, 30}), "t");
  EXPECT_EQ(at({30, 30}), "s");  // the square's middle
  EXPECT_EQ(at({30, 16}), "s");  // past the letters' height
  // Picked, the square still gives way to its letters near its edge.
  view["selection"] = {"s"};
  EXPECT_EQ(at({30, 11}), "t");
  EXPECT_EQ(at({30, 30}), "s");
  // A text on an arc is no text on that shape.
  view["selection"] = Json::array();
  view["shapes"][0]["text"]["path"]["kind"] = "arc";
  EXPECT_EQ(at({30, 11}), "s");
  EXPECT_EQ(at({30, 8}), "t");
}

TEST(HitTest, OrderVisibilityAndDegenerateTransforms) {
  BedViewport v = tenPerMM();
  Json flat = shape("flat", 0, 0, 10, 10);
  flat["transform"] = {0, 0, 0, 0, 2, 2};
  Json view = {
      {"selection", Json::array()},
      {"layers", {{{"id", "L1"}, {"visible", true}}, {{"id", "hidden"}, {"visible", false}}}},
      {"shapes",
       {shape("below", 0, 0, 10, 10), shape("above", 5, 5, 10, 10), shape("ghost", 40, 40, 5, 5, 0, {"hidden"}),
        shape("stray", 60, 60, 5, 5, 0, {"nowhere"}), shape("bare", 80, 80, 5, 5, 0, Json::array()), flat}}};
  auto idAt = [&](QPointF bed) {
    const Json* s = hit::shapeAt(view, v, v.toScreen(bed));
    return s ? (*s)["id"].get<std::string>() : std::string("none");
  };
  EXPECT_EQ(idAt({7, 7}), "above");
  EXPECT_EQ(idAt({42, 42}), "none");   // hidden layer
  EXPECT_EQ(idAt({62, 62}), "stray");  // unknown layer counts as visible
  EXPECT_EQ(idAt({82, 82}), "none");   // no layers at all
  view["selection"] = {"below", "ghost", "bare"};
  EXPECT_EQ(idAt({7, 7}), "below");  // the selection wins over shapes drawn above
  EXPECT_EQ(idAt({42, 42}), "ghost");
  EXPECT_EQ(idAt({82, 82}), "bare");
  view["selection"] = {"flat"};
  EXPECT_EQ(idAt({2, 2}), "below");  // a zero determinant is never hit
  EXPECT_FALSE(hit::pickedBox(Json{{"selection", Json::array()}, {"shapes", Json::array()}}).has_value());
}

}  // namespace
