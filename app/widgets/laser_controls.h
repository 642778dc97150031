#pragma once
// The small kit the laser tab's screens are built from, in the theme's
// colours: the white card, titles, big and link buttons, icon tiles, the
// progress bar, the one-second ticker, and the confirm and problem dialogs.
// None of them talks to the laser; screens give them values and callbacks.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "laser_icon.h"
#include "tappable.h"
#include "theme.h"

class QPainter;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

// "rgba(r,g,b,a)" for style sheets.
QString cssColour(const QColor& colour);

// A white card, corner radius 12, 16 inside; a 2-point border when coloured.
class LaserCard : public QFrame {
  Q_OBJECT
 public:
  explicit LaserCard(QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }
  void setBorderColour(std::optional<QColor> colour);
  const std::optional<QColor>& borderColour() const { return border_; }

 private:
  QVBoxLayout* column_;
  std::optional<QColor> border_;
};

// Text at a size, weight and colour, wrapping.
QLabel* laserText(const QString& text, int size, QFont::Weight weight, const QColor& colour, QWidget* parent = nullptr);
inline QLabel* cardTitle(const QString& text, QWidget* parent = nullptr) {
  return laserText(text, 17, QFont::DemiBold, Qt::black, parent);
}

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

// An icon and a wrapping text side by side, both in one colour; only as wide
// as it needs.
class IconLabel : public QWidget {
  Q_OBJECT
 public:
  IconLabel(const QString& text, LaserGlyph icon, const QColor& colour, int size, QFont::Weight weight,
            QWidget* parent = nullptr);
  QString text() const;
  LaserIcon* icon() const { return icon_; }
  QLabel* label() const { return label_; }

 private:
  LaserIcon* icon_;
  QLabel* label_;
};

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

// The framing glyph, 19 high: a dashed circle (the outline) or a dashed box
// with curved corners 1.25 times as wide (the box).
class DashedShapeIcon : public QWidget {
  Q_OBJECT
 public:
  DashedShapeIcon(bool outline, double size, const QColor& colour, QWidget* parent = nullptr);
  void setColour(const QColor& colour);
  bool outline() const { return outline_; }
  QSize sizeHint() const override;
  // The box's dashes as (start, end) distances along an outline of that length.
  static std::vector<std::pair<double, double>> boxDashes(double length);
  static void paint(QPainter& painter, bool outline, QSizeF box, const QColor& colour);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool outline_;
  double size_;
  QColor colour_;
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

// A 4-high accent bar on a light track, the value clamped to 0..1.
class ProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressBar(QWidget* parent = nullptr);
  void setValue(double value);
  double value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double value_ = 0;
};

// Calls `tick` once a second while the owner is shown.
class EverySecond : public QObject {
  Q_OBJECT
 public:
  EverySecond(QWidget* owner, std::function<void()> tick);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer* timer_;
};

// The questions never wait in an event loop of their own: a screen that a
// lost connection rebuilds while one is open would be deleted under it. They
// open on the context's window and return at once; the window owns them.
//
// Asks "Cancel" or the confirm label; `onYes` runs for the confirm label
// only, and only while the context still exists.
void confirm(QWidget* context, const QString& confirmLabel, const QString& message, const QString& title,
             std::function<void()> onYes);
// The same question for a caller that waits for the answer without holding
// the event loop: true for the confirm label; false for Cancel, a closed box
// or a context already gone.
QCoro::Task<bool> confirmed(QWidget* context, const QString& confirmLabel, const QString& message,
                            const QString& title);
// "Can't do that" with the message; nothing without one or a shown context.
void showProblem(QWidget* context, const std::optional<QString>& message);
inline void showProblem(QWidget* context, const std::optional<std::string>& message) {
  showProblem(context, message ? std::optional<QString>(QString::fromStdString(*message)) : std::nullopt);
}
// Dialog hooks: tests answer in place of a user.
void setDialogAnswerers(std::function<bool(const QString& title, const QString& message)> confirmAnswer,
                        std::function<void(const QString& message)> problemShown);

// 0:05, 59:59, 1:00:00 from seconds.
QString clock(double seconds);
// A length to one decimal in the theme's number form.
QString mm1(double millimetres);
// How much of a job is done, in whole percent rounded down and kept to 0..100
// (0 for a job of no lines). Counted in integers: in floating point 29 of 100
// comes out a hair under 29 and reads "28".
int wholePercent(long long done, long long total);
