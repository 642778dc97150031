// Every action of the user is one undo step: one table over the actions, each
// set up and performed through the real screen (inspector sections, sheets,
// menus, canvas gestures, imports) against the real engine. One undo must
// bring the engine's design back exactly as it was before the action, and a
// second one must go on to the step before it. A new action joins by a row.
#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "design/action_row.h"
#include "design/add_text_sheet.h"
#include "design/design_canvas.h"
#include "design/design_menus.h"
#include "design/inspector/arrange_section.h"
#include "design/inspector/colour_row.h"
#include "design/inspector/colours_section.h"
#include "design/inspector/edit_buttons.h"
#include "design/inspector/job_origin_section.h"
#include "design/inspector/layer_colour_picker.h"
#include "design/inspector/layer_settings.h"
#include "design/inspector/layers_section.h"
#include "design/inspector/machine_bed.h"
#include "design/inspector/materials_menu.h"
#include "design/inspector/name_field.h"
#include "design/inspector/photo_section.h"
#include "design/inspector/power_slider.h"
#include "design/inspector/shape_section.h"
#include "design/inspector/shape_tools_section.h"
#include "design/inspector/side_panel.h"
#include "design/inspector/text_fields_section.h"
#include "design/inspector/text_settings.h"
#include "design/inspector/tile_button.h"
#include "design/laser_editor.h"
#include "design/lasers_sheet.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "design/photo_prep_sheet.h"
#include "design/stepper_row.h"
#include "design/switch_row.h"
#include "design/trace_sheet.h"
#include "group_row.h"
#include "one_undo_step.h"
#include "segmented.h"
#include "test_picture_fixture.h"
#include "toggle_switch.h"

namespace {

// Declared ahead because the two types need each other: the rows take the fixture by reference,
// and the fixture is parameterised on the row type, which must be complete by then.
class OneActionOneUndo;

// One row of the table. Whatever setUp does to the design counts as earlier steps, so anything
// that is not part of the action under test belongs there and not in perform.
struct Action {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  std::function<void(OneActionOneUndo&)> setUp;    // the design and what is picked
  std::function<void(OneActionOneUndo&)> perform;  // through the screen, as the user does it
  // What else must stand again once the one undo has taken the action back.
  std::function<void(OneActionOneUndo&)> afterUndo = {};
};

// A line layer and a fill layer, in this order. Rows that choose entry 1 in a list of layers mean
// "Engrave", and rows that type a value choose one that differs from the power of 40 or the speed
// of 600, as an unchanged value would leave nothing to undo.
const Json kLayers = Json::array({layerRecord("L1", "Cut", {{"mode", "line"}, {"power", 40}, {"speed", 600}}),
                                  layerRecord("L2", "Engrave", {{"mode", "fill"}})});

// A text on the line layer, with a path to run along if one is given. Words with a field such as
// {serial} or {name} make the text fields section usable.
Json textShape(const std::string& id, const std::string& words, Json path = nullptr) {
  Json s = squareShape(id, "L1", 20, 20, 30, 10, "text");
  s["name"] = "Text " + id;
  s["text"] = {{"string", words}, {"size", 10}};
  const Json families = Engine::shared().call("families");
  // The font is the first one the engine reports. Where it reports none, the record simply goes
  // without a font name.
  if (families.is_array() && !families.empty()) {
    const Json name = Engine::shared().call("fontName", Json{{"family", families[0]}});
    if (name.is_string()) s["text"]["fontName"] = name;
  }
  if (!path.is_null()) s["text"]["path"] = std::move(path);
  return s;
}

// Opens the real design screen for each row. The using lines make inherited members public,
// because the rows are free lambdas and could not reach protected ones. The helpers find their
// widgets at the moment of use, since sections are rebuilt when the design changes.
class OneActionOneUndo : public DesignScreenFixture, public ::testing::WithParamInterface<Action> {
 public:
  // For the rows of the table.
  using DesignFixture::folder;
  using DesignFixture::scope;
  using DesignFixture::shape;
  using DesignFixture::shapes;
  using DesignFixture::state;
  using DesignFixture::write;
  using DesignScreenFixture::controller;
  using DesignScreenFixture::screen;

  void SetUp() override {
    DesignScreenFixture::SetUp();
    // The dialogs are shared by the whole program. They are kept here and put back in TearDown, as
    // the replacement captures this fixture and must not outlive it.
    saved = designFiles::dialogs();
    // Stands in for the file dialog and answers at once with the path a row has put in chosen.
    designFiles::dialogs().openFile = [this](QWidget*, const FileTypeGroup&) { return chosen; };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scope.get()));
    // Fitting waits until the window is exposed, so that it works with the real size of the
    // canvas. The gesture rows turn bed positions into canvas points through the view this sets.
    screen->fit();
  }
  void TearDown() override {
    // A row that fails halfway can leave a message box open. Boxes are top-level windows and would
    // otherwise still be there for the next row, which searches those windows by name.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
    designFiles::dialogs() = saved;
    DesignScreenFixture::TearDown();
  }

  // The design file with these shapes and selection on the two layers, put
  // in as the engine's design (one undo step of its own).
  void load(const Json& shapes, const Json& selection, Json extra = Json::object()) {
    // Starts from the engine's present design and replaces what the rows care about, so other
    // fields keep valid values. Entries in extra are put in last and win.
    Json d = Engine::shared().call("design");
    d["layers"] = kLayers;
    d["currentLayer"] = "L1";
    d["shapes"] = shapes;
    d["selection"] = selection;
    for (auto it = extra.begin(); it != extra.end(); ++it) d[it.key()] = it.value();
    const auto file = write("design.orva", d.dump());
    const auto refusal = state->run("replaceDesign", Json{{"data", "file:" + file.string()}});
    // run() returns the reason for a refusal, or nothing when the command was carried out. The
    // reason is read just when the check fails, so the dereference is sound.
    ASSERT_EQ(refusal, std::nullopt) << *refusal;
    // Lets the panel rebuild for the new design before a row looks for its sections.
    settle();
  }
  // Two squares on the two layers, the first one picked.
  void twoSquares(Json selection = Json::array({"a"})) {
    // The squares lie apart on different layers, so moving, resizing or deleting one is easy to
    // tell from doing so to the other.
    load(Json::array({squareShape("a", "L1", 10, 50, 20, 20), squareShape("b", "L2", 100, 100, 30, 10)}),
         std::move(selection));
  }
  // The gaps are uneven in both directions: x runs 10, 50, 150 and y runs 50, 100, 200. Spacing
  // them out therefore has to move something, otherwise there would be no step to undo.
  void threeSquares() {
    load(Json::array({squareShape("a", "L1", 10, 50, 20, 20), squareShape("b", "L1", 50, 100, 10, 10),
                      squareShape("c", "L2", 150, 200, 20, 20)}),
         Json::array({"a", "b", "c"}));
  }

  SidePanel* panel() const { return screen->findChild<SidePanel*>(); }
  template <class Section>
  Section* section(const std::string& key) const {
    // A missing section is reported but the function goes on and returns null. The cast is
    // unchecked, so the key and the section type have to agree.
    QWidget* w = panel()->section(key);
    EXPECT_NE(w, nullptr) << "no section " << key;
    return static_cast<Section*>(w);
  }
  LayerSettings* layerSettings() const { return section<LayersSection>("layers")->settings(); }
  // Finds whichever sheet is open and returns null if there is none. confirmSheet() waits for that
  // null as the sign that the sheet has gone.
  ModalSheet* sheet() const { return scope->findChild<ModalSheet*>(); }
  template <class W>
  W* inSheet(const char* name) const {
    return sheet() ? sheet()->findChild<W*>(name) : nullptr;
  }
  DesignCanvas* canvas() const { return child<DesignCanvas>(screen, "canvas"); }
  // Bed positions go through the controller's own view transform, so gestures hit their shapes at
  // whatever scale the screen was fitted to.
  QPoint onScreen(double x, double y) const { return controller->viewport().toScreen(QPointF(x, y)).toPoint(); }
  QPoint centreOf(const std::string& id) const {
    const BedRect b = boundsOf(*shape(id));
    return onScreen((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  }
  // The point where a drag takes hold of the shape's corner to resize it, as opposed to
  // centreOf(), where it takes hold of the shape to move it.
  QPoint cornerOf(const std::string& id) const {
    const BedRect b = boundsOf(*shape(id));
    return onScreen(b.right, b.bottom);
  }

  static void click(QWidget* w) {
    // A fatal check in a helper leaves just that helper, and the row that called it carries on.
    // The failure is still recorded against the test.
    ASSERT_NE(w, nullptr);
    // Presses 20 pixels from the left edge at half height, a spot that stays on the row however
    // wide the panel is.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, w->height() / 2));
  }
  static void type(NumberField* field, const QString& text) { typeInto(field, text); }
  static void choose(QComboBox* box, int index) { chooseIn(box, index); }
  // Picks a segment by its middle. A choice 200 pixels wide with two segments has 100 for each, so
  // segment 1 is hit at x = 150.
  static void pick(Segmented* choice, int segment) {
    ASSERT_NE(choice, nullptr);
    const int w = choice->width() / choice->segmentCount();
    choice->pickAt(QPoint(w * segment + w / 2, choice->height() / 2));
  }
  // Chooses an entry by its exact text. It returns straight after triggering, because the action
  // may rebuild the menu and the list being walked would then be out of date.
  static void trigger(QMenu* menu, const QString& text) {
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
      if (a->text() == text) return a->trigger();
    FAIL() << "no menu entry " << text.toStdString();
  }
  // The same for entries handed over as a list, as the screen's Add and More menus are.
  static void trigger(const QList<QAction*>& menu, const QString& text) {
    for (QAction* a : menu)
      if (a->text() == text) return a->trigger();
    FAIL() << "no menu entry " << text.toStdString();
  }
  // A picture on the fill layer, picked, with the line layer beside it.
  void onePicture() { load(Json::array({pictureRecord("p", "L2", squarePicturePng())}), Json::array({"p"})); }
  // The body of the sheet just opened, once its first preview is on screen:
  // the user confirms what they have seen, and no preview is left running.
  template <class Body>
  Body* previewed(const std::function<void(Body&)>& change = {}) {
    auto* body = sheet() ? sheet()->findChild<Body*>() : nullptr;
    EXPECT_NE(body, nullptr);
    if (!body) return nullptr;
    // The spy is in place before the change is made, so a preview that finishes quickly is still
    // counted.
    QSignalSpy shown(body, &Body::previewDone);
    if (change) change(*body);
    EXPECT_TRUE(waitFor([&] { return !shown.isEmpty(); }));
    return body;
  }
  // A second laser, of a 300 x 200 mm bed, not in use.
  void addASmallLaser() {
    Json other = AppState::newProfile(300, 200, 255);
    other["name"] = "Small one";
    state->addProfile(other);
  }
  // The laser editor of the profile in use, opened from the bed section
  // through the Lasers sheet.
  LaserEditor* openLaserEditor() {
    // Follows the user's way: the bed section's row opens the list of lasers, and a tap on the row
    // named after the laser in use opens its editor. Null comes back if a stage is missing.
    click(section<BedSection>("bed")->findChild<QWidget*>("lasersRow"));
    auto* list = scope->findChild<LasersList*>();
    EXPECT_NE(list, nullptr);
    if (!list) return nullptr;
    auto* row = list->findChild<GroupRow*>(QString::fromStdString("laser " + state->currentID()));
    EXPECT_NE(row, nullptr);
    if (!row) return nullptr;
    row->tap();
    settle();
    return scope->findChild<LaserEditor*>();
  }
  NumberField* laserEditorField(const char* key) {
    LaserEditor* editor = scope->findChild<LaserEditor*>();
    return editor ? editor->findChild<NumberField*>(key) : nullptr;
  }
  // The laser in use holds the design's bed, in the state and in "lasers.json".
  void expectProfileHoldsTheBed() {
    // Compares width, height and power scale in two places: the profile in memory and the one read
    // back from disk. A profile that was put right in memory but not saved would fail on the
    // second.
    const Json& bed = (*state->view())["bed"];
    const Json file = Json::parse(readText(folder / "lasers.json"));
    const Json* saved = nullptr;
    // Profiles are matched by id, since the laser in use need not be the first in the file.
    for (const auto& p : file["profiles"])
      if (p["id"] == state->currentID()) saved = &p;
    ASSERT_NE(saved, nullptr);
    for (const Json* p : {&state->profile(), saved}) {
      EXPECT_EQ((*p)["bedWidth"], bed["width"]) << p->dump();
      EXPECT_EQ((*p)["bedHeight"], bed["height"]) << p->dump();
      EXPECT_EQ((*p)["maxPower"], bed["maxPower"]) << p->dump();
    }
  }
  // Keys as the window system delivers them, to whatever holds the focus.
  void focusTheWindow() {
    // Shortcuts and focus need an active window, so the keyboard rows call this before they send
    // keys.
    scope->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
  }
  void key(Qt::Key k, Qt::KeyboardModifiers held = Qt::NoModifier) { QTest::keyClick(scope->windowHandle(), k, held); }
  // A key held down: the first press, then the presses the keyboard repeats.
  void pressHeld(Qt::Key k, Qt::KeyboardModifiers held, bool repeated) {
    // The event is built by hand because the repeat flag must be set, which QTest::keyClick has no
    // argument for. It goes to the focused widget, or to the window if nothing has the focus.
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : scope.get();
    QKeyEvent press(QEvent::KeyPress, k, held, QString(), repeated);
    QApplication::sendEvent(to, &press);
  }
  void releaseKey(Qt::Key k, Qt::KeyboardModifiers held) { QTest::keyRelease(scope->windowHandle(), k, held); }
  // A spreadsheet merged in (a step of its own).
  void merge(const std::string& csv) {
    // The merge command takes the file's content in base64, not a path.
    const Json data = QByteArray::fromStdString(csv).toBase64().toStdString();
    ASSERT_EQ(state->run("merge", Json{{"data", data}, {"name", "guests.csv"}}), std::nullopt);
  }
  // Open menus are top-level windows, so they are searched for there. The visibility check skips a
  // menu that exists but has not been opened.
  static QMenu* openMenu(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return static_cast<QMenu*>(w);
    return nullptr;
  }
  // A laser of the test's own behind "Read from laser", which answers at once.
  void readBedFromATestLaser(double width, double height, double maxPower) {
    auto* bed = section<BedSection>("bed");
    // Replaces the connection with answers that are ready at once: the readout is available, the
    // query ends without an error message, and the bed and power are the values given.
    bed->setReadout({[] { return true; }, []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; },
                     [=] { return std::optional<QSizeF>(QSizeF(width, height)); },
                     [=] { return std::optional<double>(maxPower); }});
    bed->refresh();
    child<ActionRow>(bed, "readFromLaser")->tap();
    // The section is looked up again on every poll because new bed values can rebuild the panel
    // while the wait goes on.
    ASSERT_TRUE(waitFor([&] { return !section<BedSection>("bed")->reading(); }));
  }
  void confirmSheet() {
    ASSERT_NE(sheet(), nullptr);
    sheet()->confirm();
    // The wait matters: a sheet may finish its work after confirm() returns, and the undo check
    // must not start before that. A sheet that refuses stays open and fails here.
    ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));
  }
  // A press, moves through the points, and the release at the last one.
  void drag(QPoint from, std::vector<QPoint> through) {
    // The points must not be empty, since the release happens at the last of them. Several moves
    // per drag matter, as a gesture that stored every move would leave more than one step.
    QTest::mousePress(canvas(), Qt::LeftButton, {}, from);
    for (QPoint p : through) QTest::mouseMove(canvas(), p);
    QTest::mouseRelease(canvas(), Qt::LeftButton, {}, through.back());
  }
  // A slide as the hand makes it: the press, three movements, the release.
  static void slide(QAbstractSlider* slider) {
    ASSERT_NE(slider, nullptr);
    // Slides to the far end, or back to the start when already there, so the value is sure to
    // change. From 50 on a scale of 0 to 100 it passes 66 and 83 and ends at 100.
    const int from = slider->value(), to = from == slider->maximum() ? slider->minimum() : slider->maximum();
    // Marking the slider as held makes Qt report a press and, below, a release around the changes.
    // Three changes in between must still come to a single step.
    slider->setSliderDown(true);
    for (int i = 1; i <= 3; ++i) slider->setValue(from + (to - from) * i / 3);
    slider->setSliderDown(false);
  }
  std::filesystem::path svgOf(const std::string& name, const std::string& body) {
    // The view box has the same numbers as the size in millimetres, so one unit in the body is one
    // millimetre.
    return write(name, "<svg xmlns='http://www.w3.org/2000/svg' width='40mm' height='20mm' viewBox='0 0 40 20'>" +
                           body + "</svg>");
  }
  // Deletions that were put off are carried out first, then the remaining events. It is static so
  // that it can be passed to the undo check as a plain function.
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  designFiles::Dialogs saved;
  // The path the replaced file dialog answers with. Rows set it before they trigger the entry that
  // would ask for a file.
  std::optional<QString> chosen;
};

// A number typed into the laser editor of the laser in use: after the undo
// the laser holds the design's bed again.
Action laserEditorRow(const char* name, const char* key, const char* typed) {
  // Key and text are captured as pointers, so they must be string literals, which live as long as
  // the table does.
  return {name,
          [](OneActionOneUndo& t) {
            // The editor is opened during set-up, which leaves the typed number as the whole
            // action.
            t.twoSquares();
            ASSERT_NE(t.openLaserEditor(), nullptr);
          },
          [key, typed](OneActionOneUndo& t) { t.type(t.laserEditorField(key), typed); },
          [](OneActionOneUndo& t) { t.expectProfileHoldsTheBed(); }};
}

// The table is built before main() runs, when there is no application yet. Widgets, engine calls
// and shape records therefore belong inside the lambdas, which run once the fixture is up.
const std::vector<Action> kActions = {
    // ---- The shape tools of one picked shape.
    {"CentreOnTheBed", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.click(child<ActionRow>(t.section<ShapeToolsSection>("tools a"), "centreOnBed")); }},
    {"ArrayGrid", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       t.click(child<ActionRow>(t.section<ShapeToolsSection>("tools a"), "array"));
       t.confirmSheet();
     }},
    {"ArrayCircle", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       t.click(child<ActionRow>(t.section<ShapeToolsSection>("tools a"), "array"));
       // The second segment switches the sheet from a grid to a circle. Changing the choice must
       // not add a step of its own to the one made on confirming.
       t.pick(t.inSheet<Segmented>("arrayMode"), 1);
       t.confirmSheet();
     }},
    {"ArrayOfAShapeNoLongerPicked",
     [](OneActionOneUndo& t) {
       t.twoSquares();
       t.click(child<ActionRow>(t.section<ShapeToolsSection>("tools a"), "array"));
       (void)t.state->run("select", Json{{"id", "b"}});  // the sheet still makes copies of "a"
     },
     [](OneActionOneUndo& t) { t.confirmSheet(); }},
    {"OffsetOutline", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       t.click(child<ActionRow>(t.section<ShapeToolsSection>("tools a"), "offsetOutline"));
       t.type(t.inSheet<NumberField>("offsetDistance"), "2");
       t.confirmSheet();
     }},
    // ---- The shape's own section: size, place, layer, copies.
    {"ShapeWidth", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.type(t.section<ShapeSection>("shape a")->field(PlacementField::width), "40"); }},
    {"ShapeX", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.type(t.section<ShapeSection>("shape a")->field(PlacementField::x), "33"); }},
    {"ShapeRotation", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.type(t.section<ShapeSection>("shape a")->field(PlacementField::rotation), "30"); }},
    {"ShapeLayer", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.choose(child<QComboBox>(t.section<ShapeSection>("shape a"), "shapeLayer"), 1); }},
    {"ShapeDuplicate", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { child<QToolButton>(t.section<ShapeSection>("shape a"), "duplicate")->click(); }},
    {"ShapeDelete", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { child<QToolButton>(t.section<ShapeSection>("shape a"), "delete")->click(); }},
    // ---- Arranging several picked shapes.
    {"AlignLeft",
     [](OneActionOneUndo& t) {
       t.twoSquares(Json::array({"a", "b"}));
     },
     [](OneActionOneUndo& t) {
       QTest::mouseClick(t.section<ArrangeSection>("arrange")->alignTiles().at(0), Qt::LeftButton);
     }},
    {"SpaceAcross", [](OneActionOneUndo& t) { t.threeSquares(); },
     [](OneActionOneUndo& t) { t.click(child<ActionRow>(t.section<ArrangeSection>("arrange"), "spaceAcross")); }},
    {"SpaceUp", [](OneActionOneUndo& t) { t.threeSquares(); },
     [](OneActionOneUndo& t) { t.click(child<ActionRow>(t.section<ArrangeSection>("arrange"), "spaceUp")); }},
    {"SelectionWidth",
     [](OneActionOneUndo& t) {
       t.twoSquares(Json::array({"a", "b"}));
     },
     [](OneActionOneUndo& t) { t.type(child<NumberField>(t.section<ArrangeSection>("arrange"), "width"), "200"); }},
    {"Group",
     [](OneActionOneUndo& t) {
       t.twoSquares(Json::array({"a", "b"}));
     },
     [](OneActionOneUndo& t) { t.click(child<ActionRow>(t.section<ArrangeSection>("arrange"), "groupRow")); }},
    {"Ungroup",
     [](OneActionOneUndo& t) {
       t.twoSquares(Json::array({"a", "b"}));
       // Grouping happens in set-up as a separate step. Undoing the ungroup must bring back the
       // group, not the loose squares from before it.
       ASSERT_EQ(t.state->run("group"), std::nullopt);
     },
     [](OneActionOneUndo& t) { t.click(child<ActionRow>(t.section<ArrangeSection>("arrange"), "ungroupRow")); }},
    {"CombineUnion",
     [](OneActionOneUndo& t) {
       // These squares overlap, unlike those of twoSquares(), so joining them gives a new outline.
       t.load(Json::array({squareShape("a", "L1", 10, 10, 20, 20), squareShape("b", "L1", 20, 20, 20, 20)}),
              Json::array({"a", "b"}));
     },
     [](OneActionOneUndo& t) {
       auto* arrange = t.section<ArrangeSection>("arrange");
       t.trigger(child<QMenu>(arrange, "combineMenu"), child<QMenu>(arrange, "combineMenu")->actions().at(0)->text());
     }},
    {"PutTextOnShape",
     [](OneActionOneUndo& t) {
       t.load(Json::array({textShape("t", "Hello"), squareShape("a", "L1", 0, 0, 40, 40)}), Json::array({"t", "a"}));
     },
     [](OneActionOneUndo& t) { child<ActionRow>(t.section<ArrangeSection>("arrange"), "textOnPath")->tap(); }},
    {"ArrangeDuplicate",
     [](OneActionOneUndo& t) {
       t.twoSquares(Json::array({"a", "b"}));
     },
     [](OneActionOneUndo& t) {
       child<EditButtons>(t.section<ArrangeSection>("arrange"), "editButtons")->duplicateButton()->click();
     }},
    // ---- Colours of an imported drawing.
    {"ColourToLayer",
     [](OneActionOneUndo& t) {
       t.load(Json::array(), Json::array());
       // Two stroke colours make the import a drawing with colours to assign. The import is a step
       // of set-up, and moving one colour to another layer is the action.
       const auto svg = t.svgOf("colours.svg",
                                "<rect x='1' y='1' width='10' height='10' fill='none' stroke='#ff0000'/>"
                                "<rect x='20' y='1' width='10' height='10' fill='none' stroke='#0000ff'/>");
       ASSERT_EQ(t.state->run("importDrawing", Json{{"kind", "svg"}, {"data", "file:" + svg.string()}, {"name", "c"}}),
                 std::nullopt);
     },
     [](OneActionOneUndo& t) {
       // The import gives the shape its id, so it is read from the end of the list, where the
       // newest shape stands.
       const std::string id = t.shapes().back()["id"].template get<std::string>();
       auto* colours = t.section<ColoursSection>("colours " + id);
       ASSERT_FALSE(colours->rows().empty());
       QMenu* menu = child<QMenu>(colours->rows()[0], "colourLayerMenu");
       emit menu->aboutToShow();  // the menu is filled as it opens
       t.trigger(menu, "Engrave");
     }},
    // ---- Text settings of a picked text.
    {"TextSize", [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "Hello")}), Json::array({"t"})); },
     [](OneActionOneUndo& t) { t.type(child<NumberField>(t.section<ShapeSection>("shape t"), "textSize"), "14"); }},
    {"TextWords", [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "Hello")}), Json::array({"t"})); },
     [](OneActionOneUndo& t) {
       auto* shape = t.section<ShapeSection>("shape t");
       // Filling the box does not go through the engine by itself here. The button below applies
       // the words, and that is the one step expected.
       child<QPlainTextEdit>(shape, "textBox")->setPlainText("Goodbye");
       child<QToolButton>(shape, "applyText")->click();
     }},
    {"TextOnAnArc", [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "Hello")}), Json::array({"t"})); },
     [](OneActionOneUndo& t) { t.pick(child<Segmented>(t.section<ShapeSection>("shape t"), "textLine"), 1); }},
    {"TextPositionSlide",
     [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "Hello", newArc(10))}), Json::array({"t"})); },
     [](OneActionOneUndo& t) { t.slide(child<QSlider>(t.section<ShapeSection>("shape t"), "textPosition")); }},
    {"TextArcRadius",
     [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "Hello", newArc(10))}), Json::array({"t"})); },
     [](OneActionOneUndo& t) { t.type(child<NumberField>(t.section<ShapeSection>("shape t"), "textRadius"), "45"); }},
    {"TextArcSide",
     [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "Hello", newArc(10))}), Json::array({"t"})); },
     [](OneActionOneUndo& t) { t.pick(child<Segmented>(t.section<ShapeSection>("shape t"), "textSide"), 1); }},
    {"TextOtherSide",
     [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "Hello", newArc(10))}), Json::array({"t"})); },
     [](OneActionOneUndo& t) {
       QTest::mouseClick(child<Switch>(child<SwitchRow>(t.section<ShapeSection>("shape t"), "textOtherSide"), "switch"),
                         Qt::LeftButton);
     }},
    {"TextPositionArrowKey",
     [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "Hello", newArc(10))}), Json::array({"t"})); },
     [](OneActionOneUndo& t) {
       // Each press of a key is a step: one held down repeats its press.
       QTest::keyClick(child<QSlider>(t.section<ShapeSection>("shape t"), "textPosition"), Qt::Key_Right);
     }},
    // ---- The photo of a picked picture.
    {"PhotoToneSlide",
     [](OneActionOneUndo& t) {
       t.load(Json::array({pictureRecord("p", "L2", squarePicturePng())}), Json::array({"p"}));
       // The tone controls are used with the picture's layer in image mode, while L2 starts as a
       // fill layer. The switch is part of set-up and has to survive the undo.
       ASSERT_EQ(t.state->run("updateLayer", Json{{"id", "L2"}, {"patch", {{"mode", "image"}}}}), std::nullopt);
     },
     [](OneActionOneUndo& t) { t.slide(t.section<PhotoSection>("photo p")->slider(ToneKey::brightness)); }},
    {"PhotoResetTone",
     [](OneActionOneUndo& t) {
       // Starts with a brightness of 0.3, so that there is something to reset.
       t.load(Json::array({pictureRecord("p", "L2", squarePicturePng(), {{"brightness", 0.3}})}), Json::array({"p"}));
       ASSERT_EQ(t.state->run("updateLayer", Json{{"id", "L2"}, {"patch", {{"mode", "image"}}}}), std::nullopt);
     },
     [](OneActionOneUndo& t) { child<QToolButton>(t.section<PhotoSection>("photo p"), "resetTone")->click(); }},
    {"MakeEngraveReady", [](OneActionOneUndo& t) { t.onePicture(); },
     [](OneActionOneUndo& t) {
       child<ActionRow>(t.section<PhotoSection>("photo p"), "makeEngraveReady")->tap();
       // The style is changed inside previewed(), so the wait covers the preview that this change
       // sets off.
       ASSERT_TRUE(t.previewed<PhotoPrepBody>([&](PhotoPrepBody& b) { t.pick(child<Segmented>(b, "prepStyle"), 1); }));
       t.confirmSheet();
     }},
    {"TraceToOutlines", [](OneActionOneUndo& t) { t.onePicture(); },
     [](OneActionOneUndo& t) {
       child<QToolButton>(t.section<PhotoSection>("photo p"), "traceToOutlines")->click();
       ASSERT_TRUE(t.previewed<TraceBody>());
       t.confirmSheet();
     }},
    {"TraceOntoANewLineLayer",
     [](OneActionOneUndo& t) {
       t.onePicture();
       // Turns the one line layer into a fill layer, so the trace has no line layer to go to and
       // must add one.
       ASSERT_EQ(t.state->run("updateLayer", Json{{"id", "L1"}, {"patch", {{"mode", "fill"}}}}), std::nullopt);
     },
     [](OneActionOneUndo& t) {
       child<QToolButton>(t.section<PhotoSection>("photo p"), "traceToOutlines")->click();
       ASSERT_TRUE(t.previewed<TraceBody>());
       t.confirmSheet();
       // Two layers have become three. The new layer and the outlines have to go with one undo
       // together, so the count is checked before it.
       ASSERT_EQ(t.state->view()->at("layers").size(), 3u) << "the outlines' layer is part of the step";
     }},
    {"PhotoToneKey",
     [](OneActionOneUndo& t) {
       t.onePicture();
       ASSERT_EQ(t.state->run("updateLayer", Json{{"id", "L2"}, {"patch", {{"mode", "image"}}}}), std::nullopt);
     },
     [](OneActionOneUndo& t) {
       QTest::keyClick(t.section<PhotoSection>("photo p")->slider(ToneKey::contrast), Qt::Key_PageUp);
     }},
    // ---- Serial numbers of texts with fields.
    {"SerialPlus",
     [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "No. {serial}")}), Json::array(), Json::object()); },
     [](OneActionOneUndo& t) {
       child<QToolButton>(t.section<TextFieldsSection>("textFields"), "serialPlus")->click();
     }},
    {"SerialCountBy", [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "No. {serial}")}), Json::array()); },
     [](OneActionOneUndo& t) {
       t.type(child<NumberField>(t.section<TextFieldsSection>("textFields"), "serialStep"), "5");
     }},
    {"SerialDigits", [](OneActionOneUndo& t) { t.load(Json::array({textShape("t", "No. {serial}")}), Json::array()); },
     [](OneActionOneUndo& t) {
       t.type(child<NumberField>(t.section<TextFieldsSection>("textFields"), "serialDigits"), "4");
     }},
    {"MergeNextRow",
     [](OneActionOneUndo& t) {
       t.load(Json::array({textShape("t", "For {name}")}), Json::array());
       // Three names are merged, so there is a next row to step to from the first.
       t.merge("name\nAda\nGrace\nMary\n");
     },
     [](OneActionOneUndo& t) {
       child<QToolButton>(child<StepperRow>(t.section<TextFieldsSection>("textFields"), "mergeRow"), "plus")->click();
     }},
    {"MergeRemove",
     [](OneActionOneUndo& t) {
       t.load(Json::array({textShape("t", "For {name}")}), Json::array());
       t.merge("name\nAda\nGrace\n");
     },
     [](OneActionOneUndo& t) {
       child<QToolButton>(t.section<TextFieldsSection>("textFields"), "removeMerge")->click();
     }},
    {"MergeASpreadsheet",
     [](OneActionOneUndo& t) {
       t.load(Json::array({textShape("t", "For {name}")}), Json::array());
       // Here the merge is the action itself, done through the file dialog. The rows above merge
       // in set-up and act on the result.
       t.chosen = QString::fromStdString(t.write("guests.csv", "name\nAda\nGrace\n").string());
     },
     [](OneActionOneUndo& t) {
       child<ActionRow>(t.section<TextFieldsSection>("textFields"), "mergeSpreadsheet")->tap();
     }},
    // ---- Layers and their settings.
    {"AddLayer", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.click(child<QWidget>(t.section<LayersSection>("layers"), "addLayerRow")); }},
    {"LayerSpeed", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.type(static_cast<NumberField*>(t.layerSettings()->row("speed")), "1200"); }},
    {"LayerPowerSlide", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       // The slider follows the hand itself: a press, moves, the release.
       PowerSlider* slider = static_cast<PowerRow*>(t.layerSettings()->row("power"))->slider();
       const int y = slider->height() / 2, w = slider->width();
       auto send = [&](QEvent::Type type, int x, Qt::MouseButtons held) {
         // The events are built by hand so that each states which buttons are held. The moves
         // carry the left button, and the release carries none.
         QMouseEvent e(type, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)), Qt::LeftButton, held, Qt::NoModifier);
         QApplication::sendEvent(slider, &e);
       };
       send(QEvent::MouseButtonPress, w * 45 / 100, Qt::LeftButton);
       // Goes from 45 to 65 percent of the width in moves of 3 pixels. At a width of 200 that is
       // from 90 to 130 in 14 moves, all of which must come to one step.
       for (int x = w * 45 / 100; x <= w * 65 / 100; x += 3) send(QEvent::MouseMove, x, Qt::LeftButton);
       send(QEvent::MouseButtonRelease, w * 65 / 100, Qt::NoButton);
     }},
    {"LayerPowerTap", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       PowerSlider* slider = static_cast<PowerRow*>(t.layerSettings()->row("power"))->slider();
       // Four pixels from the right end is far from the layer's power of 40, so the tap surely
       // changes it.
       QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 4, slider->height() / 2));
     }},
    {"LayerPowerArrowKey", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       QTest::keyClick(static_cast<PowerRow*>(t.layerSettings()->row("power"))->slider(), Qt::Key_Right);
     }},
    {"LayerPassesPlus", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       child<QToolButton>(static_cast<StepperRow*>(t.layerSettings()->row("passes")), "plus")->click();
     }},
    {"LayerAirAssist", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       QTest::mouseClick(child<Switch>(static_cast<SwitchRow*>(t.layerSettings()->row("airAssist")), "switch"),
                         Qt::LeftButton);
     }},
    {"LayerMode", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.pick(t.layerSettings()->row("mode")->findChild<Segmented*>(), 1); }},
    {"LayerName", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       auto* name = static_cast<NameField*>(t.layerSettings()->row("name"));
       ASSERT_NE(name, nullptr);
       child<QLineEdit>(name, "nameBox")->setText("Deep cut");
       QTest::keyClick(child<QLineEdit>(name, "nameBox"), Qt::Key_Return);
     }},
    {"LayerTabsPlus", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       child<QToolButton>(static_cast<StepperRow*>(t.layerSettings()->row("tabCount")), "plus")->click();
     }},
    {"LayerDither",
     [](OneActionOneUndo& t) {
       t.twoSquares();
       // Image mode is set beforehand because dithering is a setting of image layers. The mode
       // change is thus a step the undo must leave alone.
       ASSERT_EQ(t.state->run("updateLayer", Json{{"id", "L1"}, {"patch", {{"mode", "image"}}}}), std::nullopt);
     },
     [](OneActionOneUndo& t) {
       auto* dither = t.layerSettings()->row("dither")->findChild<QComboBox*>();
       ASSERT_NE(dither, nullptr);
       // Chosen by its stored value, so the row does not depend on the entry's label or place in
       // the list.
       t.choose(dither, dither->findData("grayscale"));
     }},
    {"RemoveALayerByItsMenu", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       LayerRow* row = t.section<LayersSection>("layers")->rowFor("L2");
       ASSERT_NE(row, nullptr);
       QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, row->height() / 2));
       QMenu* menu = t.openMenu("layerMenu");
       // Deleting the layer also concerns square "b", which lies on it. One undo has to restore
       // the complete design.
       t.trigger(menu, "Delete");
       // Triggering an action from code does not close the menu as a click would, and an open
       // popup would catch later input.
       menu->close();
     }},
    {"LayerColour", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       auto* picker = t.layerSettings()->row("colorHex")->findChild<LayerColourPicker*>();
       ASSERT_NE(picker, nullptr);
       child<QMenu>(picker, "colourMenu")->actions().at(5)->trigger();
     }},
    {"LayerMakersSetting",
     [](OneActionOneUndo& t) {
       // The machine is set before the design is loaded, so the panel that load() leaves behind
       // already offers the maker's chart.
       t.state->updateProfile([](Json& p) {
         p["machineID"] = "Ortur Laser Master 3";
         p["moduleWatts"] = 10;
       });
       t.twoSquares();
     },
     [](OneActionOneUndo& t) {
       auto* menu = t.layerSettings()->findChild<MaterialsMenu*>();
       ASSERT_NE(menu, nullptr);
       for (QAction* a : child<QMenu>(menu, "materialEntries")->actions())
         if (a->isEnabled() && qobject_cast<QWidgetAction*>(a)) return a->trigger();
       FAIL() << "the maker's chart has no setting";
     }},
    {"LayerMaterialPreset",
     [](OneActionOneUndo& t) {
       t.twoSquares();
       t.state->saveMaterial({{"id", "P1"},
                              {"material", "Oak"},
                              {"purpose", "Slow cut"},
                              {"settings", {{"mode", "line"}, {"speed", 250}, {"power", 85}, {"passes", 2}}},
                              {"notes", ""}});
       // Lets the menu take in the new material, so that its entry exists when the action looks
       // for it.
       t.settle();
     },
     [](OneActionOneUndo& t) {
       auto* menu = t.layerSettings()->findChild<MaterialsMenu*>();
       ASSERT_NE(menu, nullptr);
       t.trigger(child<QMenu>(menu, "materialEntries"), "Slow cut");
     }},
    // ---- Where the job starts, and the bed.
    {"JobOriginMode", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       t.choose(child<QComboBox>(t.section<JobOriginSection>("jobOrigin"), "originMode"), 1);
     }},
    {"JobOriginAnchor",
     [](OneActionOneUndo& t) {
       t.twoSquares();
       // The starting mode is changed in set-up, as a step of its own, so that the action is the
       // anchor alone.
       t.choose(child<QComboBox>(t.section<JobOriginSection>("jobOrigin"), "originMode"), 1);
     },
     [](OneActionOneUndo& t) { t.section<JobOriginSection>("jobOrigin")->buttons().at(8)->click(); }},
    {"BedWidth", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.type(child<NumberField>(t.section<BedSection>("bed"), "bedWidth"), "300"); },
     [](OneActionOneUndo& t) { t.expectProfileHoldsTheBed(); }},
    {"BedPowerScale", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.type(child<NumberField>(t.section<BedSection>("bed"), "maxPower"), "255"); },
     [](OneActionOneUndo& t) { t.expectProfileHoldsTheBed(); }},
    {"BedReadFromTheLaser", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.readBedFromATestLaser(350, 250, 255); },
     [](OneActionOneUndo& t) { t.expectProfileHoldsTheBed(); }},
    {"ChooseALaserProfile",
     [](OneActionOneUndo& t) {
       t.twoSquares();
       t.addASmallLaser();
     },
     [](OneActionOneUndo& t) { t.choose(child<QComboBox>(t.section<BedSection>("bed"), "laserProfile"), 1); },
     [](OneActionOneUndo& t) {
       // Each laser keeps its own bed, and the one whose bed the design has again is in use.
       EXPECT_EQ(t.state->profiles()[1]["bedWidth"], 300);
       EXPECT_EQ(t.state->profiles()[1]["bedHeight"], 200);
       t.expectProfileHoldsTheBed();
     }},
    {"RemoveTheLaserInUse",
     [](OneActionOneUndo& t) {
       t.twoSquares();
       t.addASmallLaser();
       // The list is opened during set-up, so the action begins with the click on the laser's row.
       t.click(t.section<BedSection>("bed")->findChild<QWidget*>("lasersRow"));
     },
     [](OneActionOneUndo& t) {
       // A secondary click on its row, then "Remove": the other laser takes over with its bed.
       auto* list = t.scope->findChild<LasersList*>();
       ASSERT_NE(list, nullptr);
       auto* row = list->findChild<GroupRow*>(QString::fromStdString("laser " + t.state->currentID()));
       ASSERT_NE(row, nullptr);
       // A context menu event is sent directly, because a simulated right button press does not
       // reliably lead to one on every platform.
       QContextMenuEvent secondary(QContextMenuEvent::Mouse, QPoint(20, 10), row->mapToGlobal(QPoint(20, 10)));
       QApplication::sendEvent(row, &secondary);
       auto* remove = t.scope->findChild<QAbstractButton*>("removeLaser");
       ASSERT_NE(remove, nullptr);
       remove->click();
       // Makes sure the laser has really gone before the undo is judged. Removing it is not undone
       // with the design, as the check afterwards shows.
       ASSERT_EQ(t.state->profiles().size(), 1u);
     },
     [](OneActionOneUndo& t) {
       // The design's bed is the removed laser's again; the laser left keeps its own.
       EXPECT_EQ(t.state->profile()["bedWidth"], 300);
       EXPECT_EQ(t.state->profile()["bedHeight"], 200);
     }},
    laserEditorRow("LaserEditorBedWidth", "bedWidth", "320"),
    laserEditorRow("LaserEditorBedHeight", "bedHeight", "240"),
    laserEditorRow("LaserEditorPowerScale", "maxPower", "255"),
    {"ClearTheDesign", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       // The question opens without blocking, so the row can go on to find the box and press its
       // button as the user would.
       t.section<BedSection>("bed")->confirmClear();
       QMessageBox* box = nullptr;
       for (QWidget* w : QApplication::topLevelWidgets())
         if (w->objectName() == "clearDialog" && w->isVisible()) box = static_cast<QMessageBox*>(w);
       ASSERT_NE(box, nullptr);
       for (QAbstractButton* b : box->buttons())
         if (b->text() == "Clear") return b->click();
       FAIL() << "no Clear button";
     }},
    // ---- Keyboard shortcuts.
    {"KeyDuplicate",
     [](OneActionOneUndo& t) {
       t.twoSquares();
       t.focusTheWindow();
     },
     [](OneActionOneUndo& t) { t.key(Qt::Key_D, Qt::ControlModifier); }},
    {"KeyDuplicateHeld",
     [](OneActionOneUndo& t) {
       t.twoSquares();
       t.focusTheWindow();
       t.pressHeld(Qt::Key_D, Qt::ControlModifier, false);  // the first copy is the step before
       // The first press has made its copy, three shapes in all. It counts as the step before,
       // which the second undo must reach.
       ASSERT_EQ(t.shapes().size(), 3u);
     },
     [](OneActionOneUndo& t) {
       // Each press the keyboard repeats is one more copy, and one more step.
       t.pressHeld(Qt::Key_D, Qt::ControlModifier, true);
       t.releaseKey(Qt::Key_D, Qt::ControlModifier);
       ASSERT_EQ(t.shapes().size(), 4u);
     }},
    {"KeyDelete",
     [](OneActionOneUndo& t) {
       t.twoSquares(Json::array({"a", "b"}));
       t.focusTheWindow();
     },
     [](OneActionOneUndo& t) { t.key(Qt::Key_Delete); }},
    {"KeyBackspace",
     [](OneActionOneUndo& t) {
       t.twoSquares();
       t.focusTheWindow();
     },
     [](OneActionOneUndo& t) { t.key(Qt::Key_Backspace); }},
    // ---- Canvas gestures.
    {"DragAnUnpickedShape", [](OneActionOneUndo& t) { t.twoSquares(Json::array({"b"})); },
     [](OneActionOneUndo& t) {
       // The square under the pointer is not the picked one, so the drag both picks and moves it.
       // One undo has to bring back the old position and the old selection.
       const QPoint p = t.centreOf("a");
       t.drag(p, {p + QPoint(20, 0), p + QPoint(40, 10), p + QPoint(60, 30)});
     }},
    {"DragThePickedShapes",
     [](OneActionOneUndo& t) {
       t.twoSquares(Json::array({"a", "b"}));
     },
     [](OneActionOneUndo& t) {
       const QPoint p = t.centreOf("b");
       t.drag(p, {p + QPoint(-20, 0), p + QPoint(-40, 10)});
     }},
    {"ResizeByACorner", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       const QPoint p = t.cornerOf("a");
       t.drag(p, {p + QPoint(10, 10), p + QPoint(30, 20)});
     }},
    {"ResizeThePickedByACorner",
     [](OneActionOneUndo& t) {
       t.twoSquares(Json::array({"a", "b"}));
     },
     [](OneActionOneUndo& t) {
       const QPoint p = t.cornerOf("b");
       t.drag(p, {p + QPoint(10, 10), p + QPoint(30, 20)});
     }},
    {"DrawAStroke", [](OneActionOneUndo& t) { t.twoSquares(Json::array()); },
     [](OneActionOneUndo& t) {
       // The tool is set on the controller and the canvas alike, so both treat the drag as a
       // stroke. It starts away from the two squares, with nothing picked.
       t.controller->setTool(DesignTool::draw);
       t.canvas()->setTool(DesignTool::draw);
       const QPoint p = t.onScreen(200, 150);
       t.drag(p, {p + QPoint(30, 0), p + QPoint(30, 30), p + QPoint(60, 40)});
     }},
    // ---- The Add and More menus: imports, text, designs.
    {"ImportSvg", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       t.chosen = QString::fromStdString(
           t.svgOf("badge.svg", "<rect x='1' y='1' width='30' height='10' fill='none' stroke='black'/>").string());
       t.trigger(t.screen->addMenu(), "SVG File\u2026");
     }},
    {"ImportDxf", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       t.chosen = QString::fromStdString(
           t.write("bracket.dxf",
                   "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                   "0\nLWPOLYLINE\n8\n0\n90\n3\n70\n1\n10\n0\n20\n0\n10\n30\n20\n0\n10\n30\n20\n20\n"
                   "0\nENDSEC\n0\nEOF\n")
               .string());
       t.trigger(t.screen->addMenu(), "DXF File\u2026");
     }},
    {"ImportImage", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       const auto path = t.folder / "photo.png";
       // The picture is kept as base64 and must be decoded to real PNG bytes. The stream is a
       // temporary, so the file is complete and closed at the end of this statement, before the
       // import reads it.
       std::ofstream(path, std::ios::binary)
           << QByteArray::fromBase64(QByteArray::fromStdString(squarePicturePng())).toStdString();
       t.chosen = QString::fromStdString(path.string());
       t.trigger(t.screen->addMenu(), "Image File\u2026");
     }},
    {"AddText", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       t.trigger(t.screen->addMenu(), "Text\u2026");
       ASSERT_NE(t.sheet(), nullptr);
       t.inSheet<QPlainTextEdit>("addTextBox")->setPlainText("Orva");
       t.confirmSheet();
     }},
    {"OpenADesign", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) {
       // The file is made from the engine's present design, which keeps its format valid. A single
       // other square and an empty selection make it clearly different from what is loaded.
       Json d = Engine::shared().call("design");
       d["shapes"] = Json::array({squareShape("z", "L1", 70, 70, 5, 5)});
       d["selection"] = Json::array();
       t.chosen = QString::fromStdString(t.write("other.orva", d.dump()).string());
       t.trigger(t.screen->moreMenu(), "Open\u2026");
     }},
    {"MoreMenuDuplicate", [](OneActionOneUndo& t) { t.twoSquares(); },
     [](OneActionOneUndo& t) { t.trigger(t.screen->moreMenu(), "Duplicate"); }},
    {"MoreMenuDelete",
     [](OneActionOneUndo& t) {
       t.twoSquares(Json::array({"a", "b"}));
     },
     [](OneActionOneUndo& t) { t.trigger(t.screen->moreMenu(), "Delete"); }},
};

TEST_P(OneActionOneUndo, OneUndoBringsTheDesignBackAsItWasAndNoFurther) {
  const Action& action = GetParam();
  action.setUp(*this);
  // A fatal check inside setUp leaves just the lambda, so the test would carry on with a half-made
  // design. This stops it before the action.
  ASSERT_FALSE(HasFatalFailure());
  // Set-up is complete by now, so the design at this point is what one undo must restore. settle
  // is handed over so that put-off work is done before designs are compared.
  one_undo::expectOneStep(
      *state, [&] { action.perform(*this); }, settle,
      [&] {
        // Most rows have no further check, and calling an empty std::function would throw.
        if (action.afterUndo) action.afterUndo(*this);
      });
}

// Names each test after its row, so that a failure shows the action and a single row can be run
// with a filter.
INSTANTIATE_TEST_SUITE_P(EveryAction, OneActionOneUndo, ::testing::ValuesIn(kActions),
                         [](const ::testing::TestParamInfo<Action>& info) { return std::string(info.param.name); });

}  // namespace
