// The two picture tools opened from the photo section: tracing a picture
// into outlines and preparing it for engraving, each with a preview made
// after a quiet time (only the newest request is sent), and their actions'
// refusals told to the user.
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVariantAnimation>

#include "child.h"
#include "design/action_row.h"
#include "design/inspector/photo_section.h"
#include "design/photo_prep_sheet.h"
#include "design/picture_box.h"
#include "design/switch_row.h"
#include "design/trace_outlines.h"
#include "design/trace_sheet.h"
#include "footnote.h"
#include "segmented.h"
#include "test_picture_fixture.h"
#include "toggle_switch.h"

namespace {
// These tests drive the trace sheet and the photo preparation sheet as a user would: load one
// picture, open a sheet from its photo section, change settings, then confirm or cancel. Requests
// for previews wait on the fixture's hand-turned clock and are counted by previewsAsked when sent,
// while the answers arrive in real time and have to be waited for. Confirming changes the design,
// or puts a message into `problems` when it is refused. A sheet must be closed and settled before
// the next one is opened, because the fixture finds a sheet by searching the window.
const Json kCutLayer = Json::array({layerRecord("L1", "Cut", {{"mode", "line"}})});
}  // namespace

class PictureSheetTest : public PictureTest {
 protected:
  // Loads a design with one selected picture and keeps its section in `photo`, which the helpers
  // below use. An ASSERT in here ends only this method, not the test that called it.
  void open(bool blank = false, bool ring = false) {
    window->resize(900, 1000);  // room for the sheet's whole width
    loadDesign(kCutLayer, Json::array({pictureRecord("p1", "L1", squarePicturePng(64, ring, blank))}),
               Json::array({"p1"}));
    photo = qobject_cast<PhotoSection*>(panel->section("photo p1"));
    ASSERT_NE(photo, nullptr);
  }
  // Gives null if no sheet opened or it holds another body, so callers assert before use. The body
  // belongs to the sheet and goes with it.
  TraceBody* openTrace() {
    child<QToolButton>(photo, "traceToOutlines")->click();
    return sheet() ? sheet()->findChild<TraceBody*>() : nullptr;
  }
  PhotoPrepBody* openPrep() {
    child<ActionRow>(photo, "makeEngraveReady")->tap();
    return sheet() ? sheet()->findChild<PhotoPrepBody*>() : nullptr;
  }
  // The confirm button as the user presses it; the action runs a moment later.
  void confirm() {
    ASSERT_NE(sheet(), nullptr);
    // The sheet may be deleted as it closes. The QPointer turns null then, so the wait below can
    // accept a sheet that is gone as well as one that is only hidden.
    QPointer<ModalSheet> open = sheet();
    open->confirmButton()->click();
    ASSERT_TRUE(waitFor([&] { return open.isNull() || !open->isVisible(); }));
    // The sheet's disappearance doesn't mean that its action has run, so what is still pending is
    // handled before the caller looks at the design or at `problems`.
    settle();
  }
  size_t shapeCount() const { return view()["shapes"].size(); }

  // Not owned. Once the picture is deleted and brought back, the section must be fetched from the
  // panel again.
  PhotoSection* photo = nullptr;
};

TEST_F(PictureSheetTest, TraceShowsItsSettingsAndAddsTheOutlines) {
  open();
  TraceBody* body = openTrace();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(sheet()->confirmButton()->text(), "Add outlines");
  EXPECT_EQ(child<QLabel>(body, "thresholdLabel")->text(), "Threshold: 50 %");
  EXPECT_EQ(child<QLabel>(body, "specksLabel")->text(), "Ignore specks smaller than 4 px");
  EXPECT_EQ(child<SwitchRow>(body, "traceInvert")->titleLabel()->text(), "Trace the light parts");
  // Opening the sheet sends nothing by itself; the first request waits for the quiet time like
  // later ones.
  EXPECT_EQ(body->previewsAsked(), 0);
  clock.advance(TraceBody::kQuietMs);
  EXPECT_EQ(body->previewsAsked(), 1);
  ASSERT_TRUE(waitFor([&] { return !child<TraceOutlines>(body, "traceOutlines")->lines().empty(); }));
  EXPECT_FALSE(child<QLabel>(body, "traceError")->isVisible());

  // A drag sends nothing until it is let go; then one request.
  QSlider* threshold = child<QSlider>(body, "threshold");
  threshold->setSliderDown(true);
  for (int at : {100, 200, 283}) threshold->setValue(at);
  // Position 283 reads as 33 %, so the label shows the threshold worked out from the position and
  // not the position itself. It follows the drag although no request is sent.
  EXPECT_EQ(child<QLabel>(body, "thresholdLabel")->text(), "Threshold: 33 %");
  clock.advance(TraceBody::kQuietMs * 3);
  EXPECT_EQ(body->previewsAsked(), 1);
  threshold->setSliderDown(false);
  clock.advance(TraceBody::kQuietMs);
  EXPECT_EQ(body->previewsAsked(), 2);
  // The switch twice within the quiet time: one request.
  child<Switch>(child<SwitchRow>(body, "traceInvert"), "switch")->click();
  // The second click puts the setting back where it was, and one request is still sent: the two
  // clicks share a wait, but they don't cancel each other.
  child<Switch>(child<SwitchRow>(body, "traceInvert"), "switch")->click();
  clock.advance(TraceBody::kQuietMs);
  EXPECT_EQ(body->previewsAsked(), 3);
  ASSERT_TRUE(waitFor([&] { return !child<TraceOutlines>(body, "traceOutlines")->lines().empty(); }));
  shot(child<QWidget>(sheet(), "sheetPanel"), "trace-sheet");

  const size_t before = shapeCount();
  confirm();
  ASSERT_EQ(shapeCount(), before + 1);
  // The outlines arrive as a single path at the end of the list, however many lines the trace has.
  EXPECT_EQ(view()["shapes"].back()["kind"], "path");
  EXPECT_TRUE(problems.empty());
}

TEST_F(PictureSheetTest, ClosingDuringTheQuietTimeSendsNothing) {
  open();
  TraceBody* body = openTrace();
  ASSERT_NE(body, nullptr);
  // The body is destroyed with the sheet and this pointer turns null.
  QPointer<TraceBody> alive(body);
  sheet()->cancelButton()->click();
  settle();
  // The wait begun at opening is still in the clock's list. When it comes due its context is gone,
  // so the clock drops it without running it.
  clock.advance(TraceBody::kQuietMs);
  EXPECT_TRUE(alive.isNull());
}

TEST_F(PictureSheetTest, ARefusedTraceIsToldToTheUser) {
  open(/*blank=*/true);
  TraceBody* body = openTrace();
  ASSERT_NE(body, nullptr);
  const size_t before = shapeCount();
  // Confirmed before the quiet time is over: adding the outlines doesn't depend on a preview
  // having been made. A blank picture has nothing to trace, so the action itself refuses.
  confirm();
  EXPECT_EQ(shapeCount(), before);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Nothing to add"), std::string::npos) << problems[0];
}

TEST_F(PictureSheetTest, ARingIsDrawnWithItsHoleEmpty) {
  open(false, /*ring=*/true);
  TraceBody* body = openTrace();
  ASSERT_NE(body, nullptr);
  clock.advance(TraceBody::kQuietMs);
  // A ring needs at least two lines, its outer edge and the edge of its hole.
  ASSERT_TRUE(waitFor([&] { return child<TraceOutlines>(body, "traceOutlines")->lines().size() >= 2; }));
  const QImage drawn = child<TraceOutlines>(body, "traceOutlines")->grab().toImage();
  // In the 64 pixel picture the black square runs from 16 to 48 and the white hole from 24 to 40,
  // so the middle, 32, lies in the hole.
  const QPoint middle(drawn.width() / 2, drawn.height() / 2);
  EXPECT_EQ(drawn.pixelColor(middle), QColor(Qt::white)) << "the hole stays unfilled";
  // Halfway between the hole and the outer edge lies the filled ring.
  const QColor filled = drawn.pixelColor(middle + QPoint(drawn.height() * 3 / 16, 0));
  EXPECT_LT(filled.green(), 250);
  // More red than green tells the tinted fill from white or any grey, where the two are equal.
  EXPECT_GT(filled.red(), filled.green());
}

TEST_F(PictureSheetTest, PhotoPrepPreviewsTheNewestStyleAndUsesIt) {
  open();
  PhotoPrepBody* body = openPrep();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(sheet()->confirmButton()->text(), "Use this");
  EXPECT_EQ(child<Segmented>(body, "prepStyle")->value().toString(), "photo");
  EXPECT_EQ(child<QLabel>(body, "detailValue")->text(), "50 %");
  EXPECT_EQ(child<Footnote>(body, "prepFootnote")->text(), photoPrepFootnote("photo"));
  EXPECT_FALSE(child<PictureBox>(body, "prepPicture")->picture()) << "the spinner until a picture comes";

  // Two style changes within the quiet time: one preview, of the second.
  child<Segmented>(body, "prepStyle")
      ->pickAt(
          QPoint(child<Segmented>(body, "prepStyle")->width() / 2, child<Segmented>(body, "prepStyle")->height() / 2));
  // The click 4 pixels from the right edge falls in the last segment, the one before it in the
  // middle segment. Only the last choice may reach the preview.
  child<Segmented>(body, "prepStyle")
      ->pickAt(
          QPoint(child<Segmented>(body, "prepStyle")->width() - 4, child<Segmented>(body, "prepStyle")->height() / 2));
  EXPECT_EQ(child<Segmented>(body, "prepStyle")->value().toString(), "lineArt");
  EXPECT_EQ(child<Footnote>(body, "prepFootnote")->text(), photoPrepFootnote("lineArt"));
  clock.advance(PhotoPrepBody::kQuietMs);
  // The wait begun at opening is overtaken too: one request covers the opening and both changes.
  EXPECT_EQ(body->previewsAsked(), 1);
  ASSERT_TRUE(waitFor([&] { return child<PictureBox>(body, "prepPicture")->picture().has_value(); }));
  EXPECT_FALSE(child<QLabel>(body, "prepError")->isVisible());

  // The detail follows the drag and is sent only when let go.
  QSlider* detail = child<QSlider>(body, "detail");
  detail->setSliderDown(true);
  detail->setValue(250);
  EXPECT_EQ(child<QLabel>(body, "detailValue")->text(), "25 %");
  clock.advance(PhotoPrepBody::kQuietMs);
  EXPECT_EQ(body->previewsAsked(), 1);
  detail->setSliderDown(false);
  clock.advance(PhotoPrepBody::kQuietMs);
  EXPECT_EQ(body->previewsAsked(), 2);
  ASSERT_TRUE(
      waitFor([&] { return body->previewsAsked() == 2 && !body->findChild<QLabel*>("prepError")->isVisible(); }));
  // Two previews were asked for by now, but the source was not fetched again for the second.
  EXPECT_EQ(body->sourcesAsked(), 1) << "the picture itself is fetched once an opening";

  child<Switch>(child<SwitchRow>(body, "prepOriginal"), "switch")->click();
  // No waiting here: the source was fetched earlier, so the switch must show it at once.
  ASSERT_TRUE(child<PictureBox>(body, "prepPicture")->picture());
  EXPECT_EQ(child<PictureBox>(body, "prepPicture")->picture()->size(), QSize(64, 64)) << "the picture itself";
  auto* slide = child<Segmented>(body, "prepStyle")->findChild<QVariantAnimation*>();
  // The style control slides to its new segment. The shot waits for that to end so that it doesn't
  // catch the control halfway; a control without an animation passes as well.
  ASSERT_TRUE(waitFor([&] { return !slide || slide->state() == QAbstractAnimation::Stopped; }));
  shot(child<QWidget>(sheet(), "sheetPanel"), "photo-prep-sheet");

  // Kept as text, so it stays the old revision whatever happens to the shape afterwards.
  const std::string rev = shape("p1")["rev"].dump();
  confirm();
  EXPECT_TRUE(problems.empty());
  EXPECT_NE(shape("p1")["rev"].dump(), rev) << "the picture was replaced";
  EXPECT_EQ(state->prefs().text("photoPrep.style"), "lineArt");
  // A preference that was never stored becomes -1, which can't equal 0.25, so a missing value
  // fails the check.
  EXPECT_DOUBLE_EQ(state->prefs().number("photoPrep.detail").value_or(-1), 0.25);
}

TEST_F(PictureSheetTest, CancelStoresNothingAndARefusedUseIsTold) {
  open();
  PhotoPrepBody* body = openPrep();
  ASSERT_NE(body, nullptr);
  child<Segmented>(body, "prepStyle")
      ->pickAt(
          QPoint(child<Segmented>(body, "prepStyle")->width() / 2, child<Segmented>(body, "prepStyle")->height() / 2));
  sheet()->cancelButton()->click();
  settle();
  // The style was changed before cancelling, so this shows that preferences are written on
  // confirming and not as the control moves.
  EXPECT_FALSE(state->prefs().text("photoPrep.style"));

  body = openPrep();
  ASSERT_NE(body, nullptr);
  // The new sheet starts from the default again, not from the choice that was cancelled.
  EXPECT_EQ(child<Segmented>(body, "prepStyle")->value().toString(), "photo");
  // The picture goes while the sheet is open: "Use this" can't apply.
  ASSERT_FALSE(state->run("delete"));
  confirm();
  // Exactly one message: the refusal is neither swallowed nor told twice.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_FALSE(problems[0].empty());
}

TEST_F(PictureSheetTest, TheOriginalShowsOnceItIsFetched) {
  open();
  PhotoPrepBody* body = openPrep();
  ASSERT_NE(body, nullptr);
  child<Switch>(child<SwitchRow>(body, "prepOriginal"), "switch")->click();
  EXPECT_FALSE(child<PictureBox>(body, "prepPicture")->picture()) << "the spinner until the picture itself is fetched";
  clock.advance(PhotoPrepBody::kQuietMs);
  ASSERT_TRUE(waitFor([&] { return child<PictureBox>(body, "prepPicture")->picture().has_value(); }));
  EXPECT_EQ(child<PictureBox>(body, "prepPicture")->picture()->size(), QSize(64, 64));
  // Asking for the original before it was there didn't start a second fetch; the switch waits for
  // the one already due.
  EXPECT_EQ(body->sourcesAsked(), 1);
}

TEST_F(PictureSheetTest, AFailedPreviewShowsItsSentence) {
  open();
  TraceBody* trace = openTrace();
  ASSERT_NE(trace, nullptr);
  clock.advance(TraceBody::kQuietMs);
  // A good trace has to be on screen first, otherwise the empty drawing checked below would prove
  // nothing.
  ASSERT_TRUE(waitFor([&] { return !child<TraceOutlines>(trace, "traceOutlines")->lines().empty(); }));
  ASSERT_FALSE(state->run("delete"));  // the picture goes while the sheet is open
  child<Switch>(child<SwitchRow>(trace, "traceInvert"), "switch")->click();
  clock.advance(TraceBody::kQuietMs);
  // isHidden looks only at the label's own flag, so the result doesn't depend on whether the
  // widgets around it are visible.
  ASSERT_TRUE(waitFor([&] { return !child<QLabel>(trace, "traceError")->isHidden(); }));
  EXPECT_FALSE(child<QLabel>(trace, "traceError")->text().isEmpty());
  EXPECT_TRUE(child<TraceOutlines>(trace, "traceOutlines")->lines().empty()) << "a failed preview empties the drawing";
  sheet()->cancelButton()->click();
  settle();

  ASSERT_FALSE(state->run("undo"));
  settle();
  // The undo brings the shape back; it is then selected explicitly, because the panel shows a
  // photo section for the selected picture.
  ASSERT_FALSE(state->run("select", Json{{"id", "p1"}}));
  photo = qobject_cast<PhotoSection*>(panel->section("photo p1"));  // a fresh section for the picture back
  ASSERT_NE(photo, nullptr);
  PhotoPrepBody* prep = openPrep();
  ASSERT_NE(prep, nullptr);
  clock.advance(PhotoPrepBody::kQuietMs);
  ASSERT_TRUE(waitFor([&] { return child<PictureBox>(prep, "prepPicture")->picture().has_value(); }));
  // A copy of the picture, to be compared after the failure.
  const QImage good = *child<PictureBox>(prep, "prepPicture")->picture();
  ASSERT_FALSE(state->run("delete"));
  child<Segmented>(prep, "prepStyle")
      ->pickAt(
          QPoint(child<Segmented>(prep, "prepStyle")->width() / 2, child<Segmented>(prep, "prepStyle")->height() / 2));
  clock.advance(PhotoPrepBody::kQuietMs);
  ASSERT_TRUE(waitFor([&] { return !child<QLabel>(prep, "prepError")->isHidden(); }));
  ASSERT_TRUE(child<PictureBox>(prep, "prepPicture")->picture());
  // The two sheets differ here: a failed trace clears its drawing, while a failed preparation
  // shows its error and leaves the earlier picture in place.
  EXPECT_EQ(*child<PictureBox>(prep, "prepPicture")->picture(), good) << "the last good preview stays";
}
