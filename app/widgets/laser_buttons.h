#pragma once
// The laser tab's buttons: the full-width stadium, the icon tile and the
// link. Each acts only while it has an action, and looks dimmed without one.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include "laser_icon.h"
#include "tappable.h"

// The full-width stadium button: STOP, Start burn.
class BigButton : public Tappable {
  Q_OBJECT
 public:
  BigButton(const QString& label, LaserGlyph icon, const QColor& colour, int height, QFont::Weight weight,
            QWidget* parent = nullptr);
  void setLabel(const QString& label);
  const QString& label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  LaserGlyph icon_;
  QColor colour_;
  QFont::Weight weight_;
};

// An 80 × 70 tile with an icon character: accent when it acts, grey when not.
class IconPad : public Tappable {
  Q_OBJECT
 public:
  IconPad(const QString& icon, int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString icon_;
  int size_;
};

// Accent text (with an optional icon character) that acts; grey when not.
class LinkText : public Tappable {
  Q_OBJECT
 public:
  LinkText(const QString& text, int size, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return label_->text(); }

 protected:
  void actionChanged() override;

 private:
  QLabel* label_;
};
