/*
 * Builds the sheet's controls, keeps a live preview in step with them, and sends the final trace
 * to the application. The controls write into one TraceSettings shared by the body and the sheet's
 * action, so what is added uses the values last set. A settled change goes through request(),
 * which waits, runs tracePreview() on a worker and brings the reply back to the widget's thread to
 * be drawn. Generation numbers drop replies that a newer request has overtaken.
 */
#include "design/trace_sheet.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include "app_scope.h"
#include "app_state.h"
#include "delay.h"
#include "design/modal_sheet.h"
#include "design/sheet_slider.h"
#include "design/switch_row.h"
#include "design/trace_outlines.h"
#include "engine.h"
#include "footnote.h"
#include "group_card.h"
#include "theme.h"
#include "view_access.h"

namespace {

struct TraceReply {
  TraceOutlines::Lines lines;
  std::optional<QString> error;
};

// Runs on a worker thread, so it touches no widget and hands engine and parsing failures back as
// text. A failure replaces the whole reply: if the third outline is bad, the two already read are
// dropped too.
TraceReply tracePreview(const Json& args) {
  TraceReply out;
  try {
    const Json reply = Engine::shared().call("trace", args);
    const Json& lines = member(reply, "lines");
    if (!lines.is_array()) throw std::runtime_error("The engine sent no outlines.");
    for (const auto& line : lines) {
      if (!line.is_array()) throw std::runtime_error("The engine sent an outline that is not a list of numbers.");
      std::vector<double>& points = out.lines.emplace_back();
      points.reserve(line.size());
      for (const auto& v : line) {
        if (!v.is_number()) throw std::runtime_error("The engine sent an outline that is not a list of numbers.");
        points.push_back(v.get<double>());
      }
    }
  } catch (const EngineError& e) {
    out = {{}, QString::fromStdString(e.message)};
  } catch (const std::exception& e) {
    out = {{}, QString::fromUtf8(e.what())};
  }
  return out;
}

QLabel* sheetLabel(QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  label->setFont(orvaFont(17));
  return label;
}

// A label with its slider under it, as one card row.
QWidget* sliderRow(QLabel* label, QSlider* slider) {
  auto* row = new QWidget;
  auto* lines = new QVBoxLayout(row);
  lines->setContentsMargins(16, 8, 16, 6);
  lines->setSpacing(2);
  lines->addWidget(label);
  lines->addWidget(slider);
  return row;
}

}  // namespace

Json TraceSettings::args(const std::string& id) const {
  return Json{
      {"id", id}, {"threshold", threshold}, {"invert", invert}, {"smoothing", smoothing}, {"minimumArea", minimumArea}};
}

TraceBody::TraceBody(const Json& shape, std::shared_ptr<TraceSettings> settings, QWidget* parent)
    : QWidget(parent), id_(textOf(shape, "id")), settings_(std::move(settings)) {
  const Json& size = member(shape, "localSize");
  const bool sized = size.is_array() && size.size() == 2 && size[0].is_number() && size[1].is_number();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // A size that is not two numbers becomes 0 by 0, for which the drawing shows just its empty box.
  outlines_ = new TraceOutlines(sized ? size[0].get<double>() : 0, sized ? size[1].get<double>() : 0);
  outlines_->setObjectName("traceOutlines");
  column->addWidget(outlines_);

  auto* card = new GroupCard;
  column->addWidget(card);
  error_ = sheetLabel();
  error_->setObjectName("traceError");
  error_->setWordWrap(true);
  error_->setStyleSheet(QString("color: %1;").arg(OrvaColour::orange.name()));
  error_->setContentsMargins(16, 8, 16, 0);
  error_->hide();
  card->addRow(error_);

  TraceSettings& s = *settings_;
  auto settle = [this] { request(); };
  thresholdLabel_ = sheetLabel();
  thresholdLabel_->setObjectName("thresholdLabel");
  // 900 steps over a span of 0.9 make each step 0.001. The label follows a drag, while the preview
  // waits for its end.
  threshold_ = new SheetSlider(
      0.05, 0.95, 900, s.threshold,
      [this](double v) {
        settings_->threshold = v;
        showSettings();
      },
      settle);
  threshold_->setObjectName("threshold");
  card->addRow(sliderRow(thresholdLabel_, threshold_));

  invert_ = new SwitchRow("Trace the light parts", s.invert, [this](bool on) {
    settings_->invert = on;
    // The row shows a new state only when told; without this, another tap on it would ask for the
    // same state again.
    invert_->setValue(on);
    request();
  });
  invert_->setObjectName("traceInvert");
  card->addRow(invert_);

  smoothing_ = new SheetSlider(
      0.25, 4, 3750, s.smoothing, [this](double v) { settings_->smoothing = v; }, settle);
  smoothing_->setObjectName("smoothing");
  auto* smoothingLabel = sheetLabel();
  smoothingLabel->setText("Smoothing");
  card->addRow(sliderRow(smoothingLabel, smoothing_));

  specksLabel_ = sheetLabel();
  specksLabel_->setObjectName("specksLabel");
  specks_ = new SheetSlider(
      0, 200, 200, s.minimumArea,
      [this](double v) {
        // Kept whole, so the floor in showSettings() shows exactly the value sent.
        settings_->minimumArea = std::round(v);
        showSettings();
      },
      settle);
  specks_->setObjectName("minimumArea");
  card->addRow(sliderRow(specksLabel_, specks_));

  column->addWidget(new Footnote(
      "Everything darker than the threshold becomes a filled shape. The photo's brightness, contrast and gamma "
      "apply first. The new outlines go on the current line layer, over the photo."));
  showSettings();
  request();
}

void TraceBody::showSettings() {
  // Rounded for the label only: 0.456 reads as 46 %, but the engine gets 0.456.
  thresholdLabel_->setText("Threshold: " + QString::number(std::llround(settings_->threshold * 100)) + " %");
  specksLabel_->setText("Ignore specks smaller than " +
                        QString::number(static_cast<long long>(std::floor(settings_->minimumArea))) + " px");
}

// Raising the generation at once outdates both a wait still running and a preview still being
// computed. Two requests 100 ms apart take generations 1 and 2: the first wait ends, sees 2 and
// stops, so only one preview is asked.
void TraceBody::request() {
  const int generation = ++generation_;
  delay::after(kQuietMs, this, [this, generation] {
    if (generation != generation_) return;  // a newer request has taken over
    ++asked_;
    auto* watcher = new QFutureWatcher<TraceReply>(this);
    // Connected before setFuture(), so a preview that finishes at once is still noticed.
    connect(watcher, &QFutureWatcher<TraceReply>::finished, this, [this, watcher, generation] {
      watcher->deleteLater();
      if (generation != generation_) return;  // its own newer preview is on the way
      TraceReply reply = watcher->result();
      // A failed reply has no lines, so the old drawing is cleared as the error appears.
      outlines_->setLines(std::move(reply.lines));
      error_->setVisible(reply.error.has_value());
      error_->setText(reply.error.value_or(QString()));
      emit previewDone();
    });
    // The settings are read here, after the wait, and copied into the call, so the worker never
    // shares them with the controls.
    watcher->setFuture(QtConcurrent::run(tracePreview, settings_->args(id_)));
  });
}

ModalSheet* showTrace(QWidget* owner, const Json& shape, std::function<void(const QString&)> onProblem) {
  auto settings = std::make_shared<TraceSettings>();
  const std::string id = textOf(shape, "id");
  AppState& app = AppScope::read(owner);
  SheetOptions options;
  options.action = "Add outlines";
  options.width = 640;
  // Holds its own share of the settings, so they do not depend on the body's lifetime. The request
  // is the preview's plus "add", built when the action runs; a refusal returned by run() and a
  // caught exception are reported the same way.
  options.onAction = [&app, settings, id, onProblem] {
    std::optional<std::string> refusal;
    try {
      refusal = app.run("trace", [&] {
        Json args = settings->args(id);
        args["add"] = true;
        return args;
      }());
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    if (refusal && onProblem) onProblem(QString::fromStdString(*refusal));
  };
  return showSheet(
      owner, [shape, settings](ModalSheet&) { return new TraceBody(shape, settings); }, "Trace to outlines",
      std::move(options));
}
