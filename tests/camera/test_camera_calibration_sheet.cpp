// The line-up dialog's set-up page and its texts against the real bridge,
// before any picture is taken: readiness, the stored settings, the
// confirmation, and the failure texts of a burn.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "app_scope.h"
#include "camera_fixture.h"
#include "child.h"
#include "design/camera_calibration_sheet.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "footnote.h"
#include "laser/camera_feed.h"
#include "pill_button.h"

namespace {

// Opens the line-up dialog in a window of its own over the application's bridge controller, then
// works it as a person would, by clicks and typed values, and reads back its buttons, notes and
// stored settings. Widgets are looked up by object name at each use, because the page is rebuilt
// when something changes. Whatever comes through the bridge is waited for, while local changes
// need only one run of the event loop. The last test needs no window or bridge and calls the
// dialog's static text and deadline functions directly.
constexpr const char* kBusy = "The laser is busy. Wait until it's free.";

class SheetTest : public CameraTest {
 protected:
  // Leaves the dialog shown and its page built. The controller is connected first because the
  // dialog takes it by reference, and the scope sits in the window's layout so that the window's
  // size bounds the dialog.
  CameraCalibrationSheet* open(QSize size = QSize(1280, 800)) {
    BridgeController& c = connected();
    window = std::make_unique<QWidget>();
    window->resize(size);
    auto* layout = new QVBoxLayout(window.get());
    auto* scope = assembly().scope(window.get());
    layout->addWidget(scope);
    window->show();
    sheet = showCameraCalibration(scope, c);
    settle();
    return sheet;
  }
  // The window goes first, while the controller its dialog was given still exists; the base class
  // then takes down the rest.
  void TearDown() override {
    window.reset();
    CameraTest::TearDown();
  }
  // The page is built again once the event that changed it has finished.
  void settle() { QCoreApplication::processEvents(); }
  // Null when the page has no such widget. Look it up again after a change instead of keeping the
  // pointer, which may belong to a page already replaced.
  template <class W>
  W* find(const char* name) const {
    return sheet->sheet()->findChild<W*>(name);
  }
  QStringList notes() const {
    QStringList out;
    for (auto* f : sheet->sheet()->findChildren<Footnote*>()) out << f->text();
    return out;
  }
  // Return commits the text as a person would. A missing field fails the test here but ends only
  // this helper, so the caller goes on to its next line.
  static void type(NumberField* f, const QString& text) {
    ASSERT_NE(f, nullptr);
    f->box()->setText(text);
    QTest::keyClick(f->box(), Qt::Key_Return);
    QCoreApplication::processEvents();
  }

  std::unique_ptr<QWidget> window;
  // Turns null by itself when the dialog is deleted, which is how a test sees that it closed.
  QPointer<CameraCalibrationSheet> sheet;
};

// The application's smallest window: the dialog stays inside it, and its
// page scrolls so that both ways to start are reachable.
TEST_F(SheetTest, AtTheSmallestWindowTheDialogFitsAndItsStartButtonsCanBeScrolledTo) {
  open(QSize(900, 560));
  ASSERT_TRUE(
      waitUntil([&] { return window->isVisible() && child<QWidget>(sheet->sheet(), "sheetPanel")->isVisible(); }));
  QWidget* panel = child<QWidget>(sheet->sheet(), "sheetPanel");
  // Both rectangles have to be in the window's coordinates before they can be compared.
  const QRect placed(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
  EXPECT_TRUE(window->rect().contains(placed)) << "the dialog leaves the window";
  QScrollArea* scroller = child<QScrollArea>(sheet->sheet(), "sheetScroller");
  for (const char* name : {"burnDots", "useBurnedDots"}) {
    auto* button = find<PillButton>(name);
    ASSERT_TRUE(button) << name;
    scroller->ensureWidgetVisible(button);
    // The scroll must have taken effect before the button's place is read.
    QCoreApplication::processEvents();
    const QRect seen(scroller->viewport()->mapTo(window.get(), QPoint(0, 0)), scroller->viewport()->size());
    const QRect at(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    EXPECT_TRUE(seen.contains(at)) << name << " can't be brought into view";
    EXPECT_GE(at.left(), placed.left()) << name;
    EXPECT_LE(at.right(), placed.right()) << name << " is cut on the right";
  }
  // Looked at: the set-up page at the smallest window.
  window->grab().save(
      QString::fromStdString((std::filesystem::temp_directory_path() / "orva-line-up-smallest.png").string()));
}

TEST_F(SheetTest, AReadyLaserOffersBothRunsAndABusyOneNeither) {
  open();
  // The lines below use the button without checking it.
  ASSERT_TRUE(find<PillButton>("burnDots"));
  EXPECT_TRUE(find<PillButton>("burnDots")->isEnabled());
  EXPECT_TRUE(find<PillButton>("useBurnedDots")->isEnabled());
  EXPECT_FALSE(notes().contains(kBusy));
  EXPECT_EQ(sheet->cancelButton()->text(), "Cancel");
  EXPECT_FALSE(sheet->useButton()->isEnabled()) << "no result: an empty space where Use This goes";
  EXPECT_TRUE(sheet->useButton()->text().isEmpty());
  // The count comes from the dialog, so the header is held to the same number without fixing the
  // dot layout here.
  const int dots = sheet->dotCount();
  EXPECT_GT(dots, 20);
  bool header = false;
  for (auto* l : sheet->sheet()->findChildren<QLabel*>())
    header = header || l->text() == QString("3. Burn %1 dots").arg(dots);
  EXPECT_TRUE(header);
  // Looked at: the set-up page with the camera's live picture.
  auto* live = find<QWidget>("cameraLivePicture");
  ASSERT_TRUE(live);
  ASSERT_TRUE(waitUntil([&] { return !connected().camera().image().isNull(); })) << "the feed runs while it is shown";
  child<QWidget>(sheet->sheet(), "sheetPanel")
      ->grab()
      .save(QString::fromStdString((std::filesystem::temp_directory_path() / "orva-line-up-setup.png").string()));

  bridge->fake().setAutoConsume(false);  // a job that keeps the laser
  ASSERT_EQ(finish(connected().run("Tray", {"G0X1", "G0X2"})), std::nullopt);
  // The job reaches the dialog only through the controller's status, so the note shows a moment
  // after the run was accepted.
  ASSERT_TRUE(waitUntil([&] { return notes().contains(kBusy); }));
  EXPECT_FALSE(find<PillButton>("burnDots")->isEnabled());
  EXPECT_FALSE(find<PillButton>("useBurnedDots")->isEnabled());
  EXPECT_DOUBLE_EQ(find<PillButton>("burnDots")->drawnOpacity(), 0.4);
  // The laser takes lines again and the job is stopped, so it isn't left holding the laser at the
  // end.
  bridge->fake().setAutoConsume(true);
  BridgeController::Action stop = [](BridgeClient& client) { return client.stop(); };
  finish(connected().perform(std::move(stop)));
}

TEST_F(SheetTest, PowerAndSpeedAreStoredWithinTheirLimits) {
  open();
  // Values outside the range are stored as the nearest limit, not refused: 150 becomes 100 and 0.5
  // becomes 1, while a speed of 50 becomes 100. 2400 lies within the range and stays.
  type(find<NumberField>("power"), "150");
  EXPECT_EQ(app().prefs().number("camera.cal.power"), 100);
  type(find<NumberField>("power"), "0.5");
  EXPECT_EQ(app().prefs().number("camera.cal.power"), 1);
  type(find<NumberField>("speed"), "50");
  EXPECT_EQ(app().prefs().number("camera.cal.speed"), 100);
  type(find<NumberField>("speed"), "2400");
  EXPECT_EQ(app().prefs().number("camera.cal.speed"), 2400);
}

TEST_F(SheetTest, TheConfirmationNamesTheDotsAndThePowerWithoutItsFraction) {
  // Set before the dialog opens. 25.9 tells cutting from rounding: the message must say 25, where
  // rounding would give 26.
  app().prefs().set("camera.cal.power", 25.9);
  open();
  QString title, message;
  // In place before the click, since the click is what raises the question.
  setDialogAnswerers(
      [&](const QString& t, const QString& m) {
        title = t;
        message = m;
        return false;  // Cancel
      },
      {});
  find<PillButton>("burnDots")->click();
  ASSERT_TRUE(waitUntil([&] { return !title.isEmpty(); }));
  EXPECT_EQ(title, "Burn the calibration dots?");
  EXPECT_EQ(message, QString("The laser burns %1 small dots across the whole bed at 25 % power. Make sure the bed is "
                             "covered with card or thin plywood and the lid is closed.")
                         .arg(sheet->dotCount()));
  EXPECT_EQ(sheet->stage(), CameraCalibrationSheet::Stage::setup) << "Cancel only closes the question";
}

TEST_F(SheetTest, ATapOutsideLeavesTheDialogOpenAndCancelClosesIt) {
  open();
  // A point in the sheet's corner, clear of the panel in its middle.
  QTest::mouseClick(sheet->sheet(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(sheet);
  EXPECT_TRUE(sheet->sheet()->isVisible());
  sheet->cancelButton()->click();
  // The dialog is deleted from the event loop, not within the click, so its pointer is waited on.
  ASSERT_TRUE(waitUntil([&] { return !sheet; }));
}

TEST(CameraCalibrationTexts, ABurnThatEndedEarlySaysHowInLowerCase) {
  // A message follows the state after a dash. A missing message and an empty one both leave the
  // dash out, so the sentence ends at the state.
  struct Case {
    BridgeJobState state;
    std::optional<std::string> message;
    const char* text;
  } cases[] = {
      {BridgeJobState::pausedOnError, "error:22 on line 40",
       "The dots didn't finish burning: held after an error — error:22 on line 40."},
      {BridgeJobState::alarmed, std::nullopt, "The dots didn't finish burning: ended by an alarm."},
      {BridgeJobState::stopped, "", "The dots didn't finish burning: stopped."},
      {BridgeJobState::unknown, std::nullopt, "The dots didn't finish burning: unknown."},
  };
  for (const auto& c : cases) {
    BridgeJob job;
    job.name = CameraCalibrationSheet::kJobName;
    job.state = c.state;
    job.message = c.message;
    EXPECT_EQ(CameraCalibrationSheet::unfinishedBurn(job), c.text);
  }
  // Both values fit two minutes plus three times the given seconds: 100 gives 120 + 300 = 420 s.
  // 0.0004 adds 1.2 ms, of which 1 ms remains, so fractions of a second count but not those of a
  // millisecond.
  EXPECT_EQ(CameraCalibrationSheet::burnDeadline(100), std::chrono::seconds(420));
  EXPECT_EQ(CameraCalibrationSheet::burnDeadline(0.0004), std::chrono::milliseconds(120001));
}

}  // namespace
