// Fitting and centring the design on the material the camera found, through
// the material section's rows: each is one undo step, as every action of the
// user is (the design tests' table holds the actions that need no camera).
#include <QCoreApplication>

#include <fstream>
#include <functional>
#include <vector>

#include "bed_camera.h"
#include "camera_fixture.h"
#include "design/action_row.h"
#include "design/camera_underlay.h"
#include "design/inspector/material_section.h"
#include "one_undo_step.h"
#include "shell/shell.h"

namespace {

TEST_F(CameraTest, FittingAndCentringOnTheMaterialAreEachOneUndoStep) {
  lineUpTheBedCamera(app());
  ASSERT_FALSE(HasFatalFailure());
  WatchedBed watched(bridge->fake(), *camera, true);
  BridgeController& c = connected();
  CameraUnderlay& u = assembly().underlay();
  finish(u.rememberEmptyBed(c));
  watched.bed.things = {kPlywoodBoard};
  watched.bed.show();
  finish(u.findMaterial(c));
  ASSERT_TRUE(u.material()) << u.problem().value_or("");

  ScopedWindow<Shell> window(assembly());
  setDialogAnswerers({}, [](const QString& m) { ADD_FAILURE() << "problem shown: " << m.toStdString(); });
  struct Row {
    const char* name;
    const char* row;
  };
  const std::vector<Row> rows = {{"Fit to Material", "fitToMaterial"}, {"Centre on Material", "centreOnMaterial"}};
  int imports = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A drawing off the board, picked as an import leaves it: a step of its own.
    const auto svg = (dir / ("drawing" + std::to_string(++imports) + ".svg")).string();
    std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='60mm' height='30mm' viewBox='0 0 60 30'>"
                          "<rect x='1' y='1' width='58' height='28' fill='none' stroke='black'/></svg>";
    ASSERT_FALSE(app().run("importDrawing", Json{{"kind", "svg"}, {"data", "file:" + svg}, {"name", "drawing"}}));
    ActionRow* action = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      auto* section = window.content->findChild<MaterialSection*>();
      action = section ? section->findChild<ActionRow*>(r.row) : nullptr;
      return action && action->hasAction();
    }));
    one_undo::expectOneStep(
        app(),
        [&] {
          auto* section = window.content->findChild<MaterialSection*>();
          ASSERT_NE(section, nullptr);
          ActionRow* row = section->findChild<ActionRow*>(r.row);
          ASSERT_TRUE(row && row->hasAction());
          row->tap();
        },
        [] { QCoreApplication::processEvents(); });
    ASSERT_FALSE(HasFatalFailure());
  }
}

}  // namespace
