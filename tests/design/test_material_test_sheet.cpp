// The material test's set-up sheet: its stored settings, the steps and size
// it shows, the job it hands to the burn preparation and the material saved
// from the picked square.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include "child.h"
#include "design/action_row.h"
#include "design/burn_preview.h"
#include "design/material_test_sheet.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "design/stepper_row.h"
#include "design/switch_row.h"
#include "design_fixture.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "section_header.h"
#include "segmented.h"
#include "shell/shell.h"
#include "toggle_switch.h"

namespace {

// Checks the material test from its arithmetic up to the burn preview. Two plain tests pin the
// step values and the overall size. The sheet's fixture then drives the real widgets: edits go to
// the stored preferences, and sending hands one Json object to a callback, which either collects
// it or passes it to the burn preparation. Closing and rebuilding happen through the event loop,
// so actions are followed by a settling step and widgets are looked up again by name. The last
// fixture takes the same path from the toolbar's menu.
TEST(MaterialTestSteps, RoundedEvenStepsClampedToTen) {
  EXPECT_EQ(materialTestSteps(5, 20, 100), (std::vector<double>{20, 40, 60, 80, 100}));
  // The step is 2.5, so the middle value 12.5 is rounded up to 13.
  EXPECT_EQ(materialTestSteps(3, 10, 15), (std::vector<double>{10, 13, 15}));
  // Steps of 80 / 3 give 46.67 and 73.33, rounded to 47 and 73. The ends stay exact.
  EXPECT_EQ(materialTestSteps(4, 20, 100), (std::vector<double>{20, 47, 73, 100}));
  // A single step yields the first bound, and the second has no effect.
  EXPECT_EQ(materialTestSteps(1, 30, 100), (std::vector<double>{30}));
  // Bounds in falling order are kept as given and produce falling steps.
  EXPECT_EQ(materialTestSteps(3, 100, 20), (std::vector<double>{100, 60, 20}));
  // A count above ten is cut to ten.
  EXPECT_EQ(materialTestSteps(25, 1, 10).size(), 10u);
  // A count of zero is raised to one, so the result is not empty.
  EXPECT_EQ(materialTestSteps(0, 5, 10), (std::vector<double>{5}));
}

TEST(MaterialTestSize, LabelMarginsAcrossAndUp) {
  // 5 x 8 + 4 x 2 + 12 across, 5 x 8 + 4 x 2 + 6.5 up.
  Json s{{"powerSteps", 5}, {"speedSteps", 5}, {"cellSize", 8}, {"gap", 2}, {"labels", true}};
  EXPECT_EQ(materialTestSize(s), std::make_pair(60.0, 54.5));
  s["labels"] = false;
  // Without the label margins both directions come to 5 x 8 + 4 x 2 = 48.
  EXPECT_EQ(materialTestSize(s), std::make_pair(48.0, 48.0));
  s["powerSteps"] = 1;
  // The second value is the height, and the power steps are the rows. One row has no gap, which
  // leaves the 8 of the square.
  EXPECT_EQ(materialTestSize(s).second, 8);
}

class MaterialTestSheet : public DesignScreenFixture {
 protected:
  // Looked up afresh at each call, because the sheet comes and goes during a test. The result is
  // null when none is open.
  ModalSheet* sheet() { return scope->findChild<ModalSheet*>("materialTestSheet"); }
  // The callback stores the test that is sent instead of burning it, so a test can examine the
  // object itself.
  ModalSheet* open() {
    showMaterialTestSheet(screen, [this](const Json& test) { sent.push_back(test); });
    return sheet();
  }
  // Processing events does not by itself deliver deferred deletions here, so they are sent
  // explicitly between two passes. After this a closed sheet is really gone and the lookup returns
  // null.
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // Types the text and presses Return, which is what commits a field. The field is searched by key
  // at each call, since an earlier edit may have replaced the widgets. A failed assertion leaves
  // this helper, not the calling test.
  void commit(const char* key, const QString& text) {
    auto* field = sheet()->findChild<NumberField*>(key);
    ASSERT_NE(field, nullptr) << key;
    field->box()->setText(text);
    QTest::keyClick(field->box(), Qt::Key_Return);
    settle();
  }
  QComboBox* box(const char* name) { return sheet()->findChild<QComboBox*>(name); }
  QString size() { return sheet()->findChild<Footnote*>("testSize")->text(); }
  // Reads the preferences and not the widgets, so it shows what was saved. It is null as long as
  // nothing has been stored.
  Json stored() { return state->prefs().get("materialTest"); }
  std::vector<Json> sent;
};

TEST_F(MaterialTestSheet, StartsFromTheDefaultsAndSendsEveryKey) {
  ASSERT_NE(open(), nullptr);
  EXPECT_TRUE(size().startsWith(QString::fromUtf8("The whole test is 60 \u00D7 54.5 mm and burns")));
  // The defaults pick the middle square: 60 of 20 to 100, and 3000 of 1000 to 5000.
  EXPECT_EQ(box("chosenPower")->currentText().toStdString(), withUnit("60", "%"));
  EXPECT_EQ(box("chosenSpeed")->currentText().toStdString(), withUnit("3000", "mm/min"));
  shot(sheet(), "material-test-sheet");
  sheet()->findChild<ActionRow*>("sendTest")->tap();
  settle();
  EXPECT_EQ(sheet(), nullptr) << "the sheet closes first";
  ASSERT_EQ(sent.size(), 1u);
  // The whole object is compared, so a missing key or an additional one fails as well as a wrong
  // value.
  EXPECT_EQ(sent[0], (Json{{"mode", "fill"},
                           {"powerMin", 20.0},
                           {"powerMax", 100.0},
                           {"powerSteps", 5},
                           {"speedMin", 1000.0},
                           {"speedMax", 5000.0},
                           {"speedSteps", 5},
                           {"cellSize", 8.0},
                           {"gap", 2.0},
                           {"interval", 0.1},
                           {"passes", 1},
                           {"labels", true},
                           {"labelPower", 20.0},
                           {"labelSpeed", 1500.0}}));
  EXPECT_TRUE(stored().is_null()) << "nothing edited, nothing stored";
}

TEST_F(MaterialTestSheet, EditsAreStoredAtOnceWithTheirLimitsAndComeBackNextTime) {
  // The stored object is deliberately partial. Settings it lacks come from the defaults, and the
  // unknown key shows whether edits keep what they do not understand.
  state->prefs().set("materialTest", Json{{"powerSteps", 5}, {"futureKey", "kept"}});
  open();
  // Out of range entries are moved to the nearest limit: 150 becomes 100 here, 0.01 becomes 0.02
  // and 1 becomes 2 below.
  commit("powerMax", "150");
  EXPECT_EQ(stored()["powerMax"], 100);
  // Comparing by value would also accept 100.0, so the stored number's type is checked on its own.
  EXPECT_TRUE(stored()["powerMax"].is_number_integer());
  commit("interval", "0.01");
  EXPECT_EQ(stored()["interval"], 0.02);
  commit("cellSize", "1");
  EXPECT_EQ(stored()["cellSize"], 2);
  // A comma is accepted as the decimal sign and stored as a number.
  commit("gap", "3,5");
  EXPECT_EQ(stored()["gap"], 3.5);
  // One row fewer: 60 is no longer a step, so the pick moves to the middle one.
  child<QToolButton>(sheet()->findChild<StepperRow*>("powerSteps"), "minus")->click();
  settle();
  EXPECT_EQ(stored()["powerSteps"], 4);
  // Four steps from 20 to 100 are 20, 47, 73 and 100, and the pick lands on the third.
  EXPECT_EQ(box("chosenPower")->currentText().toStdString(), withUnit("73", "%"));
  EXPECT_EQ(sheet()->findChild<StepperRow*>("powerSteps")->titleLabel()->text(), "Rows: 4");
  // Line mode hides the interval but keeps it.
  sheet()->findChild<Segmented*>("mode")->setValue(QString("line"));
  // The point lies 5 in from the right edge, so it falls on the last segment.
  sheet()->findChild<Segmented*>("mode")->pickAt(QPoint(sheet()->findChild<Segmented*>("mode")->width() - 5, 5));
  settle();
  EXPECT_EQ(stored()["mode"], "line");
  // The field must be gone from the sheet and not merely hidden, while its stored value survives.
  EXPECT_EQ(sheet()->findChild<NumberField*>("interval"), nullptr);
  EXPECT_EQ(stored()["interval"], 0.02);

  sheet()->cancelButton()->click();
  settle();
  // Read back from disk, which proves that the edits were written out and do not live in memory
  // alone. Closing with the cancel button does not undo them.
  const Json prefsFile = Json::parse(readText(folder / "settings.json"));
  EXPECT_EQ(prefsFile["materialTest"], stored());
  open();
  EXPECT_EQ(sheet()->findChild<NumberField*>("cellSize")->value(), 2);
  EXPECT_EQ(sheet()->findChild<StepperRow*>("powerSteps")->titleLabel()->text(), "Rows: 4");
  sheet()->findChild<ActionRow*>("sendTest")->tap();
  settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["futureKey"], "kept") << "a key of another version goes out with the test";
  EXPECT_EQ(sent[0]["interval"], 0.02);
  // This key was neither stored at the start nor edited, so the default has to be filled in when
  // the test is sent.
  EXPECT_EQ(sent[0]["labelSpeed"], 1500.0);
}

TEST_F(MaterialTestSheet, SavesThePickedSquareAsAMaterialLayer) {
  open();
  // The signal is emitted directly because setting the index in code does not raise it. Index 4 is
  // the fifth speed, 5000.
  emit box("chosenSpeed")->activated(4);
  settle();
  EXPECT_EQ(box("chosenSpeed")->currentText().toStdString(), withUnit("5000", "mm/min"));
  sheet()->findChild<ActionRow*>("saveTestMaterial")->tap();
  settle();
  auto* save = scope->findChild<ModalSheet*>("saveMaterialSheet");
  ASSERT_NE(save, nullptr);
  // The use is prefilled from the mode; the default fill mode gives Engrave.
  EXPECT_EQ(save->findChild<QLineEdit*>("materialUse")->text(), "Engrave");
  save->findChild<QLineEdit*>("materialName")->setText("Cork");
  save->confirm();
  settle();
  ASSERT_EQ(state->presets().size(), 1u);
  const Json layer = state->presets()[0]["settings"];
  // The keys are gathered in the object's own order, and the expected list is not alphabetical, so
  // the check fixes the order as well as the set of keys.
  std::vector<std::string> keys;
  for (auto it = layer.begin(); it != layer.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id",         "name",     "colorHex",  "mode",     "speed",      "power",
                                      "passes",     "visible",  "output",    "interval", "overscan",   "bidirectional",
                                      "hatchAngle", "dither",   "invert",    "minPower", "crossHatch", "orvaOffset",
                                      "tabCount",   "tabWidth", "airAssist", "zStep"}));
  EXPECT_EQ(layer["speed"], 5000);
  // The power was not picked, so it is the default middle step, while the speed is the one chosen
  // above.
  EXPECT_EQ(layer["power"], 60);
  // The layer has a fixed name of its own; the typed name Cork belongs to the material.
  EXPECT_EQ(layer["name"], "Test");
  EXPECT_EQ(layer["overscan"], 2.5);
  EXPECT_TRUE(layer["tabWidth"].is_number_integer());
}

// What a row shows, in the order it was made: its texts, a field's number,
// a list's entries with the chosen one, a switch's state.
std::string shownIn(QWidget* row) {
  std::vector<std::string> parts;
  // The search is recursive, so texts nested inside a row's helper widgets are found too.
  for (QWidget* w : row->findChildren<QWidget*>()) {
    // This is true for widgets hidden explicitly. Testing for visibility instead would also drop
    // the widgets of a window that is not on screen.
    if (w->isHidden()) continue;
    if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) parts.push_back(l->text().toStdString());
    if (auto* e = qobject_cast<QLineEdit*>(w)) parts.push_back(e->text().toStdString());
    if (auto* b = qobject_cast<QComboBox*>(w)) {
      std::string items;
      // The entries are joined with commas inside brackets and the current one follows, so a list
      // of a and b with b chosen reads [a, b] b.
      for (int i = 0; i < b->count(); ++i) items += (i ? ", " : "") + b->itemText(i).toStdString();
      parts.push_back("[" + items + "] " + b->currentText().toStdString());
    }
    if (auto* sw = qobject_cast<Switch*>(w)) parts.push_back(sw->isOn() ? "on" : "off");
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

TEST_F(MaterialTestSheet, BelowTheGridSettingsTheSquaresTheSizeSendingAndAfterTheBurn) {
  ASSERT_NE(open(), nullptr);
  // Turns the part of the sheet from the Squares header down into a flat list of texts, in layout
  // order. Headers get a leading mark, cards give one text per row, and notes give their own text.
  auto lowerHalf = [&] {
    QLayout* column = sheet()->findChild<QWidget*>("materialTest")->layout();
    std::vector<std::string> out;
    bool below = false;
    for (int i = 0; i < column->count(); ++i) {
      // Layout items such as spacers carry no widget, so the null check has to come before the
      // other tests.
      QWidget* w = column->itemAt(i)->widget();
      if (!w || w->isHidden()) continue;
      if (auto* header = qobject_cast<SectionHeader*>(w)) {
        // Once the Squares header has been met the flag stays set, so later headers and their
        // cards are taken in too.
        below = below || header->text() == "Squares";
        if (below) out.push_back("# " + header->text().toStdString());
      } else if (!below) {
        continue;
      } else if (auto* card = qobject_cast<GroupCard*>(w)) {
        // The card's rows are taken from its layout, so that each visible row becomes an entry of
        // its own.
        for (int r = 0; r < card->layout()->count(); ++r)
          if (QWidget* row = card->layout()->itemAt(r)->widget(); row && !row->isHidden()) out.push_back(shownIn(row));
      } else if (auto* note = qobject_cast<QLabel*>(w)) {
        out.push_back(note->text().toStdString());
      }
    }
    return out;
  };
  auto powers = [](const std::string& chosen) {
    return "Power [" + withUnit("20", "%") + ", " + withUnit("40", "%") + ", " + withUnit("60", "%") + ", " +
           withUnit("80", "%") + ", " + withUnit("100", "%") + "] " + withUnit(chosen, "%");
  };
  std::string speeds = "Speed [";
  for (int v = 1000; v <= 5000; v += 1000) speeds += (v > 1000 ? ", " : "") + withUnit(std::to_string(v), "mm/min");
  speeds += "] " + withUnit("3000", "mm/min");
  auto sizeNote = [](const std::string& w, const std::string& h) {
    return "The whole test is " + w + " \u00D7 " + h +
           " mm and burns at the laser's position, from its bottom-left corner: move the laser to a corner of the "
           "scrap, frame, then start.";
  };
  const std::string afterNote =
      "Pick the square that looks right and save it. Saved materials are in every layer's Materials menu.";
  // The whole list is compared, so a row that is added, missing or moved fails here.
  EXPECT_EQ(lowerHalf(), (std::vector<std::string>{"# Squares", "Square 8 mm", "Gap 2 mm", "Line interval 0.1 mm",
                                                   "Passes: 1", "Label rows and columns on", sizeNote("60", "54.5"),
                                                   "Preview and send the test", "# After the burn", powers("60"),
                                                   speeds, "Save as a material\u2026", afterNote}));

  // The passes stop at 1 and 10; the labels' margins leave the size with them.
  auto* passes = sheet()->findChild<StepperRow*>("passes");
  // The default of one pass is the lower limit, so the minus button has to be off from the start.
  EXPECT_FALSE(child<QToolButton>(passes, "minus")->isEnabled());
  child<QToolButton>(passes, "plus")->click();
  settle();
  EXPECT_EQ(stored()["passes"], 2);
  EXPECT_EQ(sheet()->findChild<StepperRow*>("passes")->titleLabel()->text(), "Passes: 2");
  // The gap and the labels are both taken away, so the size that follows depends on the squares
  // alone.
  commit("gap", "0");
  QTest::mouseClick(child<Switch>(sheet()->findChild<SwitchRow*>("labels"), "switch"), Qt::LeftButton);
  settle();
  EXPECT_EQ(stored()["labels"], false);
  // Five squares of 8 with no gap either way and no label margins.
  EXPECT_EQ(size().toStdString(), sizeNote("40", "40"));
  emit box("chosenPower")->activated(0);
  settle();
  const Json before = stored();
  EXPECT_EQ(box("chosenPower")->currentText().toStdString(), withUnit("20", "%"));
  EXPECT_EQ(stored(), before) << "a pick after the burn is not stored";
  // The entry is replaced while the sheet is still open. The reopened sheet must show this value,
  // so closing the old one must not write its own settings back.
  state->prefs().set("materialTest", Json{{"passes", 10}});
  sheet()->cancelButton()->click();
  settle();
  open();
  EXPECT_FALSE(child<QToolButton>(sheet()->findChild<StepperRow*>("passes"), "plus")->isEnabled());
  EXPECT_TRUE(child<QToolButton>(sheet()->findChild<StepperRow*>("passes"), "minus")->isEnabled());
}

TEST_F(MaterialTestSheet, TheMenuOpensItAndItsJobReachesTheBurnPreview) {
  screen->resize(1280, 800);
  // The sent test goes straight into the burn preparation here, where the other tests just collect
  // it.
  showMaterialTestSheet(screen, [this](const Json& test) { screen->prepareBurn(test); });
  ASSERT_NE(sheet(), nullptr);
  sheet()->findChild<ActionRow*>("sendTest")->tap();
  // The preview does not have to exist when the tap returns, so the test waits for it.
  ASSERT_TRUE(waitFor([&] { return scope->findChild<BurnPreview*>() != nullptr; }));
  const Json& burn = scope->findChild<BurnPreview*>()->burn();
  EXPECT_NE(burn["name"], "Design") << "the test's own job";
}

// The whole way a user goes: the toolbar's More button, its "Material Test…"
// entry, the sheet it opens and the burn preview of the test it sends.
class MaterialTestFromTheMenu : public DesignFixture {
 protected:
  // The window must be really exposed before a menu is opened on it. If the wait times out, the
  // failed assertion in the set-up keeps the test body from running.
  void SetUp() override {
    DesignFixture::SetUp();
    shell = new Shell(scope.get());
    scope->layout()->addWidget(shell);
    scope->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scope.get()));
  }
  ModalSheet* sheet() { return scope->findChild<ModalSheet*>("materialTestSheet"); }
  // Owned by the scope window through Qt's parent tree, so it is not deleted here.
  Shell* shell = nullptr;
};

TEST_F(MaterialTestFromTheMenu, TheMoreMenuOpensTheSheetAndItsTestReachesTheBurnPreview) {
  // The texts seen are collected so that a failure can list what the menu did offer.
  QStringList entries;
  bool clicked = false;
  // Queued before the press, since the press blocks until the menu closes and the function has to
  // run inside the menu's own loop.
  QTimer::singleShot(0, scope.get(), [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      entries << a->text();
      auto* entry = qobject_cast<QWidgetAction*>(a);
      // The entry has to be an action with a widget of its own, as the click goes to that widget.
      // The flag prevents a second click should the text occur twice.
      if (entry && a->text() == QString::fromUtf8("Material Test\u2026") && !clicked) {
        clicked = true;
        QTest::mouseClick(entry->defaultWidget(), Qt::LeftButton);
      }
    }
    // If the entry was not found, or its click left the menu open, the menu is closed here so that
    // the press can return.
    if (menu->isVisible()) menu->close();
  });
  child<ToolbarButton>(shell, "moreButton")->press();  // runs until the menu closes
  ASSERT_TRUE(clicked) << entries.join(" | ").toStdString();
  // Gives work queued by the click a turn before the sheet is looked up.
  QCoreApplication::processEvents();
  ASSERT_NE(sheet(), nullptr) << "the entry opens the sheet";
  EXPECT_EQ(sheet()->cancelButton()->text(), "Done");

  sheet()->findChild<ActionRow*>("sendTest")->tap();
  ASSERT_TRUE(waitFor([&] { return scope->findChild<BurnPreview*>() != nullptr; }));
  // The sheet is hidden at once and goes on the loop's next turn, which a
  // small test's preview, read at once, may come before.
  EXPECT_TRUE(!sheet() || sheet()->isHidden());
  EXPECT_TRUE(waitFor([&] { return sheet() == nullptr; })) << "the sheet closes as the test is sent";
  const Json& burn = scope->findChild<BurnPreview*>()->burn();
  EXPECT_NE(burn["name"], "Design") << "the test's own job, not the design's";
}

}  // namespace
