// The Lasers sheet, the laser editor and the two-way offset sheet against the
// real engine: profiles added and removed (after a question), the maker's
// machine and module with the chart they pick, and offsets saved by speed.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <set>

#include "child.h"
#include "design/action_row.h"
#include "design/inspector/machine_bed.h"
#include "design/laser_editor.h"
#include "design/lasers_sheet.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "design/scan_offset_sheet.h"
#include "design/switch_row.h"
#include "design_fixture.h"
#include "fmt.h"
#include "group_card.h"
#include "maker_library.h"
#include "view_access.h"

namespace {

// Builds one machine entry for a made-up library. A list such as {10, 5.5} turns into a JSON array
// on its way in, but an empty one has to be passed as Json::array(), since {} would become null.
Json machine(const std::string& brand, const std::string& model, Json modules) {
  return Json{{"brand", brand}, {"model", model}, {"modules", std::move(modules)}};
}
// The settings stay empty because the chart test tells charts apart by their note alone.
Json chart(const std::string& brand, const std::string& model, double module, const std::string& note) {
  return Json{{"brand", brand}, {"model", model}, {"module", module}, {"note", note}, {"settings", Json::array()}};
}
// A profile cut down to the two keys that choosing a machine writes. The id is the brand, a space
// and the model, so brand "Acme" with model "One" is "Acme One".
Json withMachine(const std::string& id, double watts) { return Json{{"machineID", id}, {"moduleWatts", watts}}; }

// Pins down which chart a profile gets: the module's watts may differ slightly, a chart for the
// model beats the brand's "*" chart, and a machine absent from the library gets none, even where
// its brand has a "*" chart.
TEST(MakerChart, ModuleWithinAHundredthAndTheOwnModelBeforeTheBrandWide) {
  const Json library{{"machines", {machine("Acme", "One", {10, 5.5}), machine("Acme", "Two", {10})}},
                     {"charts",
                      {chart("Acme", "*", 10, "any 10"), chart("Acme", "One", 9.995, "one 10"),
                       chart("Acme", "One", 5.5, "one 5.5"), chart("Other", "One", 10, "other")}}};
  struct Case {
    Json profile;
    const char* note;  // nullptr: no chart
  };
  // 10.02 is 0.025 from the 9.995 chart and 0.02 from the brand-wide 10, too far for both, while
  // 9.995 is only 0.005 from 10 and matches. "Acme Three" is not among the machines, so the "*"
  // chart does not apply to it, and a profile without watts has nothing to match.
  const std::vector<Case> cases = {
      {withMachine("Acme One", 10), "one 10"},  // 9.995 is 10; the own model wins though listed second
      {withMachine("Acme One", 10.02), nullptr},
      {withMachine("Acme One", 5.5), "one 5.5"},
      {withMachine("Acme One", 5.6), nullptr},
      {withMachine("Acme Two", 10), "any 10"},  // no chart of its own: the brand-wide one
      {withMachine("Acme Three", 10), nullptr},
      {Json{{"machineID", "Acme One"}}, nullptr},
      {Json::object(), nullptr},
  };
  for (const auto& c : cases) {
    const Json* found = makers::chartOf(library, c.profile);
    // Cases without a chart end here, so the lines below may dereference the result and compare
    // the note.
    if (!c.note) {
      EXPECT_EQ(found, nullptr) << c.profile.dump();
      continue;
    }
    ASSERT_NE(found, nullptr) << c.profile.dump();
    EXPECT_EQ((*found)["note"], c.note) << c.profile.dump();
  }
}

// A plain string sort would put capitals first and give Alpha, Zeta, beta, gamma; ignoring case
// puts Zeta last. Alpha has two machines and must still appear once.
TEST(LaserEditorChoices, MakersByLowerCaseNameEachOnce) {
  const Json library{{"machines",
                      {machine("beta", "b", {1}), machine("Alpha", "a1", {1}), machine("gamma", "g", {1}),
                       machine("Alpha", "a2", {1}), machine("Zeta", "z", {1})}}};
  EXPECT_EQ(LaserEditor::brands(library), (std::vector<std::string>{"Alpha", "beta", "gamma", "Zeta"}));
}

// The choosers edit the profile in place and need no widget. One profile runs through all the
// steps, so each expectation also depends on the state the step before left behind.
TEST(LaserEditorChoices, MakerTakesItsFirstMachineAndModuleAndAModelKeepsOnlyAModuleItHas) {
  const Json library{
      {"machines",
       {machine("Acme", "One", {5.5, 10}), machine("Acme", "Two", {10, 20}), machine("Acme", "Bare", Json::array())}}};
  Json p = withMachine("Acme Two", 20);
  LaserEditor::chooseMaker(p, library, "Acme");  // the brand shown already: back to its first machine
  EXPECT_EQ(p, withMachine("Acme One", 5.5));
  LaserEditor::chooseModel(p, library, "Acme Two");
  EXPECT_EQ(p, withMachine("Acme Two", 10)) << "5.5 W is no module of the Two";
  // The One lists 5.5 first, so ending at 10 shows that the module was kept and not reset to the
  // first.
  LaserEditor::chooseModel(p, library, "Acme One");
  EXPECT_EQ(p, withMachine("Acme One", 10)) << "10 W stays: the One has it";
  LaserEditor::chooseModel(p, library, "Acme Bare");
  EXPECT_EQ(p, Json({{"machineID", "Acme Bare"}})) << "a machine without modules picks none";
  // An empty brand stands for no maker and removes both keys, leaving no blank values in the
  // profile.
  LaserEditor::chooseMaker(p, library, "");
  EXPECT_EQ(p, Json::object());
}

// Shared ground for the sheet tests. Sheets open over `host`, and the finders search the whole
// window again on every call, so they pick up widgets rebuilt after a change and give nullptr once
// a sheet is gone. Tests act, call settle(), then look again.
class LasersSheet : public DesignFixture {
 protected:
  // The base has to run first because it provides `scope`. The window must really be on screen
  // before a test sends keys or moves the focus; if it never appears, the failed assertion here
  // keeps the test body from running.
  void SetUp() override {
    DesignFixture::SetUp();
    host = new QWidget(scope.get());
    scope->layout()->addWidget(host);
    scope->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scope.get()));
  }
  ModalSheet* sheet(const char* name) { return scope->findChild<ModalSheet*>(name); }
  LasersList* list() { return scope->findChild<LasersList*>(); }
  LaserEditor* editor() { return scope->findChild<LaserEditor*>(); }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& p : state->profiles()) out.push_back(p["id"].get<std::string>());
    return out;
  }
  // Parses the file afresh on each call, so a check against it proves that a change reached the
  // disk and not just the state in memory.
  Json lasersFile() { return Json::parse(readText(folder / "lasers.json")); }
  // Setting the text alone does not count as finishing an edit; the Return key does. A missing
  // field fails the test but returns from this helper only, so the caller's next lines still run.
  static void commit(NumberField* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    field->box()->setText(text);
    QTest::keyClick(field->box(), Qt::Key_Return);
  }
  // processEvents() alone does not reliably carry out deleteLater(), so pending deletions are sent
  // first. Otherwise findChild() could still return a widget that is on its way out.
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // Parent of the sheets under test; owned by `scope` through Qt's parent link.
  QWidget* host = nullptr;
};

TEST_F(LasersSheet, ListsProfilesAddsACopyAndMarksTheCurrentOne) {
  // Sets everything the subtitle can mention. The half millimetre in the width shows that
  // fractions are printed, while the height is left alone and so is formatted from the profile in
  // the expectation.
  state->updateProfile([](Json& p) {
    p["bridgeName"] = "Garage";
    p["rotary"]["enabled"] = true;
    p["bedWidth"] = 400.5;
  });
  showLasersSheet(host);
  ASSERT_NE(list(), nullptr);
  const std::string first = state->currentID();
  auto* row = list()->findChild<GroupRow*>(QString::fromStdString("laser " + first));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(
      profileSubtitle(state->profile()),
      "400.5 \u00D7 " + withUnit(fmt(numberOf(state->profile(), "bedHeight")), "mm") + " \u00B7 rotary \u00B7 Garage");
  EXPECT_NE(row->findChild<QLabel*>("currentMark"), nullptr);

  list()->findChild<ActionRow*>("addLaser")->tap();
  settle();
  ASSERT_EQ(state->profiles().size(), 2u);
  // Taken as a copy, because the next tap adds another profile to the list this one came from.
  const Json added = state->profiles()[1];
  EXPECT_EQ(added["name"], "Laser 2");
  EXPECT_NE(added["id"], first);
  // A new laser takes over the rotary settings but not the bridge, and adding it does not make it
  // the current one.
  EXPECT_FALSE(added.contains("bridgeName"));
  EXPECT_EQ(added["rotary"], state->profile()["rotary"]);
  EXPECT_EQ(state->currentID(), first);
  list()->findChild<ActionRow*>("addLaser")->tap();
  settle();
  EXPECT_EQ(state->profiles()[2]["name"], "Laser 3");
  EXPECT_EQ(lasersFile()["profiles"].size(), 3u);
  auto* addedRow = list()->findChild<GroupRow*>(QString::fromStdString("laser " + added["id"].get<std::string>()));
  ASSERT_NE(addedRow, nullptr);
  EXPECT_EQ(addedRow->findChild<QLabel*>("currentMark"), nullptr);
  shot(sheet("lasersSheet"), "lasers-sheet");
}

// Follows a removal through both ways of asking, first with only one laser, then cancelled, then
// confirmed. The second profile has a bed of its own size, so the last checks can tell whose bed
// the engine holds.
TEST_F(LasersSheet, RemovingAsksFirstAndTheNextProfileTakesOverTheBed) {
  showLasersSheet(host);
  EXPECT_EQ(list()->askRemove(state->currentID()), nullptr) << "the only laser: no question, nothing removed";
  EXPECT_EQ(state->profiles().size(), 1u);
  Json other = AppState::newProfile(250, 180, 1000);
  other["name"] = "Small";
  state->addProfile(other);
  // Copied before anything is removed: the row is looked up by this id later, and currentID()
  // changes once the laser is gone.
  const std::string current = state->currentID();

  QMessageBox* box = list()->askRemove(current);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->informativeText(), "Its bed, offsets and rotary settings go with it.");
  EXPECT_EQ(box->windowTitle(), QString::fromStdString("Remove \u201C" + textOf(state->profile(), "name") + "\u201D?"));
  // Takes the standard Cancel button if the box has one, else the first button in its list.
  box->button(QMessageBox::Cancel) ? box->button(QMessageBox::Cancel)->click() : box->buttons().at(0)->click();
  settle();
  EXPECT_EQ(state->profiles().size(), 2u) << "cancel keeps it";

  // A right-click on the row asks the same question.
  auto* row = list()->findChild<GroupRow*>(QString::fromStdString("laser " + current));
  ASSERT_NE(row, nullptr);
  // Emitting the signal stands in for the right-click, so no mouse event or open menu is needed.
  emit row->customContextMenuRequested(QPoint(5, 5));
  box = scope->findChild<QMessageBox*>("removeLaserDialog");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(state->profiles().size(), 2u) << "nothing goes before the answer";
  box->findChild<QPushButton*>("removeLaser")->click();
  settle();
  // Removing the current laser leaves the other one current, and the engine's bed changes to its
  // 250 by 180 in the same step.
  EXPECT_EQ(ids(), (std::vector<std::string>{other["id"].get<std::string>()}));
  EXPECT_EQ(state->currentID(), other["id"]);
  EXPECT_EQ((*state->view())["bed"]["width"], 250);
  EXPECT_EQ((*state->view())["bed"]["height"], 180);
}

// Walks the three pickers against the real library, so the names and watts expected here depend on
// the library's contents: changing the Ortur entries can break this test without any change to the
// editor.
TEST_F(LasersSheet, EditorPicksMakerModelAndModuleAndShowsTheirChart) {
  showLasersSheet(host);
  list()->findChild<GroupRow*>(QString::fromStdString("laser " + state->currentID()))->tap();
  settle();
  ASSERT_NE(editor(), nullptr);
  // isVisibleTo() asks whether the row itself is hidden inside the editor, whatever the state of
  // the windows around it.
  EXPECT_FALSE(editor()->row("model")->isVisibleTo(editor()));
  EXPECT_EQ(child<QComboBox>(editor(), "maker")->itemText(0), "Not listed");
  EXPECT_EQ(child<QComboBox>(editor(), "maker")->currentText(), "Not listed");
  // The real library's makers, by their lower-case names.
  std::vector<std::string> shown;
  // Starts at 1 because entry 0 is "Not listed", which is no maker of the library.
  for (int i = 1; i < child<QComboBox>(editor(), "maker")->count(); ++i)
    shown.push_back(child<QComboBox>(editor(), "maker")->itemText(i).toStdString());
  EXPECT_EQ(shown, LaserEditor::brands(makers::library(state->engine())));
  // Checks the order independently of brands(). The strings are taken by value so they can be
  // lowered in place, and the cast to unsigned char is needed because tolower() is undefined for
  // negative values.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](std::string a, std::string b) {
    for (auto* s : {&a, &b})
      for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a < b;
  }));

  const int ortur = child<QComboBox>(editor(), "maker")->findText("Ortur");
  ASSERT_GE(ortur, 0);
  // activated() is what a combo box emits when the user picks an entry; setCurrentIndex() would
  // not emit it. The handler gets the index directly, without a popup having to open.
  emit child<QComboBox>(editor(), "maker")->activated(ortur);
  settle();
  EXPECT_EQ(state->profile()["machineID"], "Ortur Laser Master 3");
  EXPECT_EQ(state->profile()["moduleWatts"], 10);
  EXPECT_TRUE(editor()->row("model")->isVisibleTo(editor()));
  EXPECT_TRUE(editor()->machineFootnote().endsWith(
      "They're the maker's starting points: lasers differ, so run a Material Test to fine-tune. Pick them from "
      "Materials on any layer."));

  // Models are found by the machine id stored as item data, so the test does not depend on the
  // text shown. findData() gives -1 when there is no match, which the assertion catches.
  const int pro = child<QComboBox>(editor(), "model")->findData(QString("Ortur Laser Master 2 Pro S2"));
  ASSERT_GE(pro, 0);
  emit child<QComboBox>(editor(), "model")->activated(pro);
  settle();
  EXPECT_EQ(state->profile()["moduleWatts"], 10) << "the Pro S2 has a 10 W module too";
  emit child<QComboBox>(editor(), "laserModule")->activated(child<QComboBox>(editor(), "laserModule")->findData(5.5));
  settle();
  EXPECT_EQ(state->profile()["moduleWatts"], 5.5);
  emit child<QComboBox>(editor(), "model")
      ->activated(child<QComboBox>(editor(), "model")->findData(QString("Ortur Laser Master 3")));
  settle();
  EXPECT_EQ(state->profile()["moduleWatts"], 10) << "the Master 3 has no 5.5 W module: its first one";
  EXPECT_EQ(lasersFile()["profiles"][0]["moduleWatts"], 10);
  shot(sheet("laserEditorSheet"), "laser-editor");

  emit child<QComboBox>(editor(), "maker")->activated(0);
  settle();
  // Going back to "Not listed" must remove the keys altogether, as chooseMaker() does for an empty
  // brand.
  EXPECT_FALSE(state->profile().contains("machineID"));
  EXPECT_FALSE(state->profile().contains("moduleWatts"));
  EXPECT_FALSE(editor()->row("model")->isVisibleTo(editor()));
  EXPECT_TRUE(editor()->machineFootnote().startsWith("Pick your laser's maker, model and module"));
}

// No Return is pressed and the focus never leaves the field, so the name found in the state and in
// the file can only have been saved while typing.
TEST_F(LasersSheet, TypingTheCurrentNameSavesEachKeyAndAddsNoUndoStep) {
  showLasersSheet(host);
  list()->findChild<GroupRow*>(QString::fromStdString("laser " + state->currentID()))->tap();
  settle();
  ASSERT_NE(editor(), nullptr);
  ASSERT_FALSE((*state->view())["canUndo"].get<bool>());
  const Json bed = (*state->view())["bed"];
  child<QLineEdit>(editor(), "laserName")->setFocus();
  // Selects the old name so that the first key replaces it; without this "Shop" would be added to
  // the existing text.
  child<QLineEdit>(editor(), "laserName")->selectAll();
  QTest::keyClicks(child<QLineEdit>(editor(), "laserName"), "Shop");
  EXPECT_EQ(child<QLineEdit>(editor(), "laserName")->text(), "Shop") << "the typed text survives the rebuilds";
  EXPECT_EQ(state->profile()["name"], "Shop");
  EXPECT_EQ(lasersFile()["profiles"][0]["name"], "Shop");
  EXPECT_EQ((*state->view())["bed"], bed);
  EXPECT_FALSE((*state->view())["canUndo"].get<bool>()) << "an unchanged bed is no step of the history";
}

TEST_F(LasersSheet, EditingABedOfTheCurrentProfileMovesTheCanvasAndOfAnotherOneSendsNothing) {
  // addProfile() leaves the current laser as it was, so this one is edited while another is in
  // use: 300 must reach its own record, and neither the design's bed nor the current profile.
  Json other = AppState::newProfile(250, 180, 1000);
  state->addProfile(other);
  showLasersSheet(host);
  list()->findChild<GroupRow*>(QString::fromStdString("laser " + other["id"].get<std::string>()))->tap();
  settle();
  const Json bed = (*state->view())["bed"];
  commit(editor()->findChild<NumberField*>("bedWidth"), "300");
  EXPECT_EQ(state->profiles()[1]["bedWidth"], 300);
  EXPECT_EQ((*state->view())["bed"], bed);
  EXPECT_NE(state->profile()["bedWidth"], 300);
}

TEST_F(LasersSheet, RotaryRowsFollowTheSwitchAndTheKind) {
  // Starts from a profile with no rotary record at all, which the editor has to treat as switched
  // off.
  state->updateProfile([](Json& p) { p.erase("rotary"); });
  showLasersSheet(host);
  list()->findChild<GroupRow*>(QString::fromStdString("laser " + state->currentID()))->tap();
  settle();
  EXPECT_FALSE(editor()->row("kind")->isVisibleTo(editor()));
  EXPECT_EQ(editor()->rotaryFootnote(), "For tumblers, glasses and other round things on a roller or chuck rotary.");
  static_cast<SwitchRow*>(editor()->row("enabled"))->tap();
  settle();
  // Only what was switched is stored. The other values the editor shows are defaults and stay out
  // of the profile until they are edited, so picking the chuck below adds just "kind".
  EXPECT_EQ(state->profile()["rotary"], Json({{"enabled", true}}));
  EXPECT_TRUE(editor()->row("rollerDiameter")->isVisibleTo(editor()));
  // No diameter is stored at this point, yet a length is shown: 251.3 is 80 times pi (251.33) to
  // one decimal.
  EXPECT_EQ(editor()->findChild<QLabel*>("roundTheObject")->text().toStdString(), withUnit("251.3", "mm"));
  auto* kind = editor()->findChild<QComboBox*>("rotaryKind");
  emit kind->activated(kind->findData(QString("chuck")));
  settle();
  EXPECT_FALSE(editor()->row("rollerDiameter")->isVisibleTo(editor()));
  EXPECT_EQ(state->profile()["rotary"], Json({{"enabled", true}, {"kind", "chuck"}}));
}

TEST_F(LasersSheet, AChuckHidesTheRollerDiameterButKeepsTheStoredOne) {
  // Every rotary value is given here, so a later check that finds 65 is reading the stored
  // diameter and not a default.
  state->updateProfile([](Json& p) {
    p["rotary"] = {{"enabled", true},      {"kind", "roller"},     {"axis", "y"},
                   {"mmPerRotation", 100}, {"rollerDiameter", 65}, {"objectDiameter", 80}};
  });
  showLasersSheet(host);
  list()->findChild<GroupRow*>(QString::fromStdString("laser " + state->currentID()))->tap();
  settle();
  auto* roller = editor()->findChild<NumberField*>("rollerDiameter");
  ASSERT_NE(roller, nullptr);
  EXPECT_EQ(roller->value(), 65);
  auto* kind = editor()->findChild<QComboBox*>("rotaryKind");
  emit kind->activated(kind->findData(QString("chuck")));
  settle();
  EXPECT_FALSE(editor()->row("rollerDiameter")->isVisibleTo(editor()));
  // An edit made while the chuck is on leaves the roller's diameter alone too.
  commit(editor()->findChild<NumberField*>("objectDiameter"), "90");
  EXPECT_EQ(state->profile()["rotary"]["kind"], "chuck");
  EXPECT_EQ(state->profile()["rotary"]["objectDiameter"], 90);
  EXPECT_EQ(state->profile()["rotary"]["rollerDiameter"], 65);
  EXPECT_EQ(lasersFile()["profiles"][0]["rotary"]["rollerDiameter"], 65);

  // The same combo box pointer is used again after two rounds of settle(), so this test also
  // relies on the editor keeping that widget through updates.
  emit kind->activated(kind->findData(QString("roller")));
  settle();
  EXPECT_TRUE(editor()->row("rollerDiameter")->isVisibleTo(editor()));
  EXPECT_EQ(editor()->findChild<NumberField*>("rollerDiameter")->value(), 65) << "back as it was";
}

// Rows a and c share 6000 and must keep their order, so the sort has to be stable: b at 1000 comes
// first, then a, then c.
TEST(ScanOffsetRows, SortedBySpeedKeepingEqualSpeedsInOrder) {
  const Json rows = Json::array({Json{{"id", "a"}, {"speed", 6000}, {"offset", 0.2}},
                                 Json{{"id", "b"}, {"speed", 1000}, {"offset", -0.1}},
                                 Json{{"id", "c"}, {"speed", 6000}, {"offset", 0.3}}});
  std::vector<std::string> order;
  for (const auto& r : sortedOffsetRows(rows)) order.push_back(r["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(sortedOffsetRows(Json::array()), Json::array());
}

// Adds helpers for the offset sheet, which works on its own rows until confirm() writes them to
// the profile. Cancelling drops them.
class ScanOffsetSheet : public LasersSheet {
 protected:
  ModalSheet* open() {
    showScanOffsetSheet(host);
    return sheet("scanOffsetSheet");
  }
  void add(ModalSheet* s) {
    s->findChild<ActionRow*>("addSpeed")->tap();
    settle();
  }
  // Rows are named by their position in the sheet, so the same number can mean another row after a
  // removal and a redraw. A row that does not exist gives nullptr, which commit() reports.
  NumberField* field(ModalSheet* s, int row, const char* name) {
    QWidget* line = s->findChild<QWidget*>(QString("offsetRow %1").arg(row));
    return line ? line->findChild<NumberField*>(name) : nullptr;
  }
  // The tests read this after a save, when both keys exist in the profile.
  const Json& savedRows() { return state->profile()["scanOffsets"]["rows"]; }
};

TEST_F(ScanOffsetSheet, SavesTheRowsBySpeedWithTheTypedValues) {
  state->updateProfile([](Json& p) { p.erase("scanOffsets"); });
  ModalSheet* s = open();
  ASSERT_NE(s, nullptr);
  add(s);
  add(s);
  EXPECT_EQ(field(s, 0, "speed")->value(), 3000);
  // Rows stay where they are while being edited, even when their speeds are out of order; sorting
  // waits for the save. Row 0 therefore still means the 6000 row when 0.25 is typed into it below,
  // and it ends up second in the saved list.
  commit(field(s, 0, "speed"), "6000");
  commit(field(s, 1, "speed"), "0");
  EXPECT_EQ(field(s, 1, "speed")->box()->text(), "1") << "a speed below 1 is raised";
  commit(field(s, 1, "offset"), "-0.1");
  shot(s, "scan-offset-sheet");
  // Typed but not committed: Save still takes it.
  field(s, 0, "offset")->box()->setFocus();
  field(s, 0, "offset")->box()->setText("0.25");
  s->confirm();
  // Closing may take a few turns of the event loop, so the test waits until the sheet can no
  // longer be found before reading what was saved.
  ASSERT_TRUE(waitFor([&] { return sheet("scanOffsetSheet") == nullptr; }));
  ASSERT_EQ(savedRows().size(), 2u);
  EXPECT_EQ(savedRows()[0]["speed"], 1);
  EXPECT_EQ(savedRows()[0]["offset"], -0.1);
  EXPECT_EQ(savedRows()[1]["speed"], 6000);
  EXPECT_EQ(savedRows()[1]["offset"], 0.25);
  EXPECT_EQ(lasersFile()["profiles"][0]["scanOffsets"]["rows"], savedRows());
}

TEST_F(ScanOffsetSheet, CancelChangesNothingAndEmptyRowsAreKept) {
  state->updateProfile([](Json& p) { p.erase("scanOffsets"); });
  const std::string before = readText(folder / "lasers.json");
  ModalSheet* s = open();
  add(s);
  s->cancelButton()->click();
  settle();
  EXPECT_FALSE(state->profile().contains("scanOffsets"));
  // Compares the whole text of the file, so a cancel that altered anything else in it would show
  // up too.
  EXPECT_EQ(readText(folder / "lasers.json"), before);

  s = open();
  EXPECT_EQ(s->findChild<QWidget*>("offsetRow 0"), nullptr) << "only \"Add a speed\"";
  s->confirm();
  ASSERT_TRUE(waitFor([&] { return sheet("scanOffsetSheet") == nullptr; }));
  // Saving an empty sheet is not the same as cancelling: it stores the record with an empty list,
  // where the cancel above left no record.
  EXPECT_EQ(state->profile()["scanOffsets"], Json({{"rows", Json::array()}}));

  // Two rows at one speed are both kept; removing every row stores an empty list.
  state->updateProfile([](Json& p) {
    p["scanOffsets"]["rows"] = {Json{{"id", "a"}, {"speed", 2000}, {"offset", 0.1}},
                                Json{{"id", "b"}, {"speed", 2000}, {"offset", 0.3}}};
  });
  s = open();
  s->confirm();
  ASSERT_TRUE(waitFor([&] { return sheet("scanOffsetSheet") == nullptr; }));
  EXPECT_EQ(savedRows().size(), 2u);
  s = open();
  s->findChild<QWidget*>("offsetRow 0")->findChild<QToolButton*>("removeOffset")->click();
  settle();
  // Row 0 again, because settle() has redrawn the sheet and the second row has moved up into the
  // first place.
  s->findChild<QWidget*>("offsetRow 0")->findChild<QToolButton*>("removeOffset")->click();
  settle();
  s->confirm();
  ASSERT_TRUE(waitFor([&] { return sheet("scanOffsetSheet") == nullptr; }));
  EXPECT_EQ(savedRows(), Json::array());
}

// Taps land faster than the sheet redraws: each minus removes its own row,
// and one whose row went already does nothing.
TEST_F(ScanOffsetSheet, TapsBeforeTheRedrawRemoveTheirOwnRowsAndAStaleOneNothing) {
  state->updateProfile([](Json& p) {
    p["scanOffsets"]["rows"] = {
        Json{{"id", "a"}, {"speed", 1000}, {"offset", 0.1}}, Json{{"id", "b"}, {"speed", 2000}, {"offset", 0.2}},
        Json{{"id", "c"}, {"speed", 3000}, {"offset", 0.3}}, Json{{"id", "d"}, {"speed", 4000}, {"offset", 0.4}}};
  });
  ModalSheet* s = open();
  auto minus = [&](int row) {
    return s->findChild<QWidget*>(QString("offsetRow %1").arg(row))->findChild<QToolButton*>("removeOffset");
  };
  // Both buttons are fetched before the first click and nothing settles in between, so they still
  // belong to the rows as first drawn.
  QToolButton* first = minus(0);
  QToolButton* third = minus(2);
  // Starting from a, b, c, d, these clicks must remove a and c. Going by position would take a,
  // then d (third of b, c, d), then b, and leave c.
  first->click();
  third->click();
  first->click();  // its row is gone already
  settle();
  EXPECT_EQ(field(s, 0, "speed")->value(), 2000);
  EXPECT_EQ(field(s, 1, "speed")->value(), 4000);
  EXPECT_EQ(s->findChild<QWidget*>("offsetRow 2"), nullptr);

  // The last row tapped twice: it goes, and nothing past the end of the list.
  QToolButton* last = minus(1);
  last->click();
  // By now this row has been removed, so the click must neither take b in its place nor reach
  // beyond the list.
  last->click();
  settle();
  s->confirm();
  ASSERT_TRUE(waitFor([&] { return sheet("scanOffsetSheet") == nullptr; }));
  EXPECT_EQ(savedRows(), Json::array({Json{{"id", "b"}, {"speed", 2000}, {"offset", 0.2}}}));
}

// Rows written into lasers.json by hand may lack an id or share one; each is
// still edited and removed on its own, and is saved with an id.
TEST_F(ScanOffsetSheet, HandWrittenRowsWithoutOwnIdsAreEditedAndRemovedOneByOne) {
  state->updateProfile([](Json& p) {
    // Covers both kinds of trouble: three rows have no id, and two share "x". The speeds are all
    // different, so each row can be recognised after saving.
    p["scanOffsets"]["rows"] = {Json{{"speed", 1000}, {"offset", 0.1}}, Json{{"speed", 2000}, {"offset", 0.2}},
                                Json{{"id", "x"}, {"speed", 3000}, {"offset", 0.3}},
                                Json{{"id", "x"}, {"speed", 4000}, {"offset", 0.4}},
                                Json{{"speed", 5000}, {"offset", 0.5}}};
  });
  ModalSheet* s = open();
  commit(field(s, 1, "offset"), "0.25");
  // Row 3 shares its id with row 2. Finding the row by the id as written could change the 3000 row
  // instead, which must stay at 0.3.
  commit(field(s, 3, "offset"), "0.45");
  settle();
  // This row has no id, like rows 0 and 1, and removing it must leave those two in place.
  s->findChild<QWidget*>("offsetRow 4")->findChild<QToolButton*>("removeOffset")->click();
  settle();
  s->confirm();
  ASSERT_TRUE(waitFor([&] { return sheet("scanOffsetSheet") == nullptr; }));
  std::vector<std::pair<double, double>> saved;
  std::set<std::string> ids;
  for (const auto& r : savedRows()) {
    saved.emplace_back(r["speed"].get<double>(), r["offset"].get<double>());
    // Asserted before the get() below, which throws if the id is missing or not a string.
    ASSERT_TRUE(r["id"].is_string());
    EXPECT_FALSE(r["id"].get<std::string>().empty());
    ids.insert(r["id"].get<std::string>());
  }
  EXPECT_EQ(saved, (std::vector<std::pair<double, double>>{{1000, 0.1}, {2000, 0.25}, {3000, 0.3}, {4000, 0.45}}));
  EXPECT_EQ(ids.size(), 4u) << "every row has an id of its own";
  // The first row with "x" keeps it; as four different ids are counted, the second one must have
  // been given a new one.
  EXPECT_EQ(savedRows()[2]["id"], "x") << "an id that is its own stays";
}

// Builds the bed section directly on the host, without the rest of the panel. The lasers sheet is
// not closed before the second tap, so the offset sheet has to open with it still there.
TEST_F(ScanOffsetSheet, TheBedSectionOpensBothSheets) {
  auto* bed = new BedSection({}, host);
  bed->findChild<ActionRow*>("lasersRow")->tap();
  settle();
  EXPECT_NE(sheet("lasersSheet"), nullptr);
  bed->findChild<ActionRow*>("scanOffsetRow")->tap();
  settle();
  EXPECT_NE(sheet("scanOffsetSheet"), nullptr);
}

}  // namespace

// Covers a refusal from end to end: the design's bed, the profile, the file and the field must all
// agree on the old width afterwards, so that the laser and the design never hold different beds.
TEST_F(LasersSheet, ABedTheEngineRefusesStaysOutOfTheLaserInUse) {
  showLasersSheet(host);
  list()->findChild<GroupRow*>(QString::fromStdString("laser " + state->currentID()))->tap();
  settle();
  ASSERT_NE(editor(), nullptr);
  const Json bed = (*state->view())["bed"];
  auto* width = editor()->findChild<NumberField*>("bedWidth");
  commit(width, "20000");  // wider than any bed the engine takes
  settle();
  EXPECT_EQ((*state->view())["bed"], bed);
  EXPECT_EQ(state->profile()["bedWidth"], bed["width"]) << "the laser keeps the bed the design has";
  EXPECT_EQ(lasersFile()["profiles"][0]["bedWidth"], bed["width"]);
  EXPECT_EQ(width->box()->text().toStdString(), fmt(bed["width"].get<double>())) << "the field shows what was kept";
  // The next good number goes through as ever.
  commit(width, "320");
  // A refused number must not block later ones: 320 reaches both the engine and the profile
  // through the same field.
  EXPECT_EQ((*state->view())["bed"]["width"], 320);
  EXPECT_EQ(state->profile()["bedWidth"], 320);
}
