// The photo section of the inspector: its rows and texts, the layer its
// preview dithers with, the quiet time before a preview, the tone sliders'
// one undo step per drag, and that only trustworthy previews are shown.
#include <QLabel>
#include <QSlider>
#include <QThreadPool>
#include <QToolButton>

#include <cmath>

#include "child.h"
#include "design/action_row.h"
#include "design/bed_viewport.h"
#include "design/design_canvas.h"
#include "design/inspector/photo_section.h"
#include "design/inspector/shape_section.h"
#include "design/picture_box.h"
#include "design/picture_reply.h"
#include "footnote.h"
#include "section_header.h"
#include "test_picture_fixture.h"

namespace {

// These tests start with the free functions that decode a picture reply, word the tone and the
// footnote and choose the preview layer, fed from tables of cases. The others work on a
// PhotoSection: they load a design, change the tone through `state` or a slider, and turn the
// fixture's clock by hand. Two counters tell the story: previewsRendered goes up when a preview is
// started, previewsShown when one reaches the picture box. Advancing the clock only starts a
// preview; its answer comes back in real time, so a test must then wait for it before it looks at
// the picture.
std::string base64Of(const std::string& bytes) { return QByteArray::fromStdString(bytes).toBase64().toStdString(); }

// With only a line layer in the design, a picture's preview has no image layer to use and falls
// back to the fixed one: Jarvis at 0.1 mm.
const Json kLineLayers = Json::array({layerRecord("L1", "Cut", {{"mode", "line"}})});

}  // namespace

TEST(PictureReply, OnlyPixelsOfTheSizeClaimedAreUsed) {
  // Eight bytes are exactly two RGBA pixels, 2 x 1 x 4. The same bytes claimed as 3 x 1 would need
  // 12 and as 1 x 1 only 4, and both are refused. The negative sides also multiply to 8, so a
  // check of the byte count alone would let them through. With both sides at 2^31 the count is
  // 2^64, which wraps to 0 in 64 bits.
  const std::string eight(8, '\x7f');
  struct Case {
    const char* what;
    Json reply;
    bool used;
  };
  const std::vector<Case> cases = {
      {"two by one", {{"width", 2}, {"height", 1}, {"rgba", base64Of(eight)}}, true},
      {"too few bytes", {{"width", 3}, {"height", 1}, {"rgba", base64Of(eight)}}, false},
      {"too many bytes", {{"width", 1}, {"height", 1}, {"rgba", base64Of(eight)}}, false},
      {"no width", {{"width", 0}, {"height", 0}, {"rgba", ""}}, false},
      {"negative sides", {{"width", -2}, {"height", -1}, {"rgba", base64Of(eight)}}, false},
      {"a fraction", {{"width", 2.0}, {"height", 1}, {"rgba", base64Of(eight)}}, false},
      {"a text side", {{"width", "2"}, {"height", 1}, {"rgba", base64Of(eight)}}, false},
      {"absurd sides", {{"width", 1LL << 31}, {"height", 1LL << 31}, {"rgba", base64Of(eight)}}, false},
      {"no pixels", {{"width", 2}, {"height", 1}}, false},
      {"bad base64", {{"width", 2}, {"height", 1}, {"rgba", "!!!!????"}}, false},
      {"not an object", Json::array({2, 1}), false},
  };
  for (const auto& c : cases) {
    const auto picture = rgbaPicture(c.reply);
    EXPECT_EQ(picture.has_value(), c.used) << c.what;
    // A refused reply gives an empty optional, which must not be dereferenced, so the size is
    // checked only where there is a picture.
    if (picture) {
      EXPECT_EQ(picture->size(), QSize(2, 1)) << c.what;
    }
  }
  EXPECT_FALSE(encodedPicture(Json("bm90IGEgcGljdHVyZQ==")));  // "not a picture"
  // The reply must be text before it is decoded at all; a number gives no picture instead of
  // throwing.
  EXPECT_FALSE(encodedPicture(Json(12)));
}

TEST(PhotoTexts, ToneValuesAndTheFootnote) {
  EXPECT_EQ(toneText(ToneKey::brightness, 0.25), "25 %");
  EXPECT_EQ(toneText(ToneKey::contrast, 1.5), "150 %");
  // 12.5 rounds away from zero on both sides, to 13 and to -13, so a tone and its opposite read
  // alike.
  EXPECT_EQ(toneText(ToneKey::brightness, 0.125), "13 %");
  EXPECT_EQ(toneText(ToneKey::brightness, -0.125), "-13 %");
  EXPECT_EQ(toneText(ToneKey::gamma, 1), "1.00");
  EXPECT_EQ(toneText(ToneKey::gamma, 2.345), "2.35");

  // The number before this tail is 25.4 / interval, rounded: 0.1 mm gives 254, 0.0847 gives 299.9
  // and so 300, 0.2 gives 127. An interval of 1e-320 is above zero, yet the division overflows to
  // infinity, so testing for a positive interval is not enough to earn a number. A dither that is
  // not known leaves its name empty and the rest of the sentence stands.
  const QString tail = " DPI. Lasers burn darker than screens show \u2014 most photos want brightness up a little.";
  struct Case {
    Json layer;
    QString expected;
  };
  const std::vector<Case> cases = {
      {{{"name", "Image"}, {"dither", "jarvis"}, {"interval", 0.1}},
       "Preview uses the Image layer: Jarvis, 254" + tail},
      {{{"name", "Photo"}, {"dither", "floydSteinberg"}, {"interval", 0.0847}},
       "Preview uses the Photo layer: Floyd\u2013Steinberg, 300" + tail},
      {{{"name", "P"}, {"dither", "sparkle"}, {"interval", 0.2}}, "Preview uses the P layer: , 127" + tail},
      // No interval, or none that divides: no number at all rather than infinity.
      {{{"name", "P"}, {"dither", "stucki"}, {"interval", 0}}, "Preview uses the P layer: Stucki, \u2014" + tail},
      {{{"name", "P"}, {"dither", "stucki"}}, "Preview uses the P layer: Stucki, \u2014" + tail},
      {{{"name", "P"}, {"dither", "stucki"}, {"interval", -1}}, "Preview uses the P layer: Stucki, \u2014" + tail},
      {{{"name", "P"}, {"dither", "stucki"}, {"interval", 1e-320}}, "Preview uses the P layer: Stucki, \u2014" + tail},
  };
  for (const auto& c : cases) EXPECT_EQ(photoFootnote(c.layer), c.expected) << c.layer.dump();
}

// The shape's own layer wins if its mode is image, wherever it stands in the list. Otherwise the
// first image layer in list order is taken: the second case puts I2 before I1, so the order
// decides and not the id. With no image layer the result is a built-in record that has neither id
// nor mode.
TEST(PhotoTexts, ThePreviewLayer) {
  const Json image1{{"id", "I1"}, {"mode", "image"}, {"name", "First"}};
  const Json image2{{"id", "I2"}, {"mode", "image"}, {"name", "Second"}};
  const Json line{{"id", "L1"}, {"mode", "line"}, {"name", "Cut"}};
  const Json fixed{{"name", "Image"}, {"dither", "jarvis"}, {"interval", 0.1}};
  struct Case {
    const char* what;
    Json layers, own, expected;
  };
  const std::vector<Case> cases = {
      {"its own image layer, after another", Json::array({line, image1, image2}), "I2", image2},
      {"on a line layer: the first image layer", Json::array({line, image2, image1}), "L1", image2},
      {"no image layer at all", Json::array({line}), "L1", fixed},
      {"no layers", Json::array(), "L1", fixed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(photoPreviewLayer(Json{{"layers", c.layers}}, Json{{"layer", c.own}}), c.expected) << c.what;
}

class PhotoSectionTest : public PictureTest {
 protected:
  // Looks the section up by its key in the panel, so it gives null while no such section is shown.
  // Ask again after a change of design or selection instead of keeping the pointer.
  PhotoSection* section(const std::string& id = "p1") const {
    return qobject_cast<PhotoSection*>(panel->section("photo " + id));
  }
  // Reads the tone stored in the design, not the slider's position, so a check through it proves
  // that the change was really sent.
  const Json& toneOf(const std::string& id = "p1") const { return shape(id)["tone"]; }
};

TEST_F(PhotoSectionTest, RowsOfAPictureAndNoneForOtherShapes) {
  loadDesign(
      kLineLayers,
      Json::array({pictureRecord("p1", "L1", squarePicturePng(), {{"brightness", 1.5}, {"contrast", 0}, {"gamma", 1}}),
                   squareShape("s1", "L1", 60, 10, 10, 10)}),
      Json::array({"p1"}));
  PhotoSection* photo = section();
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->findChild<SectionHeader*>()->text(), "Photo");
  QStringList rowTexts;
  // The row is built of several labels, so their texts are gathered and searched for the title;
  // its place among them doesn't matter.
  for (auto* l : child<ActionRow>(photo, "makeEngraveReady")->findChildren<QLabel*>()) rowTexts << l->text();
  EXPECT_TRUE(rowTexts.contains("Make engrave-ready\u2026")) << rowTexts.join("|").toStdString();
  EXPECT_EQ(child<QToolButton>(photo, "traceToOutlines")->text(), "Trace to outlines\u2026");
  EXPECT_EQ(child<QToolButton>(photo, "resetTone")->text(), "Reset");
  EXPECT_EQ(child<PictureBox>(photo, "photoPreview")->height(), 220);
  EXPECT_FALSE(child<PictureBox>(photo, "photoPreview")->picture()) << "the spinner shows until the first preview";
  // A stored value out of the slider's range shows as it is, the knob at the end.
  EXPECT_EQ(photo->valueLabel(ToneKey::brightness)->text(), "150 %");
  // Brightness 1.5 lies past the slider's end. The knob is clamped to the maximum while the label
  // keeps 150 %, so the label must come from the stored tone and not from the knob.
  EXPECT_EQ(photo->slider(ToneKey::brightness)->value(), photo->slider(ToneKey::brightness)->maximum());
  EXPECT_EQ(photo->valueLabel(ToneKey::contrast)->text(), "0 %");
  EXPECT_EQ(photo->valueLabel(ToneKey::gamma)->text(), "1.00");
  EXPECT_TRUE(child<QToolButton>(photo, "resetTone")->isEnabled());
  EXPECT_TRUE(
      child<Footnote>(photo, "photoFootnote")->text().startsWith("Preview uses the Image layer: Jarvis, 254 DPI."));

  loadDesign(kLineLayers, Json::array({squareShape("s1", "L1", 60, 10, 10, 10)}), Json::array({"s1"}));
  settle();
  // rfind with position 0 can match only at the very start, so a result of 0 means that the key
  // begins with "photo ".
  for (const auto& key : panel->shownKeys()) EXPECT_NE(key.rfind("photo ", 0), 0u) << key;
}

TEST_F(PhotoSectionTest, ResetIsOffForAnUnchangedTone) {
  // The record is made without a tone, so Reset has to be off for a picture that never had one as
  // well as for one set back to neutral.
  loadDesign(kLineLayers, Json::array({pictureRecord("p1", "L1", squarePicturePng())}), Json::array({"p1"}));
  ASSERT_NE(section(), nullptr);
  EXPECT_FALSE(child<QToolButton>(section(), "resetTone")->isEnabled());
  // `run` gives a result that tests false when the command went through, so ASSERT_FALSE here
  // demands success.
  ASSERT_FALSE(state->run("tone", Json{{"tone", {{"brightness", 0.3}, {"contrast", -0.2}, {"gamma", 1.4}}}}));
  EXPECT_TRUE(child<QToolButton>(section(), "resetTone")->isEnabled());
  EXPECT_EQ(section()->valueLabel(ToneKey::contrast)->text(), "-20 %");
  child<QToolButton>(section(), "resetTone")->click();
  // Reset writes the neutral values of the three keys, and neutral for gamma is 1, not 0.
  EXPECT_EQ(toneOf(), (Json{{"brightness", 0.0}, {"contrast", 0.0}, {"gamma", 1.0}}));
  EXPECT_FALSE(child<QToolButton>(section(), "resetTone")->isEnabled());
}

TEST_F(PhotoSectionTest, APreviewComesOnlyAfterTheInputsRestAndOnlyTheNewestIsDrawn) {
  loadDesign(kLineLayers, Json::array({pictureRecord("p1", "L1", squarePicturePng())}), Json::array({"p1"}));
  PhotoSection* photo = section();
  ASSERT_NE(photo, nullptr);
  // One millisecond short of the quiet time nothing may start; the next one brings it due.
  // Together the two steps pin the wait to exactly kQuietMs.
  clock.advance(PhotoSection::kQuietMs - 1);
  EXPECT_EQ(photo->previewsRendered(), 0);
  clock.advance(1);
  EXPECT_EQ(photo->previewsRendered(), 1);
  // The rendering is counted at once, but its picture arrives later, so this waits in real time
  // while the test's clock stands still.
  ASSERT_TRUE(waitFor([&] { return photo->previewsShown() == 1; }));
  ASSERT_TRUE(child<PictureBox>(photo, "photoPreview")->picture());
  EXPECT_GT(child<PictureBox>(photo, "photoPreview")->picture()->width(), 0);
  const QImage first = *child<PictureBox>(photo, "photoPreview")->picture();

  // A burst of changes, each within the quiet time of the last: one rendering.
  for (double b : {0.1, 0.2, 0.3, 0.9}) {
    ASSERT_FALSE(
        state->run("tone", Json{{"tone", {{"brightness", b}, {"contrast", 0}, {"gamma", 1}}}, {"live", true}}));
    // Four steps of half the quiet time add up to twice that time, yet no preview starts, because
    // a change begins the wait again. ManualClock can't take back a wait whose context lives, so
    // waits of earlier changes may still fire; they must not add renderings of their own.
    clock.advance(PhotoSection::kQuietMs / 2);
  }
  EXPECT_EQ(photo->previewsRendered(), 1);
  clock.advance(PhotoSection::kQuietMs);
  EXPECT_EQ(photo->previewsRendered(), 2);
  ASSERT_TRUE(waitFor([&] { return photo->previewsShown() == 2; }));
  EXPECT_NE(*child<PictureBox>(photo, "photoPreview")->picture(), first) << "the brighter picture burns fewer dots";

  // A preview that comes back after its inputs changed is not drawn: the
  // newer one is.
  const QImage second = *child<PictureBox>(photo, "photoPreview")->picture();
  ASSERT_FALSE(state->run("tone", Json{{"tone", {{"brightness", -0.5}, {"contrast", 0}, {"gamma", 1}}}}));
  clock.advance(PhotoSection::kQuietMs);
  EXPECT_EQ(photo->previewsRendered(), 3);
  // The tone changes after the third rendering was started but before its answer is handled, which
  // makes that answer out of date.
  ASSERT_FALSE(state->run("tone", Json{{"tone", {{"brightness", 0.5}, {"contrast", 0}, {"gamma", 1}}}}));
  // First the workers must finish, then settle lets their answer be handled. Without both, the
  // check below could pass merely because the late preview had not arrived yet.
  QThreadPool::globalInstance()->waitForDone();
  settle();
  EXPECT_EQ(photo->previewsShown(), 2) << "the late preview was drawn";
  EXPECT_EQ(*child<PictureBox>(photo, "photoPreview")->picture(), second)
      << "the last picture stays until a newer one is ready";
  clock.advance(PhotoSection::kQuietMs);
  EXPECT_EQ(photo->previewsRendered(), 4);
  // Four were rendered and three shown; the one for brightness -0.5 is the difference.
  ASSERT_TRUE(waitFor([&] { return photo->previewsShown() == 3; }));

  // Nothing changed: no new rendering.
  photo->refresh();
  clock.advance(PhotoSection::kQuietMs * 2);
  // A refresh compares the inputs with those of the last preview, so calling it with the same tone
  // and layer costs no rendering.
  EXPECT_EQ(photo->previewsRendered(), 4);
  window->resize(420, 1400);
  shot(photo, "photo-section");
}

TEST_F(PhotoSectionTest, AChangedLayerSettingMakesANewPreview) {
  const Json layers = Json::array({layerRecord("L1", "Cut", {{"mode", "line"}}),
                                   layerRecord("I1", "Engrave", {{"mode", "image"}, {"dither", "atkinson"}})});
  loadDesign(layers, Json::array({pictureRecord("p1", "I1", squarePicturePng())}), Json::array({"p1"}));
  PhotoSection* photo = section();
  ASSERT_NE(photo, nullptr);
  // The check stops before the number, as this layer record sets no interval of its own here.
  EXPECT_TRUE(child<Footnote>(photo, "photoFootnote")->text().startsWith("Preview uses the Engrave layer: Atkinson, "));
  clock.advance(PhotoSection::kQuietMs);
  EXPECT_EQ(photo->previewsRendered(), 1);
  // Power is not part of the tone and does not appear in the footnote, but it belongs to the layer
  // the preview uses, so changing it still calls for a new preview.
  ASSERT_FALSE(state->run("updateLayer", Json{{"id", "I1"}, {"patch", {{"power", 40}}}}));
  clock.advance(PhotoSection::kQuietMs);
  EXPECT_EQ(photo->previewsRendered(), 2);
}

TEST_F(PhotoSectionTest, ADragIsOneUndoStepOfLiveChanges) {
  loadDesign(kLineLayers, Json::array({pictureRecord("p1", "L1", squarePicturePng())}), Json::array({"p1"}));
  QSlider* slider = section()->slider(ToneKey::gamma);
  // setSliderDown sends the same pressed and released signals as a mouse would; the value changes
  // between them form one gesture.
  slider->setSliderDown(true);  // the press
  for (int at : {100, 400, 733, 1000}) slider->setValue(at);
  // The position runs to 1000, where gamma is 0.2 + 2.8 = 3.0. The stored tone already has it
  // while the slider is still held, so a drag is sent as it goes and not only at its end.
  EXPECT_DOUBLE_EQ(toneOf()["gamma"].get<double>(), 3.0);
  slider->setValue(733);
  // 0.2 + 2.8 x 0.733 = 2.2524: sent to the hundredth.
  EXPECT_DOUBLE_EQ(toneOf()["gamma"].get<double>(), 2.25);
  EXPECT_EQ(section()->valueLabel(ToneKey::gamma)->text(), "2.25");
  slider->setSliderDown(false);  // the release
  EXPECT_DOUBLE_EQ(toneOf()["brightness"].get<double>(), 0.0) << "the other keys go along unchanged";
  // Five positions were sent during the drag. If any had been stored as a step of its own, one
  // undo would stop at a gamma between and not at 1.0.
  ASSERT_FALSE(state->run("undo"));
  EXPECT_DOUBLE_EQ(toneOf()["gamma"].get<double>(), 1.0) << "one undo takes the whole drag back";

  // A key press is a gesture of its own.
  section()->slider(ToneKey::brightness)->setFocus();
  // The arrow moves the knob by a single step, which is too small to survive the rounding to
  // hundredths; Page Up takes a larger step that does.
  QTest::keyClick(section()->slider(ToneKey::brightness), Qt::Key_Right);
  EXPECT_DOUBLE_EQ(toneOf()["brightness"].get<double>(), 0.0 + 0.0) << "one step of 1000 rounds to 0";
  QTest::keyClick(section()->slider(ToneKey::brightness), Qt::Key_PageUp);
  EXPECT_GT(toneOf()["brightness"].get<double>(), 0.0);
  // Two key presses, two undos: they are not merged into one step the way the moves of a drag are.
  ASSERT_FALSE(state->run("undo"));
  ASSERT_FALSE(state->run("undo"));
  EXPECT_DOUBLE_EQ(toneOf()["brightness"].get<double>(), 0.0);
}

// The engine renders under its document lock, so a preview started while a
// hand holds a slider would make the next move wait for all of it.
TEST_F(PhotoSectionTest, NoPreviewIsRenderedWhileASliderIsHeld) {
  loadDesign(kLineLayers, Json::array({pictureRecord("p1", "L1", squarePicturePng())}), Json::array({"p1"}));
  PhotoSection* photo = section();
  clock.advance(PhotoSection::kQuietMs);
  ASSERT_EQ(photo->previewsRendered(), 1);
  QSlider* slider = photo->slider(ToneKey::contrast);
  slider->setSliderDown(true);
  slider->setValue(700);
  // Five quiet times pass while the slider is down, so it is the hold that keeps the preview back
  // and not the length of the wait.
  clock.advance(PhotoSection::kQuietMs * 5);  // the hand rests, still holding
  EXPECT_EQ(photo->previewsRendered(), 1);
  slider->setValue(800);
  clock.advance(PhotoSection::kQuietMs * 5);
  EXPECT_EQ(photo->previewsRendered(), 1);
  slider->setSliderDown(false);
  // Letting go doesn't render at once. It begins a full quiet time, even though the last move is
  // already five quiet times old.
  clock.advance(PhotoSection::kQuietMs - 1);
  EXPECT_EQ(photo->previewsRendered(), 1);
  clock.advance(1);
  EXPECT_EQ(photo->previewsRendered(), 2);
  // The first came back after the drag had changed the tone: only this one shows.
  ASSERT_TRUE(waitFor([&] { return photo->previewsShown() == 1; }));
  // A release without a held-back preview asks for nothing.
  slider->setSliderDown(true);
  slider->setSliderDown(false);
  clock.advance(PhotoSection::kQuietMs * 2);
  EXPECT_EQ(photo->previewsRendered(), 2);
}

TEST_F(PhotoSectionTest, AFailedPreviewLeavesTheSpinnerAndSaysNothing) {
  loadDesign(kLineLayers, Json::array({squareShape("s1", "L1", 60, 10, 10, 10)}), Json::array({"s1"}));
  // A section over a shape the engine has no picture for: its preview is refused.
  auto* photo = new PhotoSection(
      shape("s1"), [this](const QString& m) { problems.push_back(m.toStdString()); }, scope);
  clock.advance(PhotoSection::kQuietMs);
  EXPECT_EQ(photo->previewsRendered(), 1);
  // The refusal has to have come back before the checks; otherwise an empty box and no messages
  // would prove nothing.
  QThreadPool::globalInstance()->waitForDone();
  settle();
  EXPECT_EQ(photo->previewsShown(), 0);
  EXPECT_FALSE(child<PictureBox>(photo, "photoPreview")->picture());
  EXPECT_TRUE(problems.empty());
  delete photo;
}

// A picture may stand in a design with no width or no height (a file made
// elsewhere, a side typed as 0): the canvas, a tap on it, its photo section
// and its size fields all take it without a fault or a number that is none.
TEST_F(PhotoSectionTest, APictureWithoutASideIsDrawnPickedAndShownWithoutAFault) {
  window->resize(900, 1400);
  BedViewport viewport;
  auto* canvas = new DesignCanvas(viewport, scope);
  canvas->setMinimumSize(480, 360);
  scope->layout()->addWidget(canvas);
  canvas->show();
  struct Case {
    const char* what;
    double width, height;
    QPointF inside;  // a point of the picture's one line, in mm
  };
  // The picture starts at 10, 10. Without a width it is the upright line from (10, 10) to (10,
  // 50), and (10, 30) is its middle; without a height the same holds for (30, 10).
  const std::vector<Case> cases = {{"no width", 0, 40, {10, 30}}, {"no height", 40, 0, {30, 10}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json picture = pictureRecord("p1", "L1", squarePicturePng());
    picture["placement"]["width"] = c.width;
    picture["placement"]["height"] = c.height;
    picture["localSize"] = {c.width, c.height};
    loadDesign(kLineLayers, Json::array({picture}));
    // If the engine replaced the 0 by some other side, the steps below would only test an ordinary
    // picture.
    ASSERT_EQ(shape("p1")["placement"]["width"], c.width) << "the engine keeps the side as it is";
    const Json& bed = view()["bed"];
    // The viewport must be fitted before the tap, since toScreen turns millimetres into pixels by
    // this fit. The bed's size comes from the design just loaded.
    viewport.fit(QSizeF(bed["width"].get<double>(), bed["height"].get<double>()), QSizeF(canvas->size()));
    // The canvas gets its picture some time after the load. Grabbing it earlier would not run the
    // drawing of the flat picture.
    ASSERT_TRUE(waitFor([&] { return canvas->hasPicture("p1"); }));
    EXPECT_FALSE(canvas->grab().toImage().isNull());

    // toPoint rounds to a whole pixel, so the tap can lie up to half a pixel off a line that has
    // no thickness, and must still pick it.
    const QPoint tap = viewport.toScreen(c.inside).toPoint();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, tap);
    settle();
    ASSERT_EQ(view()["selection"], Json::array({"p1"})) << "a tap on its line picks it";
    PhotoSection* photo = section();
    ASSERT_NE(photo, nullptr);
    clock.advance(PhotoSection::kQuietMs);
    EXPECT_EQ(photo->previewsRendered(), 1);
    QThreadPool::globalInstance()->waitForDone();
    settle();
    // A preview of a flat picture may come or be refused, and both are accepted. If one comes,
    // fitting it into the box must not divide by the missing side.
    if (child<PictureBox>(photo, "photoPreview")->picture()) {
      const QRectF r = child<PictureBox>(photo, "photoPreview")->pictureRect();
      EXPECT_TRUE(std::isfinite(r.width()) && std::isfinite(r.height()));
    }
    child<PictureBox>(photo, "photoPreview")->grab();

    // A new height keeps the proportions of a picture that has no width: none.
    auto* shapeCard = static_cast<ShapeSection*>(panel->section("shape p1"));
    ASSERT_NE(shapeCard, nullptr);
    keep = true;
    // The side that exists goes from 40 to 80, twice its size, and the missing one stays 0 x 2 =
    // 0. Working from the missing side instead would divide by zero.
    type(shapeCard->field(c.width == 0 ? PlacementField::height : PlacementField::width), "80");
    const Json& placement = shape("p1")["placement"];
    for (const char* key : {"x", "y", "width", "height"}) {
      ASSERT_TRUE(placement[key].is_number()) << key;
      // is_number alone is not enough, since NaN and infinity are also held as numbers.
      EXPECT_TRUE(std::isfinite(placement[key].get<double>())) << key;
    }
    EXPECT_EQ(placement[c.width == 0 ? "width" : "height"], 0);
    EXPECT_EQ(placement[c.width == 0 ? "height" : "width"], 80);
    EXPECT_FALSE(canvas->grab().toImage().isNull());
  }
  EXPECT_TRUE(problems.empty());
}
