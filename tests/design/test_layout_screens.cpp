// The design tab's sheets at the default and the smallest window
// size: each named widget lies inside the window, whole, and is not under a
// scroll bar. The pictures go to ORVA_TEST_SHOTS when it is set.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "design/add_text_sheet.h"
#include "design/modal_sheet.h"
#include "design_fixture.h"
#include "shell.h"

namespace {

struct WindowSize {
  int width, height;
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

class LayoutScreens : public DesignFixture, public ::testing::WithParamInterface<WindowSize> {
 protected:
  void SetUp() override {
    DesignFixture::SetUp();
    shell = new Shell(scope.get());
    scope->layout()->addWidget(shell);
    scope->resize(GetParam().width, GetParam().height);
    scope->show();
    QCoreApplication::processEvents();
  }

  // The widget's rectangle in the window's coordinates.
  QRect inWindow(const QWidget* w) const { return QRect(w->mapTo(scope.get(), QPoint(0, 0)), w->size()); }

  Shell* shell = nullptr;
};

TEST_P(LayoutScreens, AddTextSheetGrowsWithItsPreviewAndKeepsTheFontListShort) {
  showAddTextSheet(shell->designScreen());
  auto* sheet = scope->findChild<ModalSheet*>();
  ASSERT_NE(sheet, nullptr);
  auto* box = sheet->findChild<QPlainTextEdit*>("addTextBox");
  ASSERT_NE(box, nullptr);
  const int before = sheet->panel()->height();
  box->setPlainText("Orva\nsecond line");
  QCoreApplication::processEvents();
  const QImage picture = shot(scope.get(), "add-text-sheet-" + GetParam().name());

  auto* preview = sheet->findChild<QLabel*>("addTextPreview");
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(preview->isVisible());
  EXPECT_GT(sheet->panel()->height(), before);  // the sheet grew with its content
  // The window has room: the whole body shows and nothing scrolls.
  QScrollArea* scroller = sheet->scroller();
  EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
  const QRect shown(preview->mapTo(scroller->viewport(), QPoint(0, 0)), preview->size());
  EXPECT_TRUE(scroller->viewport()->rect().contains(shown))
      << "preview at " << shown.y() << "+" << shown.height() << " in a body " << scroller->viewport()->height();
  EXPECT_TRUE(scope->rect().contains(inWindow(sheet->panel())));
  EXPECT_LE(sheet->panel()->height(), GetParam().height * 0.85 + 1);
  EXPECT_FALSE(picture.isNull());

  // The font list opens at most 400 points tall.
  auto* fonts = sheet->findChild<QComboBox*>("addTextFont");
  ASSERT_NE(fonts, nullptr);
  for (int i = 0; i < 60; ++i) fonts->addItem(QString("Family %1").arg(i));
  fonts->showPopup();
  QCoreApplication::processEvents();
  QWidget* list = fonts->view()->window();
  ASSERT_TRUE(list->isVisible());
  EXPECT_LE(list->height(), 400);
  EXPECT_GT(list->height(), 100);
  fonts->hidePopup();
  sheet->dismiss();
}

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutScreens, ::testing::Values(WindowSize{1280, 800}, WindowSize{900, 560}),
                         [](const auto& info) { return info.param.name(); });

}  // namespace
