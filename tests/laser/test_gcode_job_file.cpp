/*
 * Checks the way from a G-code file to a runnable job: loading and cleaning the text, naming the
 * job, turning failures into user messages, and building frame lines or a placed job from the
 * result. The load tests write a file into a temporary directory and drive the coroutine to its
 * end with finish. The frame and placement tests read back the last request the shared engine
 * received, so a check must come before another engine call replaces it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <QTemporaryDir>

#include "engine.h"
#include "laser/gcode_job_file.h"
#include "laser_test_support.h"

namespace {

class JobFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ensureLaserTestApp();
    ASSERT_TRUE(dir.isValid());
  }
  // Binary mode writes the bytes as given, with no newline translation, so the file holds exactly
  // what a case spells out.
  QString write(const QString& name, const std::string& bytes) {
    const QString path = dir.filePath(name);
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
    return path;
  }
  // The load's failure as the user reads it (caught inside a coroutine, as
  // the screens do).
  static QString messageOf(QString path) {
    // The lambda captures nothing and takes its own copy of the path, so the suspended coroutine
    // refers to no dead closure or string.
    auto attempt = [](QString p) -> QCoro::Task<QString> {
      try {
        co_await loadGCodeFile(p);
      } catch (const std::exception& e) {
        co_return gcodeFileMessage(e);
      }
      co_return QString();
    };
    return finish(attempt(std::move(path)));
  }
  QTemporaryDir dir;
};

TEST_F(JobFileTest, LoadsAFileAsAPendingJobNamedAfterIt) {
  const QString path = write("sign.nc", "; made by hand\nG21\nG0X10Y20\nM3 S1000\nG1X110Y70F3000\nM5\n");
  PendingJob job = finish(loadGCodeFile(path));
  EXPECT_EQ(job.name, "sign.nc");
  EXPECT_EQ(job.lines, (std::vector<std::string>{"G21", "G0X10Y20", "M3 S1000", "G1X110Y70F3000", "M5"}));
  ASSERT_TRUE(job.bounds);
  // X runs from 10 to 110 and Y from 20 to 70, stored as X, Y, width, height.
  EXPECT_EQ(*job.bounds, (std::vector<double>{10, 20, 100, 50}));
  EXPECT_TRUE(job.usesConstantPower);
  EXPECT_FALSE(job.startsAtLaserPosition);
}

TEST_F(JobFileTest, LoadErrorsInWords) {
  EXPECT_EQ(messageOf(write("empty.gcode", "; only a comment\n\n   \n")), "That file has no G-code in it.");
  const std::string longLine = "G1X1" + std::string(92, '0');
  EXPECT_EQ(messageOf(write("long.gcode", "G0\n" + std::string(10, '\n') + longLine + "\n")),
            "Line 12 is 96 characters long; GRBL accepts at most 79.");
  EXPECT_EQ(messageOf(dir.filePath("missing.nc")), "No such file or directory");
}

// GRBL acts on 0x18, "!", "~", "?" and every byte from 0x80 wherever they
// stand; a file holding one where it is G-code is refused, one holding them
// in comments runs without them.
TEST_F(JobFileTest, AControlByteOutsideACommentRefusesTheFileWithItsLine) {
  struct Case {
    const char* what;
    std::string text;
    const char* named;
  };
  // For a multi-byte character the message names the first byte outside a comment: in the last
  // case the bytes in parentheses are passed over and 0xE2 is reported.
  const Case cases[] = {
      {"reset", "G21\nG0X1\x18\n", "0x18, reset"},
      {"hold", "G21\nG90\nG1X3!\n", "\"!\", feed hold"},
      {"resume", "~G0X1\n", "\"~\", resume"},
      {"status", "G0X1 (ok) ?\n", "\"?\", status report"},
      {"accented code", "G0X1\nM3 S1000 \xC3\xA9\n", "0xC3"},
      {"after a closed comment", "G0 (caf\xC3\xA9) X1\xE2\x82\xAC\n", "0xE2"},
  };
  for (const Case& c : cases) {
    // The offending line ends each text, so the number of newlines is its line number: the hold
    // case has three.
    const int line = static_cast<int>(std::count(c.text.begin(), c.text.end(), '\n'));
    EXPECT_EQ(messageOf(write(QString(c.what) + ".nc", c.text)),
              QString("That G-code can't be run: line %1 holds a control character GRBL acts on at once (%2).")
                  .arg(line)
                  .arg(QString::fromUtf8(c.named)))
        << c.what;
  }
}

TEST_F(JobFileTest, ControlBytesInCommentsAreLeftOutAndTheFileRuns) {
  const QString path = write("accents.nc",
                             "; gravure \xC3\xA0 la main, \xC3\xA9t\xC3\xA9 ! ?\n"
                             "G0X1 (d\xC3\xA9j\xC3\xA0 vu ~)\n"
                             "G1X2F100 ; \x18 fin\n");
  PendingJob job = finish(loadGCodeFile(path));
  ASSERT_EQ(job.lines.size(), 2u);
  for (const std::string& line : job.lines)
    for (const char ch : line) {
      // Plain char may be signed, and then no byte would compare as 0x80 or above.
      const auto c = static_cast<unsigned char>(ch);
      EXPECT_FALSE(c == 0x18 || c == '!' || c == '~' || c == '?' || c >= 0x80) << line;
    }
  // What the engine was given (its first 60 characters).
  const std::string sent = Engine::shared().call("lastRequest", Json::object())["textStart"].get<std::string>();
  // Only the control bytes go, so the spaces around them stay and double up. The whole cleaned
  // text is 54 characters, so the cut at 60 drops nothing.
  EXPECT_EQ(sent, std::string("; gravure  la main, t  \nG0X1 (dj vu )\nG1X2F100 ;  fin\n").substr(0, 60));
}

TEST(JobFileMessage, RecognisesTheEngineTextsAndPassesOthersOn) {
  EXPECT_EQ(gcodeFileMessage(EngineError("Empty")), "That file has no G-code in it.");
  // The line error is found inside a longer text, while Empty has to be the whole text: "Empty
  // file" below passes through unchanged.
  EXPECT_EQ(gcodeFileMessage(EngineError("job: LineTooLong { line_number: 12, length: 96 } in input")),
            "Line 12 is 96 characters long; GRBL accepts at most 79.");
  EXPECT_EQ(gcodeFileMessage(EngineError("Empty file")), "Empty file");
  EXPECT_EQ(gcodeFileMessage(std::runtime_error("odd")), "odd");
  EXPECT_EQ(gcodeFileMessage(std::make_exception_ptr(EngineError("Empty"))), "That file has no G-code in it.");
}

TEST(JobFileName, CutsAtTheLastSeparatorOfEitherKind) {
  EXPECT_EQ(gcodeJobName("C:\\jobs/sub\\part.nc"), "part.nc");
  EXPECT_EQ(gcodeJobName("/home/me\\odd/box.gcode"), "box.gcode");
  EXPECT_EQ(gcodeJobName("plain.tap"), "plain.tap");
}

TEST_F(JobFileTest, ALegacyEncodedFileStillLoads) {
  // 0xB0 alone is a Latin-1 degree sign and not valid UTF-8.
  const QString path = write("latin1.nc", "G0X1Y1 ; 90\xb0 turn\nG1X5Y5\n");
  PendingJob job = finish(loadGCodeFile(path));
  ASSERT_EQ(job.lines.size(), 2u);
  // The stray byte becomes U+FFFD, which GRBL would take for realtime
  // bytes: inside the comment it is left out.
  EXPECT_EQ(job.lines[0].find("\xEF\xBF\xBD"), std::string::npos) << job.lines[0];
}

PendingJob boxJob(bool atLaser, bool withOutline = false) {
  PendingJob job;
  job.name = "Job";
  job.lines = {"G0X0Y0", "G1X20Y10"};
  job.bounds = std::vector<double>{10, 20, 100, 50};
  if (withOutline) job.outline = std::vector<QPointF>{{10, 20}, {110, 20}, {110, 70}};
  job.startsAtLaserPosition = atLaser;
  return job;
}

Json lastRequest() { return Engine::shared().call("lastRequest"); }

TEST_F(JobFileTest, FrameLinesForABedAnchoredJob) {
  // The bed-anchored job makes no use of the laser position passed here, so returnTo below is
  // null.
  auto lines = frameLines(boxJob(false), QSizeF(400, 300), false, QPointF(5, 5), 3000, 1000, 0.02);
  ASSERT_TRUE(lines);
  EXPECT_FALSE(lines->empty());
  const Json r = lastRequest();
  EXPECT_EQ(r["cmd"], "frame");
  EXPECT_EQ(r["power"], 0.02);
  EXPECT_EQ(r["maxS"], 1000);
  EXPECT_EQ(r["feed"], 3000);
  EXPECT_EQ(r["bed"], Json::parse("[0,0,400.0,300.0]"));
  EXPECT_TRUE(r.contains("returnTo") && r["returnTo"].is_null());
  EXPECT_EQ(r["box"], Json::parse("[10.0,20.0,100.0,50.0]"));
  // Outline wanted but the job has none: a box.
  ASSERT_TRUE(frameLines(boxJob(false), std::nullopt, true, std::nullopt, 3000, 1000, 0));
  EXPECT_TRUE(lastRequest()["bed"].is_null());
  EXPECT_TRUE(lastRequest().contains("box"));
}

TEST_F(JobFileTest, FrameLinesForALaserPositionJob) {
  EXPECT_FALSE(frameLines(boxJob(true), QSizeF(400, 300), false, std::nullopt, 3000, 1000, 0));
  PendingJob noBounds = boxJob(false);
  noBounds.bounds.reset();
  EXPECT_FALSE(frameLines(noBounds, QSizeF(400, 300), false, QPointF(1, 1), 3000, 1000, 0));
  ASSERT_TRUE(frameLines(boxJob(true, true), QSizeF(400, 300), true, QPointF(50, 40), 6000, 255, 0.01));
  const Json r = lastRequest();
  EXPECT_EQ(r["returnTo"], Json::parse("[50.0,40.0]"));
  // The points move by the laser position: 10 + 50 = 60 and 20 + 40 = 60 for the first, 110 + 50 =
  // 160 and 70 + 40 = 110 for the last.
  EXPECT_EQ(r["outline"], Json::parse("[[60.0,60.0],[160.0,60.0],[160.0,110.0]]"));
  EXPECT_FALSE(r.contains("box"));
}

TEST_F(JobFileTest, ReadyAtPlacesOnlyLaserPositionJobs) {
  // A bed-anchored job comes back at once, the engine untouched.
  (void)frameLines(boxJob(false), std::nullopt, false, std::nullopt, 1, 1, 0);  // a known last request
  auto same = finish(readyAt(boxJob(false), QPointF(3, 4)));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->lines, boxJob(false).lines);
  EXPECT_EQ(lastRequest()["cmd"], "frame");
  EXPECT_FALSE(finish(readyAt(boxJob(true), std::nullopt)));
  auto placed = finish(readyAt(boxJob(true), QPointF(50, 40)));
  ASSERT_TRUE(placed);
  // Cleared, so a second pass through readyAt returns the job at once and doesn't shift it again.
  EXPECT_FALSE(placed->startsAtLaserPosition);
  const Json r = lastRequest();
  EXPECT_EQ(r["cmd"], "job");
  EXPECT_EQ(r["name"], "Job");
  EXPECT_EQ(r["placeAt"], Json::parse("[50.0,40.0]"));
  EXPECT_EQ(r["textStart"], "; Orva origin: laser position\nG0X0Y0\nG1X20Y10");
  // The bounds follow the placed lines, 20 by 10 from the head, and not the 100 by 50 the job came
  // with.
  EXPECT_EQ(*placed->bounds, (std::vector<double>{50, 40, 20, 10}));
}

}  // namespace
