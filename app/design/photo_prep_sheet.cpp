/*
 * Shows a picture as the engine prepares it and asks again when the style or detail changes. The
 * controls write style_ and detail_value_, show() copies the state into the widgets, and request()
 * waits for a quiet moment before running prepare() on a worker thread. The reply returns to the
 * widget's thread through a watcher, and generation_ tells whether it is still the newest.
 * showPhotoPrep() starts the body from the preferences and shares the current choice between it
 * and the sheet's action.
 */
#include "design/photo_prep_sheet.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app_scope.h"
#include "app_state.h"
#include "delay.h"
#include "design/modal_sheet.h"
#include "design/picture_box.h"
#include "design/picture_reply.h"
#include "design/sheet_slider.h"
#include "design/switch_row.h"
#include "engine.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "panel_style.h"
#include "segmented.h"
#include "theme.h"
#include "view_access.h"

namespace {

// The first text of each pair goes to the engine and the preferences; knownStyle() and
// photoPrepFootnote() must list the same ones.
const Segmented::Choices& styleChoices() {
  static const Segmented::Choices choices = {
      {QString("photo"), "Photo"}, {QString("sketch"), "Sketch"}, {QString("lineArt"), "Line art"}};
  return choices;
}

bool knownStyle(const std::string& style) { return style == "photo" || style == "sketch" || style == "lineArt"; }

struct PrepReply {
  std::optional<QImage> source, preview;
  std::optional<QString> error;
};

// Runs on a worker thread, so it takes copies and touches no widget. Failures come back as text in
// `error`; a source read before the preview failed is still handed over.
PrepReply prepare(std::string id, std::string style, double detail, bool needSource) {
  PrepReply out;
  try {
    Engine& engine = Engine::shared();
    if (needSource) {
      out.source = encodedPicture(engine.call("imageData", Json{{"id", id}}));
      // Ends the call here, so no preview is asked for when the picture itself can't be read.
      if (!out.source) throw std::runtime_error("The picture could not be read.");
    }
    const Json reply =
        engine.call("photoPrep", Json{{"id", id}, {"style", style}, {"detail", detail}, {"preview", true}});
    out.preview = encodedPicture(member(reply, "png"));
    if (!out.preview) throw std::runtime_error("The prepared picture could not be read.");
  } catch (const EngineError& e) {
    out.error = QString::fromStdString(e.message);
  } catch (const std::exception& e) {
    out.error = QString::fromUtf8(e.what());
  }
  return out;
}

}  // namespace

QString photoPrepFootnote(const std::string& style) {
  if (style == "photo")
    return "Grey with its tones spread out and fine detail lifted, for the image layer's dithering. Everything "
           "happens on this computer.";
  if (style == "sketch")
    return "A soft pencil drawing: less to burn than a photo, and faces stay recognisable. Everything happens on "
           "this computer.";
  if (style == "lineArt")
    return "Black lines on white. Engrave it as it is, or use Trace to outlines afterwards to cut or score the "
           "lines. Everything happens on this computer.";
  return {};
}

PhotoPrepBody::PhotoPrepBody(const Json& shape, std::string style, double detail, OnChange onChange, QWidget* parent)
    : QWidget(parent),
      id_(textOf(shape, "id")),
      style_(std::move(style)),
      detail_value_(detail),
      onChange_(std::move(onChange)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  box_ = new PictureBox(300, Qt::white, PictureBox::Look::smooth);
  box_->setObjectName("prepPicture");
  column->addWidget(box_);

  auto* card = new GroupCard;
  column->addWidget(card);
  // Only the picture on view changes, so no new request is made.
  original_ = new SwitchRow("Show the original", false, [this](bool on) {
    showSource_ = on;
    original_->setValue(on);
    show();
  });
  original_->setObjectName("prepOriginal");
  card->addRow(original_);

  error_ = new QLabel;
  error_->setObjectName("prepError");
  error_->setFont(orvaFont(17));
  error_->setWordWrap(true);
  error_->setStyleSheet(QString("color: %1;").arg(OrvaColour::orange.name()));
  error_->setContentsMargins(16, 8, 16, 8);
  error_->hide();
  card->addRow(error_);

  auto* choice = new QWidget;
  auto* choiceLine = new QHBoxLayout(choice);
  choiceLine->setContentsMargins(16, 8, 16, 8);
  styles_ = new Segmented(QString::fromStdString(style_), styleChoices(), [this](const QVariant& v) {
    style_ = v.toString().toStdString();
    styles_->setValue(v);
    show();
    request();
  });
  styles_->setObjectName("prepStyle");
  choiceLine->addWidget(styles_);
  card->addRow(choice);

  detailValue_ = inspector::greyLabel({}, 17);
  detailValue_->setObjectName("detailValue");
  card->addRow(new GroupRow("Detail", {}, detailValue_));
  auto* sliderLine = new QWidget;
  auto* sliderBox = new QVBoxLayout(sliderLine);
  sliderBox->setContentsMargins(16, 4, 16, 8);
  // The first callback updates the value and its percentage; asking the engine is left to the
  // second.
  detail_ = new SheetSlider(
      0, 1, 1000, detail_value_,
      [this](double v) {
        detail_value_ = v;
        show();
      },
      [this] { request(); });
  detail_->setObjectName("detail");
  sliderBox->addWidget(detail_);
  card->addRow(sliderLine);

  footnote_ = new Footnote({});
  footnote_->setObjectName("prepFootnote");
  column->addWidget(footnote_);
  // show() writes to the box, the percentage and the footnote, so all three must exist by now.
  // request() then asks for the first preview and reports the starting choice through onChange_.
  show();
  request();
}

// Hides QWidget::show() within this class: it refreshes the widgets and doesn't make the body
// visible. A picture not yet there is passed on empty, which gives the box's indicator. A detail
// of 0.456 reads "46 %".
void PhotoPrepBody::show() {
  box_->setPicture(showSource_ ? source_ : preview_);
  detailValue_->setText(QString::number(std::llround(detail_value_ * 100)) + " %");
  footnote_->setText(photoPrepFootnote(style_));
}

void PhotoPrepBody::request() {
  // Each request takes a new number. Three changes within the quiet time make 1, 2 and 3; when
  // their delays end, only 3 still equals generation_ and reaches the engine.
  const int generation = ++generation_;
  // The sheet's action always uses what the newest request shows.
  if (onChange_) onChange_(style_, detail_value_);
  delay::after(kQuietMs, this, [this, generation] {
    if (generation != generation_) return;  // a newer request has taken over
    // The source doesn't depend on style or detail, so it is fetched once; a request made while
    // that fetch runs leaves it out.
    const bool needSource = !source_ && !fetchingSource_;
    fetchingSource_ = fetchingSource_ || needSource;
    ++asked_;
    if (needSource) ++sourcesAsked_;
    // A child of the body, so closing the sheet removes the watcher and its callback with it,
    // while the worker goes on with its own copies.
    auto* watcher = new QFutureWatcher<PrepReply>(this);
    connect(watcher, &QFutureWatcher<PrepReply>::finished, this, [this, watcher, generation, needSource] {
      // Deleted later because its own signal is still running.
      watcher->deleteLater();
      PrepReply reply = watcher->result();
      // Done before the generation test: the source is good even when a newer request has
      // overtaken this preview.
      if (needSource) {
        fetchingSource_ = false;  // a failed fetch is tried again with the next request
        if (reply.source) source_ = std::move(reply.source);
      }
      // Tested again, as a newer request may have come while the worker ran; its late reply must
      // not replace the newer preview or error.
      if (generation == generation_) {
        if (reply.preview) preview_ = std::move(reply.preview);  // a failure keeps the last good one
        error_->setVisible(reply.error.has_value());
        error_->setText(reply.error.value_or(QString()));
      }
      show();
      // Sent after a failure too, but not for an overtaken reply.
      if (generation == generation_) emit previewDone();
    });
    // Set after the connection, so a quick finish isn't missed. The arguments are copied here, on
    // the widget's thread.
    watcher->setFuture(QtConcurrent::run(prepare, id_, style_, detail_value_, needSource));
  });
}

ModalSheet* showPhotoPrep(QWidget* owner, const Json& shape, std::function<void(const QString&)> onProblem) {
  AppState& app = AppScope::read(owner);
  std::string style = app.prefs().text("photoPrep.style").value_or("photo");
  if (!knownStyle(style)) style = "photo";  // a hand-edited setting: start from the first style
  // A missing setting gives 0.5, and a stored 1.7 becomes 1.
  const double detail = std::clamp(app.prefs().number("photoPrep.detail").value_or(0.5), 0.0, 1.0);
  // Shared because the body's callback writes it and the action reads it, both after this function
  // has returned.
  auto current = std::make_shared<std::pair<std::string, double>>(style, detail);
  const std::string id = textOf(shape, "id");
  SheetOptions options;
  options.action = "Use this";
  options.width = 640;
  // Holds `app` by reference, so the app state must outlive the sheet. The choice is saved before
  // the engine runs, and is therefore remembered even when the engine refuses.
  options.onAction = [&app, current, id, onProblem] {
    app.prefs().set("photoPrep.style", current->first);
    app.prefs().set("photoPrep.detail", current->second);
    std::optional<std::string> refusal;
    try {
      refusal = app.run("photoPrep", Json{{"id", id}, {"style", current->first}, {"detail", current->second}});
    } catch (const std::exception& e) {
      // An exception is told the same way as a refusal that run() returns.
      refusal = e.what();
    }
    if (refusal && onProblem) onProblem(QString::fromStdString(*refusal));
  };
  return showSheet(
      owner,
      [shape, style, detail, current](ModalSheet&) {
        return new PhotoPrepBody(shape, style, detail, [current](const std::string& s, double d) {
          *current = {s, d};
        });
      },
      "Make engrave-ready", std::move(options));
}
