// The camera card and picture on their own, against a loopback peer that
// answers the camera question as bridges of every kind do: each case of the
// card, the Hide switch, the link and the line-up action, and the picture's
// badges.
#include <QDesktopServices>
#include <QUrl>

#include "camera_feed_fixture.h"
#include "child.h"
#include "elided_text.h"
#include "laser/bridge_camera_card.h"
#include "laser/bridge_client.h"
#include "laser/camera_feed.h"
#include "laser/camera_full_screen.h"
#include "laser/camera_picture.h"
#include "pill_button.h"
#include "prefs.h"

namespace {

// Records the addresses handed to the system's browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Qt calls the handler's slot by name, which is why the class needs Q_OBJECT and open has to be
  // a slot. The handler holds for the whole process.
  UrlCatcher() { QDesktopServices::setUrlHandler("https", this, "open"); }
  // Without this, Qt would keep sending https addresses to an object that is gone.
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
  std::vector<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

TEST(CameraSentence, TheBridgesTextsBecomeSentences) {
  // The first letter is raised, also outside ASCII, and a full stop is added unless there is one.
  // Empty text stays empty and does not turn into a lone full stop.
  const std::vector<std::pair<QString, QString>> cases = {
      {"no camera found", "No camera found."},
      {"Camera busy.", "Camera busy."},
      {"", ""},
      {"x", "X."},
      {QString::fromUtf8("écran noir"), QString::fromUtf8("Écran noir.")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(BridgeCameraCard::sentence(in), out) << in.toStdString();
}

TEST(CameraBadge, AFrameIsLiveForLessThanThreeSeconds) {
  const QDateTime now = QDateTime::currentDateTime();
  EXPECT_TRUE(CameraPicture::live(now.addMSecs(-2500), now));
  EXPECT_TRUE(CameraPicture::live(now.addMSecs(-2999), now));
  // The limit itself is out: 2999 ms is live, 3000 ms is not.
  EXPECT_FALSE(CameraPicture::live(now.addMSecs(-3000), now));
  EXPECT_FALSE(CameraPicture::live(now.addSecs(-60), now));
  // Without a frame there is nothing live.
  EXPECT_FALSE(CameraPicture::live(std::nullopt, now));
}

// Each test gets its own folder, preferences and peer. The client, the feed and the card are left
// to show, so a test can set preferences and queue replies before the card asks its first
// question.
class CameraCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roadApp();
    dir = uniqueTempDir("orva-camera-card");
    prefs = std::make_unique<Prefs>(dir / "prefs.json");
    peer = std::make_unique<CannedPeer>();
  }
  void TearDown() override {
    // Taken down against the order of building: the card uses the feed, and the feed uses the
    // client.
    shown.reset();
    feed.reset();
    client.reset();
    std::filesystem::remove_all(dir);
  }
  // A card on a feed of a bridge at that port, shown in a window.
  BridgeCameraCard* show(int port) {
    client = std::make_unique<BridgeClient>("127.0.0.1", port);
    feed = std::make_unique<CameraFeed>(*client);
    // The window takes the card over, so the pointer handed back is good as long as that window
    // lives. The action counts its calls in lineUps.
    auto* card = new BridgeCameraCard(*feed, *prefs, [this] { ++lineUps; });
    shown = std::make_unique<ShownWindow>(card, QSize(500, 700));
    return card;
  }

  std::filesystem::path dir;
  std::unique_ptr<Prefs> prefs;
  std::unique_ptr<CannedPeer> peer;  // made once the application is
  std::unique_ptr<BridgeClient> client;
  std::unique_ptr<CameraFeed> feed;
  std::unique_ptr<ShownWindow> shown;
  int lineUps = 0;
};

// One row of the table below: what the bridge answers, and what the card must then show.
struct CardCase {
  const char* name;
  QByteArray reply;  // to the camera question
  QStringList texts;
  bool link;  // "How to add a camera"
};
// GoogleTest finds this overload by the argument's type and prints the row's name in place of the
// raw bytes of the struct.
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture to the table, so each row runs with a fresh peer and card.
class CameraCardCases : public CameraCardTest, public testing::WithParamInterface<CardCase> {};

TEST_P(CameraCardCases, ABridgeWithoutAUsableCameraSaysWhyWithoutAHideButtonOrFrames) {
  peer->answer(GetParam().reply);
  BridgeCameraCard* card = show(peer->port());
  // supported has a value once the question is answered, with a no as well as with a yes.
  ASSERT_TRUE(waitUntil([&] { return feed->supported().has_value(); }));
  EXPECT_EQ(card->texts(), GetParam().texts);
  // Checked both ways: the link must be there when the row says so and absent when it doesn't.
  EXPECT_EQ(card->control("How to add a camera") != nullptr, GetParam().link);
  EXPECT_FALSE(card->control("Hide"));
  EXPECT_FALSE(card->control("Show"));
  EXPECT_FALSE(card->picture());
  EXPECT_EQ(feed->requests(), 0);
  // The one request is the camera question itself, so no frame was asked for.
  EXPECT_EQ(peer->requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, CameraCardCases,
    testing::Values(
        CardCase{"TooOld",
                 CannedPeer::http(404, "404 page not found", "text/plain"),
                 {"Camera", "This bridge is too old to show a camera. Update Orva Bridge to 0.2 or later."},
                 false},
        CardCase{"CantUseACamera",
                 CannedPeer::http(200,
                                  "{\"available\":false,\"running\":false,\"error\":\"this build of the bridge "
                                  "can't use a camera \\u2014 it needs 64-bit Linux\"}"),
                 {"Camera", QString::fromUtf8("This build of the bridge can't use a camera — it needs 64-bit Linux."),
                  "How to add a camera"},
                 true},
        CardCase{"NoneFound",
                 CannedPeer::http(200, "{\"available\":false,\"running\":false}"),
                 {"Camera", "No camera is plugged into the bridge.", "How to add a camera"},
                 true}),
    [](const testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

TEST_F(CameraCardTest, TheCardSpinsUntilAnsweredAndShowsAFailedQuestionInWords) {
  peer->answer({});  // held
  BridgeCameraCard* card = show(peer->port());
  // The question has arrived and is being held, so the card is certain to be in its waiting state.
  ASSERT_TRUE(waitUntil([&] { return peer->waiting() == 1; }));
  EXPECT_EQ(card->texts(), QStringList{"Camera"});
  EXPECT_EQ(card->findChildren<Spinner*>().size(), 1);
  shown.reset();

  // No bridge at all: the client's sentence, and asked again by the next card.
  const int nobody = freeLoopbackPort();
  card = show(nobody);
  ASSERT_TRUE(waitUntil([&] { return feed->error().has_value(); }));
  // A failed question is no answer: supported stays unset, which keeps "no camera" apart from
  // "couldn't ask".
  EXPECT_EQ(feed->supported(), std::nullopt);
  EXPECT_EQ(card->texts(), (QStringList{"Camera",
                                        "Can't reach the bridge. Check it's on and that this computer is on the same "
                                        "network."}));
}

TEST_F(CameraCardTest, HiddenThePictureAsksForNoFramesAndShowingItStartsThem) {
  // Set before the card is made, so the card starts out hidden and doesn't ask for a frame first.
  prefs->set("camera.show", false);
  // Replies are used up in the order of the requests: this one answers the camera question, the
  // empty one below holds the first frame request.
  peer->answer(CannedPeer::http(200, R"({"available":true,"running":true,"name":"Bed Cam"})"));
  peer->answer({});  // the first frame request waits
  BridgeCameraCard* card = show(peer->port());
  ASSERT_TRUE(waitUntil([&] { return feed->supported() == true; }));
  EXPECT_EQ(card->texts(), (QStringList{"Camera", "Bed Cam", "The camera is off until you show it."}));
  ASSERT_TRUE(card->control("Show"));
  EXPECT_FALSE(card->picture());
  EXPECT_EQ(feed->watchers(), 0);
  EXPECT_EQ(feed->requests(), 0);

  // The click saves the choice and makes the picture a watcher of the feed, and it is the watcher
  // that sets the frame requests going.
  static_cast<PillButton*>(card->control("Show"))->click();
  EXPECT_EQ(prefs->flag("camera.show"), true);
  ASSERT_TRUE(card->picture());
  EXPECT_TRUE(card->control("Hide"));
  EXPECT_EQ(feed->watchers(), 1);
  ASSERT_TRUE(waitUntil([&] { return peer->waiting() == 1; }));
  // The first request asks for a frame after number 0, as none has been received yet.
  EXPECT_EQ(frameAfters(*peer), std::vector<long long>{0});
  EXPECT_TRUE(card->picture()->turningOn());
  EXPECT_EQ(card->picture()->toolTip(), QString());  // the tooltip is the tappable surface's
  EXPECT_TRUE(card->texts().contains("Click the picture to watch full screen."));

  // Hiding it again lets the feed go at once; the request in flight ends the loop.
  static_cast<PillButton*>(card->control("Hide"))->click();
  EXPECT_EQ(feed->watchers(), 0);
  EXPECT_EQ(prefs->flag("camera.show"), false);
  EXPECT_TRUE(card->texts().contains("The camera is off until you show it."));
  // The held request is answered after hiding. The total must stay at two, the camera question and
  // this frame, so the reply doesn't lead to another request.
  peer->release(frameReply(jpegOf(Qt::red), 4));
  ASSERT_TRUE(waitUntil([&] { return peer->requests().size() == 2 && peer->waiting() == 0; }));
}

TEST_F(CameraCardTest, ALongCameraNameIsCutAtItsEndInsideTheCard) {
  // One unbroken run of 80 letters gives a layout nowhere to wrap, so the label has to shorten the
  // name.
  const std::string name = "USB2.0 HD UVC WebCam " + std::string(80, 'W');
  // Hidden, so no frame request disturbs the test.
  prefs->set("camera.show", false);
  peer->answer(
      CannedPeer::http(200, nlohmann::json{{"available", true}, {"running", true}, {"name", name}}.dump().c_str()));
  BridgeCameraCard* card = show(peer->port());
  shown->window.resize(430, 560);  // the side column's width at the smallest window
  ASSERT_TRUE(waitUntil([&] { return feed->supported() == true; }));
  ASSERT_TRUE(waitUntil([&] { return card->texts().contains(QString::fromStdString(name)); }));
  QCoreApplication::processEvents();
  ElidedText* label = nullptr;
  // text() still gives the full name when the label shows less of it, so the label can be found by
  // the name.
  for (auto* l : card->findChildren<ElidedText*>())
    if (l->text() == QString::fromStdString(name)) label = l;
  ASSERT_TRUE(label);
  // The beginning is kept and the ellipsis stands last, so the cut is at the end and not in the
  // middle.
  EXPECT_TRUE(label->shownText().startsWith("USB2.0 HD")) << label->shownText().toStdString();
  EXPECT_TRUE(label->shownText().endsWith(QString::fromUtf8("…"))) << label->shownText().toStdString();
  const QRect inCard(label->mapTo(card, QPoint(0, 0)), label->size());
  EXPECT_LE(inCard.right(), card->rect().right()) << "the name runs past its card";
  // The name must not push the card wider than its window either.
  EXPECT_LE(card->width(), shown->window.width());
  if (const char* folder = std::getenv("ORVA_TEST_SHOTS"))
    shown->window.grab().save(QString::fromUtf8(folder) + "/camera-card-long-name.png");
}

TEST_F(CameraCardTest, TheLinkOpensTheSetUpPagesCameraPartAndLineUpRunsTheCardsAction) {
  {
    peer->answer(CannedPeer::http(200, R"({"available":false,"running":false})"));
    BridgeCameraCard* card = show(peer->port());
    ASSERT_TRUE(waitUntil([&] { return card->control("How to add a camera") != nullptr; }));
    // Made just before the tap, and gone with this block, so the browser handler is replaced for
    // this one link alone.
    UrlCatcher catcher;
    static_cast<Tappable*>(card->control("How to add a camera"))->tap();
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0].toString(), "https://orva.app/setup/#camera");
  }
  // The second card asks a peer of its own, whose one queued reply says there is a camera but
  // gives no name.
  CannedPeer other;
  other.answer(CannedPeer::http(200, R"({"available":true,"running":true})"));
  BridgeCameraCard* card = show(other.port());
  ASSERT_TRUE(waitUntil([&] { return card->control(QString::fromUtf8("Line Up the Camera…")) != nullptr; }));
  // No name: nothing between the title and the Hide button.
  EXPECT_EQ(card->texts(), (QStringList{"Camera", QString::fromUtf8("Turning the camera on…"),
                                        "Click the picture to watch full screen."}));
  static_cast<PillButton*>(card->control(QString::fromUtf8("Line Up the Camera…")))->click();
  EXPECT_EQ(lineUps, 1);
}

TEST_F(CameraCardTest, TheFullScreenPageWatchesOnItsOwnAndClosesWithDoneOrEsc) {
  peer->answer(CannedPeer::http(200, R"({"available":true,"running":true,"name":"Bed Cam"})"));
  BridgeCameraCard* card = show(peer->port());
  // The held frame request shows that the picture is watching, and gives release something to
  // answer.
  ASSERT_TRUE(waitUntil([&] { return card->picture() != nullptr && peer->waiting() == 1; }));
  peer->release(frameReply(jpegOf(Qt::green), 1));
  ASSERT_TRUE(waitUntil([&] { return card->picture()->badgeWord() == "Live"; }));
  EXPECT_FALSE(card->picture()->turningOn());
  EXPECT_EQ(card->picture()->errorText(), QString());

  Tappable* surface = nullptr;
  // The clickable surface over the picture is told apart from other tappable parts by its tooltip.
  for (auto* t : card->findChildren<Tappable*>())
    if (t->toolTip() == "Shows the camera full screen") surface = t;
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->cursor().shape(), Qt::PointingHandCursor);
  QWidget& window = shown->window;
  // Keyboard focus needs an active window, so without this the hasFocus check below could fail for
  // no fault of the page.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  surface->tap();
  auto* page = window.findChild<CameraFullScreen*>();
  ASSERT_TRUE(page);
  // The page is a watcher of its own beside the card's picture, so either can go without stopping
  // the other.
  EXPECT_EQ(feed->watchers(), 2);
  EXPECT_TRUE(page->hasFocus());
  // The page fills the 500 by 700 window, which gives the sizes below: 500 less two margins is
  // 468, and three quarters of that is 351. The height has room to spare, so the width decides.
  EXPECT_EQ(page->geometry(), window.rect());
  // The largest 4:3 box inside 16 of margin, centred; Done 16 from the top right.
  EXPECT_EQ(child<CameraPicture>(page, "picture")->geometry(), QRect(16, (700 - 351) / 2, 468, 351));
  // QRect::right is the last column inside, one less than left plus width, hence the extra 1.
  EXPECT_EQ(child<PillButton>(page, "doneButton")->geometry().right(), 500 - 16 - 1);
  EXPECT_EQ(child<PillButton>(page, "doneButton")->geometry().top(), 16);
  EXPECT_TRUE(child<PillButton>(page, "doneButton")->primary());
  // Esc hides the page and ends its watching at once, but the page object goes later through the
  // event loop, so its end is waited for.
  QTest::keyClick(page, Qt::Key_Escape);
  EXPECT_TRUE(page->isHidden());
  EXPECT_EQ(feed->watchers(), 1);  // the card's picture goes on
  ASSERT_TRUE(waitUntil([&] { return window.findChild<CameraFullScreen*>() == nullptr; }));

  // Open again and let the card go: the page alone keeps frames coming.
  card->openFullScreen();
  page = window.findChild<CameraFullScreen*>();
  ASSERT_TRUE(page);
  // The page belongs to the window and not to the card, so it survives this. The card's watcher
  // goes, the page's stays.
  delete card;
  EXPECT_EQ(feed->watchers(), 1);
  ASSERT_TRUE(waitUntil([&] { return peer->waiting() == 1; }));
  peer->release(frameReply(jpegOf(Qt::red), 2));
  ASSERT_TRUE(waitUntil([&] { return looksLike(feed->image(), Qt::red); }));
  EXPECT_EQ(child<CameraPicture>(page, "picture")->badgeWord(), "Live");
  child<PillButton>(page, "doneButton")->click();
  // The last watcher has left, so nothing asks for frames any longer.
  EXPECT_EQ(feed->watchers(), 0);
}

TEST_F(CameraCardTest, TheErrorBadgeHoldsItsWholeSentenceInsideThePicture) {
  peer->answer(CannedPeer::http(200, R"({"available":true,"running":true})"));
  BridgeCameraCard* card = show(peer->port());
  ASSERT_TRUE(waitUntil([&] { return card->picture() != nullptr && peer->waiting() == 1; }));
  peer->release(frameReply(jpegOf(Qt::green, {1280, 720}), 1));
  // Waiting for the next request as well makes sure the error released below has a request to
  // answer.
  ASSERT_TRUE(waitUntil([&] { return card->picture()->badgeWord() == "Live" && peer->waiting() == 1; }));
  (void)card->grab();  // everything laid out once, the error badge hidden and empty
  // The badge was hidden while its sentence arrived.
  peer->release(CannedPeer::http(503, R"({"error":"the camera stopped sending pictures, check its cable"})"));
  ASSERT_TRUE(waitUntil([&] { return !card->picture()->errorText().isEmpty(); }));
  CameraPicture* picture = card->picture();
  EXPECT_EQ(picture->errorText(), "The camera stopped sending pictures, check its cable.");
  // The error takes the place of the badge word, so an old "Live" does not stay beside it.
  EXPECT_EQ(picture->badgeWord(), QString());
  QLabel* sentence = nullptr;
  for (auto* l : picture->findChildren<QLabel*>())
    if (l->text() == picture->errorText()) sentence = l;
  ASSERT_TRUE(sentence);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // layouts settle
  const QRect inPicture(sentence->mapTo(picture, QPoint(0, 0)), sentence->size());
  EXPECT_TRUE(picture->rect().contains(inPicture));
  // heightForWidth gives the height the wrapped text needs at its present width. A smaller label
  // would hide its last lines.
  EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width())) << "the sentence is cut";
  // A narrow, tall label would pass the height check, so the width is checked too.
  EXPECT_GT(sentence->width(), picture->width() / 2) << "the sentence is squeezed into a column";
}

TEST_F(CameraCardTest, ACardWhoseFeedEndedWithItsBridgeDoesNothing) {
  peer->answer(CannedPeer::http(200, R"({"available":true,"running":true})"));
  BridgeCameraCard* card = show(peer->port());
  ASSERT_TRUE(waitUntil([&] { return card->picture() != nullptr; }));
  QWidget* hide = card->control("Hide");
  ASSERT_TRUE(hide);
  // The card outlives the feed here. What follows goes through its paths that use the feed: hiding
  // and showing the window, the Hide button and the full screen page.
  feed.reset();  // the bridge's controller went first
  shown->window.hide();
  shown->window.show();
  static_cast<PillButton*>(hide)->click();
  card->openFullScreen();
  // With no feed to watch, no page is opened.
  EXPECT_FALSE(shown->window.findChild<CameraFullScreen*>());
}

}  // namespace

#include "test_camera_card.moc"
