// The design's shortcuts go on working after a sheet closes, however it
// closed: the keys travel the window system's way, to whatever holds the focus.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "child.h"
#include "design/action_row.h"
#include "design/inspector/shape_tools_section.h"
#include "design/inspector/side_panel.h"
#include "design/modal_sheet.h"
#include "design_fixture.h"

namespace {
class ShortcutsAfterSheets : public DesignScreenFixture {
 protected:
  void SetUp() override {
    DesignScreenFixture::SetUp();
    scope->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
  }
  ModalSheet* sheet() const { return scope->findChild<ModalSheet*>(); }
  // Ctrl+Z as the window system delivers it.
  void undoKey() {
    QTest::keyClick(scope->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
  }
  // Opens the offset sheet of the picked shape from its row in the panel.
  void openOffsetSheet(const std::string& id) {
    auto* panel = static_cast<SidePanel*>(child<QWidget>(screen, "inspector"));
    auto* tools = static_cast<ShapeToolsSection*>(panel->section("tools " + id));
    ASSERT_NE(tools, nullptr);
    QTest::mouseClick(child<ActionRow>(tools, "offsetOutline"), Qt::LeftButton);
    ASSERT_NE(sheet(), nullptr);
  }
  static bool textFieldHasFocus() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }
};
}  // namespace

TEST_F(ShortcutsAfterSheets, UndoWorksAfterEachWayOfClosing) {
  struct Case {
    const char* name;
    std::function<void(ModalSheet*)> close;
    size_t shapesAfterClose;  // "Make" adds the offset outline
  };
  const std::vector<Case> cases = {
      {"Make", [](ModalSheet* s) { QTest::mouseClick(s->confirmButton(), Qt::LeftButton); }, 2},
      {"Make without a click", [](ModalSheet* s) { s->confirm(); }, 2},
      {"Cancel", [](ModalSheet* s) { QTest::mouseClick(s->cancelButton(), Qt::LeftButton); }, 1},
      {"Escape", [](ModalSheet* s) { QTest::keyClick(s, Qt::Key_Escape); }, 1},
  };
  for (const auto& c : cases) {
    // The canvas has not been clicked: the focus lies wherever the screen put it.
    ASSERT_TRUE(state->run("clear") == std::nullopt);
    const std::string id = addRect(20, 20, 30, 30);
    ASSERT_EQ(shapes().size(), 1u) << c.name;
    openOffsetSheet(id);
    // While the sheet is up, the keys are its own.
    undoKey();
    EXPECT_EQ(shapes().size(), 1u) << c.name << ": an undo got past the open sheet";
    c.close(sheet());
    ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; })) << c.name;
    ASSERT_EQ(shapes().size(), c.shapesAfterClose) << c.name;
    EXPECT_FALSE(textFieldHasFocus()) << c.name << ": a text field took the keys";
    undoKey();
    EXPECT_EQ(shapes().size(), c.shapesAfterClose - 1) << c.name << ": Ctrl+Z did nothing after the sheet closed";
  }
}

TEST_F(ShortcutsAfterSheets, UndoWorksWithNoFocusAnywhere) {
  addRect(20, 20, 30, 30);
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  undoKey();
  EXPECT_TRUE(shapes().empty());
}

TEST_F(ShortcutsAfterSheets, ATextFieldKeepsItsOwnKeys) {
  const std::string id = addRect(20, 20, 30, 30);
  auto* panel = static_cast<SidePanel*>(child<QWidget>(screen, "inspector"));
  QLineEdit* x = panel->section("shape " + id)->findChild<QLineEdit*>();
  ASSERT_NE(x, nullptr);
  x->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return x->hasFocus(); }));
  undoKey();
  EXPECT_EQ(shapes().size(), 1u);
}
