/*
 * Drives the laser tab through its widgets against a fake GRBL on a loopback port, from connecting
 * through jogging and burning to losing the link. A tap goes from a widget to the LaserMachine and
 * on to the fake, whose replies come back as status, progress and texts that the tests poll for.
 * The tab swaps its current view between ConnectView and MachineView, so widgets have to be looked
 * up again once the connection changes. LaserTabLinkLost cuts the link in the middle of work, and
 * LaserTabLayout measures the tab inside the whole shell at two window sizes.
 */
#include <gtest/gtest.h>

#include <QTcpServer>

#include <QDesktopServices>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include "laser/picker_row.h"

#include "app_scope.h"
#include "child.h"
#include "fake_grbl.h"
#include "grbl/codes.h"
#include "laser/connect_view.h"
#include "laser/frame_button.h"
#include "laser/jog_card.h"
#include "laser/laser_controller.h"
#include "laser/laser_machine.h"
#include "laser/laser_screen.h"
#include "laser/laser_tab.h"
#include "laser/machine_view.h"
#include "laser_app_fixture.h"
#include "laser_controls.h"
#include "pill_button.h"
#include "segmented.h"
#include "shell/shell.h"
#include "shell_assembly.h"
#include "theme.h"
#include "titled_box.h"

namespace {

// Hosts the tab and its toolbar action in a bare scope, without the shell around them. Members are
// destroyed in reverse order: the scope with its widgets, then the assembly with the machine, then
// the state and last the fake, so nothing outlives what it refers to.
class LaserTabTest : public testing::Test {
 protected:
  void SetUp() override {
    port = fake.listen();
    state = folder.load();
    assembly = std::make_unique<ShellAssembly>(*state);
    scope.reset(assembly->laserScope());
    scope->resize(1100, 800);
    auto* column = new QVBoxLayout(scope.get());
    // The window's size is the test's alone (see LaserTabLinkLost).
    column->setSizeConstraint(QLayout::SetNoConstraint);
    // Both widgets are children of the scope, which deletes them; the fixture's raw pointers only
    // look at them.
    tab = new LaserTab(scope.get());
    action = new LaserToolbarAction(scope.get());
    column->addWidget(action, 0, Qt::AlignRight);
    column->addWidget(tab, 1);
    scope->show();
    // Stands in for both kinds of dialog. The question reads confirmAnswer at the moment it is
    // asked, so a test may change the answer after SetUp; problem texts are collected in order.
    setDialogAnswerers([this](const QString&, const QString&) { return confirmAnswer; },
                       [this](const QString& m) { problems.push_back(m); });
  }
  void TearDown() override {
    // The callbacks capture this fixture, so they are taken out before it is destroyed. Tests that
    // want the real boxes make the same call.
    setDialogAnswerers({}, {});
    EXPECT_EQ(fake.overflows.load(), 0);
  }
  // The cast gives null while the tab shows the other view, so the tests use this and
  // machineView() both to reach a view and to ask which one is up.
  ConnectView* connectView() { return qobject_cast<ConnectView*>(tab->current()); }
  MachineView* machineView() { return qobject_cast<MachineView*>(tab->current()); }
  LaserMachine& machine() { return assembly->laser().machine(); }
  // Fills in the form and taps Connect, then returns while the connection is still being made. The
  // mode is chosen before the port is typed, because a change of mode swaps the text of the port
  // field and would replace it.
  void connectDirect(quint16 to) {
    ConnectView* view = connectView();
    ASSERT_TRUE(view);
    child<PickerRow>(view, "modePicker")->choose(false);
    child<QLineEdit>(view, "hostField")->setText("127.0.0.1");
    child<QLineEdit>(view, "portField")->setText(QString::number(to));
    // A tap on a row without an action does nothing, so a form that isn't accepted fails here and
    // not later as a timeout.
    ASSERT_TRUE(child<LinkText>(view, "connectRow")->hasAction());
    child<LinkText>(view, "connectRow")->tap();
  }
  void connectGood() {
    connectDirect(port);
    // Waits for the first status as well, since the machine view appears as soon as the link is up
    // and its controls depend on the state reported.
    ASSERT_TRUE(waitUntil([&] { return machineView() && machine().status().has_value(); }));
  }
  bool sawLine(const QByteArray& line) {
    // Compares whole lines, over everything the fake has received since it started. A line already
    // sent earlier in the same test would therefore satisfy it at once.
    return std::find(fake.lines.begin(), fake.lines.end(), line) != fake.lines.end();
  }

  LaserAppFolder folder;
  FakeGrbl fake;
  quint16 port = 0;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ShellAssembly> assembly;
  std::unique_ptr<AppScope> scope;
  LaserTab* tab = nullptr;
  LaserToolbarAction* action = nullptr;
  bool confirmAnswer = true;
  std::vector<QString> problems;
};

TEST_F(LaserTabTest, ConnectByAddressShowsTheMachineViewAndStoresTheAddress) {
  ASSERT_TRUE(connectView());
  EXPECT_TRUE(child<LaserToolbarButton>(action, "toolbarButton")->isHidden());
  connectGood();
  EXPECT_EQ(state->prefs().text("connect.mode"), "direct");
  EXPECT_EQ(state->prefs().text("laser.host"), "127.0.0.1");
  EXPECT_EQ(state->prefs().text("laser.port"), std::to_string(port));
  EXPECT_FALSE(child<LaserToolbarButton>(action, "toolbarButton")->isHidden());
  EXPECT_TRUE(child<LaserToolbarButton>(action, "toolbarButton")->hasAction());
  EXPECT_EQ(child<LaserScreen>(machineView(), "laserScreen")->title(), "Grbl 1.1h ['$' for help]");
}

TEST_F(LaserTabTest, RefusedConnectionStaysOnTheConnectViewWithTheReason) {
  // The port is taken from a listener that is destroyed at the closing brace, so it is a real port
  // that nothing listens on any more and the connection is refused.
  quint16 closed;
  {
    FakeGrbl gone;
    closed = gone.listen();
  }
  connectDirect(closed);
  ASSERT_TRUE(waitUntil([&] { return connectView() && !connectView()->errorText().isEmpty(); }));
  EXPECT_TRUE(connectView()->errorText().contains("refused")) << connectView()->errorText().toStdString();
  EXPECT_TRUE(child<LinkText>(connectView(), "connectRow")->hasAction());
}

TEST_F(LaserTabTest, PortTextsThatAreNotAPortLeaveConnectWithoutAction) {
  ConnectView* view = connectView();
  EXPECT_EQ(child<QLineEdit>(view, "portField")->text(), "8023");  // first use: bridge mode
  // An address of blanks counts as none. The address is then made valid, so that the port alone
  // decides in the loops below.
  child<QLineEdit>(view, "hostField")->setText("  ");
  EXPECT_FALSE(child<LinkText>(view, "connectRow")->hasAction());
  child<QLineEdit>(view, "hostField")->setText("laser.local");
  // 0 and 65536 lie just outside the valid range and 1 and 65535 just inside it. Spaces around a
  // number are accepted, but an empty text is not.
  for (const char* bad : {"0", "65536", "abc", ""}) {
    child<QLineEdit>(view, "portField")->setText(bad);
    EXPECT_FALSE(child<LinkText>(view, "connectRow")->hasAction()) << bad;
  }
  for (const char* good : {"1", "65535", " 8023 "}) {
    child<QLineEdit>(view, "portField")->setText(good);
    EXPECT_TRUE(child<LinkText>(view, "connectRow")->hasAction()) << good;
  }
}

TEST_F(LaserTabTest, ModePickerSwapsThePortAndKeepsTheAddress) {
  ConnectView* view = connectView();
  EXPECT_EQ(child<PickerRow>(view, "modePicker")->valueText(), "Orva Bridge (job mode)");
  EXPECT_FALSE(state->prefs().text("bridge.port"));  // nothing stored on first use
  child<QLineEdit>(view, "hostField")->setText(" laser.local ");
  // The menu lists both choices with the current one checked; picking stores.
  QPointer<QMenu> menu = child<PickerRow>(view, "modePicker")->open();
  ASSERT_TRUE(menu);
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), "Orva Bridge (job mode)");
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_FALSE(actions[1]->isChecked());
  // Triggering the action takes the same path as a click in the menu, so the choice is stored
  // without a call to choose().
  actions[1]->trigger();
  menu->close();
  EXPECT_EQ(state->prefs().text("connect.mode"), "direct");
  EXPECT_EQ(child<PickerRow>(view, "modePicker")->valueText(), "Direct (raw GRBL)");
  EXPECT_EQ(child<QLineEdit>(view, "portField")->text(), "23");
  EXPECT_EQ(state->prefs().text("laser.port"), "23");
  EXPECT_EQ(child<QLineEdit>(view, "hostField")->text(), " laser.local ");
  // Typed while in direct mode. Going to the bridge and back must show 8023 and then 2323 again,
  // which fails if the two modes share one stored port.
  child<QLineEdit>(view, "portField")->setText("2323");
  child<PickerRow>(view, "modePicker")->choose(true);
  EXPECT_EQ(child<QLineEdit>(view, "portField")->text(), "8023");
  EXPECT_EQ(state->prefs().text("bridge.port"), "8023");
  child<PickerRow>(view, "modePicker")->choose(false);
  EXPECT_EQ(child<QLineEdit>(view, "portField")->text(), "2323");  // each mode keeps its own port
  EXPECT_EQ(state->prefs().text("laser.host"), " laser.local ");   // stored as typed
}

// One row: the state word the fake reports, then the words and the colour the card must show for
// it.
struct StateCase {
  const char* grbl;
  const char* words;
  QColor colour;
};

TEST_F(LaserTabTest, StatusCardWordsAndColoursFollowTheState) {
  connectGood();
  fake.holdSettleQueries = 1 << 20;  // Hold:1 stays until the test moves on
  const StateCase cases[] = {
      {"Idle", "Idle", OrvaColour::green},         {"Run", "Running", OrvaColour::blue},
      {"Hold:0", "Paused", OrvaColour::yellow},    {"Hold:1", "Pausing…", OrvaColour::yellow},
      {"Alarm", "Alarm", OrvaColour::destructive}, {"Door:0", "Door open", OrvaColour::destructive}};
  // The new state reaches the card only with a later status reply, so the test waits for the
  // words. The colour is then read without a wait, because it has to change together with them.
  for (const auto& c : cases) {
    fake.state = c.grbl;
    ASSERT_TRUE(waitUntil([&] { return machineView()->stateText() == QString::fromUtf8(c.words); })) << c.grbl;
    EXPECT_EQ(machineView()->stateColour(), c.colour) << c.grbl;
  }
}

TEST_F(LaserTabTest, ArrowPressSendsTheJogLine) {
  connectGood();
  child<JogCard>(machineView(), "jogCard")->arrow(3)->tap();  // right, 10 mm at 3,000
  // A relative jog (G91) in millimetres (G21) that names only the axis that moves. One step down
  // at 0.1 mm therefore reads Y-0.1 and has no X word.
  ASSERT_TRUE(waitUntil([&] { return sawLine("$J=G91G21X10F3000"); }));
  child<Segmented>(child<JogCard>(machineView(), "jogCard"), "stepChoice")->setValue(0.1);
  state->prefs().set("jog.step", 0.1);
  child<JogCard>(machineView(), "jogCard")->setEnabledCard(false);
  child<JogCard>(machineView(), "jogCard")->setEnabledCard(true);
  child<JogCard>(machineView(), "jogCard")->arrow(1)->tap();  // down
  ASSERT_TRUE(waitUntil([&] { return sawLine("$J=G91G21Y-0.1F3000"); }));
}

// The job most tests here burn: 40 lines from G1X0Y1F3000 to G1X39Y1F3000, with a burn box of 40
// by 1 mm. The expected texts, such as "of 40" and "Square — 40 lines.", depend on its name and
// length. With a newline each, its lines come to 10 * 12 + 30 * 13 = 510 bytes, which is what
// makes the fake's bytesPerSecond a measure of how long it streams.
PendingJob squareJob() {
  PendingJob j;
  j.name = "Square";
  for (int i = 0; i < 40; ++i) j.lines.push_back("G1X" + std::to_string(i) + "Y1F3000");
  j.bounds = std::vector<double>{0, 0, 40, 1};
  return j;
}

TEST_F(LaserTabTest, StartRunsThePendingJobToCompletion) {
  connectGood();
  state->setPendingJob(squareJob());
  // jobControl finds a control of the job card by its label and gives null while the card has
  // none, so this waits until the card has been built for the new job.
  ASSERT_TRUE(waitUntil([&] { return machineView()->jobControl("Start burn") != nullptr; }));
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil([&] {
    const auto& p = machine().progress();
    return p && p->state.kind == JobStateKind::completed;
  }));
  // A refusal would have arrived through the problem answerer, so an empty list shows that the
  // start went through without complaint.
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(sawLine("G1X39Y1F3000"));
  EXPECT_EQ(machineView()->jobCard()->borderColour(), OrvaColour::green);
  EXPECT_TRUE(machineView()->jobControl("Start burn"));  // the job stays loaded
}

TEST_F(LaserTabTest, StartBurnRestsWhileTheLaserIsInAlarm) {
  connectGood();
  state->setPendingJob(squareJob());
  // Looked up anew on every call, because the card can be rebuilt when the state changes and an
  // earlier button may be gone. The cast also turns an absent button into null.
  auto start = [&] { return qobject_cast<Tappable*>(machineView()->jobControl("Start burn")); };
  ASSERT_TRUE(waitUntil([&] { return start() && start()->hasAction(); }));
  fake.state = "Alarm";
  ASSERT_TRUE(waitUntil([&] { return machineView()->stateText() == "Alarm"; }));
  // The button stays on the card and only loses its action, so the two are checked apart.
  ASSERT_TRUE(start());
  EXPECT_FALSE(start()->hasAction()) << "GRBL refuses every line in Alarm";
  machine().unlock();
  ASSERT_TRUE(waitUntil([&] { return start() && start()->hasAction(); }));
}

TEST_F(LaserTabTest, DeclinedQuestionStartsNothing) {
  connectGood();
  confirmAnswer = false;
  state->setPendingJob(squareJob());
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  // One pass of the event loop lets a start that was queued by the answer come through before the
  // absence of progress is checked.
  QTest::qWait(0);
  EXPECT_FALSE(machine().progress());
}

TEST_F(LaserTabTest, StopMidJobEndsItAndDisconnectWaitsForTheJob) {
  connectGood();
  // At 300 bytes a second the 510 bytes of the job take about 1.7 seconds, long enough to stop it
  // half-way.
  fake.bytesPerSecond = 300;
  state->setPendingJob(squareJob());
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil([&] { return machine().isJobActive(); }));
  // While the job is active, neither Disconnect nor the arrows may act; both are checked again
  // once it has stopped.
  EXPECT_FALSE(child<LaserToolbarButton>(action, "toolbarButton")->hasAction());
  EXPECT_FALSE(child<JogCard>(machineView(), "jogCard")->arrow(0)->hasAction());
  child<BigButton>(machineView(), "stopButton")->tap();
  // The label changes within the tap itself, with no wait, so the user sees at once that the press
  // was taken.
  EXPECT_EQ(child<BigButton>(machineView(), "stopButton")->label(), QString::fromUtf8("Stopping…"));
  // The job's end and the button's return to STOP are awaited together, since the label may follow
  // the machine's state a moment later.
  ASSERT_TRUE(waitUntil([&] {
    const auto& p = machine().progress();
    return p && p->state.kind == JobStateKind::stopped &&
           child<BigButton>(machineView(), "stopButton")->label() == "STOP";
  }));
  // Stopping begins with a feed hold. GRBL acts on that byte at once, outside the line stream, so
  // the fake records it in realTime and not among its lines.
  EXPECT_TRUE(fake.realTime.contains('!'));
  ASSERT_TRUE(waitUntil([&] { return child<LaserToolbarButton>(action, "toolbarButton")->hasAction(); }));
  EXPECT_TRUE(child<JogCard>(machineView(), "jogCard")->arrow(0)->hasAction());
}

TEST_F(LaserTabTest, DisconnectReturnsToTheConnectView) {
  connectGood();
  // Gives the focus to the button that is about to be hidden, so the change of view also has to
  // cope with losing the focused widget.
  child<LaserToolbarButton>(action, "toolbarButton")->setFocus();
  ASSERT_TRUE(child<LaserToolbarButton>(action, "toolbarButton")->hasAction());
  QTest::mouseClick(child<LaserToolbarButton>(action, "toolbarButton"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return connectView() != nullptr; }));
  EXPECT_TRUE(child<LaserToolbarButton>(action, "toolbarButton")->isHidden());
  // The view changes on this side first, and the fake notices the closed socket only a little
  // later, hence a wait of its own.
  EXPECT_TRUE(waitUntil([&] { return !fake.connected(); }));
}

TEST_F(LaserTabTest, ConsoleShowsSentLinesAndRefusesDuringAJob) {
  connectGood();
  child<QLineEdit>(machineView(), "commandField")->setText("$$");
  machineView()->sendCommand();
  // An accepted command empties the field. The refused one further down must stay in it, so that
  // the user doesn't have to type it again.
  EXPECT_TRUE(child<QLineEdit>(machineView(), "commandField")->text().isEmpty());
  ASSERT_TRUE(waitUntil(
      [&] { return child<QPlainTextEdit>(machineView(), "consoleText")->toPlainText().contains("$130=400"); }));
  // About five seconds of streaming for the 510 bytes, so the job is certain to be active when the
  // command is typed.
  fake.bytesPerSecond = 100;
  state->setPendingJob(squareJob());
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil([&] { return machine().isJobActive(); }));
  child<QLineEdit>(machineView(), "commandField")->setText("$H");
  machineView()->sendCommand();
  EXPECT_EQ(child<QLineEdit>(machineView(), "commandField")->text(), "$H");
  EXPECT_EQ(problems, std::vector<QString>{"Commands can't be sent while a job is running."});
  // Ends the job before the fixture is taken down, so that it isn't destroyed in the middle of
  // streaming.
  finish(machine().stop());
}

TEST_F(LaserTabTest, AConsoleLineHoldingAControlByteIsRefusedWithTheReasonAndKept) {
  connectGood();
  const size_t before = fake.lines.size();
  // GRBL would take the "!" out of the stream and hold at once, leaving G1X3 as the line. The
  // whole text is refused, so both the record of real-time bytes and the count of lines have to
  // stay as they were.
  child<QLineEdit>(machineView(), "commandField")->setText("G1X3!");
  machineView()->sendCommand();
  EXPECT_EQ(child<QLineEdit>(machineView(), "commandField")->text(), "G1X3!");
  EXPECT_EQ(problems, std::vector<QString>{"That line can't be sent: it holds a control character GRBL acts on at "
                                           "once (\"!\", feed hold)."});
  EXPECT_FALSE(fake.realTime.contains('!'));
  EXPECT_EQ(fake.lines.size(), before);
}

TEST_F(LaserTabTest, UnknownHostStaysOnTheConnectViewWithTheReason) {
  // An empty label: the resolver refuses the name without asking anyone.
  ConnectView* view = connectView();
  child<PickerRow>(view, "modePicker")->choose(false);
  child<QLineEdit>(view, "hostField")->setText("laser..invalid");
  child<QLineEdit>(view, "portField")->setText("23");
  child<LinkText>(view, "connectRow")->tap();
  ASSERT_TRUE(waitUntil([&] { return connectView() && !connectView()->errorText().isEmpty(); }));
  EXPECT_EQ(connectView()->errorText(), "Can't find that address.");
  EXPECT_TRUE(child<LinkText>(connectView(), "connectRow")->hasAction());
  EXPECT_EQ(child<LinkText>(connectView(), "connectRow")->text(), "Connect");
  // The next attempt clears it while it runs.
  connectDirect(port);
  // The new attempt may already have succeeded when this runs, in which case there is no connect
  // view left to hold an error.
  EXPECT_TRUE(connectView() == nullptr || connectView()->errorText().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return machineView() != nullptr; }));
}

TEST_F(LaserTabTest, NoResponseAppearsWhenTheStatusGoesStaleAndGoesWhenItComesBack) {
  connectGood();
  EXPECT_FALSE(machineView()->noResponseShown());
  // The fake keeps the connection open but stops answering, so the tab has only the age of the
  // last status to go by.
  fake.setSilent(true);
  // Nothing more arrives: the one-second ticker alone must notice.
  ASSERT_TRUE(waitUntil([&] { return machineView()->noResponseShown(); }, 15000));
  EXPECT_TRUE(machine().isStatusStale(QDateTime::currentDateTime()));
  EXPECT_EQ(machineView()->stateText(), "Idle");  // the last state stays shown
  fake.setSilent(false);
  // Recovery needs no new connection: the next status reply makes the value fresh again and the
  // warning goes.
  ASSERT_TRUE(waitUntil([&] { return machineView() && !machineView()->noResponseShown(); }, 15000));
}

// Records the addresses handed to the system's browser.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  // Qt calls this by its name through the meta-object system, so it has to stay a slot taking one
  // QUrl, and the class needs the moc output included at the end.
  void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(LaserTabTest, LinkRowsOpenTheAddressesKeptInTheSettings) {
  UrlRecorder recorder;
  // Replaces the browser for https addresses throughout the process. The recorder is a local
  // object, so the handler is unset below before it goes out of scope.
  QDesktopServices::setUrlHandler("https", &recorder, "open");
  // Only this link is overridden. The other two are compared with whatever linkAddress gives, so a
  // change of their defaults doesn't break the test.
  state->prefs().set("links.source", "https://example.org/source");
  std::vector<LinkText*> links;
  // The links are collected in the order of the widget tree, and the checks below rely on it being
  // setup, download, source.
  for (auto* l : connectView()->findChildren<LinkText*>())
    if (l->text().contains("Orva Bridge")) links.push_back(l);
  ASSERT_EQ(links.size(), 3u);
  for (auto* l : links) {
    EXPECT_TRUE(l->hasAction());
    l->tap();
  }
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(recorder.opened.size(), 3u);
  EXPECT_EQ(recorder.opened[0].toString(), ConnectView::linkAddress(*state, "links.setup"));
  EXPECT_EQ(recorder.opened[1].toString(), ConnectView::linkAddress(*state, "links.download"));
  EXPECT_EQ(recorder.opened[2].toString(), "https://example.org/source");
}

TEST_F(LaserTabTest, JobCardOffersFramingAndStoresTheChoice) {
  connectGood();
  PendingJob job = squareJob();
  state->setPendingJob(job);
  FrameButton* frame = machineView()->frameButton();
  ASSERT_TRUE(frame);
  // The argument is the outline flag: tapping the part for false both starts that frame and leaves
  // frameOutline() at false. The square job brings only a burn box, so this is the part it can
  // offer.
  EXPECT_TRUE(frame->partActive(false));
  frame->tapPart(false);
  EXPECT_EQ(state->frameOutline(), false);
  // A frame runs through the same progress as a burn, under the name "Frame". Without the name
  // check, progress of another job could satisfy the wait.
  ASSERT_TRUE(waitUntil([&] {
    const auto& p = machine().progress();
    return p && p->name == "Frame" && p->state.kind == JobStateKind::completed;
  }));
  // The streamed text is evaluated only when the check fails, so front() isn't called on an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front().toStdString();
  // A job without a burn box keeps Start burn but cannot be framed.
  job.bounds.reset();
  state->setPendingJob(job);
  // The button is fetched again because setting the job may have rebuilt the card. It has to be
  // present with both parts inactive, not absent.
  ASSERT_TRUE(machineView()->frameButton());
  EXPECT_FALSE(machineView()->frameButton()->partActive(true));
  EXPECT_FALSE(machineView()->frameButton()->partActive(false));
  EXPECT_TRUE(static_cast<Tappable*>(machineView()->jobControl("Start burn"))->hasAction());
}

TEST_F(LaserTabTest, ConstantPowerJobsCarryTheWarning) {
  connectGood();
  PendingJob job = squareJob();
  job.usesConstantPower = true;
  state->setPendingJob(job);
  QStringList warnings;
  // A rebuilt card can still hold labels that wait for deletion. Those marked "gone", themselves
  // or through their parent, are left out so that only the warning on show counts.
  for (auto* l : machineView()->jobCard()->findChildren<IconLabel*>())
    if (!l->property("gone").toBool() && !l->parentWidget()->property("gone").toBool()) warnings << l->text();
  EXPECT_TRUE(
      warnings.contains(QString::fromUtf8("This file uses M3 (constant power). If the laser stalls — a dropped "
                                          "connection, say — it keeps burning one spot. M4 is safer.")))
      << warnings.join("|").toStdString();
}

TEST_F(LaserTabTest, ConnectingMakesTheScreenBusyAndBridgeFailuresShowUnderTheAddress) {
  connectDirect(port);
  ConnectView* view = connectView();
  ASSERT_TRUE(view);  // the connection is still being made
  // No event has been processed since the tap, so the busy text, the missing action and the
  // spinner must all be set by the tap itself.
  EXPECT_EQ(child<LinkText>(view, "connectRow")->text(), QString::fromUtf8("Connecting…"));
  EXPECT_FALSE(child<LinkText>(view, "connectRow")->hasAction());
  EXPECT_FALSE(child<LinkText>(view, "connectRow")->parentWidget()->findChild<Spinner*>()->isHidden());
  ASSERT_TRUE(waitUntil([&] { return machineView() != nullptr; }));
  machine().disconnect();
  ASSERT_TRUE(waitUntil([&] { return connectView() != nullptr; }));
  // Bridge mode: the failure's own text, and the row free again.
  view = connectView();
  child<PickerRow>(view, "modePicker")->choose(true);
  child<QLineEdit>(view, "hostField")->setText("127.0.0.1");
  // Filled from a listener that closes at the end of the block, which leaves a port with nobody
  // behind it. The bridge failure then comes from a refused connection on this computer.
  quint16 closed = 0;
  {
    QTcpServer probe;  // a loopback port nobody listens on once it closes
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    closed = probe.serverPort();
  }
  child<QLineEdit>(view, "portField")->setText(QString::number(closed));
  child<LinkText>(view, "connectRow")->tap();
  ASSERT_TRUE(waitUntil([&] { return !connectView()->errorText().isEmpty(); }));
  EXPECT_EQ(connectView()->errorText(),
            "Can't reach the bridge. Check it's on and that this computer is on the same network.");
  EXPECT_EQ(child<LinkText>(connectView(), "connectRow")->text(), "Connect");
  EXPECT_TRUE(child<LinkText>(connectView(), "connectRow")->hasAction());
  EXPECT_TRUE(child<LinkText>(connectView(), "connectRow")->parentWidget()->findChild<Spinner*>()->isHidden());
}

// The texts of the job card's labels as now shown.
QStringList jobTexts(MachineView* view) {
  QStringList out;
  for (auto* l : view->jobCard()->findChildren<QLabel*>()) {
    bool gone = false;  // parts of an earlier build wait for deletion
    // Climbs from the label to the card and drops the label if it or a widget between them is
    // marked "gone". Checking the label alone would miss a whole row waiting for deletion.
    for (QWidget* w = l; w && w != view->jobCard(); w = w->parentWidget()) gone = gone || w->property("gone").toBool();
    if (!gone) out << l->text();
  }
  return out;
}

TEST_F(LaserTabTest, RejectedLineHoldsTheJobWithTheReasonAndNoPauseOrResume) {
  connectGood();
  // Answers error:20 when n is 5 and gives an empty answer otherwise, which leaves the fake to
  // reply as usual. The line number expected in the text below is this 5.
  fake.answerFor = [](int n, const QByteArray&) { return n == 5 ? QByteArray("error:20") : QByteArray(); };
  state->setPendingJob(squareJob());
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil([&] {
    const auto& p = machine().progress();
    return p && p->state.kind == JobStateKind::pausedOnError;
  }));
  // The card is refreshed after the machine has changed state, so the text gets a wait of its own.
  ASSERT_TRUE(waitUntil([&] {
    return jobTexts(machineView())
        .contains("Line 5 was rejected: " + QString::fromStdString(grbl::codeText(grbl::CodeKind::error, 20)) +
                  QString::fromUtf8(". The head is held — press STOP."));
  })) << jobTexts(machineView()).join("|").toStdString();
  // GRBL has rejected a line, so going on would burn a path with a piece missing. STOP is the one
  // way out that the card offers.
  EXPECT_FALSE(machineView()->jobControl("Pause"));
  EXPECT_FALSE(machineView()->jobControl("Resume"));
  EXPECT_FALSE(child<LaserToolbarButton>(action, "toolbarButton")->hasAction());  // no Disconnect while held
  child<BigButton>(machineView(), "stopButton")->tap();
  ASSERT_TRUE(waitUntil([&] {
    const auto& p = machine().progress();
    return p && p->state.kind == JobStateKind::stopped && machineView()->jobControl("Start burn");
  }));
  const auto& p = *machine().progress();
  // The number comes from the progress and isn't fixed, because how many lines were acknowledged
  // before the stop depends on timing.
  EXPECT_TRUE(jobTexts(machineView()).contains("Square stopped at line " + QString::number(p.done) + " of 40"))
      << jobTexts(machineView()).join("|").toStdString();
  EXPECT_EQ(machineView()->jobCard()->borderColour(), OrvaColour::green);  // ready again
}

TEST_F(LaserTabTest, ARunningJobShowsTheTimeSinceItStartedAndNoGuessAtTheTimeLeft) {
  connectGood();
  fake.bytesPerSecond = 150;
  state->setPendingJob(squareJob());
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil([&] {
    const auto& p = machine().progress();
    // Both limits matter: at least two lines are done, so the job is really moving, and it isn't
    // finished, so the card still shows a running job.
    return p && p->done >= 2 && p->done < p->total && machineView()->jobControl("Pause");
  }));
  machineView()->refresh();
  const QStringList texts = jobTexts(machineView());
  // Matches a label that is nothing but a clock, such as "0:03". Exactly one may match, so a
  // second clock for the time left would fail the test, as would a text containing "left".
  const QRegularExpression sinceStart("^\\d+:\\d\\d$");
  EXPECT_EQ(texts.filter(sinceStart).size(), 1) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.filter("left").isEmpty()) << texts.join("|").toStdString();
  finish(machine().stop());
}

TEST_F(LaserTabTest, PauseAndResumeFromTheJobCard) {
  connectGood();
  fake.bytesPerSecond = 200;
  state->setPendingJob(squareJob());
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil([&] { return machineView()->jobControl("Pause") != nullptr; }));
  // Colour on the border marks a card that is ready or needs attention, so it has to be absent
  // while the job runs.
  EXPECT_FALSE(machineView()->jobCard()->borderColour());  // a running job: no border
  static_cast<PillButton*>(machineView()->jobControl("Pause"))->click();
  ASSERT_TRUE(waitUntil([&] { return machineView()->jobControl("Resume") != nullptr; }));
  // The card may show Resume before the fake has read the hold byte, so its arrival is awaited
  // separately. The same goes for the "~" that resumes.
  EXPECT_TRUE(waitUntil([&] { return fake.realTime.contains('!'); }));
  static_cast<PillButton*>(machineView()->jobControl("Resume"))->click();
  ASSERT_TRUE(waitUntil([&] { return machineView()->jobControl("Pause") != nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return fake.realTime.contains('~'); }));
  // Zero lifts the fake's speed limit, so the rest of the job runs through without a long wait.
  fake.bytesPerSecond = 0;
  ASSERT_TRUE(waitUntil([&] {
    const auto& p = machine().progress();
    return p && p->state.kind == JobStateKind::completed;
  }));
  ASSERT_TRUE(waitUntil([&] {
    // Only the start of the text is compared, since the seconds depend on how long the pause and
    // the slow part took.
    for (const QString& t : jobTexts(machineView()))
      if (t.startsWith("Square finished in 0m ")) return true;
    return false;
  })) << jobTexts(machineView()).join("|").toStdString();
}

TEST_F(LaserTabTest, AJobCutOffByTheLaserIsToldOnTheConnectView) {
  connectGood();
  // The fake hangs up by itself once it has read its tenth line, which is well before the 40 lines
  // are through.
  fake.closeAfterLine = 10;
  state->setPendingJob(squareJob());
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil([&] { return connectView() != nullptr; }));
  // The progress outlives the connection: the machine keeps it, and the connect view builds its
  // account of the last job from it.
  const auto& p = machine().progress();
  ASSERT_TRUE(p);
  ASSERT_EQ(p->state.kind, JobStateKind::interrupted);
  // The line is taken from the state and not assumed to be 10, because replies still under way at
  // the cut may never have been counted.
  EXPECT_EQ(connectView()->lastJobText(), "Square stopped at line " + QString::number(p->state.line) + " of 40" +
                                              QString::fromUtf8(" — ") + p->state.message +
                                              ". The laser stopped there.");
  EXPECT_TRUE(p->state.message.startsWith("The laser closed the connection")) << p->state.message.toStdString();
  EXPECT_TRUE(connectView()->readyText().startsWith(QString::fromUtf8("Square — 40 lines.")));  // still loaded
}

// The laser lost at the worst moments: while a job streams, while a frame
// traces and while a jog moves. The run must say how the work ended, tear the
// machine view down cleanly (no widget or object deleted twice or under a
// pending event) and leave the program ready to connect again.
enum class Drop { close, reset };
// How one run of the suite loses the link; what names the run in the test's name and in failure
// messages.
struct LostCase {
  const char* what;
  Drop drop;
};
// Prints the case by its name; without this googletest would show the bytes of the struct.
void PrintTo(const LostCase& c, std::ostream* os) { *os << c.what; }

// The tests named Mid… also run with QT_FATAL_WARNINGS=1: Qt's warning that
// an object was deleted under it must end the run. (The offscreen platform
// warns about the size hints of top-level windows, so the window here takes
// its size from the test alone, and dialogs are left to the other tests.)
class LaserTabLinkLost : public LaserTabTest, public testing::WithParamInterface<LostCase> {
 protected:
  // Both ways end the connection from the laser's side, once by closing it and once by a reset,
  // which reaches Qt as a socket error. The tab has to end up in the same place after either.
  void dropLink() {
    if (GetParam().drop == Drop::close) fake.closeConnection();
    else fake.resetConnection();
  }
  // Every deletion still queued runs now, as the event loop would run it.
  void drainDeletions() {
    // Three rounds, because running one deletion can queue another. Deferred deletions are sent by
    // name, as processEvents on its own may leave them for an outer event loop.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  // Connected, with the square job a few lines in and still streaming.
  void startSlowJob() {
    // Three lines are only 36 of the job's 510 bytes, so at 300 bytes a second more than a second
    // of streaming is left when this returns. A failed ASSERT leaves just this helper, which is
    // why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    connectGood();
    fake.bytesPerSecond = 300;
    state->setPendingJob(squareJob());
    static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
    ASSERT_TRUE(waitUntil([&] {
      const auto& p = machine().progress();
      return p && p->done >= 3 && machineView()->jobControl("Pause");
    }));
  }
  // The closing check of each link-lost test. Queued deletions run first, so a widget deleted
  // twice or still in use shows up here, before the new machine view covers it.
  void expectConnectsAgain() {
    drainDeletions();
    ASSERT_TRUE(connectView());
    connectGood();
    EXPECT_TRUE(child<BigButton>(machineView(), "stopButton")->hasAction());
  }
};

TEST_P(LaserTabLinkLost, MidJobTheJobIsInterruptedAndTheProgramGoesOn) {
  ASSERT_NO_FATAL_FAILURE(startSlowJob());
  dropLink();
  ASSERT_TRUE(waitUntil([&] { return connectView() != nullptr; }));
  const auto& p = machine().progress();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->state.kind, JobStateKind::interrupted);
  EXPECT_TRUE(connectView()->lastJobText().startsWith("Square stopped at line "))
      << connectView()->lastJobText().toStdString();
  expectConnectsAgain();
  // The same job runs again on the new connection.
  fake.bytesPerSecond = 0;
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil([&] {
    const auto& q = machine().progress();
    return q && q->state.kind == JobStateKind::completed;
  }));
}

TEST_P(LaserTabLinkLost, MidFrameTheFrameIsInterruptedAndTheProgramGoesOn) {
  connectGood();
  fake.bytesPerSecond = 100;
  state->setPendingJob(squareJob());
  FrameButton* frame = machineView()->frameButton();
  ASSERT_TRUE(frame);
  frame->tapPart(false);
  ASSERT_TRUE(waitUntil([&] {
    const auto& p = machine().progress();
    // Waits until the fake has read more than 20 bytes, so that the link goes while the frame is
    // being sent and not before it has begun.
    return p && p->name == "Frame" && p->state.kind == JobStateKind::running && fake.consumedBytes > 20;
  }));
  dropLink();
  ASSERT_TRUE(waitUntil([&] { return connectView() != nullptr; }));
  // The frame's progress is still held after the cut and must say interrupted, just as for a burn.
  EXPECT_EQ(machine().progress()->state.kind, JobStateKind::interrupted);
  EXPECT_TRUE(connectView()->lastJobText().startsWith("Frame stopped at line "))
      << connectView()->lastJobText().toStdString();
  expectConnectsAgain();
}

TEST_P(LaserTabLinkLost, MidJogTheProgramGoesOn) {
  connectGood();
  // The jog line $J=G91G21X10F3000 is 18 bytes with its newline, so reading it takes close to two
  // seconds.
  fake.bytesPerSecond = 10;  // the jog line is still being read when the link goes
  child<JogCard>(machineView(), "jogCard")->arrow(3)->tap();
  // Some bytes have been read while others are still unanswered: the link is now certain to go in
  // the middle of the line.
  ASSERT_TRUE(waitUntil([&] { return fake.consumedBytes > 0 && machine().bytesInFlight() > 0; }));
  // A second jog is asked for while the first is unanswered, so the cut also meets whatever the
  // machine does with a request that can't go out yet.
  child<JogCard>(machineView(), "jogCard")->arrow(0)->tap();
  dropLink();
  ASSERT_TRUE(waitUntil([&] { return connectView() != nullptr; }));
  expectConnectsAgain();
}

TEST_P(LaserTabLinkLost, WithAProblemOnScreenMidJobTheProblemStaysAndTheProgramGoesOn) {
  ASSERT_NO_FATAL_FAILURE(startSlowJob());
  // The program's own dialog, and the link lost while it is on screen.
  setDialogAnswerers({}, {});
  child<QLineEdit>(machineView(), "commandField")->setText("$H");
  // Queued before the command is sent, but run only when the event loop turns again, by which time
  // the problem box is open. The scope is the timer's context, so it can't fire after the scope is
  // gone.
  QTimer::singleShot(0, scope.get(), [this] { dropLink(); });
  machineView()->sendCommand();
  ASSERT_TRUE(waitUntil([&] { return connectView() != nullptr; }));
  drainDeletions();
  // The box is looked for under the scope and not under the machine view, which has been deleted
  // by now. A box that belonged to the view would have vanished with it.
  const auto boxes = scope->findChildren<QMessageBox*>();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes.front()->informativeText(), "Commands can't be sent while a job is running.");
  boxes.front()->close();
  EXPECT_TRUE(connectView()->lastJobText().startsWith("Square stopped at line "))
      << connectView()->lastJobText().toStdString();
  expectConnectsAgain();
}

TEST_P(LaserTabLinkLost, WhileAFileIsBeingChosenTheProgramGoesOn) {
  connectGood();
  // Set up before the click, so that the link is lost as soon as events run with the file dialog
  // open.
  QTimer::singleShot(0, scope.get(), [this] { dropLink(); });
  auto* open = qobject_cast<PillButton*>(machineView()->jobControl(QString::fromUtf8("Open G-code…")));
  ASSERT_TRUE(open);
  open->click();
  ASSERT_TRUE(waitUntil([&] { return connectView() != nullptr; }));
  drainDeletions();
  // Exactly one dialog must have outlived the machine view that opened it. Rejecting it, as Cancel
  // does, must then do no harm although its opener is gone.
  const auto dialogs = scope->findChildren<QFileDialog*>();
  ASSERT_EQ(dialogs.size(), 1);
  dialogs.front()->reject();
  expectConnectsAgain();
}

// Runs each link-lost test twice, and the last argument puts "closed" or "reset" at the end of the
// test's name in place of an index.
INSTANTIATE_TEST_SUITE_P(Drops, LaserTabLinkLost,
                         testing::Values(LostCase{"closed", Drop::close}, LostCase{"reset", Drop::reset}),
                         [](const testing::TestParamInfo<LostCase>& info) { return std::string(info.param.what); });

TEST_F(LaserTabTest, BeforeTheFirstStatusTheCardWaitsWithoutFeedOrWarning) {
  // Silenced before connecting, so the link comes up but no status ever arrives. connectGood()
  // can't be used here, as it waits for one.
  fake.setSilent(true);
  connectDirect(port);
  ASSERT_TRUE(waitUntil([&] { return machineView() != nullptr; }));
  EXPECT_EQ(machineView()->stateText(), QString::fromUtf8("Waiting for status…"));
  EXPECT_EQ(machineView()->stateColour(), OrvaColour::grey);
  EXPECT_TRUE(machineView()->feedText().isEmpty());
  EXPECT_FALSE(machineView()->noResponseShown());
  // However late it is, without any status there is nothing to call stale.
  EXPECT_FALSE(machine().isStatusStale(QDateTime::currentDateTime().addSecs(3600)));
}

TEST_F(LaserTabTest, EnterOnABlankCommandSendsNothingAndClearsTheField) {
  connectGood();
  const size_t before = fake.lines.size();
  child<QLineEdit>(machineView(), "commandField")->setText("   ");
  // Makes sure the blanks are really in the field, since otherwise finding it empty after Enter
  // would prove nothing.
  EXPECT_FALSE(child<QLineEdit>(machineView(), "commandField")->text().isEmpty());
  QTest::keyClick(child<QLineEdit>(machineView(), "commandField"), Qt::Key_Return);
  EXPECT_TRUE(child<QLineEdit>(machineView(), "commandField")->text().isEmpty());
  EXPECT_TRUE(problems.empty());
  child<QLineEdit>(machineView(), "commandField")->setText("$#");
  QTest::keyClick(child<QLineEdit>(machineView(), "commandField"), Qt::Key_Return);
  // This line serves as a marker: lines arrive in the order they were sent, so once it is here a
  // blank sent before it would be here too.
  ASSERT_TRUE(waitUntil([&] { return sawLine("$#"); }));
  for (size_t i = before; i < fake.lines.size(); ++i)  // the blank one never went out
    EXPECT_FALSE(fake.lines[i].trimmed().isEmpty()) << i;
}

TEST(LaserControls, ClockAndOneDecimal) {
  // Seconds are rounded before they are split, so 59.5 carries over to 1:00 while 3599.4 stays
  // 59:59. Hours appear only from 3600 on, and a negative time reads as 0:00. 43389 is 12 * 3600 +
  // 3 * 60 + 9.
  EXPECT_EQ(clock(59.5), "1:00");
  EXPECT_EQ(clock(3599.4), "59:59");
  EXPECT_EQ(clock(3600), "1:00:00");
  EXPECT_EQ(clock(-3), "0:00");
  EXPECT_EQ(clock(43389), "12:03:09");
  EXPECT_EQ(mm1(12.345), "12.3");
  // Rounding comes first and a trailing zero is dropped, so 12.96 gives 13 and not 13.0. A value
  // that rounds to zero also loses its sign: -0.04 reads 0, while -0.06 reads -0.1.
  EXPECT_EQ(mm1(12.96), "13");
  EXPECT_EQ(mm1(-0.04), "0");
  EXPECT_EQ(mm1(-0.06), "-0.1");
  // Two equal columns share the width left after a gap of 16: (48 - 16) / 2 = 16, (928 - 16) / 2 =
  // 456 and (648 - 16) / 2 = 316.
  EXPECT_EQ(LaserScreen::columnWidth(48), 16);
  EXPECT_EQ(LaserScreen::columnWidth(928), 456);
  EXPECT_EQ(LaserScreen::columnWidth(648), 316);
}

}  // namespace

namespace {
// Where the screenshots go: ORVA_TEST_SHOTS when set (to look at them), else
// a folder of the test's own that goes with it.
QString shotPath(const LaserAppFolder& folder, const char* name) {
  if (const char* dir = std::getenv("ORVA_TEST_SHOTS")) return QString(dir) + "/" + name;
  return QString::fromStdString(folder.path().string()) + "/" + name;
}

// Lets pending layouts and deletions settle before a picture is taken.
void settle() {
  // Repeated because a deletion can bring on a new layout and a layout can post more events; a
  // single pass could leave the picture half updated.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Reads the file back, so a picture that was written but can't be decoded fails as well. The
// limits only rule out a collapsed window; they say nothing about what is drawn.
bool savedPng(const QString& path) {
  QImage image(path);
  return !image.isNull() && image.width() > 500 && image.height() > 400;
}

TEST_F(LaserTabTest, MachineViewScreenshotDuringAJob) {
  connectGood();
  fake.bytesPerSecond = 200;
  // Set away from zero before the job starts, so that the position in the picture is easy to tell
  // from an empty default.
  fake.mx = 120.5, fake.my = 80.25;
  state->setPendingJob(squareJob());
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil([&] {
    const auto& p = machine().progress();
    // The picture is meant to show a job under way, so the wait asks for progress, the Running
    // state and some console lines together; each may arrive at a different moment.
    return p && p->done >= 5 && machineView()->stateText() == "Running" &&
           child<QPlainTextEdit>(machineView(), "consoleText")->blockCount() > 5;
  }));
  settle();
  const QString path = shotPath(folder, "laser_machine_view.png");
  ASSERT_TRUE(scope->grab().save(path));
  EXPECT_TRUE(savedPng(path));
  finish(machine().stop());
}

TEST_F(LaserTabTest, MachineViewScreenshotReadyToBurn) {
  connectGood();
  PendingJob job = squareJob();
  job.usesConstantPower = true;
  state->setPendingJob(job);
  state->setFrame(std::nullopt, 2, std::nullopt);
  ASSERT_TRUE(machineView()->frameButton());
  settle();
  const QString path = shotPath(folder, "laser_machine_view_ready.png");
  ASSERT_TRUE(scope->grab().save(path));
  EXPECT_TRUE(savedPng(path));
}

// The tab's own boxes, opened as the user opens them: the question before a
// burn, then the problem of a command typed while it runs. Each carries its
// title inside the box and no icon.
TEST_F(LaserTabTest, ItsBoxesCarryTheirTitleInsideAndNoIcon) {
  connectGood();
  setDialogAnswerers({}, {});  // the real boxes
  auto shownBox = [&]() -> QMessageBox* {
    // Only a visible box counts. One that has been answered may stay in the tree until its
    // deletion runs, and it must not be taken for the next one.
    for (QMessageBox* b : scope->findChildren<QMessageBox*>())
      if (b->isVisible()) return b;
    return nullptr;
  };
  fake.bytesPerSecond = 300;
  state->setPendingJob(squareJob());
  static_cast<Tappable*>(machineView()->jobControl("Start burn"))->tap();
  ASSERT_TRUE(waitUntil([&] { return shownBox() != nullptr; }));
  QPointer<QMessageBox> box = shownBox();
  expectTitledBox(box, "Run this job directly from this computer?",
                  QString::fromUtf8("This computer sends the job to the laser as it runs. Keep Orva open, this "
                                    "computer awake and on Wi-Fi until it finishes — if this computer sleeps, Orva "
                                    "quits or Wi-Fi drops, the laser stops part-way through."));
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Start burn") b->click();
  // Also waits for the question to be deleted, so that the box found after the next command can
  // only be the problem.
  ASSERT_TRUE(waitUntil([&] { return !box && machine().progress() && machineView()->jobControl("Pause"); }));

  child<QLineEdit>(machineView(), "commandField")->setText("$H");
  machineView()->sendCommand();
  ASSERT_TRUE(waitUntil([&] { return shownBox() != nullptr; }));
  box = shownBox();
  expectTitledBox(box, "Can't do that", "Commands can't be sent while a job is running.");
  box->close();
  finish(machine().stop());
}

TEST_F(LaserTabTest, ConnectViewScreenshotWithAJobWaiting) {
  // Given before any connection exists, so the connect view has to show the waiting job on its
  // own.
  state->setPendingJob(squareJob());
  child<QLineEdit>(connectView(), "hostField")->setText("192.168.0.236");
  settle();
  const QString path = shotPath(folder, "laser_connect_view.png");
  ASSERT_TRUE(scope->grab().save(path));
  EXPECT_TRUE(savedPng(path));
}
}  // namespace

namespace {
// The laser tab in the program's own window at its usual and its smallest
// size: every named part whole inside the window and none under a scroll bar.
struct WindowSize {
  // Becomes the last part of the test's name and of the screenshot's file name, so it has to be a
  // plain word and different for each size.
  const char* name;
  int width, height;
};
void PrintTo(const WindowSize& s, std::ostream* os) { *os << s.width << " x " << s.height; }

// Unlike LaserTabTest, this builds the whole Shell in a real window, because the toolbar and the
// surroundings take space that decides whether the tab's parts fit.
class LaserTabLayout : public testing::TestWithParam<WindowSize> {
 protected:
  void SetUp() override {
    port = fake.listen();
    state = folder.load();
    assembly = std::make_unique<ShellAssembly>(*state);
    applyOrvaTheme(*qApp);
    // The size comes first and the shell is laid out inside it, as in the program. Margins are set
    // to zero so that the shell gets all of the window.
    window.resize(GetParam().width, GetParam().height);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scope = assembly->scope(&window);
    auto* inner = new QVBoxLayout(scope);
    inner->setContentsMargins(0, 0, 0, 0);
    shell = new Shell(scope);
    inner->addWidget(shell);
    layout->addWidget(scope);
    // The tab is chosen before the window is shown, so the laser tab is the one laid out and
    // isVisible() can hold for its parts.
    state->setTab(AppTab::laser);
    window.show();
    setDialogAnswerers([](const QString&, const QString&) { return true; }, [](const QString&) {});
  }
  void TearDown() override { setDialogAnswerers({}, {}); }
  LaserTab* tab() const { return qobject_cast<LaserTab*>(child<QWidget>(shell, "laserTab")); }
  // Where a part lies in the window.
  QRect inWindow(const QWidget* w) const { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); }
  void expectWhole(const QWidget* w, const char* what) {
    // The ASSERT returns from this helper alone: a missing part is reported by name, and the test
    // goes on to its other checks.
    ASSERT_TRUE(w) << what;
    EXPECT_TRUE(w->isVisible()) << what;
    EXPECT_TRUE(window.rect().contains(inWindow(w))) << what << " lies outside the window";
  }
  // Across: whole in the window and in the column's view; the column may
  // scroll it out of sight downwards.
  void expectInsideColumn(QWidget* card, const char* what) {
    ASSERT_TRUE(card) << what;
    EXPECT_GE(inWindow(card).left(), 0) << what;
    EXPECT_LE(inWindow(card).right(), window.rect().right()) << what;
    QScrollArea* column = child<QScrollArea>(
        child<LaserScreen>(qobject_cast<MachineView*>(tab()->current()), "laserScreen"), "cardColumn");
    const QRect seen(column->viewport()->mapTo(&window, QPoint(0, 0)), column->viewport()->size());
    // Measured against the viewport, which leaves out the scroll bar, so a card wider than the
    // visible column fails even if it still lies within the window.
    EXPECT_LE(inWindow(card).right(), seen.right()) << what << " is cut on the right";
    // A hidden scroll bar keeps some geometry, so the overlap is tested only while the bar is
    // really shown.
    if (column->verticalScrollBar()->isVisible()) {
      EXPECT_FALSE(inWindow(card).intersects(inWindow(column->verticalScrollBar())))
          << what << " is under the scroll bar";
    }
  }

  LaserAppFolder folder;
  FakeGrbl fake;
  quint16 port = 0;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ShellAssembly> assembly;
  // Declared after the state and the assembly and so destroyed before them, together with the
  // shell and the other widgets inside it.
  QWidget window;
  Shell* shell = nullptr;
};

TEST_P(LaserTabLayout, TheDisconnectButtonAndTheCardColumnAreWhole) {
  auto* connect = qobject_cast<ConnectView*>(tab()->current());
  ASSERT_TRUE(connect);
  child<PickerRow>(connect, "modePicker")->choose(false);
  child<QLineEdit>(connect, "hostField")->setText("127.0.0.1");
  child<QLineEdit>(connect, "portField")->setText(QString::number(port));
  child<LinkText>(connect, "connectRow")->tap();
  MachineView* view = nullptr;
  // view is set inside the condition and keeps its value once the wait succeeds. It stays usable
  // afterwards, as the connection holds for the rest of the test.
  ASSERT_TRUE(waitUntil([&] {
    view = qobject_cast<MachineView*>(tab()->current());
    return view && assembly->laser().machine().status().has_value();
  }));
  state->setPendingJob(squareJob());
  settle();
  auto* action = qobject_cast<LaserToolbarAction*>(child<QWidget>(shell, "toolbarTrailingLaser"));
  ASSERT_TRUE(action);
  expectWhole(child<LaserToolbarButton>(action, "toolbarButton"), "Disconnect");
  EXPECT_TRUE(
      inWindow(child<QWidget>(shell, "toolbar")).contains(inWindow(child<LaserToolbarButton>(action, "toolbarButton"))))
      << "Disconnect leaves the toolbar";
  const QRect toolbar = inWindow(child<QWidget>(shell, "toolbar")),
              button = inWindow(child<LaserToolbarButton>(action, "toolbarButton"));
  // Compares the space above the button with the space below it. One pixel is allowed because an
  // odd remainder can't be halved: 19 pixels to share give 9 and 10.
  EXPECT_LE(std::abs((button.top() - toolbar.top()) - (toolbar.bottom() - button.bottom())), 1)
      << "Disconnect is not centred in the toolbar";
  expectInsideColumn(child<BigButton>(view, "stopButton"), "STOP");
  expectInsideColumn(view->jobCard(), "the job card");
  expectInsideColumn(child<JogCard>(view, "jogCard"), "the move card");
  const QString path = shotPath(folder, (std::string("laser_tab_") + GetParam().name + ".png").c_str());
  ASSERT_TRUE(window.grab().save(path));
  // A rebuild keeps Disconnect where it was.
  assembly->laser().machine().send("$$");
  settle();
  EXPECT_EQ(inWindow(child<LaserToolbarButton>(action, "toolbarButton")), button);
}

// Runs the layout test once for each size and uses the size's name in place of an index.
INSTANTIATE_TEST_SUITE_P(Sizes, LaserTabLayout,
                         testing::Values(WindowSize{"usual", 1280, 800}, WindowSize{"smallest", 900, 560}),
                         [](const testing::TestParamInfo<WindowSize>& info) { return std::string(info.param.name); });
}  // namespace

#include "test_laser_tab.moc"
