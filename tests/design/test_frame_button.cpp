// The frame control of the job pages: its two parts, the busy mark while a
// framing runs, and the power-and-speed menu over the stored preferences.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <QCoro/QCoroSignal>

#include "design/burn_preview.h"
#include "design/frame_button.h"
#include "design_fixture.h"

namespace {

// Zero has a wording of its own, and a fraction is cut off, not rounded: 2.7 reads "2 %".
TEST(FrameChip, Table) {
  const std::pair<double, const char*> cases[] = {{0, "Laser off"}, {1, "1 %"}, {2.7, "2 %"}, {5, "5 %"}, {100, "100 %"}};
  for (const auto& [power, text] : cases) EXPECT_EQ(FrameButton::chipText(power), text) << power;
}

// Builds the control round a stand-alone coroutine in place of a real framing. It counts its start
// and then waits on the gate, so a test decides how long a framing lasts and can look at the
// control meanwhile.
class FrameControl : public DesignFixture {
 protected:
  FrameButton* make(bool enabled) {
    auto* control = new FrameButton(
        [this]() -> QCoro::Task<> {
          // Counted before the wait, so the number tells how many framings were started, not how
          // many ended.
          ++frames;
          // Only a trigger that comes after this point ends the framing; one sent earlier is not
          // remembered.
          co_await qCoro(gate.get(), &QAction::triggered);
        },
        enabled, scope.get());
    scope->layout()->addWidget(control);
    scope->show();
    return control;
  }
  // Lists text and check mark of each entry, with "-" for a separator. The menu is built anew on
  // each call, so the marks show what is stored at that moment.
  std::vector<std::pair<QString, bool>> entries(FrameButton* control) {
    auto menu = control->settings()->buildMenu();
    std::vector<std::pair<QString, bool>> out;
    for (QAction* a : menu->actions()) out.emplace_back(a->isSeparator() ? "-" : a->text(), a->isChecked());
    return out;
  }
  // Triggers the action without opening the menu. A disabled entry counts as missing and fails the
  // test.
  void choose(FrameButton* control, const QString& text) {
    auto menu = control->settings()->buildMenu();
    for (QAction* a : menu->actions())
      if (a->text() == text && a->isEnabled()) return a->trigger();
    ADD_FAILURE() << "no entry " << text.toStdString();
  }
  void SetUp() override {
    DesignFixture::SetUp();
    gate = std::make_unique<QAction>();
  }
  std::unique_ptr<QAction> gate;  // a framing runs until the test triggers it
  int frames = 0;
};

TEST_F(FrameControl, ARunningFramingMarksItsPartAndBlocksTheOther) {
  FrameButton* control = make(true);
  EXPECT_EQ(control->partLabel(true), "Frame outline");
  EXPECT_EQ(control->partLabel(false), "Frame box");
  // The framing coroutine runs up to its wait within the click, so the count and the busy label
  // can be checked at once, with no waitFor.
  QTest::mouseClick(control->boxPart(), Qt::LeftButton);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(state->prefs().flag("frame.outline"), std::optional<bool>(false));
  EXPECT_EQ(control->framing(), std::optional<bool>(false));
  EXPECT_EQ(control->partLabel(false), "Framing…");
  EXPECT_EQ(control->partLabel(true), "Frame outline");
  EXPECT_TRUE(control->partActive(false));
  EXPECT_FALSE(control->partActive(true));
  // Neither the other part nor the running one starts another framing.
  QTest::mouseClick(control->outlinePart(), Qt::LeftButton);
  // The stored choice is checked again below as well as the count: a blocked click on the outline
  // part must not turn the preference to true.
  QTest::mouseClick(control->boxPart(), Qt::LeftButton);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(state->prefs().flag("frame.outline"), std::optional<bool>(false));
  gate->trigger();
  // The part gets its usual label back, and the other part works again, only once the coroutine
  // has ended.
  ASSERT_TRUE(waitFor([&] { return !control->framing(); }));
  EXPECT_EQ(control->partLabel(false), "Frame box");
  QTest::mouseClick(control->outlinePart(), Qt::LeftButton);
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(state->prefs().flag("frame.outline"), std::optional<bool>(true));
  // The second framing is waiting on the gate too, so it is let go before the test ends.
  gate->trigger();
}

TEST_F(FrameControl, DisabledItFramesNothingAndItsMenuStaysShut) {
  FrameButton* control = make(false);
  QTest::mouseClick(control->outlinePart(), Qt::LeftButton);
  EXPECT_EQ(frames, 0);
  EXPECT_FALSE(control->partActive(true));
  EXPECT_FALSE(control->settings()->menuEnabled());
  // The flag is an optional, so this checks that nothing was stored at all; a stored false would
  // fail in another way than an absent one.
  EXPECT_FALSE(state->prefs().flag("frame.outline"));
  control->setEnabledFraming(true);
  EXPECT_TRUE(control->partActive(true));
  EXPECT_TRUE(control->settings()->menuEnabled());
}

TEST_F(FrameControl, MenuMarksTheStoredChoicesAndStoresWhatIsChosen) {
  FrameButton* control = make(true);
  using E = std::vector<std::pair<QString, bool>>;
  // Before the test chooses anything, "Laser off" and 3000 mm/min are marked. Headings are listed
  // as entries like the others, which fixes the positions used further down: powers at 2 to 5,
  // speeds at 8 to 10.
  EXPECT_EQ(entries(control), (E{{"Frame with", false},
                                 {"Frame power", false},
                                 {"Laser off", true},
                                 {"1 %", false},
                                 {"2 %", false},
                                 {"5 %", false},
                                 {"-", false},
                                 {"Frame speed", false},
                                 {"1500 mm/min", false},
                                 {"3000 mm/min", true},
                                 {"6000 mm/min", false}}));
  EXPECT_EQ(control->powerChip()->text(), "Laser off");
  EXPECT_EQ(control->settings()->child()->toolTip(), "Frame power and speed");
  choose(control, "5 %");
  choose(control, "6000 mm/min");
  EXPECT_EQ(state->framePower(), 5);
  EXPECT_EQ(state->frameSpeed(), 6000);
  EXPECT_EQ(control->powerChip()->text(), "5 %");
  // Read from a newly built menu, since the marks of an earlier one say nothing about the choices
  // stored since.
  const auto marked = entries(control);
  EXPECT_TRUE(marked[5].second);   // 5 %
  EXPECT_FALSE(marked[2].second);  // Laser off
  EXPECT_TRUE(marked[10].second);  // 6000 mm/min
  // A stored power that is no row marks none.
  state->setFrame(std::nullopt, 3, std::nullopt);
  // The chip is not bound to the menu's rows: it shows the stored 3 % although no row carries a
  // mark.
  for (int i : {2, 3, 4, 5}) EXPECT_FALSE(entries(control)[i].second) << i;
  EXPECT_EQ(control->powerChip()->text(), "3 %");
}

TEST_F(FrameControl, ThePreviewFramesWithTheStoredChoiceAndSaysWhyItCant) {
  addRect(20, 20, 40, 30);
  // The page is built directly from the engine's answer to prepareBurn, without going through the
  // design screen.
  auto* page = new BurnPreview(Engine::shared().call("prepareBurn", Json{{"scanOffsets", nullptr}, {"rotary", nullptr}}),
                               [] {}, scope.get());
  scope->show();
  FrameButton* control = page->frameControl();
  ASSERT_TRUE(control);
  QTest::mouseClick(control->outlinePart(), Qt::LeftButton);
  // The choice of part is stored on the click even though the framing itself is then refused.
  EXPECT_EQ(state->frameOutline(), true);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(waitFor([&] {
    // Looked up by object name, and the cast relies on that name belonging to a QMessageBox.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "cantFrameDialog" && w->isVisible()) box = static_cast<QMessageBox*>(w);
    return box != nullptr;
  }));
  EXPECT_EQ(box->windowTitle(), "Can't frame");
  EXPECT_EQ(box->text(), "Connect to the laser on the Laser tab first.");
  // Checked while the box is still open: the refused framing ends by itself and does not wait for
  // the user to close the message.
  EXPECT_TRUE(waitFor([&] { return !control->framing(); }));
  box->close();
}

}  // namespace
