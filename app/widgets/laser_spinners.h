#pragma once
// The laser tab's activity indicators: the turning spinner, alone or beside
// a text.

#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QVariantAnimation;

// A small turning activity indicator of radius 9.
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {18, 18}; }
  bool turning() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  // It turns only while shown: a hidden spinner costs nothing.
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QColor colour_;
  QVariantAnimation* turn_;
};

// Centred: a spinner and a grey text.
class LabelledSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit LabelledSpinner(const QString& text, QWidget* parent = nullptr);
  QString text() const;

 private:
  QLabel* label_;
};
