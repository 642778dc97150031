/*
 * Shows one picture's tone and burn preview, and sends slider moves to the document as "tone"
 * commands. Data runs in a circle: slid sends a whole tone, and refresh reads the shape back from
 * the view and sets labels, sliders, footnote and preview from it. Previews are tied to a key made
 * of their inputs; previewKey_ names the newest one wanted, and timers and finished renderings
 * that carry another key are dropped. A rendering that falls due while a slider is held waits in
 * heldKey_ until the release.
 */
#include "design/inspector/photo_section.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "app_scope.h"
#include "app_state.h"
#include "delay.h"
#include "design/action_row.h"
#include "design/layer_labels.h"
#include "design/photo_prep_sheet.h"
#include "design/picture_box.h"
#include "design/picture_reply.h"
#include "design/trace_sheet.h"
#include "engine.h"
#include "footnote.h"
#include "group_card.h"
#include "panel_style.h"
#include "section_header.h"
#include "theme.h"

namespace {

constexpr int kSteps = 1000;  // slider positions across a tone's range
const QColor kWood(232, 207, 166);

struct ToneRow {
  ToneKey key;
  const char* name;
  const char* json;
  double low, high, unchanged;
};
// The order must match ToneKey, because a key cast to int is the index into this table as well as
// into sliders_ and values_.
constexpr ToneRow kRows[] = {
    {ToneKey::brightness, "Brightness", "brightness", -1, 1, 0},
    {ToneKey::contrast, "Contrast", "contrast", -1, 1, 0},
    {ToneKey::gamma, "Gamma", "gamma", 0.2, 3, 1},
};

// A key without a number counts as untouched, so a missing gamma reads as 1 and not as 0.
double toneValue(const Json& tone, const ToneRow& row) {
  const Json& v = inspector::member(tone, row.json);
  return v.is_number() ? v.get<double>() : row.unchanged;
}

// A copy of the whole tone with every key present, read as reals.
Json fullTone(const Json& tone) {
  Json out = Json::object();
  for (const auto& row : kRows) out[row.json] = toneValue(tone, row);
  return out;
}

// A 40 pixel map at a ratio of 2 gives the painter a space of 20 by 20, so the icons' coordinates
// have to stay below 20.
QIcon drawnIcon(const std::function<void(QPainter&)>& draw) {
  QPixmap pm(40, 40);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OrvaColour::accent, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  draw(p);
  return QIcon(pm);
}

QIcon wandIcon() {
  return drawnIcon([](QPainter& p) {
    p.drawLine(QPointF(3, 17), QPointF(13, 7));
    // Each pair is the centre of a small cross with arms of 1.8; the one at 17.5 reaches 19.3,
    // just inside the icon.
    for (auto [x, y] : {std::pair{15.5, 2.5}, std::pair{17.5, 8.0}, std::pair{11.0, 2.0}}) {
      p.drawLine(QPointF(x - 1.8, y), QPointF(x + 1.8, y));
      p.drawLine(QPointF(x, y - 1.8), QPointF(x, y + 1.8));
    }
  });
}

QIcon scribbleIcon() {
  return drawnIcon([](QPainter& p) {
    QPainterPath path(QPointF(2, 14));
    path.cubicTo(QPointF(5, 2), QPointF(8, 2), QPointF(8, 10));
    path.cubicTo(QPointF(8, 18), QPointF(12, 18), QPointF(13, 8));
    path.cubicTo(QPointF(14, 2), QPointF(18, 4), QPointF(18, 12));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  });
}

QToolButton* textButton(const QString& label, const QIcon& icon = {}) {
  auto* b = new QToolButton;
  b->setText(label);
  if (!icon.isNull()) {
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  b->setAutoRaise(true);
  b->setFont(orvaFont(17));
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QToolButton { border: none; background: transparent; color: %1; padding: 4px 0; }"
                           "QToolButton:disabled { color: %2; }")
                       .arg(OrvaColour::accent.name(), OrvaColour::grey.name()));
  return b;
}

}  // namespace

Json photoPreviewLayer(const Json& view, const Json& shape) {
  const Json& layers = inspector::member(view, "layers");
  const Json& own = inspector::member(shape, "layer");
  // One pass is enough: the picture's own layer returns at once, while the first image layer is
  // only remembered, since the own one may come later in the list.
  const Json* firstImage = nullptr;
  if (layers.is_array())
    for (const auto& l : layers) {
      if (!l.is_object() || inspector::member(l, "mode") != "image") continue;
      // The null test comes first, so that a picture without a layer cannot match a layer whose id
      // is null too.
      if (!own.is_null() && inspector::member(l, "id") == own) return l;
      if (!firstImage) firstImage = &l;
    }
  if (firstImage) return *firstImage;
  return Json{{"name", "Image"}, {"dither", "jarvis"}, {"interval", 0.1}};
}

QString toneText(ToneKey key, double value) {
  if (key == ToneKey::gamma) return QString::number(value, 'f', 2);
  // Rounding matters here: 0.29 * 100 comes out just below 29 in floating point, and a plain cast
  // would show 28 %.
  return QString::number(std::llround(value * 100)) + " %";
}

QString photoFootnote(const Json& layer) {
  const Json& interval = inspector::member(layer, "interval");
  // An interval of nothing or 0 has no dots per inch to name.
  QString dpi = QStringLiteral("\u2014");
  // An interval of 0.1 gives 25.4 / 0.1 = 254. The finite test is for intervals above 0 that are
  // so tiny that the division overflows.
  if (interval.is_number() && interval.get<double>() > 0 && std::isfinite(25.4 / interval.get<double>()))
    dpi = QString::number(std::round(25.4 / interval.get<double>()), 'f', 0);
  return "Preview uses the " + QString::fromStdString(inspector::textOf(layer, "name")) +
         " layer: " + QString::fromStdString(ditherLabel(inspector::textOf(layer, "dither"))) + ", " + dpi +
         " DPI. Lasers burn darker than screens show \u2014 most photos want brightness up a little.";
}

PhotoSection::PhotoSection(const Json& shape, std::function<void(const QString&)> onProblem, QWidget* parent)
    : QWidget(parent), id_(inspector::textOf(shape, "id")), onProblem_(std::move(onProblem)) {
  setObjectName(QString::fromStdString("photo " + id_));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new SectionHeader("Photo"));
  auto* card = new GroupCard;
  column->addWidget(card);

  // The tools open over the window; the picture's newest map goes with them.
  auto current = [this]() -> std::optional<Json> {
    // Looked up by id at each click, because the shape given to the constructor may have changed
    // since. When the picture is gone this gives nothing, and the click does nothing.
    const Json* s = shapeById(*AppScope::read(this).view(), id_);
    return s ? std::optional<Json>(*s) : std::nullopt;
  };
  prepare_ = new ActionRow(wandIcon(), "Make engrave-ready\u2026", [this, current] {
    if (auto s = current()) showPhotoPrep(this, *s, onProblem_);
  });
  prepare_->setObjectName("makeEngraveReady");
  card->addRow(prepare_);

  auto* box = new QWidget;
  auto* boxLine = new QVBoxLayout(box);
  boxLine->setContentsMargins(0, 0, 0, 0);
  preview_ = new PictureBox(220, kWood, PictureBox::Look::sharp, 0);
  preview_->setObjectName("photoPreview");
  boxLine->addWidget(preview_);
  card->addRow(box);

  for (const auto& row : kRows) {
    const int i = static_cast<int>(row.key);
    auto* block = new QWidget;
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(16, 8, 16, 6);
    lines->setSpacing(2);
    auto* top = new QHBoxLayout;
    auto* name = new QLabel(row.name);
    name->setFont(orvaFont(17));
    values_[i] = inspector::greyLabel({}, 17);
    values_[i]->setObjectName(QString(row.json) + "Value");
    top->addWidget(name);
    top->addStretch(1);
    top->addWidget(values_[i]);
    lines->addLayout(top);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(row.json);
    slider->setRange(0, kSteps);
    inspector::passWheelOn(slider);
    slider->setPageStep(kSteps / 20);
    sliders_[i] = slider;
    lines->addWidget(slider);
    card->addRow(block);

    // One drag is one undo step: begun on the press, live moves in between,
    // ended on the release, with no final non-live change after it.
    AppState& app = AppScope::read(this);
    connect(slider, &QSlider::sliderPressed, this, [&app] { app.beginStep(); });
    connect(slider, &QSlider::sliderReleased, this, [this, &app] {
      // Comes before the early return, so that the step is closed on each release, whether or not
      // a preview was held back.
      app.endStep();
      // A preview held back during the drag is asked for once it has rested.
      if (heldKey_.empty()) return;
      // The exchange empties heldKey_ as it hands the key to the timer, so a held preview is asked
      // for once. If previewKey_ has moved on by then, the refresh that changed it has set a timer
      // of its own.
      delay::after(kQuietMs, this, [this, key = std::exchange(heldKey_, {})] {
        if (previewKey_ == key) render(key);
      });
    });
    // Fires for drags, keys and clicks on the track alike. It does not fire for refresh, which
    // blocks the slider's signals.
    connect(slider, &QSlider::valueChanged, this, [this, key = row.key](int v) { slid(key, v); });
  }

  auto* buttons = new QWidget;
  auto* line = new QHBoxLayout(buttons);
  line->setContentsMargins(16, 6, 16, 6);
  reset_ = textButton("Reset");
  reset_->setObjectName("resetTone");
  trace_ = textButton("Trace to outlines\u2026", scribbleIcon());
  trace_->setObjectName("traceToOutlines");
  line->addWidget(reset_);
  line->addStretch(1);
  line->addWidget(trace_);
  card->addRow(buttons);
  connect(reset_, &QToolButton::clicked, this, [this] {
    (void)AppScope::read(this).run("tone", Json{{"tone", {{"brightness", 0}, {"contrast", 0}, {"gamma", 1}}}});
  });
  connect(trace_, &QToolButton::clicked, this, [this, current] {
    if (auto s = current()) showTrace(this, *s, onProblem_);
  });

  footnote_ = new Footnote({});
  footnote_->setObjectName("photoFootnote");
  column->addWidget(footnote_);

  AppScope::of(this);
  // Has to come last, as it writes to the labels, sliders, button and footnote made above.
  refresh();
}

PhotoSection::~PhotoSection() {
  // A section that goes in the middle of a slide still closes its step.
  for (QSlider* s : sliders_) {
    // The sliders still exist here, because the base class deletes its children only after this
    // body has run.
    if (!s || !s->isSliderDown()) continue;
    // An exception that left a destructor would end the program, so a failure is only logged.
    try {
      AppScope::read(this).endStep();
    } catch (const std::exception& e) {
      qWarning("Closing the tone slide failed: %s", e.what());
    }
  }
}

void PhotoSection::slid(ToneKey key, int position) {
  const ToneRow& row = kRows[static_cast<int>(key)];
  // Brightness at position 625 gives -1 + 2 * 0.625 = 0.25. Rounding to hundredths also lets gamma
  // reach its unchanged value: position 286 gives 1.0008, which becomes exactly 1, and refresh
  // compares for exactly that.
  const double v = std::round((row.low + (row.high - row.low) * position / kSteps) * 100) / 100;
  // The whole tone is sent with one value replaced. tone_ itself is left as it is until refresh
  // reads the result from the view.
  Json tone = tone_;
  tone[row.json] = v;
  AppState& app = AppScope::read(this);
  QSlider* s = slider(key);
  // A key press or a click on the track is a gesture of its own.
  const bool alone = !s->isSliderDown();
  // The optional lives until the function returns, so the step spans the run below. A drag needs
  // none, as sliderPressed has already begun one.
  std::optional<AppState::Step> step;
  if (alone) step.emplace(app);
  (void)app.run("tone", Json{{"tone", tone}, {"live", true}});
}

void PhotoSection::refresh() {
  const auto view = AppScope::read(this).view();
  const Json* shape = shapeById(*view, id_);
  if (!shape) return;  // the panel lets this section go with the picture
  tone_ = fullTone(inspector::member(*shape, "tone"));
  bool unchanged = true;
  for (const auto& row : kRows) {
    const int i = static_cast<int>(row.key);
    const double v = tone_[row.json].get<double>();
    unchanged = unchanged && v == row.unchanged;
    values_[i]->setText(toneText(row.key, v));
    // The label above still follows the document, but setting the knob would pull it away from the
    // pointer.
    if (sliders_[i]->isSliderDown()) continue;  // the hand holds it
    // A value outside the range puts the knob at the nearer end, while the label shows the real
    // number. A gamma of 1 gives 0.8 / 2.8, which is position 286.
    const double at = (std::clamp(v, row.low, row.high) - row.low) / (row.high - row.low);
    // Without this, setting the knob would call slid, and the value rounded to a slider position
    // would be written back to the document.
    const QSignalBlocker quiet(sliders_[i]);
    sliders_[i]->setValue(static_cast<int>(std::lround(at * kSteps)));
  }
  reset_->setEnabled(!unchanged);
  const Json layer = photoPreviewLayer(*view, *shape);
  footnote_->setText(photoFootnote(layer));

  const Json& placement = inspector::member(*shape, "placement");
  // The key holds what a new preview is made for. Of the placement only the rotation counts, so a
  // picture that is merely moved keeps its preview.
  const std::string key = Json::array({inspector::member(*shape, "tone"), layer, inspector::member(*shape, "localSize"),
                                       inspector::member(placement, "rotation"), inspector::member(*shape, "rev")})
                              .dump();
  if (key == previewKey_) return;
  previewKey_ = key;
  delay::after(kQuietMs, this, [this, key] {
    if (previewKey_ != key) return;  // a newer request has taken over
    // The engine renders under the document's lock: while a hand holds a
    // slider its next move would wait for the whole rendering.
    for (QSlider* s : sliders_)
      if (s->isSliderDown()) {
        // Not rendered now; the slider's release picks the key up and starts a new wait.
        heldKey_ = key;
        return;
      }
    render(key);
  });
}

void PhotoSection::render(const std::string& key) {
  ++rendered_;
  // The watcher belongs to the section, so its finished slot runs on the section's thread and goes
  // away with it. The worker gets a copy of the id and no pointer to the section, which it may
  // outlive.
  auto* watcher = new QFutureWatcher<std::optional<QImage>>(this);
  connect(watcher, &QFutureWatcher<std::optional<QImage>>::finished, this, [this, watcher, key] {
    watcher->deleteLater();
    std::optional<QImage> picture = watcher->result();
    // A failed or untrustworthy reply leaves the last preview (or the spinner).
    if (!picture || previewKey_ != key) return;
    preview_->setPicture(std::move(picture));
    ++shown_;
    emit previewShown();
  });
  // The worker binds its own engine; the document is the same behind it.
  watcher->setFuture(QtConcurrent::run([id = id_]() -> std::optional<QImage> {
    // A failure is turned into an empty result here, so the finished slot handles it like a reply
    // that holds no picture.
    try {
      return rgbaPicture(Engine::shared().call("burnPreviewImage", Json{{"id", id}, {"maxSide", 500}}));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }));
}
