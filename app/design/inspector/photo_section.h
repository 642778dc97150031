#pragma once
// One selected picture: how it will burn (a dithered preview from the
// engine, made once its inputs have rested 120 ms), its tone by three
// sliders, and the two picture tools. The preview is rendered on a worker,
// and not while a slider is held, so the sliders never wait for it; a late
// preview never replaces a newer one.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "json.h"

class ActionRow;
class Footnote;
class PictureBox;
class QLabel;
class QSlider;
class QToolButton;

enum class ToneKey { brightness, contrast, gamma };

// The layer the preview dithers with: the picture's own layer when it is an
// image layer, else the first image layer, else a fixed Jarvis layer at 0.1.
Json photoPreviewLayer(const Json& view, const Json& shape);
// "25 %" for a brightness or contrast of 0.25, "1.00" for a gamma of 1.
QString toneText(ToneKey key, double value);
// The text under the card, naming the preview layer, its dither and its DPI
// ("—" when the layer's interval can give none).
QString photoFootnote(const Json& layer);

class PhotoSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kQuietMs = 120;

  PhotoSection(const Json& shape, std::function<void(const QString&)> onProblem, QWidget* parent = nullptr);
  ~PhotoSection() override;
  const std::string& shapeId() const { return id_; }

  QSlider* slider(ToneKey key) const { return sliders_[static_cast<int>(key)]; }
  QLabel* valueLabel(ToneKey key) const { return values_[static_cast<int>(key)]; }
  // Previews asked of the engine and previews put on screen, for tests.
  int previewsRendered() const { return rendered_; }
  int previewsShown() const { return shown_; }

 signals:
  void previewShown();

 public slots:
  void refresh();

 private:
  void render(const std::string& key);
  void slid(ToneKey key, int position);

  std::string id_;
  std::function<void(const QString&)> onProblem_;
  Json tone_ = Json::object();
  std::string previewKey_;
  std::string heldKey_;  // a preview due while a slider was held
  int rendered_ = 0, shown_ = 0;
  ActionRow* prepare_;
  PictureBox* preview_;
  QSlider* sliders_[3];
  QLabel* values_[3];
  QToolButton* reset_;
  QToolButton* trace_;
  Footnote* footnote_;
};
