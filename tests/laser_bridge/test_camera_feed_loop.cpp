// The camera feed's frame loop against a loopback peer that answers each
// frame request when the test says: which loop stores which frame, what a
// picture that does not decode and a failed request leave, and the end.
#include "camera_feed_fixture.h"
#include "laser/bridge_client.h"
#include "laser/camera_feed.h"

namespace {

const QByteArray kCamera = CannedPeer::http(200, R"({"available":true,"running":true,"name":"Bed Cam"})");

class FeedLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roadApp();
    peer = std::make_unique<CannedPeer>();
    client = std::make_unique<BridgeClient>("127.0.0.1", peer->port());
    feed = std::make_unique<CameraFeed>(*client);
    QObject::connect(feed.get(), &CameraFeed::changed, [this] { ++notes; });
    peer->answer(kCamera);
  }
  // Waits for the next frame request and answers it.
  void answerNext(const QByteArray& reply, size_t frames) {
    ASSERT_TRUE(waitUntil([&] { return frameAfters(*peer).size() == frames && peer->waiting() == 1; }))
        << frameAfters(*peer).size() << " frame requests";
    peer->release(reply);
  }

  std::unique_ptr<CannedPeer> peer;
  std::unique_ptr<BridgeClient> client;
  std::unique_ptr<CameraFeed> feed;
  int notes = 0;
};

TEST_F(FeedLoopTest, WatchUnwatchAndWatchWithinOneRequestRunsOneNewLoopFromTheStart) {
  feed->watch();
  ASSERT_TRUE(waitUntil([&] { return peer->waiting() == 1; }));
  feed->unwatch();
  feed->watch();
  ASSERT_TRUE(waitUntil([&] { return peer->waiting() == 2; }));
  EXPECT_EQ(frameAfters(*peer), (std::vector<long long>{0, 0}));
  peer->release(frameReply(jpegOf(Qt::red), 5));    // the first loop's: dropped, and it asks no more
  peer->release(frameReply(jpegOf(Qt::green), 7));  // the new loop's
  answerNext(frameReply(jpegOf(Qt::blue), 9), 3);
  ASSERT_TRUE(waitUntil([&] { return frameAfters(*peer).size() == 4 && peer->waiting() == 1; }));
  EXPECT_EQ(frameAfters(*peer), (std::vector<long long>{0, 0, 7, 9}));
  EXPECT_TRUE(looksLike(feed->image(), Qt::blue));
  EXPECT_EQ(feed->watchers(), 1);
  feed->unwatch();
}

TEST_F(FeedLoopTest, APictureThatDoesNotDecodeIsSkippedAndAFailedRequestKeepsThePicture) {
  feed->watch();
  answerNext(frameReply(jpegOf(Qt::green), 3), 1);
  ASSERT_TRUE(waitUntil([&] { return !feed->image().isNull(); }));
  const QDateTime first = *feed->lastFrameAt();
  answerNext(frameReply("not a picture", 4), 2);
  // Skipped without an error; the next turn asks after the skipped frame.
  answerNext(CannedPeer::http(503, R"({"error":"no camera found"})"), 3);
  ASSERT_TRUE(waitUntil([&] { return feed->error().has_value(); }));
  EXPECT_EQ(feed->error(), "no camera found");
  EXPECT_TRUE(looksLike(feed->image(), Qt::green));
  EXPECT_EQ(feed->lastFrameAt(), first);
  // Tried again with the same "after"; a good frame clears the error.
  answerNext(frameReply(jpegOf(Qt::red), 5), 4);
  ASSERT_TRUE(waitUntil([&] { return looksLike(feed->image(), Qt::red); }));
  EXPECT_EQ(feed->error(), std::nullopt);
  EXPECT_EQ(frameAfters(*peer), (std::vector<long long>{0, 3, 4, 4}));
  feed->unwatch();
}

TEST_F(FeedLoopTest, TwoWatchersKeepOneLoopAndTheLastToGoEndsItAfterItsRequest) {
  feed->watch();
  feed->watch();
  answerNext(frameReply(jpegOf(Qt::green), 1), 1);
  ASSERT_TRUE(waitUntil([&] { return frameAfters(*peer).size() == 2 && peer->waiting() == 1; }));
  feed->unwatch();  // one goes: frames keep coming
  EXPECT_EQ(feed->watchers(), 1);
  peer->release(frameReply(jpegOf(Qt::red), 2));
  ASSERT_TRUE(waitUntil([&] { return frameAfters(*peer).size() == 3 && peer->waiting() == 1; }));
  ASSERT_TRUE(looksLike(feed->image(), Qt::red));
  feed->unwatch();  // the second: the request in flight is the last
  feed->unwatch();  // one too many stays at none
  EXPECT_EQ(feed->watchers(), 0);
  const int before = notes;
  peer->release(frameReply(jpegOf(Qt::blue), 3));
  // A fresh watcher starts again from 0; no request of the old loop comes between.
  feed->watch();
  ASSERT_TRUE(waitUntil([&] { return frameAfters(*peer).size() == 4; }));
  EXPECT_EQ(frameAfters(*peer), (std::vector<long long>{0, 1, 2, 0}));
  EXPECT_TRUE(looksLike(feed->image(), Qt::red));  // the picture stayed, the late one unstored
  EXPECT_EQ(notes, before);
  feed->unwatch();
}

TEST_F(FeedLoopTest, AfterDisposeNothingIsStoredOrToldAndNoWatcherStartsALoop) {
  feed->watch();
  ASSERT_TRUE(waitUntil([&] { return peer->waiting() == 1; }));
  const int before = notes;
  feed->dispose();
  peer->release(frameReply(jpegOf(Qt::green), 1));
  feed->watch();
  client->close();  // the request would end here at the latest
  ASSERT_TRUE(waitUntil([&] { return peer->waiting() == 0; }));
  EXPECT_TRUE(feed->image().isNull());
  EXPECT_EQ(notes, before);
  EXPECT_EQ(frameAfters(*peer).size(), 1u);
}

TEST(FeedDecode, JpegBytesBecomeAPictureAndAnythingElseNone) {
  roadApp();
  EXPECT_EQ(CameraFeed::decode(jpegOf(Qt::green, {1280, 720})).size(), QSize(1280, 720));
  EXPECT_TRUE(CameraFeed::decode("GIF89a").isNull());
  EXPECT_TRUE(CameraFeed::decode(jpegOf(Qt::green).left(40)).isNull());
  EXPECT_TRUE(CameraFeed::decode({}).isNull());
}

}  // namespace
