/*
 * Tests the switch that keeps the computer awake and the opening of web addresses. The switch
 * talks to a System object, replaced here by one that counts holds and releases; one test uses the
 * built-in System with no bus to reach. The address test catches the URL in a handler of its own,
 * so no browser opens.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <QDesktopServices>
#include <QUrl>

#include "laser/keep_awake.h"
#include "laser/open_url.h"
#include "laser_test_support.h"

namespace {

struct Counting : KeepAwake::System {
  int* holds;
  int* releases;
  bool fail = false;
  Counting(int* h, int* r, bool fail = false) : holds(h), releases(r), fail(fail) {}
  void hold() override {
    // Counted before the throw, so a failed attempt shows up in the total.
    ++*holds;
    if (fail) throw std::runtime_error("no inhibitor");
  }
  void release() override { ++*releases; }
};

TEST(KeepAwakeSwitch, CallsTheSystemOnlyOnAChange) {
  // The counters outlive the switch in the inner block, whose destructor makes the second release.
  int holds = 0, releases = 0;
  {
    KeepAwake k(std::make_unique<Counting>(&holds, &releases));
    k.set(true);
    k.set(true);
    EXPECT_EQ(holds, 1);
    k.set(false);
    k.set(false);
    EXPECT_EQ(releases, 1);
    k.set(true);
  }
  EXPECT_EQ(holds, 2);
  EXPECT_EQ(releases, 2) << "a switch left on is released when it goes";
}

TEST(KeepAwakeSwitch, AFailingSystemIsIgnoredAndNotRetried) {
  int holds = 0, releases = 0;
  KeepAwake k(std::make_unique<Counting>(&holds, &releases, true));
  EXPECT_NO_THROW(k.set(true));
  EXPECT_TRUE(k.isOn());
  k.set(true);
  EXPECT_EQ(holds, 1);
}

// Qt's D-Bus thread, once started, runs until the process ends.
bool dbusThreadRuns() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    // A thread that has ended meanwhile leaves the name empty, which matches nothing.
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.rfind("QDBus", 0) == 0) return true;
  }
  return false;
}

TEST(KeepAwakeSwitch, WithoutAnyDesktopServiceNothingHappensQuietly) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orva-system-bus", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orva-session-bus", 1);
  ensureLaserTestApp();
  // Something earlier in this process may have started the thread, and then its presence says
  // nothing about this switch.
  const bool before = dbusThreadRuns();
  KeepAwake k;
  EXPECT_NO_THROW(k.set(true));
  EXPECT_TRUE(k.isOn());
  EXPECT_NO_THROW(k.set(false));
  EXPECT_FALSE(k.isOn());
  if (!before) {
    EXPECT_FALSE(dbusThreadRuns()) << "with no bus to reach, no D-Bus connection is even tried";
  }
}

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};

TEST(OpenUrl, TheWholeAddressReachesTheBrowser) {
  ensureLaserTestApp();
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  openUrl("https://example.com/setup?a=1&b=2|x^y");
  // The handler points at a local object, so it must go before the catcher does.
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.urls.size(), 1u);
  EXPECT_EQ(catcher.urls[0].query(), "a=1&b=2|x^y");
  EXPECT_EQ(catcher.urls[0].host(), "example.com");
}

}  // namespace

#include "test_keep_awake.moc"
