/*
 * Covers what a user is told about a job's place before it burns, the choices for framing, and the
 * opening of a G-code file. The placement note is worked out from job, laser position and bed, so
 * it is tested from a table. Opening a file is a coroutine that takes its dialog and callbacks as
 * arguments, which lets the tests answer the dialog themselves and record the calls. Its result is
 * an error text, empty both on success and on cancelling.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QTemporaryDir>

#include "case_names.h"
#include "laser/job_placement.h"
#include "laser_test_support.h"

// gtest finds PrintTo by argument-dependent lookup, so it has to stand in the type's own namespace
// and not in the unnamed one below.
inline void PrintTo(const PlacementNoteLine& l, std::ostream* os) { *os << l.text.toStdString(); }

namespace {
using Tone = PlacementNoteLine::Tone;
using Icon = PlacementNoteLine::Icon;

PendingJob job(std::optional<std::vector<double>> bounds, bool atLaser) {
  return PendingJob{"Job", {}, std::move(bounds), std::nullopt, false, atLaser};
}

struct NoteCase {
  const char* title;
  PendingJob job;
  std::optional<QPointF> laser;
  std::optional<QSizeF> bed;
  std::vector<PlacementNoteLine> expected;
};

class PlacementNote : public testing::TestWithParam<NoteCase> {};

TEST_P(PlacementNote, SaysWhereTheJobBurns) {
  const auto& c = GetParam();
  EXPECT_EQ(jobPlacementNote(c.job, c.laser, c.bed), c.expected) << c.title;
}

// Also the answer when the job has no bounds, even with the laser position known.
const PlacementNoteLine kUnknown{Tone::caution, Icon::scope, "Starts at the laser's position, which isn't known yet."};

// Outside: 10 + 100 = 110 passes the 100 mm width. Touching: -0.01 + 100.02 = 100.01 is over by
// 0.01, which is still accepted, as is -0.01 on the left. Lengths are shown with at most one
// decimal, so 20.25 reads 20.3, 60.005 reads 60 and -0.01 reads 0 without a sign. At the laser the
// job moves to the head before the check: 390.04 + 20.25 = 410.29 passes 400.
INSTANTIATE_TEST_SUITE_P(
    Notes, PlacementNote,
    testing::Values(
        NoteCase{"fits",
                 job(std::vector<double>{10, 20, 100, 50}, false),
                 std::nullopt,
                 QSizeF(400, 300),
                 {{Tone::caption, Icon::none, "Burns 100 \u00D7 50 mm, from X10 Y20"}}},
        NoteCase{"outside",
                 job(std::vector<double>{10, 20, 100, 50}, false),
                 std::nullopt,
                 QSizeF(100, 60),
                 {{Tone::caption, Icon::none, "Burns 100 \u00D7 50 mm, from X10 Y20"},
                  {Tone::caution, Icon::warning, "That's outside this laser's 100 \u00D7 60 mm bed."}}},
        NoteCase{"touching within 0.01",
                 job(std::vector<double>{-0.01, 0, 100.02, 60.005}, false),
                 std::nullopt,
                 QSizeF(100, 60),
                 {{Tone::caption, Icon::none, "Burns 100 \u00D7 60 mm, from X0 Y0"}}},
        NoteCase{"no bed known",
                 job(std::vector<double>{-5, 0, 1000, 10}, false),
                 std::nullopt,
                 std::nullopt,
                 {{Tone::caption, Icon::none, "Burns 1000 \u00D7 10 mm, from X-5 Y0"}}},
        NoteCase{"no bounds", job(std::nullopt, false), QPointF(1, 1), QSizeF(100, 100), {}},
        NoteCase{"at laser",
                 job(std::vector<double>{0, 0, 20, 10}, true),
                 QPointF(50, 40),
                 QSizeF(400, 300),
                 {{Tone::secondary, Icon::scope,
                   "Starts at the laser (X50 Y40): burns 20 \u00D7 10 mm from X50 Y40. Move the laser to move the "
                   "job."}}},
        NoteCase{"at laser, off the bed",
                 job(std::vector<double>{0, 0, 20.25, 10}, true),
                 QPointF(390.04, 40),
                 QSizeF(400, 300),
                 {{Tone::secondary, Icon::scope,
                   "Starts at the laser (X390 Y40): burns 20.3 \u00D7 10 mm from X390 Y40. Move the laser to move "
                   "the job."},
                  {Tone::caution, Icon::warning, "That's outside this laser's 400 \u00D7 300 mm bed."}}},
        NoteCase{"at laser, position unknown",
                 job(std::vector<double>{0, 0, 20, 10}, true),
                 std::nullopt,
                 QSizeF(400, 300),
                 {kUnknown}},
        NoteCase{"at laser, no bounds", job(std::nullopt, true), QPointF(1, 2), std::nullopt, {kUnknown}}),
    [](const auto& info) { return caseName(info.param.title); });

TEST(FrameSettings, TablesAndChip) {
  ASSERT_EQ(framePowers().size(), 4u);
  EXPECT_EQ(framePowers()[0].second, "Laser off");
  EXPECT_EQ(framePowers()[3], (std::pair<double, QString>{5, "5 %"}));
  ASSERT_EQ(frameSpeeds().size(), 3u);
  EXPECT_EQ(frameSpeeds()[1], (std::pair<double, QString>{3000, "3000 mm/min"}));
  EXPECT_EQ(framePowerChipText(0), "Laser off");
  EXPECT_EQ(framePowerChipText(2), "2 %");
  // The fraction is cut off, not rounded.
  EXPECT_EQ(framePowerChipText(2.7), "2 %");
}

class OpenGCodeTest : public testing::Test {
 protected:
  void SetUp() override {
    ensureLaserTestApp();
    ASSERT_TRUE(dir.isValid());
  }
  // No parent widget is given, and the dialog is replaced by a coroutine that answers with the
  // path. The callbacks hold the fixture, so the task must be finished inside the test.
  QCoro::Task<std::optional<QString>> open(std::optional<QString> path) {
    return openGCode(
        nullptr, [this](PendingJob j) { pending = std::move(j); }, [this](bool b) { busy.push_back(b); },
        [path](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return path; });
  }
  QTemporaryDir dir;
  std::optional<PendingJob> pending;
  std::vector<bool> busy;
};

TEST_F(OpenGCodeTest, CancellingDoesNothing) {
  EXPECT_EQ(finish(open(std::nullopt)), std::nullopt);
  // Busy is signalled only after a path is chosen, so a cancelled dialog doesn't show it.
  EXPECT_TRUE(busy.empty());
  EXPECT_FALSE(pending);
}

TEST_F(OpenGCodeTest, LoadsTheJobOrKeepsThePreviousOne) {
  const QString good = dir.filePath("a.gcode");
  std::ofstream(good.toStdString()) << "G0X1Y1\nG1X2Y2\n";
  EXPECT_EQ(finish(open(good)), std::nullopt);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->name, "a.gcode");
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));

  const QString empty = dir.filePath("b.gcode");
  std::ofstream(empty.toStdString()) << "; nothing\n";
  EXPECT_EQ(finish(open(empty)), QString("That file has no G-code in it."));
  // The failed load has not called the job callback, and busy was still switched off again.
  EXPECT_EQ(pending->name, "a.gcode");
  EXPECT_EQ(busy, (std::vector<bool>{true, false, true, false}));
}

TEST_F(OpenGCodeTest, AFailingDialogGivesItsText) {
  auto task = openGCode(
      nullptr, [](PendingJob) {}, [this](bool b) { busy.push_back(b); },
      [](QWidget*) -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("No file dialog here.");
        // Unreachable, but a co_return makes the lambda a coroutine: the throw then surfaces when
        // the task is awaited, not at the call.
        co_return std::nullopt;
      });
  EXPECT_EQ(finish(std::move(task)), QString("No file dialog here."));
  EXPECT_TRUE(busy.empty());
}

}  // namespace
