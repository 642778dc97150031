// The inspector's material section against the real bridge: which rows act
// when, what the fields store, and the footnotes.
#include <QLineEdit>
#include <QTest>

#include "app_scope.h"
#include "camera_fixture.h"
#include "design/action_row.h"
#include "design/camera_calibrations.h"
#include "design/camera_underlay.h"
#include "design/inspector/material_section.h"
#include "design/inspector/side_panel.h"
#include "design/number_field.h"
#include "group_card.h"

namespace {

// The calibration the tests save under "Workshop". The same name keys the empty-bed file and the
// camera height below, so the two must stay equal.
const Json kModel = {{"dots", 117}, {"rmsMM", 0.12}};

// Holds a material section built straight on a connected bridge, without the side panel. A test
// calls open() first, because row() and field() search under the section it creates.
class MaterialSectionTest : public CameraTest {
 protected:
  // The bridge is connected and the calibration saved before the section is built, so its first
  // state already has both. The returned section belongs to the window through its Qt parents.
  MaterialSection* open() {
    BridgeController& c = connected();
    CameraCalibrations::save(app(), kModel, "Workshop");
    window = std::make_unique<QWidget>();
    window->resize(400, 900);
    auto* layout = new QVBoxLayout(window.get());
    auto* scope = assembly().scope(window.get());
    layout->addWidget(scope);
    auto* inner = new QVBoxLayout(scope);
    section = new MaterialSection(c, scope);
    inner->addWidget(section);
    window->show();
    return section;
  }
  // The section was built on a reference to the bridge's controller, so the window goes first,
  // before the base class takes its own things down.
  void TearDown() override {
    window.reset();
    CameraTest::TearDown();
  }
  // Gives null when no row has that object name, so a test asserts the row once before calling
  // through it.
  ActionRow* row(const char* name) const { return section->findChild<ActionRow*>(name); }
  NumberField* field(const char* name) const { return section->findChild<NumberField*>(name); }
  // Setting the text alone does not finish an edit in a QLineEdit; the Return key does. A missing
  // field ends only this helper, and the test goes on.
  static void type(NumberField* f, const QString& text) {
    ASSERT_NE(f, nullptr);
    f->box()->setText(text);
    QTest::keyClick(f->box(), Qt::Key_Return);
  }

  std::unique_ptr<QWidget> window;
  MaterialSection* section = nullptr;
};

// Compared as a whole string, so a change of wording in the section has to be made here too.
constexpr const char* kFirstNote =
    "With the bed empty, click Remember the Empty Bed once. Then lay your material down and click Find Material: Orva "
    "sees its outline and size. Both move the head to the parking corner first.";

TEST_F(MaterialSectionTest, BeforeAnEmptyBedIsRememberedOnlyRememberingActs) {
  open();
  ASSERT_TRUE(row("findMaterial"));
  EXPECT_FALSE(row("findMaterial")->hasAction());
  EXPECT_TRUE(row("rememberEmptyBed")->hasAction());
  EXPECT_EQ(section->footnote(), kFirstNote);
  // The content is no real picture: the file's presence is enough to change the rows. The
  // temporary stream closes at the end of the statement, so the file is complete before refresh()
  // looks.
  std::ofstream(assembly().underlay().emptyBedFile("Workshop")) << "jpeg";
  section->refresh();
  EXPECT_TRUE(row("findMaterial")->hasAction());
  EXPECT_TRUE(row("rememberEmptyBed")->hasAction());
  EXPECT_EQ(section->footnote(),
            "Lay your material down and click Find Material. The head moves to the parking corner first. Set the "
            "thickness and the camera's height above the bed (measured once, to the lens) so thick pieces line up.");
}

TEST_F(MaterialSectionTest, ABusyLaserMovesNothingButTheFieldsStayUsable) {
  open();
  std::ofstream(assembly().underlay().emptyBedFile("Workshop")) << "jpeg";
  bridge->fake().setAutoConsume(false);  // the job stays running
  BridgeController& c = connected();
  // The run reports no error while its job is still going, which is the state the rows are checked
  // in.
  ASSERT_EQ(finish(c.run("Tray", {"G0X1", "G0X2"})), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !row("findMaterial")->hasAction(); }));
  EXPECT_FALSE(row("rememberEmptyBed")->hasAction());
  type(field("thickness"), "4");
  EXPECT_EQ(assembly().underlay().thickness(), 4);
  // Lets the fake consume again and stops the job, so the test does not end with one still
  // running.
  bridge->fake().setAutoConsume(true);
  BridgeController::Action stop = [](BridgeClient& client) { return client.stop(); };
  finish(c.perform(std::move(stop)));
}

// Thickness is held between 0 and 100: 250 is stored as 100 and -3 as 0.
TEST_F(MaterialSectionTest, TheFieldsClampWhatTheyStore) {
  open();
  type(field("thickness"), "250");
  EXPECT_EQ(app().prefs().number("material.thickness"), 100);
  type(field("thickness"), "-3");
  EXPECT_EQ(app().prefs().number("material.thickness"), 0);
  type(field("cameraHeight"), "85");
  EXPECT_EQ(assembly().underlay().cameraHeight("Workshop"), 85);
  // Zero means no height is known. Typing it after 85 shows that it clears a stored value, while
  // the box still reads 0.
  type(field("cameraHeight"), "0");
  EXPECT_EQ(assembly().underlay().cameraHeight("Workshop"), std::nullopt);
  EXPECT_EQ(field("cameraHeight")->box()->text(), "0");
}

TEST_F(CameraTest, TheSidePanelShowsTheSectionOnlyForALinedUpBridge) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* scope = assembly().scope(&window);
  layout->addWidget(scope);
  auto* inner = new QVBoxLayout(scope);
  auto* panel = new SidePanel(
      {}, [] { return true; }, [](bool) {}, scope);
  inner->addWidget(panel);
  window.show();
  // Looks the section up afresh each time, since it comes and goes with the bridge and the
  // line-up.
  auto shows = [&] { return panel->section("material") != nullptr; };
  EXPECT_FALSE(shows()) << "no bridge";
  BridgeController& c = connected();
  EXPECT_FALSE(shows()) << "a bridge without a line-up";
  CameraCalibrations::save(app(), kModel, "Workshop");
  assembly().underlay().setEnabled(true);  // as "Use This" does
  // No event loop runs in between, so the section must be there by the time setEnabled() returns.
  ASSERT_TRUE(shows());
  EXPECT_EQ(qobject_cast<MaterialSection*>(panel->section("material"))->bridge(), &c);
  assembly().laser().disconnectBridge();
  EXPECT_FALSE(shows());
}

// The row's label (its other label holds the icon).
const QLabel* labelOf(const ActionRow* row) {
  for (const QLabel* l : row->findChildren<QLabel*>())
    if (!l->text().isEmpty()) return l;
  return nullptr;
}

// A label longer than its row wraps instead of setting the row's least width.
TEST(ActionRowWidth, ALongLabelNeverWidensItsColumn) {
  // The one application object of this binary; a second would be made anew.
  roadApp();
  QWidget column;
  column.setFixedWidth(300);
  auto* stack = new QVBoxLayout(&column);
  stack->setContentsMargins(16, 0, 16, 0);
  // About 270 characters with a space after each word: far too long for one line of the 268 pixels
  // left, yet easy to break.
  auto* row = new ActionRow(QIcon(), QString("Remember ").repeated(30).trimmed(), [] {});
  stack->addWidget(row);
  column.show();
  QCoreApplication::processEvents();
  EXPECT_LE(row->minimumSizeHint().width(), column.width() - 32);
  // QRect's right() is the last pixel inside, hence the extra 1: a row from 16 that is 268 wide
  // ends at 283, which is 300 - 16 - 1.
  EXPECT_EQ(row->geometry().right(), column.width() - 16 - 1);
  const QLabel* text = labelOf(row);
  ASSERT_NE(text, nullptr);
  EXPECT_GT(text->height(), QFontMetrics(text->font()).lineSpacing()) << "the label shows all of itself, wrapped";
}

// In the inspector's column, once the empty bed is remembered: every card
// keeps the column's right margin.
TEST_F(CameraTest, TheMaterialSectionKeepsTheCardsMargins) {
  connected();
  CameraCalibrations::save(app(), kModel, "Workshop");
  // Written before any panel exists, so the row carries its longer "Again" label, the one that
  // could push the column wider.
  std::ofstream(assembly().underlay().emptyBedFile("Workshop")) << "jpeg";
  assembly().underlay().setEnabled(true);
  for (const int height : {560, 720}) {
    SCOPED_TRACE(height);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scope = assembly().scope(&window);
    layout->addWidget(scope);
    auto* inner = new QVBoxLayout(scope);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SidePanel(
        {}, [] { return true; }, [](bool) {}, scope);
    panel->setFixedWidth(380);  // the inspector's width
    inner->addWidget(panel);
    window.resize(380, height - 64);  // below the toolbar
    window.show();
    auto* section = qobject_cast<MaterialSection*>(panel->section("material"));
    ASSERT_NE(section, nullptr);
    section->refresh();
    QCoreApplication::processEvents();
    auto* remember = section->findChild<ActionRow*>("rememberEmptyBed");
    ASSERT_NE(remember, nullptr);
    ASSERT_NE(labelOf(remember), nullptr);
    ASSERT_EQ(labelOf(remember)->text(), "Remember the Empty Bed Again");
    // Pictures are saved only when the variable names a folder; otherwise the checks run alone.
    if (const char* folder = std::getenv("ORVA_TEST_SHOTS"))
      window.grab().save(QString("%1/material-section-%2.png").arg(folder).arg(height));
    QWidget* content = panel->widget();
    EXPECT_LE(content->width(), panel->viewport()->width());
    const QList<GroupCard*> cards = content->findChildren<GroupCard*>();
    // Without a card the loop below would pass having checked nothing.
    ASSERT_FALSE(cards.empty());
    for (GroupCard* card : cards) {
      if (!card->isVisible()) continue;
      // Cards sit inside nested sections, so their corners are mapped to the content before
      // measuring. In a content 380 wide, a card from 16 to 363 leaves 380 - 1 - 363 = 16.
      const QRect r(card->mapTo(content, QPoint(0, 0)), card->size());
      EXPECT_EQ(content->width() - 1 - r.right(), 16) << card->parentWidget()->metaObject()->className();
      EXPECT_EQ(r.left(), 16) << card->parentWidget()->metaObject()->className();
    }
  }
}

}  // namespace
