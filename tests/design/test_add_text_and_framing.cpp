// The add-text sheet and the floating bar's framing row, against the real
// engine.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "child.h"
#include "design/add_text_sheet.h"
#include "design/design_controller.h"
#include "design/design_screen.h"
#include "design/frame_buttons.h"
#include "design/modal_sheet.h"
#include "design_fixture.h"
#include "pill_button.h"

namespace {

// Only the two ends are trimmed, and a carriage return counts as a line break: "  Hi  \n" loses
// one character and keeps its four spaces, while "\r\n\n" ends up empty.
TEST(AddTextString, OuterLineBreaksGoInnerOnesAndSpacesStay) {
  EXPECT_EQ(addTextString("\n\nHello\nWorld\n"), "Hello\nWorld");
  EXPECT_EQ(addTextString("  Hi  \n"), "  Hi  ");
  EXPECT_EQ(addTextString("\r\n\n"), "");
}

class AddTextSheet : public DesignFixture {
 protected:
  void SetUp() override {
    DesignFixture::SetUp();
    host = new QWidget(scope.get());
    scope->layout()->addWidget(host);
    scope->show();
  }
  // Looked up afresh on each call, so null means the sheet is no longer in the scope. The tests
  // wait for that after confirm(); pointers to the sheet's fields must not be used past that
  // point.
  ModalSheet* sheet() { return scope->findChild<ModalSheet*>(); }
  QWidget* host = nullptr;
};

TEST_F(AddTextSheet, StartsFromDefaultsAndAddsTheTrimmedTextRememberingFontAndSize) {
  showAddTextSheet(host);
  ASSERT_TRUE(sheet());
  auto* box = sheet()->findChild<QPlainTextEdit*>("addTextBox");
  auto* fonts = sheet()->findChild<QComboBox*>("addTextFont");
  ASSERT_TRUE(box && fonts);
  // "Helvetica" is the start when nothing is stored; it shows as the hint when
  // the engine's list lacks it.
  if (fonts->currentIndex() >= 0) EXPECT_EQ(fonts->currentText(), "Helvetica");
  else EXPECT_EQ(fonts->placeholderText(), "Helvetica");
  // Found by type alone, as the sheet's first line edit; another one placed before it would be
  // taken instead.
  auto* size = sheet()->findChild<QLineEdit*>();
  ASSERT_TRUE(size);
  box->setPlainText("\nOrva\n");
  auto* preview = sheet()->findChild<QLabel*>("addTextPreview");
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->isHidden());
  sheet()->confirm();
  ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));
  ASSERT_EQ(shapes().size(), 1u);
  EXPECT_EQ(shapes()[0].value("kind", std::string()), "text");
  // The family is stored even where the engine's list lacks it, and 10 is the size the sheet
  // offered, as the test types none.
  EXPECT_EQ(state->prefs().text("text.family"), std::optional<std::string>("Helvetica"));
  EXPECT_EQ(state->prefs().number("text.size"), std::optional<double>(10));
}

// Spaces survive addTextString, so this text is not empty after trimming. The sheet still closes
// on confirm(), but neither the drawing nor the stored family changes.
TEST_F(AddTextSheet, BlankTextAddsNothingAndStoresNothing) {
  showAddTextSheet(host);
  ASSERT_TRUE(sheet());
  sheet()->findChild<QPlainTextEdit*>("addTextBox")->setPlainText("   ");
  sheet()->confirm();
  ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));
  EXPECT_TRUE(shapes().empty());
  EXPECT_FALSE(state->prefs().text("text.family"));
}

TEST_F(AddTextSheet, NextOpeningStartsFromTheStoredSize) {
  state->prefs().set("text.size", 12);
  state->prefs().set("text.family", "No Such Family");
  showAddTextSheet(host);
  ASSERT_TRUE(sheet());
  auto* fonts = sheet()->findChild<QComboBox*>("addTextFont");
  // With no matching entry the list has no current item, and the stored name shows only as the
  // placeholder.
  EXPECT_EQ(fonts->currentIndex(), -1);
  EXPECT_EQ(fonts->placeholderText(), "No Such Family");
  EXPECT_EQ(sheet()->findChild<QLineEdit*>()->text(), "12");
  sheet()->findChild<QPlainTextEdit*>("addTextBox")->setPlainText("A");
  sheet()->confirm();
  ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));
  ASSERT_EQ(shapes().size(), 1u);  // an unknown family falls back to Helvetica
}

class FramingRow : public DesignFixture {
 protected:
  // The alert is sought among the application's top-level windows, not under the scope. The cast
  // is unchecked and rests on the object name; a hidden alert counts as none.
  QMessageBox* cantFrame() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "cantFrameDialog" && w->isVisible()) return static_cast<QMessageBox*>(w);
    return nullptr;
  }
};

TEST_F(FramingRow, ChipReadsThePowerAndFramingWithoutALaserSaysConnectFirst) {
  auto* controller = new DesignController(scope.get());
  auto* screen = new DesignScreen(*controller, scope.get());
  scope->layout()->addWidget(screen);
  scope->show();
  FrameButtons* row = child<FrameButtons>(screen, "frameButtons");
  ASSERT_TRUE(row);
  EXPECT_EQ(child<QPushButton>(row, "frameChip")->text(), "Laser off");
  state->setFrame(std::nullopt, 2.5, std::nullopt);
  EXPECT_EQ(child<QPushButton>(row, "frameChip")->text(), "2.5\u00A0%");
  child<PillButton>(row, "frameOutline")->click();
  EXPECT_EQ(state->prefs().flag("frame.outline"), std::optional<bool>(true));
  // The outline choice is stored by the click itself, but the refusal may need the event loop to
  // run before it shows.
  ASSERT_TRUE(waitFor([&] { return cantFrame() != nullptr; }));
  EXPECT_EQ(cantFrame()->informativeText(), "Connect to the laser on the Laser tab first.");
  EXPECT_FALSE(row->framing());  // ready again while the alert shows
  EXPECT_EQ(FrameButtons::powerText(0), "Laser off");
  EXPECT_EQ(FrameButtons::powerText(5), "5\u00A0%");
}

}  // namespace
