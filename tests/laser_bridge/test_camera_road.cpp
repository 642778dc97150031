// The bridge camera's picture from a real bridge program whose camera is the
// fake one driven by a folder: frames while watched and none after, a camera
// that fails and comes back, and the camera card on the laser tab, at the
// window's usual and smallest sizes, hidden and shown, and dropped with its
// bridge while a frame is on its way.
#include <QScrollArea>
#include <QScrollBar>

#include "camera_feed_fixture.h"
#include "child.h"
#include "fake_camera_folder.h"
#include "laser/bridge_camera_card.h"
#include "laser/bridge_controller.h"
#include "laser/bridge_view.h"
#include "laser/camera_feed.h"
#include "laser/camera_line_up.h"
#include "laser/camera_picture.h"
#include "laser/laser_controller.h"
#include "laser/laser_screen.h"
#include "laser/laser_tab.h"
#include "pill_button.h"
#include "shell/shell.h"

namespace {

class CameraRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roadApp();
    dir = uniqueTempDir("orva-camera-road");
    camera = std::make_unique<FakeCameraFolder>(dir / "camera");
    camera->writeFrame(FakeCameraFolder::bedJpeg(1280, 720));
  }
  void TearDown() override {
    setCameraLineUp({});
    setDialogAnswerers({}, {});
    shellAssembly.reset();
    state.reset();
    bridge.reset();
    letEngineWritesLand(dir);
    std::filesystem::remove_all(dir);
  }
  void startBridge() {
    bridge = std::make_unique<RunningBridge>(dir, nlohmann::json::object(), FakeGrbl::Options{}, camera->path());
    bridge->start();
  }
  AppState& app() {
    if (!state) {
      home = std::make_unique<DataFolder>(dir);
      state = AppState::load();
    }
    return *state;
  }
  // What the shell builds beside the state, on first use.
  ShellAssembly& assembly() {
    if (!shellAssembly) shellAssembly = std::make_unique<ShellAssembly>(app());
    return *shellAssembly;
  }
  // Waits until the bridge's camera has delivered `more` frames past the
  // newest one now, read on a client of the test's own.
  void waitBridgeFrames(int more) {
    BridgeClient own("127.0.0.1", bridge->port());
    long long seq = finish(own.cameraFrame(0)).frame;
    const long long until = seq + more;
    while (seq < until) seq = finish(own.cameraFrame(seq)).frame;
  }

  std::filesystem::path dir;
  std::unique_ptr<FakeCameraFolder> camera;
  std::unique_ptr<RunningBridge> bridge;
  std::unique_ptr<DataFolder> home;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ShellAssembly> shellAssembly;
};

TEST_F(CameraRoadTest, FramesFlowWhileWatchedAndStopWhenNobodyWatches) {
  startBridge();
  BridgeController c("127.0.0.1", false, bridge->port());
  finish(c.connect());
  CameraFeed& feed = c.camera();
  int pictures = 0;
  qint64 key = 0;
  QObject::connect(&feed, &CameraFeed::changed, [&] {
    if (feed.image().cacheKey() != key) ++pictures;
    key = feed.image().cacheKey();
  });
  feed.watch();
  ASSERT_TRUE(waitUntil([&] { return pictures >= 3; }));
  EXPECT_EQ(feed.supported(), true);
  ASSERT_TRUE(feed.info());
  EXPECT_EQ(feed.info()->name, "Fake Bed Camera");
  EXPECT_EQ(feed.image().size(), QSize(1280, 720));
  EXPECT_EQ(feed.error(), std::nullopt);

  feed.unwatch();
  const long long asked = feed.requests();
  const qint64 kept = feed.image().cacheKey();
  // The camera goes on; the feed asks no more, and a frame that was on its
  // way when the last watcher went is not stored.
  waitBridgeFrames(20);
  EXPECT_EQ(feed.requests(), asked);
  EXPECT_EQ(feed.image().cacheKey(), kept);
  EXPECT_EQ(feed.watchers(), 0);
  // The controller's end is the feed's: the picture goes, and no watcher
  // starts another loop.
  c.dispose();
  EXPECT_TRUE(feed.disposed());
  EXPECT_TRUE(feed.image().isNull());
  feed.watch();
  waitBridgeFrames(5);
  EXPECT_EQ(feed.requests(), asked);
}

TEST_F(CameraRoadTest, AFailingCameraShowsItsSentenceOverTheLastPictureUntilFramesComeBack) {
  startBridge();
  BridgeController c("127.0.0.1", false, bridge->port());
  finish(c.connect());
  CameraFeed& feed = c.camera();
  auto* shownPicture = new CameraPicture(feed);
  ShownWindow window(shownPicture, {640, 480});
  CameraPicture& picture = *shownPicture;
  feed.watch();
  ASSERT_TRUE(waitUntil([&] { return !feed.image().isNull(); }));
  // A frame already on its way when the camera starts failing still lands:
  // the sentence goes over whichever picture came last before it.
  qint64 lastGood = feed.image().cacheKey();
  QObject::connect(&feed, &CameraFeed::changed, shownPicture, [&] {
    if (!feed.error()) lastGood = feed.image().cacheKey();
  });
  camera->setMode("fail sensor unplugged");
  ASSERT_TRUE(waitUntil([&] { return feed.error().has_value(); }, 30000));
  EXPECT_EQ(feed.error(), "sensor unplugged");
  EXPECT_EQ(picture.errorText(), "Sensor unplugged.");
  EXPECT_EQ(picture.badgeWord(), QString());
  EXPECT_FALSE(feed.image().isNull());
  EXPECT_EQ(feed.image().cacheKey(), lastGood);
  const qint64 shownWhileFailing = lastGood;
  camera->setMode("ok");
  ASSERT_TRUE(waitUntil([&] { return !feed.error() && feed.image().cacheKey() != shownWhileFailing; }, 30000));
  EXPECT_EQ(picture.errorText(), QString());
  EXPECT_EQ(picture.badgeWord(), "Live");
  feed.unwatch();
}

// Each card on the laser tab of the program's own window, the bridge started
// and connected.
class CameraOnTheLaserTab : public CameraRoadTest {
 protected:
  void TearDown() override {
    window.reset();  // before the state its screens read
    CameraRoadTest::TearDown();
  }
  BridgeView* openTab(QSize size) {
    startBridge();
    window = std::make_unique<QWidget>();
    window->resize(size);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scope = assembly().scope(window.get());
    auto* inner = new QVBoxLayout(scope);
    inner->setContentsMargins(0, 0, 0, 0);
    shell = new Shell(scope);
    inner->addWidget(shell);
    layout->addWidget(scope);
    app().setTab(AppTab::laser);
    window->show();
    finish(assembly().laser().useBridge("127.0.0.1", bridge->port()));
    auto* tab = qobject_cast<LaserTab*>(child<QWidget>(shell, "laserTab"));
    BridgeView* view = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (view = qobject_cast<BridgeView*>(tab->current())) != nullptr; }));
    return view;
  }

  std::unique_ptr<QWidget> window;
  Shell* shell = nullptr;
};

TEST_F(CameraOnTheLaserTab, TheCardShowsTheLivePictureHidesItAndStopsWhenTheTabOrTheBridgeGoes) {
  BridgeView* view = openTab({1280, 800});
  ASSERT_TRUE(view);
  BridgeCameraCard* card = child<BridgeCameraCard>(view, "cameraCard");
  CameraFeed& feed = assembly().laser().bridge()->camera();
  ASSERT_TRUE(waitUntil([&] { return card->picture() && card->picture()->badgeWord() == "Live"; }));
  const QStringList texts = card->texts();
  EXPECT_EQ(texts.mid(0, 2), (QStringList{"Camera", "Fake Bed Camera"}));
  EXPECT_TRUE(texts.contains("Click the picture to watch full screen."));
  EXPECT_TRUE(card->control("Hide"));
  EXPECT_TRUE(card->control(QString::fromUtf8("Line Up the Camera…")));
  EXPECT_EQ(feed.watchers(), 1);
  // The card sits above the bridge's information card in the side column.
  EXPECT_LT(card->mapTo(view, QPoint(0, 0)).y(), view->findChildren<LaserCard*>().last()->mapTo(view, QPoint()).y());
  const QRect drawn = card->picture()->pictureRect();
  EXPECT_EQ(card->picture()->height(), card->picture()->width() * 3 / 4);
  EXPECT_EQ(drawn.width(), card->picture()->width());  // 16:9 in 4:3: bars above and below
  EXPECT_LT(drawn.height(), card->picture()->height());
  const char* shots = std::getenv("ORVA_TEST_SHOTS");
  const QString folder = shots ? QString(shots) : QString::fromStdString(dir.string());
  ASSERT_TRUE(card->grab().save(folder + "/bridge_camera_card.png"));
  ASSERT_TRUE(window->grab().save(folder + "/bridge_view_camera.png"));

  // Line Up opens what the camera tools handed in, for this bridge; without
  // them it says so.
  std::vector<QString> problems;
  setDialogAnswerers({}, [&](const QString& m) { problems.push_back(m); });
  setCameraLineUp({});
  auto* lineUp = static_cast<PillButton*>(card->control(QString::fromUtf8("Line Up the Camera…")));
  lineUp->click();
  EXPECT_EQ(problems, std::vector<QString>{"Lining up the camera isn't part of this copy of Orva."});
  std::vector<std::pair<QWidget*, BridgeController*>> opened;
  setCameraLineUp([&](QWidget* context, BridgeController& bridge) { opened.emplace_back(context, &bridge); });
  lineUp->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, view);
  EXPECT_EQ(opened[0].second, assembly().laser().bridge());

  static_cast<PillButton*>(card->control("Hide"))->click();
  EXPECT_TRUE(card->texts().contains("The camera is off until you show it."));
  EXPECT_EQ(feed.watchers(), 0);
  EXPECT_EQ(app().prefs().flag("camera.show"), false);
  const long long asked = feed.requests();
  waitBridgeFrames(10);
  EXPECT_EQ(feed.requests(), asked);
  static_cast<PillButton*>(card->control("Show"))->click();
  EXPECT_EQ(feed.watchers(), 1);

  // Another tab hides the picture: nobody watches until the laser tab is back.
  app().setTab(AppTab::design);
  ASSERT_TRUE(waitUntil([&] { return !child<QWidget>(shell, "laserTab")->isVisible(); }));
  EXPECT_EQ(feed.watchers(), 0);
  app().setTab(AppTab::laser);
  ASSERT_TRUE(waitUntil([&] { return child<QWidget>(shell, "laserTab")->isVisible(); }));
  EXPECT_EQ(feed.watchers(), 1);

  // Dropping the bridge while a frame is on its way ends the feed quietly.
  const long long before = feed.requests();
  ASSERT_TRUE(waitUntil([&] { return feed.requests() > before; }));
  assembly().laser().disconnectBridge();
  waitBridgeFrames(10);
  EXPECT_FALSE(assembly().laser().bridge());
}

TEST_F(CameraOnTheLaserTab, ABridgeWithoutACameraSaysSoWithTheLinkAndAsksForNoFrames) {
  camera->setCameras({});
  BridgeView* view = openTab({1280, 800});
  ASSERT_TRUE(view);
  BridgeCameraCard* card = child<BridgeCameraCard>(view, "cameraCard");
  ASSERT_TRUE(waitUntil([&] { return card->control("How to add a camera") != nullptr; }));
  const CameraFeed& feed = assembly().laser().bridge()->camera();
  ASSERT_TRUE(feed.info());
  EXPECT_FALSE(feed.info()->available);
  EXPECT_EQ(feed.info()->error, "no camera found");
  EXPECT_EQ(card->texts(), (QStringList{"Camera", "No camera found.", "How to add a camera"}));
  EXPECT_FALSE(card->control("Hide"));
  EXPECT_FALSE(card->picture());
  EXPECT_EQ(feed.requests(), 0);
}

// The window's usual and its smallest size: the camera card lies whole across
// the side column, never under its scroll bar, its picture 4:3.
struct WindowSize {
  const char* name;
  int width, height;
};
void PrintTo(const WindowSize& s, std::ostream* os) { *os << s.width << " x " << s.height; }

class CameraCardLayout : public CameraOnTheLaserTab, public testing::WithParamInterface<WindowSize> {};

TEST_P(CameraCardLayout, TheCameraCardIsWholeInTheSideColumn) {
  BridgeView* view = openTab({GetParam().width, GetParam().height});
  ASSERT_TRUE(view);
  BridgeCameraCard* card = child<BridgeCameraCard>(view, "cameraCard");
  ASSERT_TRUE(waitUntil([&] { return card->picture() && card->picture()->badgeWord() == "Live"; }));
  auto inWindow = [&](const QWidget* w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
  QScrollArea* side = nullptr;
  for (QWidget* p = card->parentWidget(); p && !side; p = p->parentWidget()) side = qobject_cast<QScrollArea*>(p);
  ASSERT_TRUE(side);
  const QRect seen(side->viewport()->mapTo(window.get(), QPoint(0, 0)), side->viewport()->size());
  // The information card below shares the column's width: a value of it that
  // can't wrap (here the fake laser's long port path) must not widen both.
  LaserCard* info = view->findChildren<LaserCard*>().last();
  ASSERT_NE(info, card);
  for (auto [part, what] :
       {std::pair<QWidget*, const char*>{card, "the camera card"}, {info, "the information card"}}) {
    EXPECT_GE(inWindow(part).left(), seen.left()) << what;
    EXPECT_LE(inWindow(part).right(), seen.right()) << what << " is cut on the right";
    EXPECT_LE(inWindow(part).right(), window->rect().right()) << what;
    if (side->verticalScrollBar()->isVisible()) {
      EXPECT_FALSE(inWindow(part).intersects(inWindow(side->verticalScrollBar())))
          << what << " is under the scroll bar";
    }
  }
  EXPECT_LT(inWindow(card).bottom(), inWindow(info).top()) << "the camera card goes above the information card";
  QWidget* lineUp = card->control(QString::fromUtf8("Line Up the Camera…"));
  ASSERT_TRUE(lineUp);
  EXPECT_TRUE(inWindow(card).contains(inWindow(lineUp))) << "Line Up the Camera… leaves the card";
  EXPECT_TRUE(inWindow(card).contains(inWindow(card->control("Hide"))));
  EXPECT_EQ(card->picture()->height(), card->picture()->width() * 3 / 4);
  EXPECT_GT(card->picture()->width(), 200);
  const char* shots = std::getenv("ORVA_TEST_SHOTS");
  const QString folder = shots ? QString(shots) : QString::fromStdString(dir.string());
  ASSERT_TRUE(window->grab().save(folder + "/bridge_view_camera_" + GetParam().name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CameraCardLayout,
                         testing::Values(WindowSize{"usual", 1280, 800}, WindowSize{"smallest", 900, 560}),
                         [](const testing::TestParamInfo<WindowSize>& info) { return std::string(info.param.name); });

}  // namespace
