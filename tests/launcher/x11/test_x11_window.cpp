// The main window on a real X server: what the server sees of it, and a close
// asked for as a window manager asks.
#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>

#include "guard_double.h"
#include "shell/main_window.h"
#include "x_app.h"
#include "x_client.h"

namespace {
// Runs a MainWindow in this process and checks it over a separate X connection, so the results
// come from the server and not just from Qt. The fixture builds client and window afresh for each
// test, while the server and application are shared through XSession. Both tests first wait for
// the map notice, which keeps Qt's event loop running meanwhile.
class Plain : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

class X11Window : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XSession::get().server().running()) << "Xvfb could not be started";
    ASSERT_NE(XSession::get().app(), nullptr);
    client = std::make_unique<XClient>(XSession::get().server().display());
    ASSERT_TRUE(client->connected());
    window = std::make_unique<MainWindow>(kMainWindowTitle, QPoint(kMainWindowLeft, kMainWindowTop),
                                          QSize(kMainWindowWidth, kMainWindowHeight));
    window->host(new Plain);
    id = static_cast<xcb_window_t>(window->winId());  // the server's window, made now
    // Must come before the event loop runs, or the map notice could pass unseen and waitMapped
    // would wait until its deadline.
    client->watch(id, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  }
  bool waitMapped() {
    return client
        ->waitFor([this](xcb_generic_event_t* e) {
          auto w = XClient::mapped(e);
          // Notices for other windows are dropped, and the wait goes on.
          return w == id ? w : std::nullopt;
        })
        .has_value();
  }

  std::unique_ptr<XClient> client;
  std::unique_ptr<MainWindow> window;
  xcb_window_t id = 0;
};

TEST_F(X11Window, IsMadeUnmappedAndMappedAsOrvaAtItsPlaceAndSize) {
  EXPECT_FALSE(client->facts(id).mapped);
  ASSERT_TRUE(waitMapped());
  const WindowFacts f = client->facts(id);
  EXPECT_TRUE(f.mapped);
  EXPECT_EQ(f.title, "Orva");
  EXPECT_EQ(f.x, 10);
  EXPECT_EQ(f.y, 10);
  EXPECT_EQ(f.width, 1280);
  EXPECT_EQ(f.height, 720);
}

TEST_F(X11Window, ARefusedCloseKeepsItMappedAndAnAcceptedOneUnmapsIt) {
  ASSERT_TRUE(waitMapped());
  AnsweringGuard guard;
  client->askToClose(id);
  ASSERT_TRUE(guard.waitUntilAsked(1));
  // wait() counts only signals that arrive while it runs, so the refusal has to come through the
  // event loop, after the emit below has returned.
  QSignalSpy refused(window.get(), &MainWindow::closeRefused);
  emit guard.answered(false);
  ASSERT_TRUE(refused.wait(30000));
  EXPECT_TRUE(client->facts(id).mapped);
  EXPECT_TRUE(window->isVisible());

  client->askToClose(id);
  ASSERT_TRUE(guard.waitUntilAsked(2));
  emit guard.answered(true);
  // Waits for the server's notice, since the unmapping happens only once the loop handles the
  // answer.
  const auto gone = client->waitFor([this](xcb_generic_event_t* e) {
    auto w = XClient::unmapped(e);
    return w == id ? w : std::nullopt;
  });
  EXPECT_TRUE(gone.has_value());
  EXPECT_FALSE(window->isVisible());
}
}  // namespace
