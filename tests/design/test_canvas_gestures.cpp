// Canvas gestures with real mouse and wheel events against the real engine:
// the command sequences each gesture sends and what they do to the design.
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>

#include "design/canvas_hit_test.h"
#include "design/design_canvas.h"
#include "design_fixture.h"

namespace {

// One command as the canvas reported it. The arguments are kept as a copy, so a test can read them
// by index once the whole gesture is over.
struct Sent {
  std::string command;
  Json args;
};

// The viewport is shared with the canvas: tests read the scale and offset that a gesture leaves,
// and may write them to move the view. Set-up can leave entries in `sent`, so tests clear it just
// before the gesture they check.
class CanvasGestures : public DesignFixture {
 protected:
  void SetUp() override {
    DesignFixture::SetUp();
    canvas = new DesignCanvas(viewport, scope.get());
    scope->layout()->addWidget(canvas);
    canvas->setCommandObserver([this](const std::string& c, const Json& a) {
      // Left out so that the exact sequences compared below hold only the commands of the gesture.
      if (c != "imageData") sent.push_back({c, a});
    });
    scope->show();
    // Comes after show(), because fit() reads the canvas's size and the layout has set it by then.
    fit();
  }

  void fit() {
    const Json& bed = (*state->view())["bed"];
    viewport.fit(QSizeF(bed["width"].get<double>(), bed["height"].get<double>()), QSizeF(canvas->size()));
  }

  // The id must be in the current view, as its shape is read without a check. Rounding to a whole
  // pixel can put the point up to half a pixel off the true centre on each axis, so the tests
  // measure movement between pointer positions.
  QPoint centreOf(const std::string& id) {
    const Json* s = shape(id);
    const BedRect b = boundsOf(*s);
    return viewport.toScreen(QPointF((b.left + b.right) / 2, (b.top + b.bottom) / 2)).toPoint();
  }

  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.command);
    return out;
  }

  // Press, move through the points, release at the last one.
  void drag(QPoint from, std::vector<QPoint> through) {
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    // The first move only starts a drag and the later ones update it: three points give two
    // setPlacements, a single point gives none.
    for (QPoint p : through) QTest::mouseMove(canvas, p);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, through.empty() ? from : through.back());
  }

  BedViewport viewport;
  DesignCanvas* canvas = nullptr;
  std::vector<Sent> sent;
};

TEST_F(CanvasGestures, TapOnEmptyBedClearsTheSelection) {
  // The import leaves the new shape selected, so the tap has a selection to clear.
  addRect(20, 20, 30, 20);
  sent.clear();
  const QPoint empty = viewport.toScreen({250, 250}).toPoint();
  QTest::mouseClick(canvas, Qt::LeftButton, {}, empty);
  ASSERT_EQ(commands(), std::vector<std::string>{"select"});
  // A null id is what makes "select" clear the selection.
  EXPECT_TRUE(sent[0].args["id"].is_null());
  EXPECT_TRUE((*state->view())["selection"].empty());
}

TEST_F(CanvasGestures, ToolDrawTapSendsNothing) {
  addRect(20, 20, 30, 20);
  canvas->setTool(DesignTool::draw);
  sent.clear();
  QTest::mouseClick(canvas, Qt::LeftButton, {}, viewport.toScreen({250, 250}).toPoint());
  // The second tap lands on a shape: with the draw tool it neither selects nor leaves a dot.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, centreOf(shapes()[0]["id"]));
  EXPECT_TRUE(sent.empty());
}

TEST_F(CanvasGestures, TapInMultiSelectTogglesAndEmptyBedDoesNothing) {
  const std::string a = addRect(20, 20, 30, 20);
  const std::string b = addRect(100, 100, 30, 20);
  // run() gives a value that tests false on success, hence ASSERT_FALSE around commands that must
  // work.
  ASSERT_FALSE(state->run("selectMany", Json{{"on", true}}));
  ASSERT_TRUE((*state->view())["selectMany"].get<bool>());
  sent.clear();
  QTest::mouseClick(canvas, Qt::LeftButton, {}, centreOf(a));
  QTest::mouseClick(canvas, Qt::LeftButton, {}, viewport.toScreen({250, 250}).toPoint());
  // Two taps but one command: the tap on the empty bed sends nothing, so the selection survives
  // it.
  ASSERT_EQ(commands(), std::vector<std::string>{"toggle"});
  EXPECT_EQ(sent[0].args["id"], a);
  Json selection = (*state->view())["selection"];
  EXPECT_EQ(selection.size(), 2u) << selection.dump();  // b from its import, a toggled on
  (void)b;
}

TEST_F(CanvasGestures, PressDragOnAnUnselectedShapeSelectsItAndMovesItAsOneStep) {
  const std::string a = addRect(20, 20, 30, 20);
  const std::string b = addRect(150, 120, 30, 20);  // selected by its import
  // Copies, since the drag changes the view and these must stay the placements from before it.
  const Json startA = placementOf(*shape(a)), startB = placementOf(*shape(b));
  sent.clear();
  const QPoint p = centreOf(a);
  drag(p, {p + QPoint(20, 0), p + QPoint(40, 10), p + QPoint(60, 30)});
  // "select" comes after beginChange, inside the bracket that one undo takes back, and before the
  // first setPlacements, which carries just the selected shape.
  ASSERT_EQ(commands(),
            (std::vector<std::string>{"beginChange", "select", "setPlacements", "setPlacements", "endChange"}));
  EXPECT_EQ(sent[1].args["id"], a);
  const Json& last = sent[3].args;
  // Even the last update is a live one; no closing setPlacements follows, endChange alone ends the
  // drag.
  EXPECT_TRUE(last["live"].get<bool>());
  // Only the shape selected by the press moves; every update is measured from
  // the press, and a move down the screen goes towards the bed's front.
  ASSERT_EQ(last["placements"].size(), 1u) << last.dump();
  const Json& moved = last["placements"][a];
  // Points divided by the scale give millimetres. At a scale of 1.5, the last pointer position, 60
  // right and 30 down, means x + 40 and y - 20. The 20 and 40 points of the earlier moves are not
  // added on top.
  EXPECT_NEAR(moved["x"].get<double>(), startA["x"].get<double>() + 60 / viewport.scale, 1e-9);
  EXPECT_NEAR(moved["y"].get<double>(), startA["y"].get<double>() - 30 / viewport.scale, 1e-9);
  EXPECT_EQ(moved["width"], startA["width"]);
  // Read back from the design rather than from the sent arguments, hence the wider tolerance.
  EXPECT_NEAR(placementOf(*shape(a))["x"].get<double>(), moved["x"].get<double>(), 1e-6);
  EXPECT_EQ(placementOf(*shape(b)), startB);
  // One undo step takes the whole drag back.
  ASSERT_FALSE(state->run("undo"));
  EXPECT_NEAR(placementOf(*shape(a))["x"].get<double>(), startA["x"].get<double>(), 1e-6);
}

// The shape under a press is found while the press is handled; whatever
// changes the design or the view before the drag starts is seen by the drag.
TEST_F(CanvasGestures, ADragPicksWhatIsUnderThePressWhenTheDragStarts) {
  // Declared outside the table because the lambdas hold it by reference: each round assigns a new
  // id before the third case looks it up.
  std::string a;
  // Computed once for all rounds. It stays right because each round calls fit() again, which
  // undoes the shift of the view made by an earlier one.
  const QPoint empty = viewport.toScreen({200, 150}).toPoint();
  struct Case {
    const char* what;
    std::function<void()> duringThePress;
    bool pans;
  } cases[] = {
      {"nothing changes", [] {}, true},
      {"a shape is added under the press", [&] { addRect(190, 140, 30, 20); }, false},
      {"the view moves the shape under the press",
       [&] {
         const BedRect b = boundsOf(*shape(a));
         // Adding to the offset moves everything on screen by the same amount. With the shape's
         // centre at (90, 500) and the press at (400, 300), the offset grows by (310, -200) and
         // the centre lies under the pointer.
         viewport.offset += QPointF(empty) - viewport.toScreen(QPointF((b.left + b.right) / 2, (b.top + b.bottom) / 2));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(state->run("clear"));
    a = addRect(20, 20, 30, 20);
    fit();
    const QPointF before = viewport.offset;
    sent.clear();
    QTest::mousePress(canvas, Qt::LeftButton, {}, empty);
    c.duringThePress();
    // Taken after the change, because the third case moves the view itself; from here on a shape
    // drag must leave the offset alone.
    const QPointF pressedAt = viewport.offset;
    QTest::mouseMove(canvas, empty + QPoint(20, 0));
    QTest::mouseMove(canvas, empty + QPoint(40, 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, empty + QPoint(40, 0));
    if (c.pans) {
      EXPECT_TRUE(sent.empty()) << commands().size();
      // The full 40 points count, including the 20 of the move that started the drag.
      EXPECT_EQ(viewport.offset, before + QPointF(40, 0));
    } else {
      EXPECT_EQ(viewport.offset, pressedAt);
      // Guards front() and back() below, which need at least one command.
      ASSERT_FALSE(commands().empty());
      EXPECT_EQ(commands().front(), "beginChange");
      EXPECT_EQ(commands().back(), "endChange");
    }
  }
}

TEST_F(CanvasGestures, ASmallShapeMovesFromItsMiddleAndResizesFromOutside) {
  // A 4 x 3 mm shape is a few points on screen at the fitted zoom: its grips
  // would cover all of it.
  const std::string id = addRect(100, 100, 4, 3);  // selected by its import
  const Json start = placementOf(*shape(id));
  // Guards the premise: on a canvas large enough to show the shape bigger, the checks below would
  // no longer test the small case.
  ASSERT_LT(4 * viewport.scale, 3 * hit::kCornerInside) << "the shape is not small on screen";
  const QPoint middle = centreOf(id);
  drag(middle, {middle + QPoint(10, 0), middle + QPoint(30, 0)});
  Json now = placementOf(*shape(id));
  EXPECT_NEAR(now["x"].get<double>(), start["x"].get<double>() + 30 / viewport.scale, 1e-6);
  // Unchanged width and height show that the press took the shape itself and not one of its grips.
  EXPECT_NEAR(now["width"].get<double>(), start["width"].get<double>(), 1e-9);
  EXPECT_NEAR(now["height"].get<double>(), start["height"].get<double>(), 1e-9);

  // Just outside its top-right corner it still resizes.
  sent.clear();
  const BedRect b = boundsOf(*shape(id));
  // `bottom` is the larger y, and y grows up the screen, so (right, bottom) is the upper-right
  // corner as seen. Adding (4, -4) steps right and up, away from the shape.
  const QPoint corner = viewport.toScreen(QPointF(b.right, b.bottom)).toPoint() + QPoint(4, -4);
  drag(corner, {corner + QPoint(10, -10), corner + QPoint(20, -20)});
  now = placementOf(*shape(id));
  EXPECT_GT(now["width"].get<double>(), start["width"].get<double>() + 1);
}

TEST_F(CanvasGestures, PressOnEmptyBedPansByThePointersMovement) {
  addRect(20, 20, 30, 20);
  sent.clear();
  const QPointF before = viewport.offset;
  const QPoint p = viewport.toScreen({250, 250}).toPoint();
  drag(p, {p + QPoint(15, 0), p + QPoint(45, -25)});
  EXPECT_TRUE(sent.empty());
  // The offset follows the last position measured from the press, (45, -25), not the sum of both
  // moves. Panning changes only the view, so no command is sent.
  EXPECT_EQ(viewport.offset, before + QPointF(45, -25));
}

TEST_F(CanvasGestures, CornerDragOfAMultiSelectionScalesEveryShapeAboutTheEnginesAnchor) {
  const std::string a = addRect(20, 20, 30, 20);
  const std::string b = addRect(80, 60, 20, 40);
  ASSERT_FALSE(state->run("selectAll"));
  const Json startA = placementOf(*shape(a)), startB = placementOf(*shape(b));
  canvas->setKeepProportions(false);  // a multi-selection keeps its proportions anyway
  sent.clear();
  // The common box's upper-right corner (corner 2), grabbed from just outside.
  BedRect box = boundsOf(*shape(a));
  const BedRect bb = boundsOf(*shape(b));
  // The union of both boxes, the larger y again being `bottom`; its upper-right corner belongs to
  // the selection as a whole.
  box = {std::min(box.left, bb.left), std::min(box.top, bb.top), std::max(box.right, bb.right),
         std::max(box.bottom, bb.bottom)};
  const QPoint corner = viewport.toScreen({box.right, box.bottom}).toPoint() + QPoint(4, -4);
  drag(corner, {corner + QPoint(20, -5), corner + QPoint(60, -10)});
  ASSERT_EQ(commands(), (std::vector<std::string>{"beginChange", "cornerScale", "setPlacements", "endChange"}));
  EXPECT_EQ(sent[1].args["corner"], 2);
  const Json& placements = sent[2].args["placements"];
  ASSERT_EQ(placements.size(), 2u);
  // Each shape's growth relative to its own start: a factor of 1.2 would take the widths 30 and 20
  // to 36 and 24. The pointer goes 60 across but only 10 up, yet width and height must share that
  // factor.
  const double ka = placements[a]["width"].get<double>() / startA["width"].get<double>();
  const double kb = placements[b]["width"].get<double>() / startB["width"].get<double>();
  EXPECT_GT(ka, 1);
  EXPECT_NEAR(ka, kb, 1e-9);
  EXPECT_NEAR(placements[a]["height"].get<double>() / startA["height"].get<double>(), ka, 1e-9);
}

TEST_F(CanvasGestures, OnePointStrokeIsSentWhenTheDrawDragEndsBeforeAnyUpdate) {
  canvas->setTool(DesignTool::draw);
  const QPoint p = viewport.toScreen({100, 100}).toPoint();
  drag(p, {p + QPoint(30, 0)});  // starts the drag, then releases
  ASSERT_EQ(commands(), std::vector<std::string>{"stroke"});
  const Json& points = sent[0].args["points"];
  ASSERT_EQ(points.size(), 1u);
  // The one point is where the press was, not the release 30 points further on. It is compared
  // with toBed(p) and not with 100, because p was rounded to whole pixels.
  EXPECT_NEAR(points[0][0].get<double>(), viewport.toBed(p).x(), 1e-9);
  EXPECT_NEAR(points[0][1].get<double>(), viewport.toBed(p).y(), 1e-9);
  EXPECT_DOUBLE_EQ(sent[0].args["scale"].get<double>(), viewport.scale);
}

TEST_F(CanvasGestures, StrokeCarriesEveryPointInDrawingOrder) {
  canvas->setTool(DesignTool::draw);
  const QPoint p = viewport.toScreen({100, 100}).toPoint();
  drag(p, {p + QPoint(30, 0), p + QPoint(40, 10), p + QPoint(50, 30)});
  ASSERT_EQ(commands(), std::vector<std::string>{"stroke"});
  ASSERT_EQ(sent[0].args["points"].size(), 3u);  // the press point, then the two updates
  // The move to (30, 0) started the drag and left no point, so index 2 is the release position.
  EXPECT_NEAR(sent[0].args["points"][2][0].get<double>(), viewport.toBed(p + QPoint(50, 30)).x(), 1e-9);
}

void wheel(QWidget* w, QPoint at, QPoint angle, QPoint pixels = {}) {
  // The constructor takes the pixels before the angle, the reverse of this helper and of
  // wheelZoomFactor(). sendEvent() delivers at once, so the new scale can be read on the next
  // line.
  QWheelEvent e(at, w->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

TEST_F(CanvasGestures, WheelZoomsAboutThePointerByTheScrolledPoints) {
  int changed = 0;
  canvas->setOnViewportChanged([&] { ++changed; });
  const QPoint at(400, 300);
  // The bed point under the pointer, which must still be there after the zoom.
  const QPointF under = viewport.toBed(at);
  const double s0 = viewport.scale;
  // One notch towards the user scrolls down by 60 points: zoom out.
  wheel(canvas, at, QPoint(0, -120));
  // 0.998^60 is about 0.887, so one notch shrinks the view by some 11 percent.
  EXPECT_NEAR(viewport.scale, s0 * std::pow(0.998, 60), 1e-12);
  EXPECT_NEAR(viewport.toBed(at).x(), under.x(), 1e-9);
  EXPECT_NEAR(viewport.toBed(at).y(), under.y(), 1e-9);
  // A trackpad's pixels count as points: up by 100 zooms in by 1 / 0.998^-100.
  const double s1 = viewport.scale;
  // Both deltas are given and the pixels win: 100 points give a factor of about 1.22, while the
  // notch's 60 would give about 1.13.
  wheel(canvas, at, QPoint(0, 120), QPoint(0, 100));
  EXPECT_NEAR(viewport.scale, s1 * std::pow(0.998, -100), 1e-12);
  // Sideways scrolling and a zero scroll leave the scale.
  const double s2 = viewport.scale;
  wheel(canvas, at, QPoint(120, 0));
  wheel(canvas, at, QPoint(0, 0));
  EXPECT_EQ(viewport.scale, s2);
  // One call for each wheel event, the two that left the scale alone included.
  EXPECT_EQ(changed, 4);
}

TEST(WheelZoom, FactorTable) {
  // An angle counts half its value in points, so 120 gives 60. Scrolling down gives a factor below
  // 1, and without vertical movement it is exactly 1.
  struct Case {
    QPoint angle, pixels;
    double factor;
  } cases[] = {
      {{0, -120}, {}, std::pow(0.998, 60)},
      {{0, 120}, {}, std::pow(0.998, -60)},
      {{0, -240}, {}, std::pow(0.998, 120)},
      {{0, 0}, {0, -100}, std::pow(0.998, 100)},
      {{0, 0}, {}, 1},
      {{50, 0}, {}, 1},
  };
  for (const auto& c : cases) EXPECT_NEAR(wheelZoomFactor(c.angle, c.pixels), c.factor, 1e-12);
}

}  // namespace

namespace {
// The wheel moves the view with the last picture of the scene; the canvas
// draws the scene sharp once the view has rested (its settle timer).
TEST_F(CanvasGestures, AfterTheWheelRestsTheSceneIsDrawnSharpOnce) {
  addRect(40, 40, 30, 20);
  addRect(120, 60, 30, 20);
  fit();
  canvas->grab();  // paints now
  // A baseline, since showing the canvas may already have drawn the scene.
  const int builds = canvas->painter().backgroundBuilds();
  for (int i = 0; i < 3; ++i) {
    QWheelEvent wheel(QPointF(200, 200), canvas->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &wheel);
    // Paints after each event; left to the event loop, the three updates could merge into one
    // paint and the snapshot count would not be 3.
    canvas->grab();
  }
  // Checked before anything waits on the event loop, which the settle timer needs in order to
  // fire.
  EXPECT_TRUE(canvas->viewMoving());
  EXPECT_EQ(canvas->painter().backgroundBuilds(), builds);
  EXPECT_EQ(canvas->painter().snapshotPaints(), 3);
  ASSERT_TRUE(waitFor([&] { return !canvas->viewMoving(); }));
  // A second wait, as the sharp picture is drawn by a paint that may come only after the view has
  // stopped moving.
  ASSERT_TRUE(waitFor([&] { return canvas->painter().backgroundBuilds() > builds; }));
  EXPECT_EQ(canvas->painter().backgroundBuilds(), builds + 1);
}
}  // namespace
