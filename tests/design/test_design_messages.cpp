// The design screen's message boxes, each opened as the user opens it, carry
// their title inside the box, where it shows whether or not the window
// manager draws a title bar, and no icon.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "child.h"
#include "design/burn_preview.h"
#include "design/frame_buttons.h"
#include "design/inspector/side_panel.h"
#include "design/lasers_sheet.h"
#include "design_fixture.h"
#include "group_row.h"
#include "laser/frame_button.h"
#include "pill_button.h"
#include "tappable.h"
#include "titled_box.h"

namespace {
// Finds and drives the widgets of the design screen: box() looks an open message box up by its
// title, and tapRow() sets off a side panel row by the text it shows.
class DesignMessages : public DesignScreenFixture {
 protected:
  // Polled through waitFor, so it answers null while no such box is up. The visibility check keeps
  // a closed box that is not yet deleted from being taken for the next one, which matters because
  // two cases share the title "Can't frame".
  static QMessageBox* box(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->windowTitle() == title) return b;
    return nullptr;
  }
  // The row of the side panel that reads `text`, tapped.
  void tapRow(const QString& text) {
    // The text sits on a label inside the row, so the search climbs from the label through its
    // parents to the nearest Tappable. A matching label with no such parent is passed over and the
    // search goes on.
    for (QLabel* label : screen->findChildren<SidePanel*>().front()->findChildren<QLabel*>()) {
      if (label->text() != text) continue;
      for (QWidget* w = label; w; w = w->parentWidget())
        if (auto* row = qobject_cast<Tappable*>(w)) return row->tap();
    }
    ADD_FAILURE() << "no row " << text.toStdString();
  }
};
}  // namespace

TEST_F(DesignMessages, TitleInTheBoxAndNoIcon) {
  struct Case {
    QString title;
    QString message;
    std::function<void()> show;
  };
  // Captured by reference and used both for the expected title and for the stored profile, so the
  // two can't drift apart.
  const std::string lasersName = "Second laser";
  const std::vector<Case> cases = {
      {"Can't do that", "That layer is locked.", [&] { screen->problem("That layer is locked."); }},
      {"Imported", "3 shapes came in.", [&] { screen->notice("3 shapes came in."); }},
      {"Can't frame", "Connect to the laser on the Laser tab first.",
       [&] { child<PillButton>(child<FrameButtons>(screen, "frameButtons"), "frameOutline")->click(); }},
      {"Remove every shape?", "Undo brings them back.", [&] { tapRow(QStringLiteral("Clear design\u2026")); }},
      {QString::fromStdString("Remove \u201C" + lasersName + "\u201D?"),
       "Its bed, offsets and rotary settings go with it.",
       [&] {
         Json other = AppState::newProfile(250, 180, 1000);
         other["name"] = lasersName;
         state->addProfile(other);
         tapRow(QStringLiteral("Lasers and rotary\u2026"));
         auto* list = scope->findChild<LasersList*>();
         // A failed ASSERT in here only leaves the lambda; the ASSERT_NO_FATAL_FAILURE round
         // c.show() is what ends the test.
         ASSERT_NE(list, nullptr);
         auto* row = list->findChild<GroupRow*>(QString::fromStdString("laser " + other["id"].get<std::string>()));
         ASSERT_NE(row, nullptr);
         emit row->customContextMenuRequested(QPoint(5, 5));  // as a right-click
       }},
      {"Can't frame", "Connect to the laser on the Laser tab first.",
       [&] {
         addRect(20, 20, 40, 30);
         child<PillButton>(screen, "sendButton")->click();
         BurnPreview* page = nullptr;
         // The preview page appears some time after the click, so the predicate both looks for it
         // and keeps the pointer.
         ASSERT_TRUE(waitFor([&] { return (page = scope->findChild<BurnPreview*>()) != nullptr; }));
         QTest::mouseClick(child<FrameButton>(page, "previewFrame")->part(true), Qt::LeftButton);
       }},
  };
  int shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    ASSERT_NO_FATAL_FAILURE(c.show());
    ASSERT_TRUE(waitFor([&] { return box(c.title) != nullptr; }));
    QMessageBox* b = box(c.title);
    expectTitledBox(b, c.title, c.message);
    shot(b, "message-" + std::to_string(++shown));
    b->close();
    // Carries out pending deleteLater calls now, so that leftovers of this case are gone before
    // the next one opens its box.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
