#pragma once
// The toolbar's drawn symbols, SVG drawings on a 24 x 24 grid scaled to the
// icon's size.
#include <QColor>
#include <QWidget>

class QPainter;

enum class SymbolKind { cursorArrow, pencilTip, checklist, checklistChecked };

class SymbolIcon : public QWidget {
  Q_OBJECT

 public:
  SymbolIcon(SymbolKind kind, int size, QColor colour, QWidget* parent = nullptr);
  void setKind(SymbolKind kind);
  SymbolKind kind() const { return kind_; }
  QSize sizeHint() const override { return {size_, size_}; }

  // Paints one symbol into the square (0, 0, size, size) of `painter`.
  static void paint(QPainter& painter, SymbolKind kind, qreal size, const QColor& colour);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  SymbolKind kind_;
  int size_;
  QColor colour_;
};
