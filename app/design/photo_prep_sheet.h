#pragma once
// "Make engrave-ready": the picture prepared in one of three styles at a
// detail level, previewed 120 ms after the last change on a worker (only the
// newest is shown), with a switch to show the picture itself; "Use this"
// applies it and remembers the style and detail.
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "json.h"

class ModalSheet;
class PictureBox;
class QLabel;
class QSlider;
class Segmented;
class SwitchRow;
class Footnote;

// The footnote under the sheet for a style; empty for one it doesn't know.
QString photoPrepFootnote(const std::string& style);

class PhotoPrepBody : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kQuietMs = 120;
  using OnChange = std::function<void(const std::string& style, double detail)>;
  PhotoPrepBody(const Json& shape, std::string style, double detail, OnChange onChange, QWidget* parent = nullptr);

  int previewsAsked() const { return asked_; }
  int sourcesAsked() const { return sourcesAsked_; }

 signals:
  void previewDone();

 private:
  void request();
  void show();

  std::string id_;
  std::string style_;
  double detail_value_;
  OnChange onChange_;
  bool showSource_ = false;
  std::optional<QImage> preview_, source_;
  bool fetchingSource_ = false;
  int generation_ = 0, asked_ = 0, sourcesAsked_ = 0;
  PictureBox* box_;
  SwitchRow* original_;
  QLabel* error_;
  Segmented* styles_;
  QLabel* detailValue_;
  QSlider* detail_;
  Footnote* footnote_;
};

// Opens the sheet over `owner`'s window for the picture; a refused "Use
// this" is told through `onProblem`.
ModalSheet* showPhotoPrep(QWidget* owner, const Json& shape, std::function<void(const QString&)> onProblem);
