// The bridge's web page in a real headless Chromium, in states of the real
// bridge a person meets less often: a job held on an error, another program
// driving the laser on the raw port, a chosen port that isn't plugged in, a
// bridge without a camera layer, a laser that stopped answering and a command
// the laser refuses.
#include <gtest/gtest.h>

#include <thread>

#include "browser_script.h"
#include "grbl_sender.h"
#include "program_fixture.h"
#include "test_paths.h"

namespace {

class WebPageStateTest : public ProgramTest {
 protected:
  // Runs the states script on the page; its output, or a failure with it.
  ::testing::AssertionResult look(const std::string& scenario, std::vector<std::string> values = {}) {
    const auto shot = std::filesystem::path(orva_test::binDir()) / ("bridge_web_page_" + scenario + ".png");
    std::vector<std::string> args = {"http://127.0.0.1:" + std::to_string(port), scenario, shot.string()};
    args.insert(args.end(), values.begin(), values.end());
    const auto [out, passed] = runBrowserScript("web_page_states.py", args);
    output = out;
    if (passed) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << out << "the bridge's log:";
    for (const auto& l : bridge->lines()) failure << "\n  " << l;
    return failure;
  }
  std::string output;
};

}  // namespace

TEST_F(WebPageStateTest, AHeldJobLeavesResumeOffAndAPausedOneOn) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  writeConfig({{"serialPort", fake->port()}, {"baud", 115200}, {"setupDone", true}});
  ASSERT_TRUE(start());
  fake->setAutoConsume(false);
  fake->failLine(fake->lineCount() + 3, "22");
  ASSERT_EQ(client->Post("/api/job?name=Sign", jobText(10), "text/plain")->status, 201);
  ASSERT_EQ(client->Post("/api/job/pause", "", "text/plain")->status, 200);
  ASSERT_TRUE(waitJobState("paused"));
  // Once the page resumed the job, the laser takes its lines and refuses
  // the third.
  std::thread laser([&] {
    fake->waitFor([&] { return machineJob()["state"] == "running"; }, std::chrono::seconds(120));
    fake->setAutoConsume(true);
  });
  const auto looked = look("held");
  fake->setAutoConsume(true);
  laser.join();
  ASSERT_TRUE(looked);
  EXPECT_NE(output.find("held on the error"), std::string::npos) << output;
  EXPECT_EQ(machineJob()["state"], "paused-on-error");
}

TEST_F(WebPageStateTest, AnotherProgramOnTheRawPortTurnsTheDrivingButtonsOff) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  const int raw = freeLoopbackPort();
  writeConfig({{"serialPort", fake->port()},
               {"baud", 115200},
               {"setupDone", true},
               {"rawAddr", "127.0.0.1:" + std::to_string(raw)}});
  ASSERT_TRUE(start());
  GrblSender lightBurn(raw);
  ASSERT_TRUE(fake->waitFor([&] { return status()["machine"]["controller"] == "passthrough"; }));
  ASSERT_TRUE(look("raw"));
  EXPECT_NE(output.find("raw controller"), std::string::npos) << output;
}

TEST_F(WebPageStateTest, AChosenPortThatIsntPluggedInStillShowsAsChosen) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  // The quote in the name reaches the page and the script as it is.
  const std::string unplugged = (dir / "Jo's laser").string();
  writeConfig({{"serialPort", unplugged}, {"setupDone", true}});
  ASSERT_TRUE(start(false));
  ASSERT_TRUE(look("unlisted", {unplugged}));
  EXPECT_NE(output.find("unlisted port chosen"), std::string::npos) << output;
}

TEST_F(WebPageStateTest, ABridgeWithoutACameraLayerShowsWhyOnTheCardAndInTheWizard) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  program = fakeCameraBridgeProgram();
  environment = {"ORVA_FAKE_CAMERA=none"};
  ASSERT_TRUE(start());
  ASSERT_TRUE(look("nocamera", {"this build of the bridge can't use a camera — it needs 64-bit Linux",
                                "This build of the bridge can't use a camera — it needs 64-bit Linux."}));
  EXPECT_NE(output.find("wizard camera step"), std::string::npos) << output;
}

TEST_F(WebPageStateTest, ALaserThatStoppedAnsweringIsShownSo) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  writeConfig({{"serialPort", fake->port()}, {"baud", 115200}, {"setupDone", true}});
  ASSERT_TRUE(start());
  ASSERT_TRUE(fake->waitFor([&] { return status()["machine"].contains("status"); }));
  fake->setHung(true);
  ASSERT_TRUE(look("silent"));
  EXPECT_NE(output.find("not answering"), std::string::npos) << output;
  fake->setHung(false);
}

TEST_F(WebPageStateTest, ACommandTheLaserRefusesShowsItsError) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  writeConfig({{"serialPort", fake->port()}, {"baud", 115200}, {"setupDone", true}});
  ASSERT_TRUE(start());
  fake->setReply("$H", {"error:5"});
  ASSERT_TRUE(look("refused", {"error:5 (homing is not enabled in the settings)"}));
  EXPECT_NE(output.find("refusal shown"), std::string::npos) << output;
}
