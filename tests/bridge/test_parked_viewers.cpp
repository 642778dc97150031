// Picture viewers that never leave, against the real bridge program with its
// fake camera, while a job streams to the fake laser: Stop must still reach
// the laser.
#include "browser_script.h"
#include "camera_fixture.h"
#include "crowd.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class ParkedViewers : public CameraProgramTest {
 protected:
  // The bridge serving, the laser attached and a job streaming to it.
  ::testing::AssertionResult startWithAJob() {
    if (auto started = start({{"setupDone", true}}); !started) return started;
    if (!bridge->waitLog("bed 400 × 300 mm")) return ::testing::AssertionFailure() << "no laser" << log();
    fake->setAutoConsume(false);
    std::string job;
    for (int i = 0; i < 100; ++i) job += "G1 X" + std::to_string(i) + " Y1 F1000\n";
    auto r = client->Post("/api/job", job, "text/plain");
    if (!r || r->status != 201) return ::testing::AssertionFailure() << "the job wasn't taken" << log();
    before = fake->events();
    return ::testing::AssertionSuccess();
  }
  json jobNow() {
    auto r = client->Get("/api/status");
    return r ? json::parse(r->body)["machine"]["job"] : json();
  }
  bool stopReachedTheLaser() {
    return fake->events().find('!', before.size()) != std::string::npos &&
           fake->events().find('R', before.size()) != std::string::npos;
  }
  std::string before;
};

}  // namespace

TEST_F(ParkedViewers, StopGetsThroughAHundredAndThirtyPictureStreams) {
  ASSERT_TRUE(startWithAJob());
  Crowd viewers(port, 130, "GET /api/camera/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_EQ(viewers.size(), 130u);
  // Turned away ones show that every other is in the bridge's hands.
  ASSERT_TRUE(viewers.waitRefused(2));
  httplib::Client stopper("127.0.0.1", port);
  stopper.set_connection_timeout(2, 0);
  stopper.set_read_timeout(2, 0);
  auto r = stopper.Post("/api/stop", "", "text/plain");
  ASSERT_TRUE(r) << "POST /api/stop got no answer within 2 s";
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json::parse(r->body)["job"]["state"], "stopped");
  EXPECT_TRUE(stopReachedTheLaser()) << fake->events();
  // Pause and resume are answered as well.
  r = stopper.Post("/api/job/pause", "", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ParkedViewers, APageOfAnotherSiteFullOfPictureStreamsCantKeepStopOut) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  ASSERT_TRUE(startWithAJob());
  const auto [output, passed] = runBrowserScript("hostile_page.py", {std::to_string(port), "180"});
  EXPECT_TRUE(passed) << output << log();
  EXPECT_NE(output.find("stop answered"), std::string::npos) << output;
  EXPECT_TRUE(stopReachedTheLaser()) << fake->events();
  EXPECT_EQ(jobNow()["state"], "stopped");
}
