// Remembering the empty bed, finding a board laid on it and fitting the
// design to it, end to end through the material section's buttons: the real
// bridge with its fake camera, the real engine, the real widgets.
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <QScrollArea>

#include "bed_camera.h"
#include "camera_fixture.h"
#include "child.h"
#include "design/action_row.h"
#include "design/camera_calibrations.h"
#include "design/camera_underlay.h"
#include "design/design_screen.h"
#include "design/inspector/material_section.h"
#include "design/number_field.h"
#include "material_frame.h"
#include "shell/shell.h"

namespace {

// Follows one board through remembering the empty bed, finding the board and fitting a drawing to
// it, then checks a bare bed and a failing camera. The steps build on each other: a find compares
// the bed with the remembered picture, and a fit uses the material the find left in the underlay.
// The first test taps the section's rows and waits for the underlay to finish; the second calls
// the underlay directly. The scene changes between steps by setting the bed's things and redrawing
// with show().
const orva::test::SceneBox& kBoard = kPlywoodBoard;

// A test must set shell before it calls inPanel(), which dereferences it. The second test opens no
// window and leaves it null.
class MaterialFindingTest : public CameraTest {
 protected:
  template <class W>
  W* inPanel(const char* name) {
    // Section and row are looked up again at each poll because the section swaps its rows as the
    // state changes. A pointer kept from before a tap may be stale, so ask again after each step.
    // Null means the wait ran out.
    W* w = nullptr;
    waitUntil([&] {
      auto* section = shell->findChild<MaterialSection*>();
      return section && (w = section->findChild<W*>(name)) != nullptr;
    });
    return w;
  }
  // True at once when nothing is under way, so it doesn't prove that a tap started anything;
  // callers check the outcome afterwards.
  bool idle() {
    return waitUntil([&] { return !assembly().underlay().working(); }, 60000);
  }
  Shell* shell = nullptr;
};

TEST_F(MaterialFindingTest, ABoardIsFoundWithinAMillimetreAndADegreeAndTheDesignFitsInsideIt) {
  // Stored before the shell is built, so the section finds this bridge lined up on connecting.
  CameraCalibrations::save(app(), linedUpModel(), "Workshop");
  const std::string svg = (dir / "one.svg").string();
  std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>"
                        "<rect x='10' y='10' width='40' height='20' fill='none' stroke='black'/></svg>";
  ASSERT_FALSE(app().run("importDrawing", Json{{"kind", "svg"}, {"data", "file:" + svg}, {"name", "one.svg"}}));
  // The design's bed is the laser's, as the bed section makes it.
  ASSERT_FALSE(app().run("setBed", Json{{"width", BedCamera::kW}, {"height", BedCamera::kH}, {"maxPower", 1000}}));
  WatchedBed watched(bridge->fake(), *camera, true);
  BedCamera& bed = watched.bed;
  ScopedWindow<Shell> window(assembly());
  shell = window.content;
  setDialogAnswerers({}, [](const QString& m) { ADD_FAILURE() << "problem shown: " << m.toStdString(); });
  connected();

  ActionRow* remember = inPanel<ActionRow>("rememberEmptyBed");
  ASSERT_TRUE(remember);
  // The row is there from the start but has no action until an empty bed is stored.
  ASSERT_FALSE(inPanel<ActionRow>("findMaterial")->hasAction()) << "no empty bed yet";
  remember->tap();
  ASSERT_TRUE(idle());
  EXPECT_EQ(assembly().underlay().problem(), std::nullopt);
  ASSERT_TRUE(assembly().underlay().emptyBedDate("Workshop"));
  EXPECT_EQ(bridge->fake().lines().back(), "$J=G90G21X0.5Y299.5F3000") << "parked out of the way first";

  // The board comes after the empty picture, and show() has to follow, or the camera would go on
  // serving the bare bed.
  bed.things = {kBoard};
  bed.show();
  NumberField* thickness = inPanel<NumberField>("thickness");
  thickness->box()->setText("10");
  // Return commits the typed text; the underlay's value is checked next because the find relies on
  // it.
  QTest::keyClick(thickness->box(), Qt::Key_Return);
  ASSERT_EQ(assembly().underlay().thickness(), 10);
  ActionRow* find = inPanel<ActionRow>("findMaterial");
  ASSERT_TRUE(find && find->hasAction());
  // While it looks, the section shows what it is doing in place of the buttons.
  std::vector<QString> working;
  // This handler takes the place of the one already on the clock, so it has to call follow()
  // itself to keep the camera's picture in step with the laser. Each wait is also a chance to see
  // what the section shows halfway through the find.
  watched.clock.onWait = [&](size_t) {
    watched.bed.follow();
    auto* section = shell->findChild<MaterialSection*>();
    if (auto* row = section ? section->findChild<QWidget*>("workingRow") : nullptr) {
      working.push_back(row->findChild<QLabel*>("rowText")->text());
      EXPECT_EQ(section->findChild<ActionRow*>("findMaterial"), nullptr);
    }
  };
  find->tap();
  ASSERT_TRUE(idle());
  EXPECT_TRUE(std::find(working.begin(), working.end(), QString::fromUtf8("Looking for the material…")) !=
              working.end());
  EXPECT_EQ(assembly().underlay().problem(), std::nullopt);
  ASSERT_TRUE(assembly().underlay().material());
  const Json m = *assembly().underlay().material();
  EXPECT_NEAR(m["angle"].get<double>(), kBoard.angle, 1);
  EXPECT_NEAR(m["length"].get<double>(), kBoard.length, 1);
  EXPECT_NEAR(m["breadth"].get<double>(), kBoard.breadth, 1);
  EXPECT_NEAR(m["centre"][0].get<double>(), kBoard.cx, 1);
  EXPECT_NEAR(m["centre"][1].get<double>(), kBoard.cy, 1);
  EXPECT_TRUE(assembly().underlay().label());

  // The fit works on the selection, and its row has no action to tap without one.
  ASSERT_FALSE(app().run("selectAll"));
  ActionRow* fit = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (fit = inPanel<ActionRow>("fitToMaterial")) && fit->hasAction(); }));
  fit->tap();
  // Every corner of the design lies inside the board less the margin.
  const Json& shape = (*app().view())["shapes"][0];
  // The margin is 3 at this point and comes off each end, so it is taken from the half-lengths. A
  // found length of 200 would leave 97 either side of the centre.
  const double hl = m["length"].get<double>() / 2 - 3, hb = m["breadth"].get<double>() / 2 - 3;
  double reach = 0;
  // Corners are measured along and across the found board from its centre, so its angle drops out
  // and plain limits are enough.
  for (auto [along, across] : orva::test::cornersOnMaterial(shape, m)) {
    EXPECT_LE(std::abs(along), hl + 1e-6);
    EXPECT_LE(std::abs(across), hb + 1e-6);
    reach = std::max(reach, std::abs(along));
  }
  // Staying inside would also be true of a tiny design. The drawing is 40 by 20, twice as long as
  // broad, so on a board broader than half its length, the length is what stops it growing, and
  // its outermost corner must touch that limit.
  EXPECT_NEAR(reach, hl, 1e-6) << "as big as fits";

  // Looked at: the flattened bed under the design, the board's outline on it.
  assembly().underlay().setEnabled(true);
  ASSERT_TRUE(waitUntil([&] { return assembly().underlay().image().has_value(); }, 30000));
  child<DesignScreen>(shell, "designScreen")
      ->grab()
      .save(QString::fromStdString((std::filesystem::temp_directory_path() / "orva-material.png").string()));

  // The rows of a found material.
  auto* section = shell->findChild<MaterialSection*>();
  EXPECT_EQ(section->footnote(),
            "Fit to Material turns your selection to match the material, makes it as big as fits inside the margin "
            "and centres it. Centre on Material only moves it.");
  EXPECT_TRUE(inPanel<QWidget>("found"));
  QStringList labels;
  for (auto* l : inPanel<ActionRow>("rememberEmptyBed")->findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains("Remember the Empty Bed Again"));
  NumberField* margin = inPanel<NumberField>("margin");
  ASSERT_TRUE(margin);
  margin->box()->setText("80");
  QTest::keyClick(margin->box(), Qt::Key_Return);
  // The section holds the margin to 50 at most before storing it, so 80 is cut down.
  EXPECT_EQ(app().prefs().number("material.margin"), 50);
  ActionRow* forget = inPanel<ActionRow>("forgetMaterial");
  ASSERT_TRUE(forget && forget->hasAction());
  forget->tap();
  EXPECT_FALSE(assembly().underlay().material());
  // The material is gone at once, but the section redraws later, so its rows are waited for.
  ASSERT_TRUE(waitUntil([&] { return shell->findChild<MaterialSection*>()->findChild<QWidget*>("found") == nullptr; }));

  // At the application's smallest window the section keeps to the side
  // panel, within the window.
  window.window.resize(900, 560);
  ASSERT_TRUE(waitUntil([&] { return window.window.width() == 900; }));
  // The new width is known before the layout inside has settled; pending events are handled first,
  // so the positions read below belong to the small window.
  QCoreApplication::processEvents();
  MaterialSection* small = shell->findChild<MaterialSection*>();
  ASSERT_TRUE(small);
  // Mapped into the window's coordinates, because the section's own position is relative to its
  // parent.
  const QRect placed(small->mapTo(&window.window, QPoint(0, 0)), small->size());
  EXPECT_GE(placed.left(), 0);
  EXPECT_LE(placed.right(), window.window.width()) << "the material section is cut on the right";
  // Walks up to the nearest scroll area and scrolls that one, so the section is in view in the
  // saved picture.
  for (QWidget* up = small->parentWidget(); up; up = up->parentWidget())
    if (auto* scroller = qobject_cast<QScrollArea*>(up)) {
      scroller->ensureWidgetVisible(small);
      break;
    }
  QCoreApplication::processEvents();
  window.window.grab().save(
      QString::fromStdString((std::filesystem::temp_directory_path() / "orva-material-smallest.png").string()));
}

TEST_F(MaterialFindingTest, AnEmptyBedThatShowsNoMaterialSaysSoAndKeepsNothing) {
  lineUpTheBedCamera(app());
  // A fatal assertion inside a helper returns from the helper alone, so the test has to stop
  // itself here.
  ASSERT_FALSE(HasFatalFailure());
  WatchedBed watched(bridge->fake(), *camera, true);
  BridgeController& c = connected();
  CameraUnderlay& u = assembly().underlay();
  finish(u.rememberEmptyBed(c));
  ASSERT_TRUE(u.emptyBedDate("Workshop"));
  // Both pictures show the same bare bed, so nothing stands out as material.
  finish(u.findMaterial(c));
  EXPECT_EQ(u.problem(),
            "No material showed up. Check it's in the camera's view, and that the empty bed was remembered with "
            "nothing on it.");
  EXPECT_EQ(u.material(), std::nullopt);

  // A camera that fails keeps the empty bed as it was and says why.
  const auto date = u.emptyBedDate("Workshop");
  camera->setMode("fail the camera is unplugged");
  finish(u.rememberEmptyBed(c));
  ASSERT_TRUE(u.problem());
  EXPECT_EQ(u.emptyBedDate("Workshop"), date);
  // The working text must be cleared after a failure too, or the section would go on showing it in
  // place of its buttons.
  EXPECT_EQ(u.working(), std::nullopt);
}

}  // namespace
