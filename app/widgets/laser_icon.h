#pragma once
// The laser tab's small icons, drawn from the application's own SVG drawings
// (not the desktop's icon theme or fonts) so that they look the same on every
// desktop: each is drawn in one colour into a square of the icon's size.

#include <QColor>
#include <QWidget>

#include <QIcon>

class QPainter;

enum class LaserGlyph {
  flame,
  document,
  scope,
  warning,
  octagon,
  wifiAlert,
  play,
  pause,
  stop,
  bolt,
  clear,
  chevronUpDown,
  desktop,
  shieldCheck,
  people,
  antenna,
  compass,
  question,
  cameraOff
};

class LaserIcon : public QWidget {
  Q_OBJECT
 public:
  LaserIcon(LaserGlyph glyph, double size, const QColor& colour, QWidget* parent = nullptr);
  LaserGlyph glyph() const { return glyph_; }
  const QColor& colour() const { return colour_; }
  void setColour(const QColor& colour);
  QSize sizeHint() const override;

  // Paints one glyph into the square (0, 0, size, size).
  static void paint(QPainter& painter, LaserGlyph glyph, double size, const QColor& colour);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  LaserGlyph glyph_;
  double size_;
  QColor colour_;
};

// The glyph as an icon for buttons that take one.
QIcon laserGlyphIcon(LaserGlyph glyph, int size, const QColor& colour);
