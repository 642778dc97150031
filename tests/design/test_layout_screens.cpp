// The design tab's sheets and menus at the default and the smallest window
// size: each named widget lies inside the window, whole, and is not under a
// scroll bar. The pictures go to ORVA_TEST_SHOTS when it is set.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "child.h"
#include "design/add_text_sheet.h"
#include "design/design_canvas.h"
#include "design/design_menus.h"
#include "design/frame_buttons.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "design/save_material_sheet.h"
#include "design/scan_offset_sheet.h"
#include "design_fixture.h"
#include "footnote.h"
#include "group_row.h"
#include "pill_button.h"
#include "shell/shell.h"

namespace {

// Runs the design tab inside a Shell at three window sizes and checks where its widgets land. The
// size comes from the parameter list at the end, and the fixture applies it to the scope window
// before a test body starts. A test then opens a sheet or menu, lets pending events run so that
// layouts settle, and compares rectangles mapped into one shared coordinate system. The More menu
// blocks its caller, so its checks are queued on a timer beforehand and leave their results in
// local variables. Sheets close with a delay, so a test that opens a second one waits for the
// first to go.
struct WindowSize {
  int width, height;
  // The text, such as 1280x800, names both the test instance and its pictures, so pictures of
  // different sizes do not overwrite one another.
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

class LayoutScreens : public DesignFixture, public ::testing::WithParamInterface<WindowSize> {
 protected:
  // The base set-up comes first because the shell is placed in its scope window. The size is set
  // before the window shows, and the events are run so that a test measures a finished layout.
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

  // Qt's parent tree owns the shell through the scope window, so the fixture does not delete it.
  Shell* shell = nullptr;
};

TEST_P(LayoutScreens, AddTextSheetGrowsWithItsPreviewAndKeepsTheFontListShort) {
  showAddTextSheet(child<DesignScreen>(shell, "designScreen"));
  auto* sheet = scope->findChild<ModalSheet*>();
  ASSERT_NE(sheet, nullptr);
  auto* box = sheet->findChild<QPlainTextEdit*>("addTextBox");
  ASSERT_NE(box, nullptr);
  // Read before the text goes in, because it is the reference for the growth check below.
  const int before = child<QWidget>(sheet, "sheetPanel")->height();
  // The line break makes a two-line text, so the preview has to show more than a single line.
  box->setPlainText("Orva\nsecond line");
  QCoreApplication::processEvents();
  const QImage picture = shot(scope.get(), "add-text-sheet-" + GetParam().name());

  auto* preview = sheet->findChild<QLabel*>("addTextPreview");
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(preview->isVisible());
  EXPECT_GT(child<QWidget>(sheet, "sheetPanel")->height(), before);  // the sheet grew with its content
  // The window has room: the whole body shows and nothing scrolls.
  QScrollArea* scroller = child<QScrollArea>(sheet, "sheetScroller");
  EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
  // In viewport coordinates a part that is scrolled off falls outside the viewport's rectangle, so
  // plain containment proves that the whole preview shows.
  const QRect shown(preview->mapTo(scroller->viewport(), QPoint(0, 0)), preview->size());
  EXPECT_TRUE(scroller->viewport()->rect().contains(shown))
      << "preview at " << shown.y() << "+" << shown.height() << " in a body " << scroller->viewport()->height();
  EXPECT_TRUE(scope->rect().contains(inWindow(child<QWidget>(sheet, "sheetPanel"))));
  // The panel may take 85 percent of the window's height, 612 of 720 points for example, with one
  // point of slack for rounding.
  EXPECT_LE(child<QWidget>(sheet, "sheetPanel")->height(), GetParam().height * 0.85 + 1);
  EXPECT_FALSE(picture.isNull());

  // The font list opens at most 400 points tall.
  auto* fonts = sheet->findChild<QComboBox*>("addTextFont");
  ASSERT_NE(fonts, nullptr);
  // Sixty additional families make the list long enough to need its height limit, however few
  // fonts the machine has.
  for (int i = 0; i < 60; ++i) fonts->addItem(QString("Family %1").arg(i));
  fonts->showPopup();
  QCoreApplication::processEvents();
  // The popup is a top-level window around the view. Its height counts, since that is what covers
  // the screen.
  QWidget* list = fonts->view()->window();
  ASSERT_TRUE(list->isVisible());
  EXPECT_LE(list->height(), 400);
  // The lower bound catches a list that meets the limit by collapsing to a few rows.
  EXPECT_GT(list->height(), 100);
  fonts->hidePopup();
  sheet->dismiss();
}

// The menu exists only while the press below is running. The timer's function therefore copies out
// what it needs, and the expectations run on those copies once the menu is gone.
TEST_P(LayoutScreens, MoreMenuHasItsDividersAndOpensInsideTheWindow) {
  QRect menuAt, buttonAt;
  std::vector<int> dividerHeights;
  int rows = 0;
  QImage picture;
  // Queued before the press, because the press does not return while the menu is open. The menu's
  // own event loop runs the function.
  QTimer::singleShot(0, scope.get(), [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Without a popup the rectangle stays null, which the assertion after the press reports as a
    // menu that did not open.
    if (!menu) return;
    // A popup is a window of its own, so this geometry is in screen coordinates. The window and
    // button rectangles are mapped to the screen to match.
    menuAt = menu->geometry();
    // The dividers are the menu's separators, or the scrolling list's own.
    for (QAction* a : menu->actions())
      if (a->isSeparator()) dividerHeights.push_back(menu->actionGeometry(a).height());
    for (QWidget* d : menu->findChildren<QWidget*>("menuDivider")) dividerHeights.push_back(d->height());
    rows = static_cast<int>(menu->findChildren<MenuRow*>().size());
    picture = menu->grab().toImage();
    // Closing ends the menu's loop and lets the press return; without it the test would hang.
    menu->close();
  });
  child<ToolbarButton>(shell, "moreButton")->press();  // runs until the menu closes
  ASSERT_FALSE(menuAt.isNull()) << "no menu opened";
  // The menu has closed by now, so the image taken earlier is what gets saved. An empty variable
  // counts as unset.
  if (const char* keep = std::getenv("ORVA_TEST_SHOTS"); keep && *keep)
    picture.save(
        QString::fromStdString((std::filesystem::path(keep) / ("more-menu-" + GetParam().name() + ".png")).string()));
  shot(scope.get(), "window-" + GetParam().name());

  // Eleven rows, and three dividers of 16 points between the four groups.
  EXPECT_EQ(rows, 11);
  EXPECT_EQ(dividerHeights, (std::vector<int>{16, 16, 16}));
  // Inside the window, under the More button with the right edges lined up.
  const QRect window(scope->mapToGlobal(QPoint(0, 0)), scope->size());
  // Both rectangles follow QRect's rule that the right edge is left plus width minus one, so equal
  // right values mean edges that line up.
  const QRect button(child<ToolbarButton>(shell, "moreButton")->mapToGlobal(QPoint(0, 0)),
                     child<ToolbarButton>(shell, "moreButton")->size());
  EXPECT_GE(menuAt.left(), window.left());
  EXPECT_LE(menuAt.right(), window.right()) << menuAt.x() << "+" << menuAt.width() << " in " << window.width();
  EXPECT_LE(menuAt.bottom(), window.bottom()) << menuAt.y() << "+" << menuAt.height() << " in " << window.height();
  EXPECT_TRUE(scope->screen()->availableGeometry().contains(menuAt));
  // QRect's bottom is the last row inside the button. A button at 10 with height 30 ends at 39,
  // and the menu may start at 39 but not above it.
  EXPECT_GE(menuAt.top(), button.bottom());
  EXPECT_EQ(menuAt.right(), button.right());
}

// The menu's last row is reached inside the window, scrolled to where the
// window is short, and acts.
TEST_P(LayoutScreens, MoreMenuLastRowIsReachedAndActs) {
  // The inspector has to be showing at the start, so that finding it hidden at the end proves that
  // the click acted.
  ASSERT_TRUE(child<DesignScreen>(shell, "designScreen")->controller().showInspector());
  bool inside = false;
  QTimer::singleShot(0, scope.get(), [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    // The row is found by its label and not by its position, so reordering the menu does not make
    // the test click another entry.
    MenuRow* last = nullptr;
    for (MenuRow* r : menu->findChildren<MenuRow*>())
      if (r->label() == "Inspector") last = r;
    // The menu still has to close here, or the press would not return. The flag stays false and
    // fails the test afterwards.
    if (!last) {
      menu->close();
      return;
    }
    // A menu without this scroller needs no scrolling. Where it exists, the row is brought into
    // view and the events are run before its position is read.
    if (auto* list = menu->findChild<QScrollArea*>("menuScroller")) {
      list->ensureWidgetVisible(last, 0, 0);
      QCoreApplication::processEvents();
    }
    const QRect window(scope->mapToGlobal(QPoint(0, 0)), scope->size());
    const QRect row(last->mapToGlobal(QPoint(0, 0)), last->size());
    // The window test alone would accept a row cut off by the scrolling list. The visible region
    // is clipped by the parents, so it equals the row's rectangle only when the row shows whole.
    inside = window.contains(row) && last->visibleRegion().boundingRect() == last->rect();
    // This path does not close the menu itself. It relies on the click to do that, as the press
    // returns only then.
    QTest::mouseClick(last, Qt::LeftButton, {}, last->rect().center());
  });
  child<ToolbarButton>(shell, "moreButton")->press();
  EXPECT_TRUE(inside) << "the last row lies out of the window or out of the list's view";
  EXPECT_FALSE(child<DesignScreen>(shell, "designScreen")->controller().showInspector()) << "the row did not act";
}

TEST_P(LayoutScreens, FloatingBarIsWholeOverTheCanvas) {
  DesignScreen* screen = child<DesignScreen>(shell, "designScreen");
  QCoreApplication::processEvents();
  shot(scope.get(), "design-tab-" + GetParam().name());
  const QRect canvas = inWindow(child<DesignCanvas>(screen, "canvas"));
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (QWidget* w :
       {child<QWidget>(screen, "floatingBar"), static_cast<QWidget*>(child<FrameButtons>(screen, "frameButtons")),
        static_cast<QWidget*>(child<PillButton>(screen, "sendButton"))}) {
    const QRect r = inWindow(w);
    EXPECT_TRUE(canvas.contains(r)) << w->metaObject()->className() << " at " << r.x() << "," << r.y() << " "
                                    << r.width() << "x" << r.height() << " over a canvas " << canvas.width() << " wide";
  }
  // Both could lie whole on the canvas and still cover each other, so the overlap is checked
  // separately.
  EXPECT_FALSE(inWindow(child<PillButton>(screen, "sendButton"))
                   .intersects(inWindow(child<FrameButtons>(screen, "frameButtons"))));
}

// One row at every size: the framing buttons beside "Send to Laser", never
// a second row over the bed.
TEST_P(LayoutScreens, FloatingBarKeepsToOneRow) {
  DesignScreen* screen = child<DesignScreen>(shell, "designScreen");
  QCoreApplication::processEvents();
  shot(child<QWidget>(screen, "floatingBar"), "floating-bar-" + GetParam().name());
  FrameButtons* framing = child<FrameButtons>(screen, "frameButtons");
  const QRect frames = inWindow(framing), send = inWindow(child<PillButton>(screen, "sendButton"));
  const QRect bar = inWindow(child<QWidget>(screen, "floatingBar"));
  EXPECT_LT(frames.right(), send.left()) << "the framing buttons stand over Send to Laser";
  // Together with the next check this says that the two vertical spans overlap, so the buttons
  // stand side by side and not one above the other.
  EXPECT_LT(frames.top(), send.bottom());
  EXPECT_LT(send.top(), frames.bottom());
  // Two stacked rows would need at least twice the button's height; with a button of 36 points the
  // bar must stay under 72.
  EXPECT_LT(bar.height(), 2 * send.height());
  EXPECT_TRUE(inWindow(child<DesignCanvas>(screen, "canvas")).contains(bar));
  for (PillButton* b : {child<PillButton>(framing, "frameOutline"), child<PillButton>(framing, "frameBox")}) {
    const QRect r = inWindow(b);
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(frames.contains(r));
    EXPECT_GE(r.width(), r.height()) << "a button narrower than its mark";
    // Without its label a button still says what it does.
    EXPECT_FALSE(b->accessibleName().isEmpty());
    EXPECT_FALSE(b->toolTip().isEmpty());
  }
  EXPECT_FALSE(inWindow(child<PillButton>(framing, "frameOutline"))
                   .intersects(inWindow(child<PillButton>(framing, "frameBox"))));
  EXPECT_FALSE(
      inWindow(child<PillButton>(framing, "frameBox")).intersects(inWindow(child<QPushButton>(framing, "frameChip"))));
  // A wide window has room for the labels.
  if (GetParam().width >= 1280) {
    // Checked for the two sizes that are 1280 wide. The 900 wide window may show either form.
    EXPECT_FALSE(framing->compact());
  }
}

// The sheet is as tall as its rows and footnote, up to the window's share;
// only past that does it scroll, and then to its footnote.
TEST_P(LayoutScreens, ScanOffsetSheetFitsItsContent) {
  struct Case {
    int rows;
    bool scrolls;
  };
  // No rows and two rows must fit at the three sizes, while fourteen must overflow even the
  // tallest window.
  for (const Case c : {Case{0, false}, Case{2, false}, Case{14, true}}) {
    SCOPED_TRACE(c.rows);
    // The profile is filled before the sheet opens. The assignment replaces the whole entry, so
    // rows of the previous case do not add up; two rows get the speeds 1000 and 2000.
    state->updateProfile([&](Json& p) {
      Json rows = Json::array();
      for (int i = 0; i < c.rows; ++i) rows.push_back(Json{{"speed", 1000 * (i + 1)}, {"offset", 0.1}});
      p["scanOffsets"] = Json{{"rows", rows}};
    });
    showScanOffsetSheet(child<DesignScreen>(shell, "designScreen"));
    auto* sheet = scope->findChild<ModalSheet*>("scanOffsetSheet");
    ASSERT_NE(sheet, nullptr);
    QCoreApplication::processEvents();
    shot(scope.get(), "scan-offsets-" + std::to_string(c.rows) + "-" + GetParam().name());
    auto* footnote = sheet->findChild<Footnote*>();
    ASSERT_NE(footnote, nullptr);
    QScrollArea* scroller = child<QScrollArea>(sheet, "sheetScroller");
    EXPECT_TRUE(scope->rect().contains(inWindow(child<QWidget>(sheet, "sheetPanel"))));
    EXPECT_LE(child<QWidget>(sheet, "sheetPanel")->height(), GetParam().height * 0.85 + 1);
    EXPECT_EQ(scroller->verticalScrollBar()->isVisible(), c.scrolls);
    if (c.scrolls) {
      // A scrolling sheet must have used up its share of the height first. With the upper bound
      // above, this pins the panel to within about a point or two of 85 percent.
      EXPECT_GE(child<QWidget>(sheet, "sheetPanel")->height(), static_cast<int>(GetParam().height * 0.85) - 1)
          << "it has room to grow";
      // The footnote is the end of the content, so it has to be scrolled into view before its
      // place in the viewport is measured.
      scroller->ensureWidgetVisible(footnote, 0, 0);
      QCoreApplication::processEvents();
    }
    const QRect shown(footnote->mapTo(scroller->viewport(), QPoint(0, 0)), footnote->size());
    EXPECT_TRUE(scroller->viewport()->rect().contains(shown))
        << "footnote at " << shown.y() << "+" << shown.height() << " in a body " << scroller->viewport()->height();
    // The footnote shows all its lines: as tall as its text needs at its width.
    EXPECT_GE(footnote->height(), footnote->heightForWidth(footnote->width()));
    sheet->dismiss();
    // The dismissed sheet may outlive the call. Without the wait, the next case could find the old
    // sheet under the same object name.
    ASSERT_TRUE(waitFor([&] { return scope->findChild<ModalSheet*>("scanOffsetSheet") == nullptr; }));
  }
}

namespace {
// Where the words of a field begin and end, in `card`'s points.
struct Words {
  // The right value is one past the last point, in contrast to QRect's own right edge, so it can
  // be compared across the kinds of field.
  int left, right;
};
// Each kind of field insets its text differently, so the kinds are told apart by cast and anything
// else counts with its full width. The card must be an ancestor of the field, as mapTo requires.
Words wordsOf(QWidget* field, QWidget* card) {
  if (auto* box = qobject_cast<QPlainTextEdit*>(field)) {
    // Measured from the viewport, which leaves the box's frame out. A viewport at 10 with width
    // 300 and margin 4 gives 14 to 306.
    const int margin = static_cast<int>(box->document()->documentMargin());
    const QPoint at = box->viewport()->mapTo(card, QPoint(0, 0));
    return {at.x() + margin, at.x() + box->viewport()->width() - margin};
  }
  if (auto* line = qobject_cast<QLineEdit*>(field)) {
    // A line edit's text rectangle: its text margins and two points of its own.
    const QMargins m = line->textMargins();
    // A line edit at 10 with a left text margin of 8 starts its words at 10 + 8 + 2 = 20.
    const QPoint at = line->mapTo(card, QPoint(0, 0));
    return {at.x() + m.left() + 2, at.x() + line->width() - m.right() - 2};
  }
  const QRect r(field->mapTo(card, QPoint(0, 0)), field->size());
  if (auto* label = qobject_cast<QLabel*>(field)) return {r.x() + label->contentsRect().left(), r.right() + 1};
  return {r.x(), r.right() + 1};
}
}  // namespace

// The multi-line boxes of the sheets begin and end their words where the
// other fields of their card do.
TEST_P(LayoutScreens, TextBoxesLineUpWithTheirCardsFields) {
  showAddTextSheet(child<DesignScreen>(shell, "designScreen"));
  auto* sheet = scope->findChild<ModalSheet*>();
  ASSERT_NE(sheet, nullptr);
  auto* box = sheet->findChild<QPlainTextEdit*>("addTextBox");
  auto* size = sheet->findChild<NumberField*>("addTextSize");
  auto* fonts = sheet->findChild<QComboBox*>("addTextFont");
  ASSERT_TRUE(box && size && fonts);
  // The positions are compared in this parent's coordinates, so the text box and the font list
  // must lie somewhere below it too.
  auto* card = size->parentWidget();
  QCoreApplication::processEvents();
  shot(child<QWidget>(sheet, "sheetPanel"), "add-text-fields-" + GetParam().name());
  const Words typed = wordsOf(box, card);
  const Words label = wordsOf(size->findChild<QLabel*>(), card);
  EXPECT_EQ(typed.left, label.left) << "the Size label";
  EXPECT_EQ(typed.right, wordsOf(fonts, card).right) << "the font list";
  sheet->dismiss();
  // Waits for any modal sheet to be gone, so that the next lookup cannot meet the first sheet.
  ASSERT_TRUE(waitFor([&] { return scope->findChild<ModalSheet*>() == nullptr; }));

  showSaveMaterialSheet(child<DesignScreen>(shell, "designScreen"),
                        Json{{"mode", "line"}, {"speed", 1000}, {"power", 20}, {"passes", 1}}, "Cut");
  sheet = scope->findChild<ModalSheet*>("saveMaterialSheet");
  ASSERT_NE(sheet, nullptr);
  auto* notes = sheet->findChild<QPlainTextEdit*>("materialNotes");
  auto* material = sheet->findChild<QLineEdit*>("materialName");
  auto* use = sheet->findChild<QLineEdit*>("materialUse");
  auto* settings = sheet->findChild<QWidget*>("materialSettings");
  ASSERT_TRUE(notes && material && use && settings);
  QCoreApplication::processEvents();
  shot(child<QWidget>(sheet, "sheetPanel"), "save-material-fields-" + GetParam().name());
  QWidget* fields = material->parentWidget();
  const Words note = wordsOf(notes, fields);
  for (QLineEdit* line : {material, use}) {
    const Words w = wordsOf(line, fields);
    EXPECT_EQ(note.left, w.left) << line->objectName().toStdString();
    EXPECT_EQ(note.right, w.right) << line->objectName().toStdString();
  }
  // And with the titles of the settings card under them.
  auto* title = settings->findChild<GroupRow*>()->titleLabel();
  // The notes and the title stand in different cards, so both are mapped to the sheet, their
  // common ancestor.
  EXPECT_EQ(wordsOf(notes, sheet).left, wordsOf(title, sheet).left) << "the Mode title";
  sheet->dismiss();
}

// The last argument turns the parameter into the test's suffix. Such names must be unique and hold
// letters, digits or underscores, so a new size needs a new width and height pair.
INSTANTIATE_TEST_SUITE_P(Sizes, LayoutScreens,
                         ::testing::Values(WindowSize{1280, 800}, WindowSize{1280, 720}, WindowSize{900, 560}),
                         [](const auto& info) { return info.param.name(); });

}  // namespace
