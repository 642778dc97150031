#pragma once
// A fixed-height box that shows one picture fitted inside it with its
// proportions kept, or a small activity indicator while it has none.
// Dithered previews are drawn without smoothing so every dot stays a square.
#include <QImage>
#include <QWidget>

#include <optional>

class QVariantAnimation;

class PictureBox : public QWidget {
  Q_OBJECT

 public:
  enum class Look { sharp, smooth };
  PictureBox(int height, QColor background, Look look, qreal radius = 10, QWidget* parent = nullptr);

  void setPicture(std::optional<QImage> picture);
  const std::optional<QImage>& picture() const { return picture_; }
  // Where the picture is drawn, in the box's coordinates (empty without one).
  QRectF pictureRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QColor background_;
  Look look_;
  qreal radius_;
  std::optional<QImage> picture_;
  QVariantAnimation* spin_;  // runs only while the indicator is on screen
  int phase_ = 0;
  void spinWhileEmpty();
};
