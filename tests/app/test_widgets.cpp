// Real widgets under the offscreen platform, with the fake engine behind the
// application state.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "child.h"
#include "design/action_row.h"
#include "design/design_controller.h"
#include "design/design_screen.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "design/stepper_row.h"
#include "design/switch_row.h"
#include "fake_control.h"
#include "group_card.h"
#include "group_row.h"
#include "laser_controls.h"
#include "pill_button.h"
#include "qt_app.h"
#include "segmented.h"
#include "shell/shell.h"
#include "shell_assembly.h"
#include "temp_folder.h"
#include "toggle_switch.h"

namespace {

// An `action` of nullopt makes a sheet without a confirm button. Such a sheet can only be
// dismissed, and `onAction` may then be empty.
SheetOptions sheetOptions(std::optional<QString> action, QString cancel, std::function<void()> onAction) {
  SheetOptions o;
  o.action = std::move(action);
  o.cancel = std::move(cancel);
  o.onAction = std::move(onAction);
  return o;
}
// Builds the smallest view the tests need and wraps it in "ok", the shape of a successful reply.
// An optional field such as "canUndo" is absent unless passed in `extra`.
std::string viewReply(Json extra = Json::object()) {
  Json v{{"bed", {{"width", 400}, {"height", 300}, {"maxPower", 1000}}},
         {"shapes", Json::array()},
         {"layers", Json::array()},
         {"selection", Json::array()},
         {"origin", {{"mode", "bed"}, {"anchor", "center"}}},
         {"shapeCounts", Json::object()}};
  // A key given in `extra` replaces the whole value and isn't merged: passing "bed" with only a
  // width would lose the height and the power.
  for (auto it = extra.begin(); it != extra.end(); ++it) v[it.key()] = it.value();
  return Json{{"ok", v}}.dump();
}
}  // namespace

class Screens : public ::testing::Test {
 protected:
  // The order matters. The application object must exist before any widget, and the home folder
  // and the "open" reply before load(). The assembly is built on the loaded state, and the shell
  // is made as a child of the scope because screens find their scope through their parents. The
  // test starts only once the window is exposed, since the checks on visibility and focus need a
  // window that is really up.
  void SetUp() override {
    testApp();
    ::setenv("ORVA_HOME", dir.path().c_str(), 1);
    fake.reply(viewReply());
    state = AppState::load();
    assembly = std::make_unique<ShellAssembly>(*state);
    window = std::make_unique<QWidget>();
    window->resize(1200, 760);
    auto* layout = new QVBoxLayout(window.get());
    scope = assembly->scope(window.get());
    layout->addWidget(scope);
    auto* inner = new QVBoxLayout(scope);
    shell = new Shell(scope);
    inner->addWidget(shell);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // Goes through all requests since the start, "open" included, so the count is a running total
  // and not the number since the last call. A request without "cmd" matches no command name.
  int requestsFor(const std::string& cmd) {
    int n = 0;
    for (int i = 0; i < fake.requestCount(); ++i)
      if (Json::parse(fake.request(i)).value("cmd", "") == cmd) ++n;
    return n;
  }

  // Members are destroyed from last to first: the window with its widgets goes before the
  // assembly, then the state, and the fake engine and the folder last. `scope` and `shell` are
  // plain pointers because the window owns both through Qt's parent relation.
  TempFolder dir;
  FakeEngine fake;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ShellAssembly> assembly;
  std::unique_ptr<QWidget> window;
  AppScope* scope = nullptr;
  Shell* shell = nullptr;
};

// Visibility is checked straight after each press, without letting the event loop run, so the
// toolbar has to change within the press itself.
TEST_F(Screens, DrawHidesTheMultiSelectToggleAtOnceAndSelectBringsItBack) {
  EXPECT_TRUE(child<ToolbarButton>(shell, "selectButton")->isOn());
  child<ToolbarButton>(shell, "drawButton")->press();
  EXPECT_TRUE(child<ToolbarButton>(shell, "drawButton")->isOn());
  EXPECT_FALSE(child<ToolbarButton>(shell, "selectButton")->isOn());
  EXPECT_FALSE(child<ToolbarButton>(shell, "multiSelectButton")->isVisible());
  child<ToolbarButton>(shell, "selectButton")->press();
  EXPECT_TRUE(child<ToolbarButton>(shell, "multiSelectButton")->isVisible());
  EXPECT_EQ(fake.requestCount(), 1);  // only "open": no edit was sent
}

TEST_F(Screens, UndoAndRedoFollowTheView) {
  EXPECT_FALSE(child<ToolbarButton>(shell, "undoButton")->hasAction());
  EXPECT_FALSE(child<ToolbarButton>(shell, "redoButton")->hasAction());
  // The command name is arbitrary; what counts is that the state takes in the view of the reply.
  // That view says nothing of "canRedo", and so the redo button stays without an action.
  fake.reply(viewReply({{"canUndo", true}, {"selectMany", true}}));
  state->run("x");
  EXPECT_TRUE(child<ToolbarButton>(shell, "undoButton")->hasAction());
  EXPECT_FALSE(child<ToolbarButton>(shell, "redoButton")->hasAction());
  fake.reply(R"({"error":"Nothing to undo."})");
  child<ToolbarButton>(shell, "undoButton")->press();  // the refusal is dropped
  EXPECT_EQ(requestsFor("undo"), 1);
  // The last accepted view had "selectMany" on, and the refused undo did not alter it. The press
  // therefore asks for the opposite, "on": false.
  child<ToolbarButton>(shell, "multiSelectButton")->press();
  EXPECT_EQ(Json::parse(fake.lastRequest())["on"], false);
}

TEST_F(Screens, LaserTabHidesTheDesignToolsAndKeepsTheDesignScreen) {
  // The pointer is kept to compare it after the round trip. Finding the same object shows that the
  // screen was hidden and not built anew, so whatever it holds survives a change of tab.
  DesignScreen* design = child<DesignScreen>(shell, "designScreen");
  state->setTab(AppTab::laser);
  EXPECT_FALSE(child<QWidget>(shell, "toolbarLeading")->isVisible());
  EXPECT_FALSE(child<QWidget>(shell, "toolbarTrailingDesign")->isVisible());
  EXPECT_TRUE(child<QWidget>(shell, "laserTab")->isVisible());
  state->setTab(AppTab::design);
  EXPECT_EQ(child<DesignScreen>(shell, "designScreen"), design);
  EXPECT_TRUE(design->isVisible());
}

TEST_F(Screens, ShortcutsFireOnTheScreenButATextFieldKeepsItsKeys) {
  DesignScreen* design = child<DesignScreen>(shell, "designScreen");
  // The first half sends keys to the screen itself. A reply is queued before each key that should
  // reach the engine, and none before Ctrl+Delete, which must send nothing.
  design->setFocus();
  fake.reply(viewReply());
  QTest::keyClick(design, Qt::Key_Delete);
  EXPECT_EQ(requestsFor("delete"), 1);
  fake.reply(viewReply());
  QTest::keyClick(design, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(requestsFor("redo"), 1);
  EXPECT_EQ(requestsFor("undo"), 0);
  QTest::keyClick(design, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(requestsFor("delete"), 1);

  // The field sits inside the inspector, so a key it left unhandled would climb through its
  // parents to the design screen and fire there. Delete at the end of the text removes nothing,
  // yet it must stop at the field too. The delete count therefore remains at the 1 from above.
  auto* field = new QLineEdit("12", child<QWidget>(design, "inspector"));
  field->show();
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(requestsFor("delete"), 1);
  EXPECT_EQ(requestsFor("selectAll"), 0);
  EXPECT_EQ(requestsFor("undo"), 0);
}

TEST_F(Screens, HidingTheInspectorWidensTheCanvasArea) {
  DesignScreen* design = child<DesignScreen>(shell, "designScreen");
  const int before = child<QWidget>(design, "canvasArea")->width();
  shell->controller().toggleInspector();
  // Lets pending layout work run. Before that, the canvas area could still report its old width.
  QTest::qWait(0);
  EXPECT_FALSE(child<QWidget>(design, "inspector")->isVisible());
  EXPECT_GE(child<QWidget>(design, "canvasArea")->width(), before + 380);
  // The controller keeps its own copy of the size, which has to follow the widget whenever the
  // layout changes.
  EXPECT_EQ(shell->controller().canvasSize(), child<QWidget>(design, "canvasArea")->size());
}

TEST_F(Screens, BusyDisablesSendToLaser) {
  DesignScreen* design = child<DesignScreen>(shell, "designScreen");
  EXPECT_TRUE(child<PillButton>(design, "sendButton")->isEnabled());
  // One call drives both the box and the button, so a second send can't be started while the first
  // is still under way.
  design->setBusy(true);
  EXPECT_TRUE(child<QWidget>(design, "busyBox")->isVisible());
  EXPECT_FALSE(child<PillButton>(design, "sendButton")->isEnabled());
  design->setBusy(false);
  EXPECT_FALSE(child<QWidget>(design, "busyBox")->isVisible());
}

TEST_F(Screens, ProblemDialogIsTitledCantDoThat) {
  // The dialog is looked up on the next line while it is still open, so problem() must return at
  // once and not wait for the user to close it.
  child<DesignScreen>(shell, "designScreen")->problem("That layer is locked.");
  auto* box = window->findChild<QWidget*>("problemDialog");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "Can't do that");
}

// The lookup climbs the chain of parents, and this widget has none. It throws instead of
// returning, because the functions hand out references and have no null to give. testApp() comes
// first since Qt can't create a widget without an application object.
TEST(AppScopeRule, AScreenOutsideTheScopeIsRefused) {
  testApp();
  QWidget lonely;
  EXPECT_THROW(AppScope::read(&lonely), std::logic_error);
  EXPECT_THROW(LaserScope::laser(&lonely), std::logic_error);
  EXPECT_THROW(DesignScope::underlay(&lonely), std::logic_error);
}

// The shell makes one laser controller and one underlay; every screen of
// both tabs finds those, and a scope without the underlay never makes one up.
TEST_F(Screens, EveryScreenFindsWhatTheShellPutTogether) {
  // Addresses are compared, so an equal copy would not pass. The cast gives both entries the type
  // QWidget*, which the braced list needs in order to have one element type.
  for (QWidget* screen :
       {static_cast<QWidget*>(child<DesignScreen>(shell, "designScreen")), child<QWidget>(shell, "laserTab")}) {
    EXPECT_EQ(&LaserScope::laser(screen), &assembly->laser());
    EXPECT_EQ(&DesignScope::underlay(screen), &assembly->underlay());
  }
  // This scope has no parent, so the test has to own it. `inside` is declared after it and
  // therefore destroyed first, which takes it off the scope's list of children. The other way
  // round, the scope would delete a widget that lives on the stack.
  std::unique_ptr<LaserScope> laserOnly(assembly->laserScope());
  QWidget inside(laserOnly.get());
  EXPECT_EQ(&LaserScope::laser(&inside), &assembly->laser());
  EXPECT_EQ(&AppScope::read(&inside), state.get());
  EXPECT_THROW(DesignScope::underlay(&inside), std::logic_error);
}

// These tests need no state, engine or shell: each control gets its values and callbacks directly
// and can be checked on its own.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override { testApp(); }
  // Shows the window with the focus in `field`, where a user would be typing.
  static void showWithFocusIn(QWidget& host, QWidget* field) {
    // An ASSERT in a helper returns from the helper only, not from the test that called it. The
    // window is activated before the focus is set, because a widget has the focus only while its
    // window is the active one.
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    field->setFocus();
  }
};

// Every tappable control is reached by Tab and pressed by Space or Enter;
// a click leaves the focus where it was, and one without an action is skipped.
TEST_F(Controls, TappableControlsTakeFocusAndSpaceOrEnterPressThem) {
  using Make = std::function<Tappable*(std::function<void()> tap)>;
  // Each entry adapts the same `tap` to what its control expects. The switch reports its new
  // value, which is dropped here because only the number of presses counts.
  const std::vector<std::pair<const char*, Make>> controls = {
      {"group row", [](auto tap) { return new GroupRow("Laser", {}, nullptr, tap); }},
      {"toolbar button",
       [](auto tap) {
         auto* b = new ToolbarButton("Undo");
         b->setAction(tap);
         return b;
       }},
      {"switch", [](auto tap) { return new Switch(false, [tap](bool) { tap(); }); }},
      {"action row", [](auto tap) { return new ActionRow(QIcon(), "Delete", tap); }},
      {"link text",
       [](auto tap) {
         auto* l = new LinkText("Retry", 15);
         l->setOnTap(tap);
         return l;
       }},
  };
  for (const auto& [name, make] : controls) {
    SCOPED_TRACE(name);
    // A fresh window for each control, so that neither focus nor count carries over. The layout
    // gives the widgets to the host, which deletes them at the end of the round.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* field = new QLineEdit;
    // Stands between the field and the control in the tab order. A single Tab from the field
    // reaches the control only if this row refuses the focus.
    auto* inert = new GroupRow("No action");
    int taps = 0;
    Tappable* control = make([&taps] { ++taps; });
    layout->addWidget(field);
    layout->addWidget(inert);
    layout->addWidget(control);
    showWithFocusIn(host, field);
    // The click counts as the first tap and must leave the focus in the field. Space, Return and
    // the keypad's Enter then add one each, which makes 4.
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(control->hasFocus());
    QTest::keyClick(control, Qt::Key_Space);
    QTest::keyClick(control, Qt::Key_Return);
    QTest::keyClick(control, Qt::Key_Enter);
    EXPECT_EQ(taps, 4);
  }
}

// A card with n rows has n - 1 dividers, so one row gives 0 and three give 2. None is drawn above
// the first row or below the last.
TEST_F(Controls, GroupCardDrawsDividersOnlyBetweenRows) {
  GroupCard one;
  one.addRow(new GroupRow("Only"));
  EXPECT_EQ(one.dividerCount(), 0);
  GroupCard three;
  for (const char* t : {"A", "B", "C"}) three.addRow(new GroupRow(t));
  EXPECT_EQ(three.dividerCount(), 2);
  GroupRow bare("Title");
  EXPECT_GE(bare.minimumHeight(), 44);
}

TEST_F(Controls, PillButtonWithoutActionIsDimmedAndInert) {
  int pressed = 0;
  // The empty braces make an empty function, which the button takes as having no action. Setting
  // one later restores full opacity and clicks without building the button again.
  PillButton button("Frame", {});
  button.show();
  EXPECT_DOUBLE_EQ(button.drawnOpacity(), 0.4);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(pressed, 0);
  button.setOnPressed([&] { ++pressed; });
  EXPECT_DOUBLE_EQ(button.drawnOpacity(), 1.0);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(pressed, 1);
}

TEST_F(Controls, SegmentedShowsChoicesInOrderAndReportsPicks) {
  QVariant picked;
  Segmented seg(1, {{1, "Line"}, {2, "Fill"}, {3, "Image"}}, [&](const QVariant& v) { picked = v; });
  seg.resize(300, 30);
  ASSERT_EQ(seg.segmentCount(), 3);
  EXPECT_EQ(seg.label(0), "Line");
  EXPECT_EQ(seg.label(2), "Image");
  // Three segments share 300 pixels, 100 each, so x = 150 falls in the second. Its index is 1 but
  // its value is 2, and it is the value that gets reported.
  seg.pickAt(QPoint(150, 15));
  EXPECT_EQ(picked, 2);
  // Cleared first, so that the 2 from the earlier pick can't be mistaken for a new report.
  picked = {};
  seg.pickAt(QPoint(400, 15));  // outside every segment: no value
  EXPECT_FALSE(picked.isValid());
}

TEST_F(Controls, SegmentedTakesFocusByTabAndTheArrowsAskForTheNeighbour) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* field = new QLineEdit;
  std::vector<QVariant> asked;
  auto* seg =
      new Segmented(1, {{1, "Line"}, {2, "Fill"}, {3, "Image"}}, [&](const QVariant& v) { asked.push_back(v); });
  layout->addWidget(field);
  layout->addWidget(seg);
  showWithFocusIn(host, field);
  QTest::keyClick(field, Qt::Key_Tab);
  ASSERT_TRUE(seg->hasFocus());
  QTest::keyClick(seg, Qt::Key_Left);  // already the first: nothing
  // Asks for 2 but the control stays at 1, as only setValue moves it. After setValue(3) the Left
  // key asks for the neighbour of 3, which is 2 again. That is why the list holds 2 twice.
  QTest::keyClick(seg, Qt::Key_Right);
  seg->setValue(3);
  QTest::keyClick(seg, Qt::Key_Right);  // already the last: nothing
  QTest::keyClick(seg, Qt::Key_Left);
  EXPECT_EQ(asked, (std::vector<QVariant>{2, 2}));
}

TEST_F(Controls, StepperRowButtonsStopAtTheBounds) {
  std::vector<int> calls;
  // The value 20 is also the upper bound of the range 1 to 20, so the plus button starts out
  // disabled. Qt ignores click() on a disabled button, which leaves 19 from the minus button as
  // the only call.
  StepperRow row("Passes: 20", 20, 1, 20, [&](int v) { calls.push_back(v); });
  EXPECT_TRUE(child<QToolButton>(row, "minus")->isEnabled());
  EXPECT_FALSE(child<QToolButton>(row, "plus")->isEnabled());
  child<QToolButton>(row, "minus")->click();
  child<QToolButton>(row, "plus")->click();
  EXPECT_EQ(calls, std::vector<int>{19});
  // The row never changes its own value after a click. The owner passes in the new title and
  // value, and the buttons are enabled or disabled from those.
  row.setValue("Passes: 1", 1);
  EXPECT_FALSE(child<QToolButton>(row, "minus")->isEnabled());
}

TEST_F(Controls, SwitchRowAsksTheOwnerAndShowsOnlyWhatItIsGiven) {
  std::vector<bool> asked;
  SwitchRow row("Air assist", false, [&](bool on) { asked.push_back(on); });
  row.resize(360, 44);
  row.show();
  // The point lies near the left edge at half the height, so the row as a whole takes the tap. It
  // asks for the opposite of what it shows, here true, and the switch stays off until the owner
  // calls setValue.
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(30, 22));
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_FALSE(child<Switch>(row, "switch")->isOn());
  row.setValue(true);
  EXPECT_TRUE(child<Switch>(row, "switch")->isOn());
}

TEST_F(Controls, NumberFieldKeepsTypedTextWhileFocusedAndCommitsOnFocusLoss) {
  QWidget host;
  std::vector<double> committed;
  auto* field = new NumberField(
      "Speed", 100, "mm/min", 1.0, [&](double v) { committed.push_back(v); }, &host);
  // Serves only to take the focus away from the number field, which is what triggers the commit.
  auto* other = new QLineEdit(&host);
  other->move(0, 60);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  host.activateWindow();
  field->box()->setFocus();
  field->box()->selectAll();
  // With the x dropped, the box holds "250,5". On losing the focus it is read as 250.5, which is
  // above the minimum of 1, handed on once and shown with a point. The 300 set in the meantime
  // does not replace the typed entry.
  QTest::keyClicks(field->box(), "25x0,5");  // the x is not accepted
  field->setValue(300);                      // the owner's change waits
  EXPECT_EQ(field->box()->text(), "250,5");
  other->setFocus();
  EXPECT_EQ(committed, std::vector<double>{250.5});
  EXPECT_EQ(field->box()->text(), "250.5");
  // Without the focus there is no typing to protect, so the owner's value shows at once.
  field->setValue(42);
  EXPECT_EQ(field->box()->text(), "42");
}

TEST_F(Controls, SheetWithoutActionShowsNoConfirmButtonAndCancelCloses) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  bool closed = false;
  // The content comes from a function instead of a ready widget, so that it can be given the sheet
  // it belongs to. This one has no use for it.
  ModalSheet* sheet = showSheet(
      &window, [](ModalSheet&) { return new QWidget; }, "Lasers", sheetOptions(std::nullopt, "Done", {}));
  QObject::connect(sheet, &ModalSheet::closed, [&] { closed = true; });
  EXPECT_EQ(sheet->confirmButton(), nullptr);
  EXPECT_EQ(sheet->cancelButton()->text(), "Done");
  // The window is 900 wide, so this shows that the panel keeps to its limit and doesn't stretch
  // with the window.
  EXPECT_LE(child<QWidget>(sheet, "sheetPanel")->width(), 520);
  sheet->cancelButton()->click();
  EXPECT_TRUE(closed);
}

TEST_F(Controls, ConfirmCommitsTheFocusedNumberFieldBeforeTheAction) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  // The three values tell the outcomes apart: 2.5 means the commit came before the action, 10 that
  // the action ran first, and -1 that it never ran.
  double stored = 10;
  double seenByAction = -1;
  NumberField* field = nullptr;
  // The content function runs before showSheet returns, so `field` is set by the time it is used
  // below.
  ModalSheet* sheet = showSheet(
      &window,
      [&](ModalSheet&) {
        field = new NumberField("Offset", stored, "mm", std::nullopt, [&](double v) { stored = v; });
        return field;
      },
      "Offset outline", sheetOptions(QString("Make"), "Cancel", [&] { seenByAction = stored; }));
  bool closed = false;
  QObject::connect(sheet, &ModalSheet::closed, [&] { closed = true; });
  field->box()->setFocus();
  field->box()->selectAll();
  QTest::keyClicks(field->box(), "2.5");
  sheet->confirmButton()->click();
  // Unlike Cancel, confirming may close the sheet later from the event loop, so the test keeps
  // processing events for up to five seconds.
  QTRY_VERIFY_WITH_TIMEOUT(closed, 5000);
  EXPECT_EQ(seenByAction, 2.5);
}

TEST_F(Controls, EscapeAndBackdropCancelWithoutTheAction) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  int actions = 0;
  // The first round presses Escape and the second clicks at (3, 3), in the corner of the sheet and
  // outside its panel. Both must close the sheet at once and leave the count at 0.
  for (int way = 0; way < 2; ++way) {
    bool closed = false;
    ModalSheet* sheet = showSheet(
        &window, [](ModalSheet&) { return new QWidget; }, "Array",
        sheetOptions(QString("Make"), "Cancel", [&] { ++actions; }));
    QObject::connect(sheet, &ModalSheet::closed, [&] { closed = true; });
    if (way == 0) QTest::keyClick(sheet, Qt::Key_Escape);
    else QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(closed);
  }
  EXPECT_EQ(actions, 0);
}

// Names from users, drawings and the network reach labels and tool tips; one
// that starts with a tag must still read as typed, not be laid out as markup.
TEST_F(Controls, LabelsShowNamesAsTypedWhenGivenBeforeOrAfterTheyAreShown) {
  // Has tags as well as an entity. Laid out as markup, the x would turn bold and "&amp;" would
  // shrink to "&", so the picture would differ from the typed text.
  const QString name = "<b>x</b> &amp; <i>Garage</i>";
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* early = new QLabel(name);
  auto* late = new QLabel;
  auto* typed = new QLabel(name);  // what the name looks like as typed
  typed->setTextFormat(Qt::PlainText);
  // All three get the same fixed size, because the pictures can be equal only if their dimensions
  // are.
  for (QLabel* l : {early, late, typed}) {
    l->setFixedSize(320, 30);
    layout->addWidget(l);
  }
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  // This label was shown empty and gets its text only now, so the rule can't depend on the text
  // being there when the label first appears.
  late->setText(name);
  // The drawn picture is compared as well as the format, which proves what the user sees and not
  // just what the label reports.
  const QImage expected = typed->grab().toImage();
  for (QLabel* l : {early, late}) {
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_EQ(l->grab().toImage(), expected) << "drawn as the literal text";
  }

  // A label added to a window already shown follows the same rule.
  auto* added = new QLabel(name);
  added->setFixedSize(320, 30);
  layout->addWidget(added);
  // A widget added to a visible parent stays hidden until it is shown. Doing so here lets the rule
  // take effect before the check.
  added->show();
  EXPECT_EQ(added->textFormat(), Qt::PlainText);
}

TEST_F(Controls, AToolTipShowsItsTextAsTyped) {
  QWidget host;
  host.resize(200, 100);
  host.setToolTip("Layer for <b>Red</b>");
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  // Sent by hand in place of hovering and waiting for the delay. The event carries the same point
  // twice, in the widget's coordinates and in those of the screen.
  QHelpEvent ask(QEvent::ToolTip, QPoint(10, 10), host.mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(&host, &ask);
  QLabel* tip = nullptr;
  // Qt shows a tool tip in a label of its own, which is a top-level window, and hands out no
  // pointer to it. It is recognised by its window type and by being visible.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* l = qobject_cast<QLabel*>(w); l && l->isVisible() && l->windowType() == Qt::ToolTip) tip = l;
  ASSERT_NE(tip, nullptr) << "the tool tip is up";
  EXPECT_EQ(tip->text(), "Layer for <b>Red</b>");
  EXPECT_EQ(tip->textFormat(), Qt::PlainText);
  // The tip is shared by the whole application, so it is taken down before another test looks for
  // one.
  QToolTip::hideText();
}

TEST_F(Controls, ALabelThatAsksForRichTextKeepsItsLink) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* link = new QLabel;
  // Asked for explicitly, unlike the default AutoText, under which Qt guesses from the content.
  // The plain-text rule must leave such a label alone, or the link would become visible markup
  // that can't be clicked.
  link->setTextFormat(Qt::RichText);
  link->setText("<a href=\"orva:setup\">Set-up guide</a>");
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  layout->addWidget(link);
  QSignalSpy opened(link, &QLabel::linkActivated);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_EQ(link->textFormat(), Qt::RichText);
  // Shrinks the label to its text, so that its centre is sure to lie on the link. In a wider label
  // the click could land on empty space.
  link->setFixedSize(link->sizeHint());
  QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened.at(0).at(0).toString(), "orva:setup");
}
