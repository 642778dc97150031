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

namespace {

const Json kModel = {{"dots", 117}, {"rmsMM", 0.12}};

class MaterialSectionTest : public CameraTest {
 protected:
  MaterialSection* open() {
    BridgeController& c = connected();
    CameraCalibrations::save(app(), kModel, "Workshop");
    window = std::make_unique<QWidget>();
    window->resize(400, 900);
    auto* layout = new QVBoxLayout(window.get());
    auto* scope = new AppScope(app(), window.get());
    layout->addWidget(scope);
    auto* inner = new QVBoxLayout(scope);
    section = new MaterialSection(c, scope);
    inner->addWidget(section);
    window->show();
    return section;
  }
  void TearDown() override {
    window.reset();
    CameraTest::TearDown();
  }
  ActionRow* row(const char* name) const { return section->findChild<ActionRow*>(name); }
  NumberField* field(const char* name) const { return section->findChild<NumberField*>(name); }
  static void type(NumberField* f, const QString& text) {
    ASSERT_NE(f, nullptr);
    f->box()->setText(text);
    QTest::keyClick(f->box(), Qt::Key_Return);
  }

  std::unique_ptr<QWidget> window;
  MaterialSection* section = nullptr;
};

constexpr const char* kFirstNote =
    "With the bed empty, click Remember the Empty Bed once. Then lay your material down and click Find Material: Orva "
    "sees its outline and size. Both move the head to the parking corner first.";

TEST_F(MaterialSectionTest, BeforeAnEmptyBedIsRememberedOnlyRememberingActs) {
  open();
  ASSERT_TRUE(row("findMaterial"));
  EXPECT_FALSE(row("findMaterial")->hasAction());
  EXPECT_TRUE(row("rememberEmptyBed")->hasAction());
  EXPECT_EQ(section->footnote(), kFirstNote);
  std::ofstream(app().underlay().emptyBedFile("Workshop")) << "jpeg";
  section->refresh();
  EXPECT_TRUE(row("findMaterial")->hasAction());
  EXPECT_TRUE(row("rememberEmptyBed")->hasAction());
  EXPECT_EQ(section->footnote(),
            "Lay your material down and click Find Material. The head moves to the parking corner first. Set the "
            "thickness and the camera's height above the bed (measured once, to the lens) so thick pieces line up.");
}

TEST_F(MaterialSectionTest, ABusyLaserMovesNothingButTheFieldsStayUsable) {
  open();
  std::ofstream(app().underlay().emptyBedFile("Workshop")) << "jpeg";
  bridge->fake().setAutoConsume(false);  // the job stays running
  BridgeController& c = connected();
  ASSERT_EQ(finish(c.run("Tray", {"G0X1", "G0X2"})), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !row("findMaterial")->hasAction(); }));
  EXPECT_FALSE(row("rememberEmptyBed")->hasAction());
  type(field("thickness"), "4");
  EXPECT_EQ(app().underlay().thickness(), 4);
  bridge->fake().setAutoConsume(true);
  BridgeController::Action stop = [](BridgeClient& client) { return client.stop(); };
  finish(c.perform(std::move(stop)));
}

TEST_F(MaterialSectionTest, TheFieldsClampWhatTheyStore) {
  open();
  type(field("thickness"), "250");
  EXPECT_EQ(app().prefs().number("material.thickness"), 100);
  type(field("thickness"), "-3");
  EXPECT_EQ(app().prefs().number("material.thickness"), 0);
  type(field("cameraHeight"), "85");
  EXPECT_EQ(app().underlay().cameraHeight("Workshop"), 85);
  type(field("cameraHeight"), "0");
  EXPECT_EQ(app().underlay().cameraHeight("Workshop"), std::nullopt);
  EXPECT_EQ(field("cameraHeight")->box()->text(), "0");
}

TEST_F(CameraTest, TheSidePanelShowsTheSectionOnlyForALinedUpBridge) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* scope = new AppScope(app(), &window);
  layout->addWidget(scope);
  auto* inner = new QVBoxLayout(scope);
  auto* panel = new SidePanel(
      {}, [] { return true; }, [](bool) {}, scope);
  inner->addWidget(panel);
  window.show();
  auto shows = [&] { return panel->section("material") != nullptr; };
  EXPECT_FALSE(shows()) << "no bridge";
  BridgeController& c = connected();
  EXPECT_FALSE(shows()) << "a bridge without a line-up";
  CameraCalibrations::save(app(), kModel, "Workshop");
  app().underlay().setEnabled(true);  // as "Use This" does
  ASSERT_TRUE(shows());
  EXPECT_EQ(qobject_cast<MaterialSection*>(panel->section("material"))->bridge(), &c);
  app().laser().disconnectBridge();
  EXPECT_FALSE(shows());
}

}  // namespace
