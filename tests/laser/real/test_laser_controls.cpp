// The laser tab's kit on real widgets: dimmed controls that ignore taps, the
// progress bar's clamp, a job's percent, and the two dialogs as a user
// dismisses them.
#include <gtest/gtest.h>

#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "laser_app_fixture.h"
#include "laser_controls.h"

namespace {

TEST(LaserKit, ControlsWithoutAnActionAreDimmedAndIgnoreTaps) {
  ensureLaserTestApp();
  int taps = 0;
  BigButton big("STOP", LaserGlyph::stop, OrvaColour::destructive, 80, QFont::ExtraBold);
  LinkText link("Send", 17);
  IconPad pad(QString::fromUtf8("✕"), 20);
  for (Tappable* t : std::initializer_list<Tappable*>{&big, &link, &pad}) {
    t->resize(120, 80);
    t->show();
    QTest::mouseClick(t, Qt::LeftButton);
    EXPECT_FALSE(t->hasAction());
    t->setOnTap([&] { ++taps; });
    QTest::mouseClick(t, Qt::LeftButton);
    t->setOnTap({});
    QTest::mouseClick(t, Qt::LeftButton);
  }
  EXPECT_EQ(taps, 3);  // once each, only while it had an action
  // A link without action is drawn in the disabled grey, with one in the accent.
  EXPECT_EQ(link.findChild<QLabel*>()->palette().color(QPalette::WindowText), OrvaColour::disabledText);
  link.setOnTap([] {});
  EXPECT_EQ(link.findChild<QLabel*>()->palette().color(QPalette::WindowText), OrvaColour::accent);
}

TEST(LaserKit, ProgressBarClampsItsValue) {
  ensureLaserTestApp();
  ProgressBar bar;
  const std::pair<double, double> cases[] = {{1.7, 1}, {-0.2, 0}, {0.25, 0.25}, {std::nan(""), 0}};
  for (auto [in, out] : cases) {
    bar.setValue(in);
    EXPECT_DOUBLE_EQ(bar.value(), out) << in;
  }
}

TEST(LaserKit, JobPercentIsWholeAndKeptInRange) {
  struct Case {
    long long done, total;
    int percent;
  };
  // 29 of 100 reads 28 when counted in floating point; 99.5 % is not done yet.
  const Case cases[] = {{0, 100, 0},     {1, 100, 1}, {29, 100, 29}, {57, 100, 57},   {199, 200, 99},
                        {100, 100, 100}, {7, 0, 0},   {0, 0, 0},     {150, 100, 100}, {-3, 100, 0}};
  for (const Case& c : cases) EXPECT_EQ(wholePercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST(LaserKit, LaserCardBorderOnlyWhenColoured) {
  ensureLaserTestApp();
  LaserCard card;
  EXPECT_FALSE(card.borderColour());
  EXPECT_TRUE(card.styleSheet().contains("border:none"));
  card.setBorderColour(OrvaColour::green);
  EXPECT_TRUE(card.styleSheet().contains("2px solid"));
}

TEST(LaserKit, DismissedConfirmIsANoAndAProblemWithoutMessageShowsNothing) {
  LaserAppFolder folder;
  QWidget window;
  auto* context = new QWidget(&window);
  window.show();
  int yes = 0;
  // The question opens on the window and returns at once.
  auto ask = [&] { confirm(context, "Start burn", "Sure?", "Run this job?", [&] { ++yes; }); };
  auto openBox = [&] {
    const auto boxes = window.findChildren<QMessageBox*>();
    return boxes.isEmpty() ? nullptr : boxes.back();
  };
  ask();
  QPointer<QMessageBox> box = openBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->windowTitle(), "Run this job?");
  box->close();  // as Escape or the window's close button
  ASSERT_TRUE(waitUntil([&] { return !box; }));
  EXPECT_EQ(yes, 0);
  // Answered with the confirm label: yes.
  ask();
  box = openBox();
  ASSERT_TRUE(box);
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Start burn") b->click();
  EXPECT_EQ(yes, 1);
  // A screen gone before the answer hears nothing, and the question survives it.
  ask();
  box = openBox();
  ASSERT_TRUE(box);
  delete context;
  ASSERT_TRUE(box);
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Start burn") b->click();
  EXPECT_EQ(yes, 1);
  // No message, or a context no longer shown: nothing opens.
  auto* other = new QWidget(&window);
  other->show();
  const auto before = window.findChildren<QMessageBox*>().size();
  showProblem(other, std::optional<QString>());
  other->hide();
  showProblem(other, std::optional<QString>("The laser is busy running a job."));
  EXPECT_EQ(window.findChildren<QMessageBox*>().size(), before);
}

// The quit guard waits on this question: an answer that never arrives
// leaves the window neither closing nor asking again.
TEST(LaserKit, TheAwaitedQuestionFinishesWithTheAnswerHoweverTheBoxCloses) {
  LaserAppFolder folder;
  QWidget window;
  window.show();
  struct Case {
    const char* button;  // none: closed as Escape or the window's close button do
    bool answer;
  };
  for (const Case& c : {Case{"Stop and Quit", true}, Case{"Cancel", false}, Case{nullptr, false}}) {
    std::optional<bool> answer;
    [](QWidget* context, std::optional<bool>* out) -> QCoro::Task<> {
      *out = co_await confirmed(context, "Stop and Quit", "A job is running.", "Stop the burn and quit?");
    }(&window, &answer);
    const auto boxes = window.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    QPointer<QMessageBox> box = boxes.front();
    EXPECT_EQ(box->windowTitle(), "Stop the burn and quit?");
    if (c.button) {
      for (QAbstractButton* b : box->buttons())
        if (b->text() == c.button) b->click();
    } else {
      box->close();
    }
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << (c.button ? c.button : "closed");
    EXPECT_EQ(*answer, c.answer) << (c.button ? c.button : "closed");
    ASSERT_TRUE(waitUntil([&] { return !box; })) << "the box is not left behind";
  }
}

}  // namespace
