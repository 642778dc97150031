// The main window under the offscreen platform: its frame, the first frame
// before it shows, and the close that the exit guards decide.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QWindow>

#include "guard_double.h"
#include "qt_app.h"
#include "shell/main_window.h"
#include "shell/orva_view.h"
#include "window_events.h"

namespace {
// Notes whether its window was visible each time it was painted.
class PaintProbe : public QWidget {
 public:
  // Holds one entry per paint event in order, so front() tells the state at the very first paint.
  std::vector<bool> windowVisibleAtPaint;

 protected:
  void paintEvent(QPaintEvent*) override {
    // window() gives the top-level ancestor, which is the main window once the probe is hosted, so
    // the probe records the frame's visibility and not its own.
    windowVisibleAtPaint.push_back(window()->isVisible());
    QPainter(this).fillRect(rect(), Qt::white);
  }
};

class MainWindowTest : public testing::Test {
 protected:
  // Widgets need a QApplication first. Quitting is turned off because a test that closes its only
  // window would otherwise make Qt end the application.
  void SetUp() override {
    testApp();
    QApplication::setQuitOnLastWindowClosed(false);
  }
  // Returns without running the event loop itself, so callers use waitShown before they rely on
  // geometry or visibility. The fixture never deletes the probe.
  std::unique_ptr<MainWindow> openWindow() {
    auto window = std::make_unique<MainWindow>(kMainWindowTitle, QPoint(kMainWindowLeft, kMainWindowTop),
                                               QSize(kMainWindowWidth, kMainWindowHeight));
    probe = new PaintProbe;
    window->host(probe);
    return window;
  }
  // A window that is already visible is accepted at once, since wait() counts only signals that
  // arrive while it waits.
  bool waitShown(MainWindow& window) {
    QSignalSpy shown(&window, &MainWindow::shown);
    return window.isVisible() || shown.wait(30000);
  }
  PaintProbe* probe = nullptr;
};

TEST_F(MainWindowTest, TheApplicationCarriesItsVersionIconAndDesktopEntry) {
  OrvaView::setUpToolkit(testApp());
  EXPECT_EQ(QApplication::applicationVersion(), "1.0.0+1");
  EXPECT_EQ(QApplication::applicationName(), "Orva");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "orva");
  const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
  for (int size : {16, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST_F(MainWindowTest, OpensAsOrvaAtItsPlaceAndSize) {
  auto window = openWindow();
  ASSERT_TRUE(waitShown(*window));
  EXPECT_EQ(window->windowTitle(), "Orva");
  EXPECT_EQ(window->pos(), QPoint(10, 10));
  EXPECT_EQ(window->size(), QSize(1280, 720));
  // For a top-level widget pos() includes the window frame, so it must agree with the corner of
  // frameGeometry().
  EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(10, 10));
  EXPECT_EQ(window->windowHandle()->size(), QSize(1280, 720));
  // Nothing holds it larger than the user may make it.
  EXPECT_EQ(window->minimumSize(), QSize(0, 0));
  // Going below the opening size of 1280 by 720 shows that this size was not left behind as a
  // lower limit.
  window->resize(640, 400);
  EXPECT_EQ(window->size(), QSize(640, 400));
  EXPECT_EQ(probe->size(), QSize(640, 400));  // the view keeps filling it
}

TEST_F(MainWindowTest, StaysHiddenUntilTheViewsFirstFrameIsDrawn) {
  auto window = openWindow();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(probe->windowVisibleAtPaint.empty());
  ASSERT_TRUE(waitShown(*window));
  // This has to be an ASSERT, because front() on an empty vector is undefined.
  ASSERT_FALSE(probe->windowVisibleAtPaint.empty());
  EXPECT_FALSE(probe->windowVisibleAtPaint.front());  // drawn first, shown after
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(probe->size(), QSize(1280, 720));
}

TEST_F(MainWindowTest, WithoutGuardsACloseGoesAhead) {
  auto window = openWindow();
  ASSERT_TRUE(waitShown(*window));
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
}

// Goes through two rounds with one guard. The first close asks it and returns false while the
// answer is pending, and a "no" leads to closeRefused. The next close asks again, taking asked
// from 1 to 2, so the earlier refusal is not remembered, and a "yes" hides the window.
TEST_F(MainWindowTest, ARefusedCloseKeepsTheWindowAndAnAcceptedOneCloses) {
  auto window = openWindow();
  ASSERT_TRUE(waitShown(*window));
  AnsweringGuard guard;

  EXPECT_FALSE(window->close());
  ASSERT_EQ(guard.asked, 1);
  EXPECT_FALSE(window->close());  // asked once while the answer is pending
  EXPECT_EQ(guard.asked, 1);
  QSignalSpy refused(window.get(), &MainWindow::closeRefused);
  emit guard.answered(false);
  ASSERT_TRUE(refused.wait(30000));
  EXPECT_TRUE(window->isVisible());

  EXPECT_FALSE(window->close());
  ASSERT_EQ(guard.asked, 2);
  emit guard.answered(true);
  ASSERT_TRUE(waitForEvent(window.get(), QEvent::Hide));
  EXPECT_FALSE(window->isVisible());
}

// The guard that is destroyed registered ahead of the other two, yet close() reaches the first
// remaining one directly. The second is asked only after the first says yes, and that may need the
// event loop, hence waitUntilAsked.
TEST_F(MainWindowTest, EveryGuardMustAgreeAndAGoneGuardIsNotAsked) {
  auto window = openWindow();
  ASSERT_TRUE(waitShown(*window));
  auto gone = std::make_unique<AnsweringGuard>();
  AnsweringGuard first;
  AnsweringGuard second;
  gone.reset();

  window->close();
  ASSERT_EQ(first.asked, 1);
  emit first.answered(true);
  ASSERT_TRUE(second.waitUntilAsked(1));
  QSignalSpy refused(window.get(), &MainWindow::closeRefused);
  emit second.answered(false);
  ASSERT_TRUE(refused.wait(30000));
  EXPECT_TRUE(window->isVisible());

  // A new close starts again from the first guard, although it agreed in the previous round.
  window->close();
  ASSERT_EQ(first.asked, 2);
  emit first.answered(true);
  ASSERT_TRUE(second.waitUntilAsked(2));
  emit second.answered(true);
  ASSERT_TRUE(waitForEvent(window.get(), QEvent::Hide));
}

TEST_F(MainWindowTest, AGuardThatFailsKeepsTheWindow) {
  auto window = openWindow();
  ASSERT_TRUE(waitShown(*window));
  QObject owner;
  // The co_return is never reached, but it makes the lambda a coroutine, so the exception is kept
  // in the task and surfaces where the task is awaited.
  ExitGuards::instance().add(&owner, []() -> QCoro::Task<bool> {
    throw std::runtime_error("the bridge can't be reached");
    co_return true;
  });
  QSignalSpy refused(window.get(), &MainWindow::closeRefused);
  EXPECT_FALSE(window->close());
  // This guard never suspends, so the refusal may already have come during close(). The count is
  // checked first because wait() would miss it.
  EXPECT_TRUE(refused.count() == 1 || refused.wait(30000));
  EXPECT_TRUE(window->isVisible());
}
}  // namespace
