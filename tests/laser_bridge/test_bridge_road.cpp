// The bridge controller and the laser controller's bridge road against the
// real bridge program: connecting, polling, actions, the remembered bridge,
// and the whole road from a design through the bridge to the laser.
#include <signal.h>

#include <QLineEdit>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "child.h"
#include "design/burn_preview.h"
#include "design/design_screen.h"
#include "engine.h"
#include "laser/bridge_client.h"
#include "laser/bridge_controller.h"
#include "laser/bridge_view.h"
#include "laser/connect_view.h"
#include "laser/jog_card.h"
#include "laser/laser_controller.h"
#include "laser/laser_machine.h"
#include "laser/laser_screen.h"
#include "laser/laser_tab.h"
#include "laser/picker_row.h"
#include "laser_controls.h"
#include "pill_button.h"
#include "road_fixture.h"
#include "shell/shell.h"
#include "shell/start_up.h"

namespace {

// Runs the controllers, and in one test the whole window, against a running bridge whose laser is
// a fake that keeps the lines it receives. The fixture hands out a BridgeController already
// connected over loopback, while the tests of the facade go through the assembly's
// LaserController. finish waits for one asynchronous call and gives its result; waitUntil covers
// what turns up later through polling or the event loop. The fake's lines add up over a test, so a
// test that checks what was sent takes the line count first and looks at what came after it.
class RoadTest : public BridgeAppTest {
 protected:
  RoadTest() : BridgeAppTest("orva-road") {}
  // The connection is finished before the controller is handed over, so a test can go on to read
  // its status directly.
  std::unique_ptr<BridgeController> controller() {
    auto c = std::make_unique<BridgeController>("127.0.0.1", false, bridge->port());
    finish(c->connect());
    return c;
  }
};

// The start-up after the window shows, with only these switches set.
void startUp(AppState& state, LaserController& laser, const std::map<std::string, std::string>& env) {
  // A switch missing from the map is reported as unset, so the real environment of the test run
  // plays no part. The map is captured by reference, which holds because finish waits before this
  // function returns.
  const EnvLookup lookup = [&](const char* k) -> std::optional<std::string> {
    auto it = env.find(k);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  // The plan and the steps after it read the same lookup, so they can't disagree about a switch.
  finish(continueStartUp(&state, &laser, nullptr, planStartUp(lookup), lookup));
}

TEST_F(RoadTest, PollingRunsWhileCountedAndAStaleLoopNeverRunsAgain) {
  auto c = controller();
  int notes = 0;
  QObject::connect(c.get(), &BridgeController::changed, [&] { ++notes; });
  // Users are counted: two starts and one stop leave one user, and polling has to go on for it.
  c->startPolling();
  c->startPolling();
  c->stopPolling();
  ASSERT_TRUE(waitUntil([&] { return notes >= 3; }));  // still polling with one user
  c->stopPolling();
  // This stop has no matching start. The count stays at 0 and does not drop to -1, which would
  // swallow the next start.
  c->stopPolling();
  EXPECT_EQ(c->pollUsers(), 0);
  // One read may still be in flight; after it, nothing more comes.
  QTest::qWait(0);
  // No event loop runs between these three calls, so a loop left over from the first start gets no
  // turn before the second one. One user remains and polling must go on.
  c->startPolling();
  c->stopPolling();
  c->startPolling();
  // The notes add up over the whole test, so progress is measured from here.
  const int before = notes;
  ASSERT_TRUE(waitUntil([&] { return notes >= before + 3; }));
  c->stopPolling();
  EXPECT_EQ(c->pollUsers(), 0);
}

TEST_F(RoadTest, ABridgeThatStopsAnsweringKeepsItsLastStatusUntilItAnswersAgain) {
  auto c = controller();
  // There has to be a status before the freeze, or there would be nothing to keep.
  ASSERT_TRUE(c->status());
  bridge->freeze();
  // The frozen bridge lets the request run into its time limit. refresh does not throw for that:
  // the failure shows in reachable and error.
  finish(c->refresh());
  EXPECT_FALSE(c->reachable());
  EXPECT_EQ(c->error(), "The bridge didn't answer in time.");
  // The old status stays readable, so a view can go on showing the bridge's name while the error
  // is up.
  EXPECT_EQ(c->status()->bridge.name, "Workshop");
  bridge->thaw();
  // One good answer is enough to clear both the error and the unreachable mark.
  finish(c->refresh());
  EXPECT_TRUE(c->reachable());
  EXPECT_EQ(c->error(), std::nullopt);
}

TEST_F(RoadTest, ActionsReportNothingOrASentenceAndReadTheStatusAgain) {
  auto c = controller();
  EXPECT_EQ(finish(c->command("$X")), std::nullopt);
  // The fake is told to refuse this one line, to see how a laser's error comes back as a sentence.
  bridge->fake().setReply("$Q", {"error:20"});
  const auto refused = finish(c->command("$Q"));
  ASSERT_TRUE(refused);
  // rfind with position 0 tests the beginning alone, so whatever explanation follows the code may
  // change.
  EXPECT_EQ(refused->rfind("The laser rejected it: error:20", 0), 0u) << *refused;
  // With the fake no longer taking lines by itself, the job stays unfinished, and the second run
  // below finds the laser busy.
  bridge->fake().setAutoConsume(false);
  std::vector<std::optional<std::string>> sendingSeen;
  // The name being sent is noted at each change, since it is gone again once run has finished.
  QObject::connect(c.get(), &BridgeController::changed, [&] { sendingSeen.push_back(c->sendingName()); });
  EXPECT_EQ(finish(c->run("Tray", {"G0X1", "G0X2"})), std::nullopt);
  // The first change already carries the name, so a view can show what is being sent from the
  // start of the upload.
  EXPECT_EQ(sendingSeen.front(), "Tray");
  EXPECT_EQ(c->sendingName(), std::nullopt);
  ASSERT_TRUE(c->status()->machine.job);  // read again after the upload
  EXPECT_EQ(c->status()->machine.job->name, "Tray");
  EXPECT_EQ(finish(c->run("Again", {"G0X1"})), "the laser is busy: a job is running");
  EXPECT_EQ(c->sendingName(), std::nullopt);  // cleared after a failed upload too
  bridge->fake().setAutoConsume(true);
  // perform takes a function that is given the client and returns its pending result, so any
  // client call can go through the same busy and error handling.
  BridgeController::Action stop = [](BridgeClient& client) { return client.stop(); };
  EXPECT_EQ(finish(c->perform(std::move(stop))), std::nullopt);
  EXPECT_FALSE(c->busy());
}

TEST_F(RoadTest, AStatusThatArrivesAfterDisposeIsDropped) {
  auto c = controller();
  int notes = 0;
  QObject::connect(c.get(), &BridgeController::changed, [&] { ++notes; });
  // The request is started but not waited for, so its reply can only be taken in after dispose has
  // run.
  auto pending = c->refresh();
  c->dispose();
  finish(std::move(pending));
  // The counter was connected after the first connection, so a single late note would show here.
  EXPECT_EQ(notes, 0);
}

TEST_F(RoadTest, TheFacadeUsesTheBridgeFirstAndRemembersIt) {
  LaserController& laser = assembly().laser();
  finish(laser.useBridge("127.0.0.1", bridge->port()));
  ASSERT_TRUE(laser.bridge());
  EXPECT_FALSE(laser.bridge()->isLocal());
  EXPECT_TRUE(laser.isConnected());
  // No direct connection is made in this test, so these values have to reach the facade by way of
  // the bridge.
  EXPECT_EQ(laser.bedSize(), QSizeF(400, 300));
  EXPECT_EQ(laser.maxPower(), 1000);
  EXPECT_EQ(laser.rapidRate(), 6000);
  EXPECT_EQ(laser.acceleration(), 500);
  EXPECT_EQ(finish(laser.readSettings()), std::nullopt);
  // The position may be missing from the first status, so the status is read again on each try
  // until it holds one.
  ASSERT_TRUE(waitUntil([&] {
    finish(laser.refresh());
    return laser.laserPosition().has_value();
  }));
  // The bridge is remembered as host and port with one blank between them, the form reconnectLast
  // reads.
  EXPECT_EQ(app().prefs().text("bridge.last"), "127.0.0.1 " + std::to_string(bridge->port()));
  // Framing goes to the bridge as a job of its own.
  EXPECT_EQ(finish(laser.runFrame({"G0X0Y0", "G1X10F3000"})), std::nullopt);
  EXPECT_EQ(laser.bridge()->status()->machine.job->name, "Frame");
  // A failed connection elsewhere leaves the bridge in place.
  EXPECT_EQ(failure(laser.useBridge("127.0.0.1", freeLoopbackPort())),
            "Can't reach the bridge. Check it's on and that this computer is on the same network.");
  EXPECT_TRUE(laser.bridge());
  // Disconnecting on purpose also forgets the bridge, so the next start does not connect to it
  // again.
  laser.disconnectBridge();
  EXPECT_FALSE(laser.bridge());
  EXPECT_EQ(app().prefs().text("bridge.last"), std::nullopt);
  EXPECT_FALSE(laser.isConnected());
}

TEST_F(RoadTest, TheBridgeUsedLastIsConnectedAgainAtStart) {
  // Written by hand in the form useBridge stores, as if an earlier run had left it.
  app().prefs().set("bridge.last", "127.0.0.1 " + std::to_string(bridge->port()));
  finish(assembly().laser().reconnectLast());
  ASSERT_TRUE(assembly().laser().bridge());
  EXPECT_FALSE(assembly().laser().reconnecting());
  EXPECT_EQ(assembly().laser().bridge()->status()->bridge.name, "Workshop");
}

TEST_F(RoadTest, ABridgeNamedInAProfileMakesThatProfileCurrent) {
  Json profile = AppState::newProfile(200, 150, 255);
  profile["bridgeName"] = "Workshop";
  const std::string id = profile["id"].get<std::string>();
  app().addProfile(profile);
  // Adding a profile does not select it. Without this check the last line could pass with the
  // bridge having done nothing.
  ASSERT_NE(app().currentID(), id);
  finish(assembly().laser().useBridge("127.0.0.1", bridge->port()));
  // The match is made on the name the bridge reports, not on its address.
  EXPECT_EQ(app().currentID(), id);
}

TEST_F(RoadTest, TheDeveloperSwitchesConnectAndJogThroughTheBridge) {
  const std::string connect = "127.0.0.1:" + std::to_string(bridge->port());
  // Connecting may already have put lines in the log, so the count is taken before the start-up
  // and the wait looks for growth.
  const size_t before = bridge->fake().lineCount();
  startUp(app(), assembly().laser(), {{"ORVA_CONNECT", connect}, {"ORVA_JOG", "5,-2.5"}});
  ASSERT_TRUE(assembly().laser().bridge());
  ASSERT_TRUE(bridge->fake().waitFor([&] { return bridge->fake().lineCount() > before; }));
  // The jog is relative (G91) and in millimetres (G21), with both numbers taken from the switch.
  EXPECT_EQ(bridge->fake().lines().back(), "$J=G91G21X5Y-2.5F3000");
}

TEST_F(RoadTest, AConnectSwitchWithoutAPortSaysSoAndConnectsNothing) {
  // The last bridge would answer: a refused switch still skips it.
  app().prefs().set("bridge.last", "127.0.0.1 " + std::to_string(bridge->port()));
  // One past the top, a negative number, a leading blank, and a number too large for 64 bits.
  for (const std::string port : {"65536", "-1", " 80", "99999999999999999999"}) {
    testing::internal::CaptureStderr();
    startUp(app(), assembly().laser(), {{"ORVA_CONNECT", "127.0.0.1:" + port}});
    const std::string said = testing::internal::GetCapturedStderr();
    // The whole output is compared, with the port quoted as it was typed, so the blank in " 80"
    // stays visible.
    EXPECT_EQ(said, "ORVA_CONNECT: \"" + port + "\" is not a port number from 1 to 65535.\n") << port;
    EXPECT_FALSE(assembly().laser().bridge()) << port;
  }
}

// Orva in direct mode on a bridge's raw port while the bridge road to the
// same bridge comes and goes: neither breaks the other, and the bridge
// refuses a job while the direct road drives the laser.
TEST(RoadsTogether, TheDirectRoadOnTheRawPortAndTheBridgeRoadKeepOutOfEachOthersWay) {
  // There is no fixture here to set up the application, so the test does it itself.
  roadApp();
  const auto dir = uniqueTempDir("orva-roads");
  {
    // The inner block ends the bridge and the data folder's use before the folder is deleted at
    // the end.
    const int raw = freeLoopbackPort();
    RunningBridge bridge(dir, {{"rawAddr", "127.0.0.1:" + std::to_string(raw)}});
    bridge.start();
    DataFolder home(dir);
    auto state = AppState::load();
    LaserController laser(*state);
    LaserMachine& machine = laser.machine();
    machine.connect("127.0.0.1", raw);
    // Being connected is not enough: the first status shows that the raw port really passes the
    // laser's answers through.
    ASSERT_TRUE(waitUntil([&] { return machine.isConnected() && machine.status().has_value(); }));

    finish(laser.useBridge("127.0.0.1", bridge.port()));
    ASSERT_TRUE(laser.bridge());
    // The bridge itself reports the raw port as taken, and its refusal below rests on that.
    EXPECT_TRUE(laser.bridge()->status()->machine.isPassthroughBusy());
    const size_t before = bridge.fake().lineCount();
    EXPECT_EQ(finish(laser.bridge()->run("Tray", {"G0X1", "G0X2"})),
              "the laser is busy: another program (LightBurn or Orva in direct mode) is connected on the raw port");
    EXPECT_EQ(bridge.fake().lineCount(), before);  // nothing of the job reached the laser
    EXPECT_TRUE(machine.isConnected());
    // The direct road still drives the laser, the bridge road watching.
    machine.send("G0X7Y3");
    ASSERT_TRUE(bridge.fake().waitFor([&] { return bridge.fake().lineCount() > before; }));
    EXPECT_EQ(bridge.fake().lines().back(), "G0X7Y3");
    laser.disconnectBridge();
    EXPECT_TRUE(machine.isConnected());
    // With the bridge road gone, the facade counts as connected through the direct road alone.
    EXPECT_TRUE(laser.isConnected());

    // With the direct road gone, the bridge takes the job.
    machine.disconnect();
    // The bridge may notice the closed raw connection a little later. The facade has no bridge at
    // this point, so a client of its own asks until the port is free.
    ASSERT_TRUE(waitUntil([&] {
      BridgeClient client("127.0.0.1", bridge.port());
      return !finish(client.status()).machine.isPassthroughBusy();
    }));
    finish(laser.useBridge("127.0.0.1", bridge.port()));
    EXPECT_EQ(finish(laser.bridge()->run("Tray", {"G0X1", "G0X2"})), std::nullopt);
    EXPECT_FALSE(machine.isConnected());
    state.reset();
  }
  // The folder may go only once the engine's pending writes are on disk, or one could land in a
  // folder already being removed.
  letEngineWritesLand(dir);
  std::filesystem::remove_all(dir);
}

TEST(JogSwitch, OnlyTwoFiniteNumbersMakeAJogLine) {
  EXPECT_EQ(splitJog("5,-2.5")->line, "$J=G91G21X5Y-2.5F3000");
  // The numbers are parsed and written anew, not copied: 0.10000 becomes 0.1 and +3 becomes 3.
  EXPECT_EQ(splitJog("0.10000,+3")->line, "$J=G91G21X0.1Y3F3000");
  // Without exactly two parts there is no plan at all. Two parts that aren't both plain numbers
  // give a plan with a refusal and no line, as the loop below checks.
  EXPECT_FALSE(splitJog("5"));
  EXPECT_FALSE(splitJog("1,2,3"));
  // 1e400 overflows to infinity. The entries with a line break or a semicolon would otherwise
  // carry further commands to the laser, and even a blank after the comma is refused.
  for (const char* bad : {"5,inf", "nan,1", "5,1e400", "5,-2.5\n$H", "1;M3 S1000,1", "X5,1", ",", "5, 1"}) {
    auto plan = splitJog(bad);
    ASSERT_TRUE(plan) << bad;
    EXPECT_FALSE(plan->line) << bad;
    EXPECT_NE(plan->refusal.find("nothing was sent"), std::string::npos) << bad;
  }
}

// What a GRBL controller keeps of G-code text: one line per line, without
// blanks, comments or empty lines, in capitals.
std::vector<std::string> grblLines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  bool comment = false;
  // Runs at each line break and once more at the end, so a last line without a break counts. An
  // unclosed bracket comment ends with its line.
  auto flush = [&] {
    if (!line.empty() && line != "%") out.push_back(line);
    line.clear();
    comment = false;
  };
  // For example "g1 x10 (cut) f300 ; end" becomes "G1X10F300". The line break is tested before the
  // comment flag, so it ends the line even inside a comment.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      flush();
      continue;
    }
    if (comment) {
      comment = c != ')';
      continue;
    }
    if (c == '(') comment = true;
    else if (c == ';') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c != ' ' && c != '\t' && c != '\r') line += char(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  flush();
  return out;
}

TEST_F(RoadTest, ADesignOfOneShapeBurnsThroughTheBridgeAsTheEngineMadeIt) {
  AppState& s = app();
  ScopedWindow<Shell> window(assembly());
  Shell* shell = window.content;
  QWidget* scope = shell->parentWidget();
  // Questions are answered with yes, while a problem message fails the test, so an error on the
  // way can't pass unseen.
  setDialogAnswerers([](const QString&, const QString&) { return true; },
                     [](const QString& m) { ADD_FAILURE() << "problem shown: " << m.toStdString(); });

  const std::string svg = (dir / "one.svg").string();
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the import reads it.
  std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>"
                        "<rect x='10' y='10' width='30' height='20' fill='none' stroke='black'/></svg>";
  ASSERT_FALSE(s.run("importDrawing", Json{{"kind", "svg"}, {"data", "file:" + svg}, {"name", "one.svg"}}));
  // The engine is asked directly, before any button is pressed, so the expected text does not come
  // from the road being tested.
  const std::string expected = Engine::shared().call("prepareBurn", Json::object())["text"].get<std::string>();
  const std::vector<std::string> want = grblLines(expected);
  // Guards against an almost empty job, which would make the comparison at the end worthless.
  ASSERT_GT(want.size(), 4u);

  child<PillButton>(child<DesignScreen>(shell, "designScreen"), "sendButton")->click();
  BurnPreview* preview = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (preview = scope->findChild<BurnPreview*>()) != nullptr; }));
  child<PillButton>(preview, "previewSend")->click();
  ASSERT_TRUE(s.pendingJob());

  auto* tab = qobject_cast<LaserTab*>(child<QWidget>(shell, "laserTab"));
  ASSERT_TRUE(waitUntil([&] { return tab->isVisible(); }));
  auto* connect = qobject_cast<ConnectView*>(tab->current());
  ASSERT_TRUE(connect);
  child<PickerRow>(connect, "modePicker")->choose(true);
  child<QLineEdit>(connect, "hostField")->setText("127.0.0.1");
  child<QLineEdit>(connect, "portField")->setText(QString::number(bridge->port()));
  child<LinkText>(connect, "connectRow")->tap();
  BridgeView* view = nullptr;
  // Both conditions matter: the button can be there before it has an action, and a tap at that
  // moment would start nothing.
  ASSERT_TRUE(waitUntil([&] {
    view = qobject_cast<BridgeView*>(tab->current());
    return view && view->jobControl("Start burn") &&
           static_cast<Tappable*>(view->jobControl("Start burn"))->hasAction();
  }));
  EXPECT_EQ(child<LaserScreen>(view, "laserScreen")->title(), "Workshop");
  EXPECT_EQ(view->stateText(), "Idle");

  // Taken after connecting, so lines sent while the bridge was being set up stay out of the
  // comparison.
  const size_t before = bridge->fake().lineCount();
  static_cast<Tappable*>(view->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto& st = assembly().laser().bridge()->status();
        return st && st->machine.job && st->machine.job->state == BridgeJobState::completed;
      },
      30000));
  // The bridge's total matches the stripped lines, so blank lines and comments don't count towards
  // progress.
  EXPECT_EQ(assembly().laser().bridge()->status()->machine.job->total, static_cast<long long>(want.size()));
  const auto lines = bridge->fake().lines();
  // Same lines, same order, nothing added: what reaches the laser is what the engine wrote.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), want);
  EXPECT_FALSE(bridge->fake().overflowed());
  // The view learns of the end by its own status change, so its text is waited for separately.
  ASSERT_TRUE(waitUntil([&] { return view->jobTexts().join("|").contains("finished in"); }));
}

}  // namespace
