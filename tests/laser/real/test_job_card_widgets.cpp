// The job cards' shared controls on real widgets: the frame control and its
// menu against the real preferences, the placement note, the card title, the
// start button, the card both screens build and its file opening, and the
// small kit pieces they are made of.
#include <gtest/gtest.h>

#include <coroutine>
#include <fstream>
#include <utility>

#include <QPainter>
#include <QPointer>

#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app_scope.h"
#include "child.h"
#include "laser/frame_button.h"
#include "laser/job_card.h"
#include "laser/job_card_title.h"
#include "laser/job_placement_note.h"
#include "laser_app_fixture.h"
#include "laser_controls.h"

namespace {

// Gives each test a fresh data folder, an application state loaded from it and a shown scope whose
// column takes the widgets under test. The widgets need the scope above them to reach the state,
// and they have to be shown for clicks and spinners to work.
class JobCardWidgets : public testing::Test {
 protected:
  void SetUp() override {
    state = folder.load();
    scope = std::make_unique<AppScope>(*state);
    column = new QVBoxLayout(scope.get());
    scope->resize(500, 400);
    scope->show();
  }
  template <class W>
  W* place(W* w) {
    // The layout hands the widget to the scope, which deletes it; tests keep a plain pointer.
    column->addWidget(w);
    return w;
  }
  static double opacity(QWidget* w) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    // A widget without an effect is drawn in full, so it counts as 1.0.
    return effect ? effect->opacity() : 1.0;
  }
  // The menu's entries as "text" or "[x] text" when checked; headers plain.
  static std::vector<QString> entries(QMenu* menu) {
    std::vector<QString> out;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) {
        out.push_back("---");
      } else if (auto* w = qobject_cast<QWidgetAction*>(a)) {
        // Headers are widget actions holding a label. The cast isn't checked, so a header made of
        // another widget would break this helper, not just fail a comparison.
        out.push_back(static_cast<QLabel*>(w->defaultWidget())->text());
      } else {
        out.push_back((a->isChecked() ? "[x] " : "[ ] ") + a->text());
      }
    }
    return out;
  }

  // The order matters: members go in reverse, so the scope and its widgets are destroyed before
  // the state they use, and the state before its folder is removed.
  LaserAppFolder folder;
  std::unique_ptr<AppState> state;
  std::unique_ptr<AppScope> scope;
  QVBoxLayout* column = nullptr;
};

// A framing the test finishes when it likes.
struct HeldFraming {
  // Suspends the framing until release(). If release() came first, await_ready is true and the
  // framing runs straight through instead of waiting for a resume that has already passed.
  struct Gate {
    HeldFraming* owner;
    bool await_ready() const { return owner->released; }
    void await_suspend(std::coroutine_handle<> h) { owner->waiting = h; }
    void await_resume() const {}
  };
  bool started = false;
  bool released = false;
  bool throwAtEnd = false;
  std::coroutine_handle<> waiting;
  FrameButton::OnFrame callback() {
    // The coroutine reaches its owner through the closure, which it doesn't copy, so both the
    // closure and this object must outlive the wait.
    return [this]() -> QCoro::Task<> {
      started = true;
      co_await Gate{this};
      if (throwAtEnd) throw std::runtime_error("the laser said no");
    };
  }
  void release() {
    released = true;
    // Emptied before resuming, so a second release() can't resume the same handle again. The rest
    // of the framing, the throw included, runs inside this call.
    if (auto h = std::exchange(waiting, {})) h.resume();
  }
};

// The held framing keeps the control in its middle state, so the label, the activity and the
// dimming of both parts can be checked before anything finishes.
TEST_F(JobCardWidgets, FramingOnePartDimsTheOtherAndReadsFramingUntilDone) {
  HeldFraming held;
  auto* frame = place(new FrameButton(held.callback(), true, scope.get()));
  EXPECT_EQ(frame->partLabel(true), "Frame outline");
  EXPECT_EQ(frame->partLabel(false), "Frame box");
  frame->tapPart(true);
  ASSERT_TRUE(held.started);
  EXPECT_EQ(state->frameOutline(), true);  // the choice is stored
  EXPECT_EQ(frame->partLabel(true), QString::fromUtf8("Framing…"));
  EXPECT_EQ(frame->partLabel(false), "Frame box");
  EXPECT_TRUE(frame->partActive(true));
  EXPECT_FALSE(frame->partActive(false));
  EXPECT_DOUBLE_EQ(opacity(frame->part(false)), 0.4);
  EXPECT_DOUBLE_EQ(opacity(frame->part(true)), 1.0);
  frame->tapPart(false);  // dimmed: nothing
  frame->tapPart(true);   // already framing: nothing
  // Had the second tap been taken, the mark and the stored choice would both have turned to the
  // box.
  EXPECT_EQ(frame->framing(), std::optional<bool>(true));
  EXPECT_EQ(state->frameOutline(), true);
  held.release();
  // Waits on the mark, since the button may clear it only after the framing itself has returned.
  ASSERT_TRUE(waitUntil([&] { return !frame->framing(); }));
  EXPECT_EQ(frame->partLabel(true), "Frame outline");
  EXPECT_TRUE(frame->partActive(false));
  EXPECT_DOUBLE_EQ(opacity(frame->part(false)), 1.0);
}

// The throw happens after the wait, so the control has already shown the framing when it fails.
// The mark must still go, or later taps would be ignored as if a framing were running.
TEST_F(JobCardWidgets, AFailedFramingStillClearsItsMark) {
  HeldFraming held;
  held.throwAtEnd = true;
  auto* frame = place(new FrameButton(held.callback(), true, scope.get()));
  frame->tapPart(false);
  // The choice is stored at the tap, so it stays even though this framing fails.
  EXPECT_EQ(state->frameOutline(), false);
  held.release();
  ASSERT_TRUE(waitUntil([&] { return !frame->framing(); }));
  EXPECT_EQ(frame->partLabel(false), "Frame box");
}

// Both the parts and the settings chip are dimmed, and open() gives null instead of a menu.
TEST_F(JobCardWidgets, DisabledFrameControlIgnoresTapsAndKeepsItsMenuShut) {
  HeldFraming held;
  auto* frame = place(new FrameButton(held.callback(), false, scope.get()));
  frame->tapPart(true);
  EXPECT_FALSE(held.started);
  EXPECT_FALSE(frame->framing());
  EXPECT_DOUBLE_EQ(opacity(frame->part(true)), 0.4);
  EXPECT_DOUBLE_EQ(opacity(child<QWidget>(frame, "frameSettingsChip")), 0.4);
  EXPECT_EQ(static_cast<FrameSettingsMenu*>(child<QWidget>(frame, "frameSettingsChip"))->open(), nullptr);
  EXPECT_FALSE(state->prefs().flag("frame.outline"));  // nothing stored
}

TEST_F(JobCardWidgets, MenuChecksTheStoredChoicesAndStoresWhatIsPicked) {
  auto* frame = place(new FrameButton([]() -> QCoro::Task<> { co_return; }, true, scope.get()));
  EXPECT_EQ(frame->chipText(), "Laser off");
  // Built without a parent, so the unique_ptr is its only owner.
  std::unique_ptr<QMenu> menu(FrameSettingsMenu::build(*state, nullptr));
  // Both groups in their full order on fresh preferences, each with one default checked. The
  // indexes 5 and 10 used further down count in this list, from zero and with headers and the
  // separator included.
  const std::vector<QString> fresh = {
      "Frame with", "Frame power", "[x] Laser off",   "[ ] 1 %",         "[ ] 2 %",        "[ ] 5 %",
      "---",        "Frame speed", "[ ] 1500 mm/min", "[x] 3000 mm/min", "[ ] 6000 mm/min"};
  EXPECT_EQ(entries(menu.get()), fresh);
  // Choosing 2 % and 6000 stores both; the chip follows the state.
  for (QAction* a : menu->actions())
    if (a->text() == "2 %" || a->text() == "6000 mm/min") a->trigger();
  EXPECT_EQ(state->framePower(), 2);
  EXPECT_EQ(state->frameSpeed(), 6000);
  frame->refresh();
  EXPECT_EQ(frame->chipText(), "2 %");
  // A stored 5 (read back as a real) checks the 5 % row.
  state->prefs().set("frame.power", 5);
  // Built anew, so that its marks come from the preferences as they are now.
  std::unique_ptr<QMenu> again(FrameSettingsMenu::build(*state, nullptr));
  const auto shown = entries(again.get());
  EXPECT_EQ(shown[5], "[x] 5 %");
  EXPECT_EQ(shown[10], "[x] 6000 mm/min");
}

TEST_F(JobCardWidgets, OpenedMenuOutlivesTheControlThatOpenedIt) {
  auto* frame = place(new FrameButton([]() -> QCoro::Task<> { co_return; }, true, scope.get()));
  // A QPointer turns null when its object is deleted, which lets the check after the delete show
  // that the menu didn't go with its button.
  QPointer<QMenu> menu = static_cast<FrameSettingsMenu*>(child<QWidget>(frame, "frameSettingsChip"))->open();
  ASSERT_TRUE(menu);
  delete frame;  // the card is rebuilt under the open menu
  ASSERT_TRUE(menu);
  for (QAction* a : menu->actions())
    if (a->text() == "1 %") a->trigger();
  // The choice still reaches the state, so a menu entry must not depend on the deleted control.
  EXPECT_EQ(state->framePower(), 1);
  menu->close();
}

// Bounds are x, y, width and height: {10, 20, 100, 50} is a job 100 wide and 50 high that starts
// at X10 Y20.
PendingJob boxJob(std::vector<double> bounds, bool atLaser = false) {
  PendingJob j;
  j.name = "Box";
  j.lines = {"G1X1"};
  j.bounds = std::move(bounds);
  j.startsAtLaserPosition = atLaser;
  return j;
}

TEST_F(JobCardWidgets, PlacementNoteShowsTheLinesWithTheirLooks) {
  auto* fits = place(new JobPlacementNote(boxJob({10, 20, 100, 50}), std::nullopt, QSizeF(400, 300)));
  EXPECT_EQ(fits->texts(), QStringList{"Burns 100 × 50 mm, from X10 Y20"});
  // The job reaches X110 and Y70, past a bed of 100 × 60, while the 400 × 300 bed above holds it.
  auto* outside = place(new JobPlacementNote(boxJob({10, 20, 100, 50}), std::nullopt, QSizeF(100, 60)));
  EXPECT_EQ(outside->texts(),
            (QStringList{"Burns 100 × 50 mm, from X10 Y20", "That's outside this laser's 100 × 60 mm bed."}));
  // Direct children only, so that widgets nested inside a line aren't counted as lines.
  auto lines = outside->findChildren<QWidget*>("placementLine", Qt::FindDirectChildrenOnly);
  ASSERT_EQ(lines.size(), 2);
  auto* warning = qobject_cast<IconLabel*>(lines[1]);
  ASSERT_TRUE(warning);
  EXPECT_EQ(child<LaserIcon>(warning, "icon")->glyph(), LaserGlyph::warning);
  EXPECT_EQ(child<LaserIcon>(warning, "icon")->colour(), OrvaColour::orange);

  // The job's bounds are relative here: the laser's position is added to them, so 0, 0 with the
  // laser at 50, 40 burns from X50 Y40.
  auto* atLaser = place(new JobPlacementNote(boxJob({0, 0, 20, 10}, true), QPointF(50, 40), std::nullopt));
  EXPECT_EQ(
      atLaser->texts(),
      QStringList{"Starts at the laser (X50 Y40): burns 20 × 10 mm from X50 Y40. Move the laser to move the job."});
  auto* scopeLine = qobject_cast<IconLabel*>(atLaser->findChild<QWidget*>("placementLine"));
  ASSERT_TRUE(scopeLine);
  EXPECT_EQ(child<LaserIcon>(scopeLine, "icon")->glyph(), LaserGlyph::scope);
  EXPECT_EQ(child<LaserIcon>(scopeLine, "icon")->colour(), OrvaColour::secondaryText);

  // Without a position there is no place to name, so one line says so, in the warning colour.
  auto* unknown = place(new JobPlacementNote(boxJob({0, 0, 20, 10}, true), std::nullopt, std::nullopt));
  EXPECT_EQ(unknown->texts(), QStringList{"Starts at the laser's position, which isn't known yet."});
  EXPECT_EQ(child<LaserIcon>(qobject_cast<IconLabel*>(unknown->findChild<QWidget*>("placementLine")), "icon")->colour(),
            OrvaColour::orange);

  PendingJob loose = boxJob({});
  // An empty list is still a value; the reset makes the job one without bounds. The note then has
  // no lines and takes no height in the card.
  loose.bounds.reset();
  auto* empty = place(new JobPlacementNote(loose, std::nullopt, QSizeF(400, 300)));
  EXPECT_TRUE(empty->texts().isEmpty());
  EXPECT_EQ(empty->height(), 0);
}

TEST_F(JobCardWidgets, CardTitleAndStartButton) {
  auto* ready = place(new JobCardTitle(true));
  EXPECT_EQ(ready->title(), "Ready to burn");
  QStringList texts;
  for (auto* l : ready->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Line up your material, frame it to check, then press Start burn."))
      << texts.join("|").toStdString();
  EXPECT_EQ(ready->findChild<LaserIcon*>()->glyph(), LaserGlyph::flame);
  auto* plain = place(new JobCardTitle(false));
  EXPECT_EQ(plain->title(), "Job");
  // The title alone: without a job the hint below it is left out.
  EXPECT_EQ(plain->findChildren<QLabel*>().size(), 1);

  int presses = 0;
  auto* start = place(new StartBurnButton([&] { ++presses; }));
  EXPECT_EQ(start->label(), "Start burn");
  EXPECT_EQ(start->height(), 70);
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
  // An empty callback leaves the button without an action; the count stays at the 1 from the
  // button before.
  auto* dimmed = place(new StartBurnButton({}));
  QTest::mouseClick(dimmed, Qt::LeftButton);
  EXPECT_FALSE(dimmed->hasAction());
  EXPECT_EQ(presses, 1);
}

TEST_F(JobCardWidgets, JobCardRebuiltFindsOnlyItsNewRows) {
  PendingJob job = boxJob({10, 20, 100, 50});
  job.lines = {"G1X1", "G1X2"};
  job.usesConstantPower = true;
  int starts = 0, frames = 0;
  // build() holds this by reference, so changing a field here takes effect at the next build.
  JobCard::NextJob next{.pending = &job,
                        .laserPosition = std::nullopt,
                        .bedSize = QSizeF(400, 300),
                        .constantPowerNote = "M3 here",
                        .start = [&] { ++starts; },
                        .canStart = false,
                        .frame = [&] { ++frames; }};
  // The card's own callback does nothing, because the test rebuilds by hand.
  JobCard* card = place(new JobCard([] {}));
  // The three calls belong together in this order: restart drops the old rows, addNextJob makes
  // the new ones and showRows puts them on show.
  auto build = [&] {
    card->restart(next.pending != nullptr);
    card->addNextJob(next);
    card->showRows();
  };
  build();
  EXPECT_EQ(card->borderColour(), std::optional<QColor>(OrvaColour::green));
  const QStringList texts = card->texts();
  for (const char* shown : {"Ready to burn", "Box", "2 lines", "Burns 100 × 50 mm, from X10 Y20", "M3 here"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown << " in " << texts.join("|").toStdString();
  // A laser that can't take the job yet: neither Start burn nor framing acts.
  auto* held = qobject_cast<BigButton*>(card->control("Start burn"));
  ASSERT_TRUE(held);
  QTest::mouseClick(held, Qt::LeftButton);
  card->frameButton()->tapPart(true);
  // The sum stays zero only if neither callback ran.
  EXPECT_EQ(starts + frames, 0);
  EXPECT_TRUE(card->control(QString::fromUtf8("Choose another file…")));

  next.canStart = true;
  build();
  // The old button still exists, marked as gone, so the card has to pass over it. A lookup by
  // label alone could return it and the click would do nothing.
  EXPECT_TRUE(held->property("gone").toBool());
  auto* start = card->control("Start burn");
  ASSERT_TRUE(start);
  EXPECT_NE(start, held);
  QTest::mouseClick(start, Qt::LeftButton);
  card->frameButton()->tapPart(false);
  EXPECT_EQ(starts, 1);
  // The start is counted within the click, while the framing gets time in the event loop.
  EXPECT_TRUE(waitUntil([&] { return frames == 1; }));

  // The dropped rows, framing parts and all, wait for their deletion unseen.
  next.pending = nullptr;
  build();
  EXPECT_FALSE(card->borderColour());
  EXPECT_EQ(card->texts(), QStringList{"Job"});
  // The label tells the two cards apart: "Open G-code…" without a job, "Choose another file…" with
  // one.
  EXPECT_TRUE(card->control(QString::fromUtf8("Open G-code…")));
  EXPECT_FALSE(card->control("Start burn"));
  EXPECT_FALSE(card->frameButton());
}

TEST_F(JobCardWidgets, JobCardOpensAPickedFileAndShowsItOnceRead) {
  const std::filesystem::path file = folder.path() / "coaster.nc";
  std::ofstream(file) << "G21\nG90\nG0X10Y20\nM4 S500\nG1X60Y45F3000\nM5\n";
  JobCard* card = nullptr;
  // Takes one entry for each build: whether that build showed "Opening…".
  std::vector<bool> openingShown;
  auto build = [&] {
    const auto& pending = state->pendingJob();
    card->restart(pending.has_value());
    // Points into the state's own job, so it holds only while that job stays; each build takes it
    // afresh.
    card->addNextJob({.pending = pending ? &*pending : nullptr,
                      .laserPosition = std::nullopt,
                      .bedSize = std::nullopt,
                      .constantPowerNote = {},
                      .start = [] {},
                      .canStart = true,
                      .frame = [] {}});
    card->showRows();
    openingShown.push_back(card->texts().contains(QString::fromUtf8("Opening…")));
  };
  // The card gets build as its callback while `card` is still null, so the constructor must not
  // call it. The first build is made by hand on the next line.
  card = place(new JobCard(build));
  build();
  QTest::mouseClick(card->control(QString::fromUtf8("Open G-code…")), Qt::LeftButton);
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    const auto open = scope->findChildren<QFileDialog*>();
    // Takes the dialog only when there is exactly one, so a second one opened by the same click
    // would fail the wait.
    dialog = open.size() == 1 ? open.front() : nullptr;
    return dialog != nullptr;
  }));
  dialog->selectFile(QString::fromStdString(file.string()));
  // accept() is protected in QFileDialog but is a slot, so it can be called by name.
  QMetaObject::invokeMethod(dialog, "accept");  // as the Open button does
  // Three builds are expected: the one by hand, one when the reading starts and one when it is
  // done. Only the middle one shows "Opening…".
  ASSERT_TRUE(waitUntil([&] { return openingShown.size() == 3; }));
  EXPECT_EQ(openingShown, (std::vector<bool>{false, true, false}));
  ASSERT_TRUE(state->pendingJob());
  EXPECT_EQ(state->pendingJob()->name, "coaster.nc");
  EXPECT_TRUE(card->texts().contains("coaster.nc"));
  EXPECT_TRUE(card->control("Start burn"));
}

TEST(DashedShapeIcon, BoxDashesAreAQuarterDashInAndCutAtTheEnd) {
  // Dashes start at 1, 9, 17 and so on, 8 apart. The eleventh runs from 81 to 85, and the next
  // would start at 89, past the end at 88.
  const auto dashes = DashedShapeIcon::boxDashes(88);
  ASSERT_EQ(dashes.size(), 11u);  // dash 4, gap 4, the first at 1
  EXPECT_DOUBLE_EQ(dashes.front().first, 1);
  EXPECT_DOUBLE_EQ(dashes.front().second, 5);
  EXPECT_DOUBLE_EQ(dashes[1].first, 9);
  EXPECT_DOUBLE_EQ(dashes.back().first, 81);
  EXPECT_DOUBLE_EQ(dashes.back().second, 85);
  // At 100 the dash from 97 would end at 101, so it is cut to 100.
  for (const auto& [from, to] : DashedShapeIcon::boxDashes(100)) EXPECT_LE(to, 100);
  EXPECT_TRUE(DashedShapeIcon::boxDashes(0).empty());
}

TEST_F(JobCardWidgets, KitPiecesTakeTheirSizes) {
  EXPECT_EQ(place(new DashedShapeIcon(true, 19, OrvaColour::accent))->size(), QSize(19, 19));
  // The box is a quarter wider than high: 1.25 × 19 is 23.75, which rounds up to 24.
  EXPECT_EQ(place(new DashedShapeIcon(false, 19, OrvaColour::accent))->size(), QSize(24, 19));
  auto* spinner = place(new LabelledSpinner(QString::fromUtf8("Opening…")));
  EXPECT_EQ(spinner->text(), QString::fromUtf8("Opening…"));
  Spinner* turning = spinner->findChild<Spinner*>();
  ASSERT_TRUE(turning);
  EXPECT_TRUE(waitUntil([&] { return turning->turning(); }));  // once shown
  spinner->hide();
  // Checked without a wait: hiding the parent must stop the spinner at once, or it would go on
  // turning unseen.
  EXPECT_FALSE(turning->turning());
  auto* label = place(new IconLabel("Hot", LaserGlyph::flame, OrvaColour::orange, 12, QFont::Normal));
  EXPECT_EQ(label->text(), "Hot");
  EXPECT_EQ(child<LaserIcon>(label, "icon")->width(), 14);  // 1.15 × 12, rounded up
  EXPECT_EQ(label->label()->palette().color(QPalette::WindowText), OrvaColour::orange);
}

TEST_F(JobCardWidgets, DashedIconsPaintOnlyInsideTheirBox) {
  for (bool outline : {true, false}) {
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    // Starts clear, so a pixel with any alpha at all has been painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    DashedShapeIcon::paint(p, outline, QSizeF(outline ? 19 : 23.75, 19), Qt::black);
    p.end();
    // The limits of 25 by 20 leave about a pixel beyond the drawn size for soft edges.
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) > 0) (x < 25 && y < 20 ? inside : outside)++;
    // Without this an icon that paints nothing would pass the check for paint outside the box.
    EXPECT_GT(inside, 20) << outline;
    EXPECT_EQ(outside, 0) << outline;
  }
}

}  // namespace
