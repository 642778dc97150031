#pragma once
// The sliding segmented choice: one segment per choice, in the given order,
// with a white thumb that slides to the chosen one.
#include <QVariant>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QVariantAnimation;

class Segmented : public QWidget {
  Q_OBJECT

 public:
  using Choices = std::vector<std::pair<QVariant, QString>>;
  Segmented(QVariant value, Choices choices, std::function<void(const QVariant&)> onChanged, QWidget* parent = nullptr);

  void setValue(const QVariant& value);
  // New segments (a choice that comes and goes with the value); the thumb
  // jumps to the value's segment without sliding.
  void setChoices(Choices choices, const QVariant& value);
  const QVariant& value() const { return value_; }
  int segmentCount() const { return static_cast<int>(choices_.size()); }
  QString label(int i) const { return choices_.at(static_cast<size_t>(i)).second; }
  QSize sizeHint() const override;
  // Picks the segment under a point, as a click would.
  void pickAt(QPoint point);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  int indexOf(const QVariant& v) const;
  QRectF segmentRect(int i) const;

  QVariant value_;
  Choices choices_;
  std::function<void(const QVariant&)> onChanged_;
  qreal thumbAt_ = 0;  // segment index, fractional while sliding
  QVariantAnimation* slide_;
};
