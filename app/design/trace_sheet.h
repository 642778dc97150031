#pragma once
// "Trace to outlines": the picture's dark (or light) parts as filled
// outlines, tuned by four settings against a live preview, then added to the
// design over the picture. Previews are asked 150 ms after the last change,
// on a worker; only the newest is drawn.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "json.h"

class ModalSheet;
class QLabel;
class QSlider;
class SwitchRow;
class TraceOutlines;

struct TraceSettings {
  double threshold = 0.5;
  bool invert = false;
  double smoothing = 0.75;
  double minimumArea = 4;
  Json args(const std::string& id) const;
};

class TraceBody : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kQuietMs = 150;
  TraceBody(const Json& shape, std::shared_ptr<TraceSettings> settings, QWidget* parent = nullptr);

  int previewsAsked() const { return asked_; }

 signals:
  void previewDone();

 private:
  void request();
  void showSettings();

  std::string id_;
  std::shared_ptr<TraceSettings> settings_;
  int generation_ = 0, asked_ = 0;
  TraceOutlines* outlines_;
  QLabel* error_;
  QLabel* thresholdLabel_;
  QLabel* specksLabel_;
  QSlider* threshold_;
  QSlider* smoothing_;
  QSlider* specks_;
  SwitchRow* invert_;
};

// Opens the sheet over `owner`'s window for the picture; a refused "Add
// outlines" is told through `onProblem`.
ModalSheet* showTrace(QWidget* owner, const Json& shape, std::function<void(const QString&)> onProblem);
