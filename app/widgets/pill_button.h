#pragma once
// The rounded pill button: accent fill with white semibold text when primary,
// a neutral fill with accent text otherwise. Without an action it is drawn at
// 40 % opacity and ignores presses.
#include <QAbstractButton>
#include <QColor>
#include <QIcon>

#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

class PillButton : public QAbstractButton {
  Q_OBJECT

 public:
  struct Options {
    QIcon icon;
    QWidget* leading = nullptr;  // shown before the icon and the label
    bool primary = false;
    bool compact = false;
  };

  PillButton(const QString& label, std::function<void()> onPressed, Options options, QWidget* parent = nullptr);
  PillButton(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr)
      : PillButton(label, std::move(onPressed), Options{}, parent) {}

  // No action: disabled.
  void setOnPressed(std::function<void()> onPressed);
  void setPrimary(bool primary);
  bool primary() const { return options_.primary; }
  QWidget* leading() const { return options_.leading; }
  qreal drawnOpacity() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void layoutLeading();
  QColor fillColour() const;

  std::function<void()> onPressed_;
  Options options_;
  QColor fill_;
  QVariantAnimation* fade_;
  QGraphicsOpacityEffect* dim_;
};
