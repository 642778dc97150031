// The design tab's sheets and menus at the default and the smallest window
// size: each named widget lies inside the window, whole, and is not under a
// scroll bar. The pictures go to ORVA_TEST_SHOTS when it is set.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "design/add_text_sheet.h"
#include "design/design_canvas.h"
#include "design/frame_buttons.h"
#include "design/modal_sheet.h"
#include "design_fixture.h"
#include "pill_button.h"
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

TEST_P(LayoutScreens, MoreMenuHasItsDividersAndOpensInsideTheWindow) {
  QRect menuAt, buttonAt;
  std::vector<int> dividerHeights;
  QImage picture;
  QTimer::singleShot(0, scope.get(), [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    menuAt = menu->geometry();
    for (QAction* a : menu->actions())
      if (a->isSeparator()) dividerHeights.push_back(menu->actionGeometry(a).height());
    picture = menu->grab().toImage();
    menu->close();
  });
  shell->moreButton()->press();  // runs until the menu closes
  ASSERT_FALSE(menuAt.isNull()) << "no menu opened";
  if (const char* keep = std::getenv("ORVA_TEST_SHOTS"); keep && *keep)
    picture.save(
        QString::fromStdString((std::filesystem::path(keep) / ("more-menu-" + GetParam().name() + ".png")).string()));
  shot(scope.get(), "window-" + GetParam().name());

  // Three dividers of 16 points between the four groups.
  EXPECT_EQ(dividerHeights, (std::vector<int>{16, 16, 16}));
  // Within the window's width (its eleven rows may hang below a short
  // window, as menus do) and inside the screen, under the More button with
  // the right edges lined up.
  const QRect window(scope->mapToGlobal(QPoint(0, 0)), scope->size());
  const QRect button(shell->moreButton()->mapToGlobal(QPoint(0, 0)), shell->moreButton()->size());
  EXPECT_GE(menuAt.left(), window.left());
  EXPECT_LE(menuAt.right(), window.right()) << menuAt.x() << "+" << menuAt.width() << " in " << window.width();
  EXPECT_TRUE(scope->screen()->availableGeometry().contains(menuAt));
  EXPECT_GE(menuAt.top(), button.bottom());
  EXPECT_EQ(menuAt.right(), button.right());
}

TEST_P(LayoutScreens, FloatingBarIsWholeOverTheCanvas) {
  DesignScreen* screen = shell->designScreen();
  QCoreApplication::processEvents();
  shot(scope.get(), "design-tab-" + GetParam().name());
  const QRect canvas = inWindow(screen->canvas());
  for (QWidget* w : {screen->floatingBar(), static_cast<QWidget*>(screen->frameButtons()),
                     static_cast<QWidget*>(screen->sendButton())}) {
    const QRect r = inWindow(w);
    EXPECT_TRUE(canvas.contains(r)) << w->metaObject()->className() << " at " << r.x() << "," << r.y() << " "
                                    << r.width() << "x" << r.height() << " over a canvas " << canvas.width() << " wide";
  }
  EXPECT_FALSE(inWindow(screen->sendButton()).intersects(inWindow(screen->frameButtons())));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutScreens, ::testing::Values(WindowSize{1280, 800}, WindowSize{900, 560}),
                         [](const auto& info) { return info.param.name(); });

}  // namespace
