// The laser tab's bridge screens with the real bridge behind them: the
// connect screen's found bridges and This computer panel, the bridge view,
// and the rules they show. ORVA_TEST_SHOTS names a folder to save pictures
// of the screens in.
#include <QKeySequence>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "child.h"
#include "elided_text.h"
#include "fake_grbl.h"
#include "group_card.h"
#include "laser/bridge_browser.h"
#include "laser/bridge_client.h"
#include "laser/bridge_controller.h"
#include "laser/bridge_host.h"
#include "laser/bridge_view.h"
#include "laser/connect_view.h"
#include "laser/flow_text.h"
#include "laser/jog_card.h"
#include "laser/laser_controller.h"
#include "laser/laser_screen.h"
#include "laser/laser_tab.h"
#include "laser/picker_row.h"
#include "laser/this_computer_panel.h"
#include "laser_controls.h"
#include "mdns_lab.h"
#include "road_fixture.h"
#include "toggle_switch.h"

namespace {

// Does nothing when the variable is not set, so a plain run takes no pictures. The result of the
// save is not looked at: a folder that can't be written to costs the picture, not the test.
void shot(QWidget* w, const char* name) {
  const char* folder = std::getenv("ORVA_TEST_SHOTS");
  if (!folder) return;
  // Rows rebuilt just now are laid out by events already posted.
  QCoreApplication::sendPostedEvents();
  // Goes once more through the queue for layout requests alone, so the grab below shows rows at
  // their final places rather than where they stood before the rebuild.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  w->grab().save(QString(folder) + "/" + name + ".png");
}

// The laser tab in a window of the program's size, on its own state.
struct TabWindow : ScopedWindow<LaserTab> {
  using ScopedWindow::ScopedWindow;
  // Asked anew on each call, because the tab swaps its view when a bridge is connected or dropped.
  // It gives null while the other view is up, and the tests wait on that null to see the change; a
  // pointer kept across a swap would be stale.
  ConnectView* connect() const { return qobject_cast<ConnectView*>(content->current()); }
  BridgeView* bridge() const { return qobject_cast<BridgeView*>(content->current()); }
};

// Each test gets a data folder, a state loaded after that folder is set up, and a shell assembly
// built on that state. The tests reach the bridge host, the browser and the connected bridge
// through assembly->laser(), and build their windows on the same assembly, so a window shows what
// a test did to the laser directly.
class ScreensTest : public ::testing::Test {
 protected:
  // The environment is set for every test and not once for all, since one test below takes
  // ORVA_BRIDGE away again.
  void SetUp() override {
    roadApp();
    ::setenv("ORVA_BRIDGE", bridgeProgram().c_str(), 1);
    ::setenv("ORVA_BRIDGE_TEST_SPEEDUP", "20", 1);
    dir = uniqueTempDir("orva-screens");
    home = std::make_unique<DataFolder>(dir);
    state = AppState::load();
    assembly = std::make_unique<ShellAssembly>(*state);
  }
  // The order matters. The local bridge is stopped while its host still exists, the assembly goes
  // before the state it was built on, and writes still under way land before the folder is
  // removed, or they could meet a folder that is gone. Stop also runs after tests that never
  // launched the host, so it has to finish then too.
  void TearDown() override {
    setDialogAnswerers({}, {});
    finish(assembly->laser().bridgeHost().stop());
    assembly.reset();
    state.reset();
    letEngineWritesLand(dir);
    std::filesystem::remove_all(dir);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus().c_str(),
             1);  // no bridge of a test announces itself on this computer's network
  }
  // Declared in the order they are built: C++ destroys members in reverse, so the assembly would
  // go before the state, and the state before the data folder, even without the resets in
  // TearDown.
  std::filesystem::path dir;
  std::unique_ptr<DataFolder> home;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ShellAssembly> assembly;
};

// One road from discovery to a stopped job: the lab announces two bridges, a tap on one row swaps
// the connect view for the bridge view, and that view is then read while a job runs and after it
// is stopped.
TEST_F(ScreensTest, FoundBridgesAreListedAndOneIsConnectedWithAClick) {
  MdnsLab lab;
  ASSERT_FALSE(lab.problem()) << *lab.problem();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", lab.busA().c_str(), 1);
  RunningBridge bridge(dir);
  bridge.start();
  // The bridge listens on this side's loopback; its announcement says so.
  ASSERT_TRUE(lab.publishAddress("lab-bridge.local", "127.0.0.1"));
  // This entry carries the real bridge's port and the address published above, so tapping its row
  // gets through. Garage Pi is there only to be listed; the test never connects to it.
  ASSERT_TRUE(lab.publish("Workshop", "_orva._tcp", bridge.port(), "lab-bridge.local"));
  ASSERT_TRUE(lab.publish("Garage Pi", "_orva._tcp", 8023));
  TabWindow w(*assembly);
  ASSERT_TRUE(w.connect());
  // Workshop was published first but is expected second: the names are compared in alphabetical
  // order, not in order of arrival.
  ASSERT_TRUE(waitUntil(
      [&] {
        return w.connect()->foundNames() == QStringList({"Garage Pi", "Workshop"});
      },
      20000))
      << w.connect()->foundNames().join(",").toStdString();
  shot(&w.window, "connect-found");
  w.connect()->foundRow("Workshop")->tap();
  ASSERT_TRUE(waitUntil([&] { return w.bridge() != nullptr; }));
  EXPECT_EQ(w.bridge()->controller().host(), "127.0.0.1");
  EXPECT_EQ(w.bridge()->controller().port(), bridge.port());
  EXPECT_FALSE(assembly->laser().browser().running());  // discovery ends with the connect screen

  // The bridge view during a job.
  bridge.fake().setAutoConsume(false);
  std::vector<std::string> lines;
  // The 400 lines go round X0 to X39. Their number matters more than their path: the job must
  // still have lines left when Stop is tapped.
  for (int i = 0; i < 400; ++i) lines.push_back("G1X" + std::to_string(i % 40) + "Y5F1200");
  ASSERT_EQ(finish(w.bridge()->controller().run("Coaster set", lines)), std::nullopt);
  // The fake laser takes 130 of the 400 lines and then holds still, so the job can't finish by
  // itself. The wait below asks for only 100 done, which leaves room for lines taken but not yet
  // reported.
  bridge.fake().allow(130);
  ASSERT_TRUE(waitUntil([&] {
    const auto& s = w.bridge()->controller().status();
    return s && s->machine.job && s->machine.job->done >= 100;
  }));
  // Waited for separately: the controller may hold the new status before the view has drawn its
  // texts from it.
  ASSERT_TRUE(waitUntil([&] { return w.bridge()->jobTexts().join("|").contains("lines"); }));
  const QString texts = w.bridge()->jobTexts().join("|");
  EXPECT_TRUE(texts.contains("Coaster set")) << texts.toStdString();
  EXPECT_TRUE(texts.contains("Running on the bridge")) << texts.toStdString();
  EXPECT_TRUE(w.bridge()->jobControl("Pause"));
  shot(&w.window, "bridge-job");
  // Set before the tap, so a problem told while stopping fails the test with its own words instead
  // of waiting in a dialog for an answer.
  setDialogAnswerers({}, [](const QString& m) { ADD_FAILURE() << "problem shown: " << m.toStdString(); });
  child<BigButton>(w.bridge(), "stopButton")->tap();
  // Checks the stop twice, first in the status the bridge reports and then in the sentence on the
  // screen, so a failure tells which of the two is missing.
  ASSERT_TRUE(waitUntil([&] {
    const auto& s = w.bridge()->controller().status();
    return s && s->machine.job && s->machine.job->state == BridgeJobState::stopped;
  }));
  ASSERT_TRUE(waitUntil([&] { return w.bridge()->jobTexts().join("|").contains("Coaster set stopped at line"); }));
}

// Follows the panel from switch off to a connected view: the click must save the usb choice and
// start the host, the status line must name the laser found, and only then is the connect row
// tapped.
TEST_F(ScreensTest, TheUsbSwitchStartsTheLocalBridgeAndItsRowConnects) {
  FakeGrbl fake(dir.string());
  BridgeHost& host = assembly->laser().bridgeHost();
  host.usePort(freeLoopbackPort());
  // A copy is changed and then saved to the preferences. Its usb choice is left alone here,
  // because the click on the switch has to turn it on; the check of host.settings().usb further
  // down rests on that.
  HostSettings s = host.settings();
  s.port = fake.port();
  s.baud = 115200;
  s.name = "Bench";
  s.share = false;
  s.save(state->prefs());
  TabWindow w(*assembly);
  ThisComputerPanel* panel = child<ThisComputerPanel>(w.connect(), "thisComputer");
  EXPECT_EQ(panel->footnote(),
            "For a laser plugged into this computer: Orva runs Orva Bridge for it, so no Raspberry Pi is needed.");
  EXPECT_TRUE(child<PickerRow>(panel, "portPicker")->isHidden());
  QTest::mouseClick(child<Switch>(panel, "usbSwitch"), Qt::LeftButton);
  // Either state will do: the host may already have passed from starting to running by the time
  // the condition is first looked at.
  ASSERT_TRUE(waitUntil([&] { return host.state() == HostState::starting || host.state() == HostState::running; }));
  EXPECT_TRUE(host.settings().usb);
  ASSERT_TRUE(waitUntil(
      [&] { return panel->statusText() == "Grbl 1.1h on " + QString::fromStdString(fake.port()) + " at 115200 baud"; },
      20000))
      << panel->statusText().toStdString();
  // The footnote has changed from the offer shown before the click to a statement of who can use
  // the laser; with share off, that is this computer alone.
  EXPECT_EQ(panel->footnote(), "Only Orva on this computer can use the laser.");
  EXPECT_EQ(child<PickerRow>(panel, "portPicker")->valueText(), QString::fromStdString(fake.port()));
  EXPECT_EQ(child<PickerRow>(panel, "baudPicker")->valueText(), "115200");
  panel->toggleLog();
  EXPECT_TRUE(panel->logText().contains("Orva started Orva Bridge (this computer only)"));
  // An assertion and not an expectation, because the tap below would do nothing on a row without
  // an action and the test would then only run into its time limit.
  ASSERT_TRUE(child<LinkText>(panel, "usbConnectRow")->hasAction());
  shot(&w.window, "this-computer");
  child<LinkText>(panel, "usbConnectRow")->tap();
  ASSERT_TRUE(waitUntil([&] { return w.bridge() != nullptr; }));
  EXPECT_TRUE(w.bridge()->controller().isLocal());
  // The title is the name saved in the settings above, not the loopback address the view is
  // connected to.
  EXPECT_EQ(child<LaserScreen>(w.bridge(), "laserScreen")->title(), "Bench");
  const auto rows = w.bridge()->infoRows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<QString, QString>("Shared with iPads", "Off")), rows.end());
}

// Disconnecting is about this program's connection only. The test drops the bridge in the middle
// of a job, then asks the bridge itself, over a second connection, whether the job still runs.
TEST_F(ScreensTest, DisconnectDropsTheBridgeAndLeavesItsJobRunning) {
  RunningBridge bridge(dir);
  bridge.start();
  finish(assembly->laser().useBridge("127.0.0.1", bridge.port()));
  // Without this the fake laser would work off both lines at once, and the job could be over
  // before the disconnect that is meant to happen during it.
  bridge.fake().setAutoConsume(false);
  ASSERT_EQ(finish(assembly->laser().bridge()->run("Sign", {"G1X1F100", "G1X2F100"})), std::nullopt);
  TabWindow w(*assembly);
  ScopedWindow<LaserToolbarAction> bar(*assembly);
  LaserToolbarButton* disconnect = child<LaserToolbarButton>(bar.content, "toolbarButton");
  EXPECT_FALSE(disconnect->isHidden());
  EXPECT_EQ(disconnect->label(), "Disconnect");
  EXPECT_FALSE(disconnect->destructive());
  ASSERT_TRUE(disconnect->hasAction());  // even during the bridge's job
  // Kept for its length: the search at the end starts there, so only what reached the laser after
  // the disconnect counts.
  const std::string eventsBefore = bridge.fake().events();
  disconnect->setOnTap({});  // taken over below, as a tap does
  assembly->laser().disconnectBridge();
  ASSERT_TRUE(waitUntil([&] { return w.connect() != nullptr; }));
  // The remembered bridge is cleared as well, not just the connection.
  EXPECT_EQ(state->prefs().text("bridge.last"), std::nullopt);
  // A client of the test's own, since the controller that would have reported the job went with
  // the disconnect.
  BridgeClient client("127.0.0.1", bridge.port());
  EXPECT_EQ(finish(client.status()).machine.job->state, BridgeJobState::running);
  // The exclamation mark is GRBL's feed hold, the byte that would pause the laser under the
  // running job.
  EXPECT_EQ(bridge.fake().events().find('!', eventsBefore.size()), std::string::npos);  // nothing was sent
}

TEST_F(ScreensTest, TheMoveCardJogsThroughTheBridge) {
  RunningBridge bridge(dir);
  bridge.start();
  // Set before the view exists. The 10 comes back as the Y10 in the line expected at the laser.
  state->prefs().set("jog.step", 10);
  finish(assembly->laser().useBridge("127.0.0.1", bridge.port()));
  TabWindow w(*assembly);
  // The card can be there before its arrows may be used, so the wait is for the arrow's action; a
  // tap without one would send nothing.
  ASSERT_TRUE(waitUntil([&] { return w.bridge() && child<JogCard>(w.bridge(), "jogCard")->arrow(0)->hasAction(); }));
  setDialogAnswerers({}, [](const QString& m) { ADD_FAILURE() << "problem shown: " << m.toStdString(); });
  const size_t before = bridge.fake().lineCount();
  child<JogCard>(w.bridge(), "jogCard")->arrow(0)->tap();
  ASSERT_TRUE(waitUntil([&] { return bridge.fake().lineCount() > before; })) << w.bridge()->controller().busy();
  // A GRBL jog command: G91 makes the 10 a distance from where the head is, G21 makes it
  // millimetres. Arrow 0 is the one toward plus Y. The feed is read from the card and cut to a
  // whole number, so the check holds whatever feed the card starts with.
  EXPECT_EQ(bridge.fake().lines().back(),
            "$J=G91G21Y10F" + std::to_string(static_cast<int>(child<JogCard>(w.bridge(), "jogCard")->feed())));
  // Lets the jog's request finish before the window and the bridge are taken down.
  ASSERT_TRUE(waitUntil([&] { return !w.bridge()->controller().busy(); }));
}

// A read the bridge never answers fails only at its time limit; the age of
// the last status tells of the silence sooner, and it ends when the bridge
// answers again.
TEST_F(ScreensTest, ABridgeThatFallsSilentIsToldBeforeItsReadGivesUp) {
  RunningBridge bridge(dir);
  bridge.start();
  finish(assembly->laser().useBridge("127.0.0.1", bridge.port()));
  TabWindow w(*assembly);
  ASSERT_TRUE(waitUntil([&] { return w.bridge() && w.bridge()->stateText() == "Idle"; }));
  EXPECT_FALSE(w.bridge()->notAnsweringShown());
  bridge.freeze();
  ASSERT_TRUE(waitUntil([&] { return w.bridge()->notAnsweringShown(); }));
  // This is what tells the two signs apart: the notice is up while the controller still counts the
  // bridge as reachable, so it came from the age of the last status and not from a failed read.
  EXPECT_TRUE(w.bridge()->controller().reachable()) << "told only once the read failed";
  EXPECT_EQ(w.bridge()->stateColour(), OrvaColour::grey);
  bridge.thaw();
  ASSERT_TRUE(waitUntil([&] { return !w.bridge()->notAnsweringShown(); }));
  // The thawed bridge's own last report of its laser is as old as the
  // freeze: it says so until its next poll of the laser is answered.
  ASSERT_TRUE(waitUntil([&] { return w.bridge()->stateColour() == OrvaColour::green; }));
}

TEST_F(ScreensTest, StartBurnRestsWhileTheBridgesLaserIsInAlarm) {
  RunningBridge bridge(dir);
  bridge.start();
  finish(assembly->laser().useBridge("127.0.0.1", bridge.port()));
  // A pending job is what puts Start burn on the bridge view, so it is set before the window is
  // built.
  PendingJob job;
  job.name = "Coaster";
  job.lines = {"G1X1Y1F1000", "G1X2Y1"};
  job.bounds = std::vector<double>{1, 1, 1, 0.1};
  state->setPendingJob(job);
  TabWindow w(*assembly);
  // Looks the button up again each time, because the view may rebuild its job controls when the
  // status changes. It gives null while there is no bridge view or no such control, so every use
  // checks it first.
  auto start = [&] { return w.bridge() ? qobject_cast<Tappable*>(w.bridge()->jobControl("Start burn")) : nullptr; };
  ASSERT_TRUE(waitUntil([&] { return start() && start()->hasAction(); }));
  bridge.fake().setState("Alarm");
  ASSERT_TRUE(waitUntil([&] { return w.bridge()->stateText() == "Alarm"; }));
  // The button must stay in its place and lose only its action; checking the action alone would
  // run into a null pointer if the control had gone.
  ASSERT_TRUE(start());
  EXPECT_FALSE(start()->hasAction()) << "GRBL refuses every line in Alarm";
  bridge.fake().setState("Idle");
  ASSERT_TRUE(waitUntil([&] { return start() && start()->hasAction(); }));
}

// Where a widget lies in its window.
QRect inWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Starts at the parent, so the widget itself is never the answer, and returns the nearest match
// going outward, or null when the chain of parents ends without one.
template <class T>
T* enclosing(QWidget* w) {
  for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
    if (auto* found = qobject_cast<T*>(up)) return found;
  return nullptr;
}

// Goes a step further than the layout pass in shot() by also running the events pending now, once.
// Work that arrives later is not waited for, so heights that take several rounds to settle are
// polled with waitUntil.
void settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
}

// A path with no place to break would push its row, card and window wider if any of them took its
// full length as their minimum. The test puts it in the picker and in the log and checks both
// against the card, then that the log's end can be scrolled to.
TEST_F(ScreensTest, ALongPortPathKeepsToTheCardAtTheSmallestWindow) {
  BridgeHost& host = assembly->laser().bridgeHost();
  host.usePort(freeLoopbackPort());
  // No blank to wrap at anywhere in it.
  const std::string longPort = "/dev/serial/by-id/usb-" + std::string(200 - 22, 'x');
  // The path is 200 characters long: 22 of prefix and 178 times the letter x. Here usb is set as
  // well, so launch() below starts the bridge without a click on the switch.
  HostSettings s = host.settings();
  s.usb = true;
  s.port = longPort;
  s.baud = 115200;
  s.name = "Bench";
  s.share = false;
  s.save(state->prefs());
  TabWindow w(*assembly);
  w.window.resize(900, 560);
  finish(host.launch());
  ThisComputerPanel* panel = child<ThisComputerPanel>(w.connect(), "thisComputer");
  // The bridge runs and says, in the log and the status line, why it can't
  // open the port: the path is in both.
  ASSERT_TRUE(waitUntil(
      [&] {
        // All three are needed: the bridge runs, has given a status, and has logged why it waits.
        // The log line is the last link, as the text measured below has to contain the path.
        return host.state() == HostState::running && host.status() &&
               ThisComputerPanel::waitingReason(host.log()).has_value();
      },
      20000));
  panel->toggleLog();
  settle();
  // A window grows past the size asked for when its layout needs more. Were it wider than 900
  // here, the comparisons below would pass without proving anything.
  ASSERT_EQ(w.window.width(), 900);
  GroupCard* card = enclosing<GroupCard>(child<PickerRow>(panel, "portPicker"));
  ASSERT_TRUE(card);
  const QRect cardRect = inWindow(card);
  EXPECT_LE(cardRect.right(), w.window.width());
  // The rows can be as narrow as the card: nothing of them is cut off by it.
  EXPECT_LE(panel->minimumSizeHint().width(), card->width());
  EXPECT_LE(child<PickerRow>(panel, "portPicker")->minimumSizeHint().width(),
            child<PickerRow>(panel, "portPicker")->width());
  EXPECT_LE(inWindow(child<PickerRow>(panel, "portPicker")).right(), cardRect.right());
  // The row keeps the whole path as its value and shortens only what it draws, with the cut at the
  // end so that the start still reads.
  EXPECT_EQ(child<PickerRow>(panel, "portPicker")->valueText(), QString::fromStdString(longPort));
  const QString shown = child<PickerRow>(panel, "portPicker")->shownValueText();
  EXPECT_TRUE(shown.startsWith("/dev/serial/by-id/usb-x") && shown.endsWith(QString::fromUtf8("…")))
      << shown.toStdString();

  FlowText* log = child<FlowText>(panel, "logView");
  ASSERT_TRUE(log->isVisible());
  EXPECT_TRUE(log->text().contains(QString::fromStdString(longPort)));
  EXPECT_LE(inWindow(log).right(), cardRect.right());
  EXPECT_LE(inWindow(log).bottom(), inWindow(card).bottom());
  // Every line the log holds, the last one too, fits in the height it gets
  // once the rows have taken their heights for the card's width.
  ASSERT_TRUE(waitUntil([&] { return log->height() >= log->heightForWidth(log->width()); }, 5000))
      << log->height() << " high for " << log->heightForWidth(log->width());
  auto* scroller = enclosing<QScrollArea>(log);
  ASSERT_TRUE(scroller);
  // Scrolled once the page has grown to hold the rows.
  QWidget* page = scroller->widget();
  // The scroll area can go no further than the page's present height, so scrolling earlier would
  // stop short of the log's end.
  ASSERT_TRUE(waitUntil([&] { return page->height() >= page->heightForWidth(page->width()); }, 5000));
  // (By its rectangle: for a text view Qt scrolls to the text cursor.)
  const QPoint logEnd = log->mapTo(page, QPoint(0, log->height() - 1));
  scroller->ensureVisible(logEnd.x(), logEnd.y());
  settle();
  const QRect inView(log->mapTo(scroller->viewport(), QPoint(0, 0)), log->size());
  // Only the lower left corner is checked, because a long log may be taller than the viewport and
  // then could not fit whole.
  EXPECT_TRUE(scroller->viewport()->rect().contains(inView.bottomLeft()))
      << inView.y() << "+" << inView.height() << " in " << scroller->viewport()->height();
  shot(&w.window, "this-computer-long-port");
}

// Two texts with the same font and the same ten lines differ only in their line factor. At a width
// of 400 these short words don't wrap, so the ratio of the heights is the ratio of the line
// heights; the tolerance takes up rounding.
TEST(PanelRules, LogLinesStandAtALineHeightOf135Percent) {
  roadApp();
  FlowText tight(monospacedFont(11), Qt::black, 1.0), airy(monospacedFont(11), Qt::black, 1.35);
  const QString lines = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten";
  tight.setText(lines);
  airy.setText(lines);
  const double ratio = double(airy.heightForWidth(400)) / tight.heightForWidth(400);
  EXPECT_NEAR(ratio, 1.35, 0.05);
  EXPECT_EQ(airy.text(), lines);
}

// Qt reads a single ampersand in a menu text as the mark of a shortcut letter and doesn't draw it,
// so the row has to escape it in the menu while its own label stays as given.
TEST(PanelRules, AChoiceWithAnAmpersandShowsAsTypedInItsMenu) {
  roadApp();
  QWidget window;
  QVariant picked;
  auto* row = new PickerRow(
      "Port", {{QString("a"), "USB Serial"}, {QString("b"), "Jim & Sons CH340"}},
      [&](const QVariant& v) { picked = v; }, &window);
  row->setValue(QString("a"));
  window.show();
  QMenu* menu = row->open();
  ASSERT_NE(menu, nullptr);
  QStringList shown;
  for (QAction* a : menu->actions()) {
    // iconText() is the action's text with the shortcut marks taken out, so it gives what a reader
    // of the menu sees; text() would still hold the escaped form.
    shown << a->iconText();
    EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
  }
  EXPECT_EQ(shown, (QStringList{"USB Serial", "Jim & Sons CH340"}));
  menu->actions().at(1)->trigger();
  // The callback receives the choice's value, b, and not its label.
  EXPECT_EQ(picked, QVariant(QString("b")));
  menu->close();
}

// The local bridge's choices, for the fake laser on `port`.
void plugIn(AppState& state, LaserController& laser, const std::string& port, const std::string& name = "Bench") {
  BridgeHost& host = laser.bridgeHost();
  host.usePort(freeLoopbackPort());
  HostSettings s = host.settings();
  // Switched on directly, so the tests that use this start the bridge with launch() and need no
  // click.
  s.usb = true;
  s.port = port;
  s.baud = 115200;
  s.name = name;
  s.share = false;  // loopback only in tests
  s.save(state.prefs());
}

// Both ways to the program are closed: the variable is unset and the program folder is an empty
// one made for the test. The host then reports missing, and the switch must not change the saved
// choice.
TEST_F(ScreensTest, WithoutTheBridgeProgramThePanelSaysSoAndTheSwitchStaysPut) {
  ::unsetenv("ORVA_BRIDGE");
  BridgeHost& host = assembly->laser().bridgeHost();
  std::filesystem::create_directories(dir / "app");
  host.useProgramFolder(dir / "app");
  plugIn(*state, assembly->laser(), "/dev/ttyUSB0");
  TabWindow w(*assembly);
  finish(host.launch());
  ThisComputerPanel* panel = child<ThisComputerPanel>(w.connect(), "thisComputer");
  ASSERT_EQ(host.state(), HostState::missing);
  EXPECT_EQ(panel->statusText(), "This copy of Orva doesn't include Orva Bridge.");
  EXPECT_FALSE(child<LinkText>(panel, "usbConnectRow")->hasAction());
  // Inactive in both positions: a click changes nothing.
  QTest::mouseClick(child<Switch>(panel, "usbSwitch"), Qt::LeftButton);
  QCoreApplication::processEvents();
  // plugIn() had turned usb on, so a click that got through would show here as off.
  EXPECT_TRUE(host.settings().usb);
  EXPECT_TRUE(child<Switch>(panel, "usbSwitch")->isOn());
  EXPECT_EQ(host.state(), HostState::missing);
  EXPECT_EQ(panel->messageText(), QString());
  EXPECT_EQ(panel->footnote(), "Only Orva on this computer can use the laser.");
}

// The test shows the filter from both sides: while this computer's bridge runs, the entry with its
// name is hidden, and once it is stopped the same entry is listed.
TEST_F(ScreensTest, TheBridgeThisComputerRunsIsLeftOutOfTheFoundBridges) {
  FakeGrbl fake(dir.string());
  plugIn(*state, assembly->laser(), fake.port());
  BridgeHost& host = assembly->laser().bridgeHost();
  finish(host.launch());
  ASSERT_TRUE(waitUntil([&] { return host.state() == HostState::running && host.status(); }, 20000));
  MdnsLab lab;
  ASSERT_FALSE(lab.problem()) << *lab.problem();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", lab.busA().c_str(), 1);
  // This computer's bridge as the network hears it, and another one.
  ASSERT_TRUE(lab.publish("Bench", "_orva._tcp", 8023));
  ASSERT_TRUE(lab.publish("Garage Pi", "_orva._tcp", 8023));
  TabWindow w(*assembly);
  // The browser must hold both entries first. Otherwise the list with Garage Pi alone could pass
  // simply because Bench had not been heard yet.
  ASSERT_TRUE(waitUntil([&] { return assembly->laser().browser().found().size() == 2; }, 20000)) << [&] {
    std::string all;
    for (const auto& f : assembly->laser().browser().found()) all += f.fullName + "|";
    return all + (assembly->laser().browser().running() ? " running" : " not running");
  }();
  ASSERT_TRUE(waitUntil([&] { return w.connect()->foundNames() == QStringList({"Garage Pi"}); }))
      << w.connect()->foundNames().join(",").toStdString();
  // Once this computer's bridge is stopped, a bridge of that name is another's.
  finish(host.stop());
  ASSERT_TRUE(waitUntil([&] {
    return w.connect()->foundNames() == QStringList({"Bench", "Garage Pi"});
  })) << w.connect()->foundNames().join(",").toStdString();
}

// The status line is compared with exact percentages, so the fake laser is held and let go by
// counted lines: 50 of 200 gives the 25 % that must stay the same through pause and resume.
TEST_F(ScreensTest, ThePanelsLineFollowsTheLocalJobThroughPauseAndAnError) {
  FakeGrbl fake(dir.string());
  plugIn(*state, assembly->laser(), fake.port());
  BridgeHost& host = assembly->laser().bridgeHost();
  TabWindow w(*assembly);
  finish(host.launch());
  ThisComputerPanel* panel = child<ThisComputerPanel>(w.connect(), "thisComputer");
  ASSERT_TRUE(waitUntil([&] { return panel->statusText().startsWith("Grbl 1.1h on "); }, 20000))
      << panel->statusText().toStdString();
  // Done only after the panel has shown the laser's greeting, so the connection is made with a
  // laser that answers freely.
  fake.setAutoConsume(false);  // the job moves only as far as the test lets it
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back("G1X" + std::to_string(i % 40) + "Y5F1200");
  lines[60] = "G1X1Y7F1200";  // the one line the laser refuses
  fake.setReply(lines[60], {"error:20"});
  BridgeClient client("127.0.0.1", host.port());
  finish(client.startJob("Sign", lines));
  fake.allow(50);
  const auto shows = [&](const char* text) {
    return waitUntil([&] { return panel->statusText() == QString::fromUtf8(text); });
  };
  EXPECT_TRUE(shows("Sign: running, 25 %")) << panel->statusText().toStdString();
  EXPECT_TRUE(host.jobActive());
  EXPECT_FALSE(child<Switch>(panel, "usbSwitch")->isHidden());
  finish(client.pause());
  EXPECT_TRUE(shows("Sign: paused, 25 %")) << panel->statusText().toStdString();
  finish(client.resume());
  EXPECT_TRUE(shows("Sign: running, 25 %")) << panel->statusText().toStdString();
  // The job's 61st line is refused: the bridge holds the head. The lines
  // already in the laser's buffer still count as done.
  fake.allow(20);
  EXPECT_TRUE(waitUntil([&] {
    // Taken as a copy, empty while there is no status, so the state, the count and the percentage
    // all come from one report. The count is not fixed, as it depends on how many lines were in
    // the buffer: 61 done reads 30 %, 70 done reads 35 %, both by whole-number division.
    const auto& job = host.status() ? host.status()->machine.job : std::nullopt;
    return job && job->state == BridgeJobState::pausedOnError && job->done >= 61 &&
           panel->statusText() == "Sign: held after an error, " + QString::number(job->done * 100 / 200) + " %";
  })) << panel->statusText().toStdString();
  finish(client.stop());
  EXPECT_TRUE(waitUntil([&] { return panel->statusText().startsWith("Grbl 1.1h on "); }))
      << panel->statusText().toStdString();
}

// The name is followed through each place that shows it: the found row, the title and the
// information card. None may widen the window, and at the smallest size each has to stay within
// its own bounds.
TEST_F(ScreensTest, ABridgeNameOfSixtyCharactersKeepsToTheWindow) {
  const std::string name(60, 'W');  // the widest letter, all the way
  MdnsLab lab;
  ASSERT_FALSE(lab.problem()) << *lab.problem();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", lab.busA().c_str(), 1);
  // The bridge is given the same name as its announcement, because after connecting the title is
  // compared with the name too.
  RunningBridge bridge(dir, {{"name", name}});
  bridge.start();
  ASSERT_TRUE(lab.publishAddress("lab-bridge.local", "127.0.0.1"));
  ASSERT_TRUE(lab.publish(name, "_orva._tcp", bridge.port(), "lab-bridge.local"));
  TabWindow w(*assembly);
  w.window.resize(900, 560);
  ASSERT_TRUE(
      waitUntil([&] { return w.connect()->foundNames() == QStringList({QString::fromStdString(name)}); }, 20000))
      << w.connect()->foundNames().join(",").toStdString() << [&] {
           std::string all;
           for (const auto& f : assembly->laser().browser().found()) all += f.fullName + "|";
           return all + (assembly->laser().browser().running() ? " running" : " not running");
         }();
  settle();
  LinkText* row = w.connect()->foundRow(QString::fromStdString(name));
  ASSERT_TRUE(row);
  GroupCard* card = enclosing<GroupCard>(row);
  ASSERT_TRUE(card);
  EXPECT_LE(inWindow(card).right(), w.window.width());
  EXPECT_LE(inWindow(row).right(), inWindow(card).right()) << "the name runs past its card";
  shot(&w.window, "connect-long-name");
  row->tap();
  ASSERT_TRUE(waitUntil([&] { return w.bridge() != nullptr; }));
  settle();
  EXPECT_EQ(child<LaserScreen>(w.bridge(), "laserScreen")->title(), QString::fromStdString(name));
  EXPECT_LE(w.bridge()->minimumSizeHint().width(), w.window.width()) << "the name widens the bridge view";
  EXPECT_LE(inWindow(w.bridge()).right(), w.window.width());
  // The information card cuts the name at its end, so its start still reads.
  ElidedText* value = nullptr;
  // Matched by the full text, which the label keeps even when it draws a shortened one; the
  // visible part is checked separately through shownText().
  for (auto* v : w.bridge()->findChildren<ElidedText*>("value"))
    if (v->text() == QString::fromStdString(name)) value = v;
  ASSERT_TRUE(value) << "no Bridge row holding the name";
  EXPECT_TRUE(value->shownText().startsWith("WWW")) << value->shownText().toStdString();
  EXPECT_TRUE(value->shownText().endsWith(QString::fromUtf8("…"))) << value->shownText().toStdString();
  shot(&w.window, "bridge-long-name");
}

TEST(PanelRules, PortChoicesBannersReasonsAndTheRestartCountdown) {
  // Three kinds of port: one with a description, one with nothing, and one whose description is
  // empty. The empty one counts as none, so COM7 stands without brackets, and the Arduino in its
  // last field is not shown either.
  std::vector<BridgePort> ports = {{"COM3", std::string("CH340"), std::nullopt},
                                   {"COM5", std::nullopt, std::nullopt},
                                   {"COM7", std::string(""), std::string("Arduino")}};
  // COM9 is the chosen port but not among those found. It is added at the end, so a laser
  // unplugged for the moment doesn't lose its setting from the list.
  const auto choices = ThisComputerPanel::portOptions(&ports, "COM9");
  QStringList labels;
  for (const auto& [v, l] : choices) labels << l;
  EXPECT_EQ(labels, QStringList({"Find automatically", "COM3 (CH340)", "COM5", "COM7", "COM9"}));
  // With no list yet and no port chosen, the automatic choice is the only one left.
  EXPECT_EQ(ThisComputerPanel::portOptions(nullptr, "").size(), 1u);
  EXPECT_EQ(ThisComputerPanel::shortBanner(std::string("Grbl 1.1h ['$' for help]")), "Grbl 1.1h");
  // A banner of blanks alone gets a general name; otherwise the line on the panel would have a gap
  // where the laser's name belongs.
  EXPECT_EQ(ThisComputerPanel::shortBanner(std::string("   ")), "A GRBL laser");
  EXPECT_EQ(ThisComputerPanel::shortBanner(std::string(" FluidNC v3 ")), "FluidNC v3");
  const std::vector<std::string> older = {"12:00:00 waiting for the laser: no USB serial ports found",
                                          "Orva started Orva Bridge (this computer only)"};
  // The log runs from oldest to newest, and a reason logged before the latest start belongs to an
  // earlier run. With the same two lines the other way round the reason counts, and comes back
  // without its time and prefix, as a sentence.
  EXPECT_EQ(ThisComputerPanel::waitingReason(older), std::nullopt);
  const std::vector<std::string> newer = {older[1], older[0]};
  EXPECT_EQ(ThisComputerPanel::waitingReason(newer), "No USB serial ports found.");
  const QDateTime now = QDateTime::currentDateTime();
  // Rounded up, so 2.4 seconds left reads 3 and the countdown doesn't show 0 early. A time already
  // past and no time at all both give 0.
  EXPECT_EQ(ThisComputerPanel::secondsUntil(now.addMSecs(2400), now), 3);
  EXPECT_EQ(ThisComputerPanel::secondsUntil(now.addMSecs(-5), now), 0);
  EXPECT_EQ(ThisComputerPanel::secondsUntil(std::nullopt, now), 0);
}

TEST(BridgeViewRules, StateTextsAndDots) {
  EXPECT_EQ(BridgeView::stateTextOf(std::nullopt), QString::fromUtf8("Connecting to the bridge…"));
  EXPECT_EQ(BridgeView::dotOf(std::nullopt, true), OrvaColour::grey);
  BridgeStatus s;
  s.machine.connected = false;
  EXPECT_EQ(BridgeView::stateTextOf(s), "The bridge can't see the laser");
  // Connected but with no state reported yet: the text says only that much.
  s.machine.connected = true;
  EXPECT_EQ(BridgeView::stateTextOf(s), "Connected");
  // The bridge's word that its laser has gone quiet outranks the last state.
  s.machine.laserSilent = true;
  s.machine.status = BridgeLaserStatus{"Idle", {1, 2, 0}};
  EXPECT_EQ(BridgeView::stateTextOf(s), QString::fromUtf8("The laser isn't answering the bridge"));
  EXPECT_EQ(BridgeView::dotOf(s, true), OrvaColour::grey);
  s.machine.laserSilent = false;
  // Clears the state left from the silent case; each row of the table then sets its own.
  s.machine.status.reset();
  struct Case {
    const char* state;
    const char* text;
    QColor dot;
  } cases[] = {{"Idle", "Idle", OrvaColour::green},         {"Hold:0", "Paused", OrvaColour::yellow},
               {"Alarm", "Alarm", OrvaColour::destructive}, {"Door:0", "Door open", OrvaColour::destructive},
               {"Check", "Check mode", OrvaColour::blue},   {"Run", "Running", OrvaColour::blue}};
  for (const Case& c : cases) {
    // Hold:0 and Door:0 carry GRBL's sub-state after the colon, which must not keep them from
    // being recognised by the word before it.
    s.machine.status = BridgeLaserStatus{c.state, {1, 2, 0}};
    EXPECT_EQ(BridgeView::stateTextOf(s), QString::fromUtf8(c.text)) << c.state;
    EXPECT_EQ(BridgeView::dotOf(s, true), c.dot) << c.state;
    // With false the dot is grey whatever the state, so a colour left from the last report can't
    // pass for a current one.
    EXPECT_EQ(BridgeView::dotOf(s, false), OrvaColour::grey) << c.state;
  }
}

}  // namespace
