// The real program on a real X server: its window as the server sees it, and
// the exit status when the user closes it.
#include <gtest/gtest.h>

#include <QProcess>

#include "orva_program.h"
#include "temp_folder.h"
#include "x_app.h"
#include "x_client.h"

namespace {
TEST(X11Program, OpensItsWindowAndEndsWithZeroWhenItIsClosed) {
  ASSERT_TRUE(XSession::get().server().running()) << "Xvfb could not be started";
  ASSERT_NE(XSession::get().app(), nullptr);
  XClient client(XSession::get().server().display());
  ASSERT_TRUE(client.connected());
  client.watch(client.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);

  TempFolder dir;
  QProcess orva;
  orva.setProcessChannelMode(QProcess::ForwardedChannels);
  orva.setProcessEnvironment(orvaEnvironment(dir.path(), {{"QT_QPA_PLATFORM", "xcb"}}));
  orva.start(orvaProgram(), {"--an-argument", "two words"});
  ASSERT_TRUE(orva.waitForStarted());

  // The program maps one window: its main window, and only once it is drawn.
  const auto window = client.waitFor(&XClient::mapped);
  ASSERT_TRUE(window.has_value());
  const WindowFacts f = client.facts(*window);
  EXPECT_EQ(f.title, "Orva");
  EXPECT_EQ(f.wmClass, std::string("orva\0Orva\0", 10));
  EXPECT_EQ(f.x, 10);
  EXPECT_EQ(f.y, 10);
  EXPECT_EQ(f.width, 1280);
  EXPECT_EQ(f.height, 720);
  EXPECT_TRUE(f.hasIcon);

  client.askToClose(*window);
  ASSERT_TRUE(orva.waitForFinished(60000));
  EXPECT_EQ(orva.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(orva.exitCode(), 0);
}
}  // namespace
