#pragma once
// A panel painted as a rounded box of one colour, optionally with a soft
// shadow: the toolbar's pill groups, the floating bar, the busy box.
#include <QColor>
#include <QWidget>

class RoundedPanel : public QWidget {
  Q_OBJECT

 public:
  RoundedPanel(QColor fill, qreal radius, bool shadow, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor fill_;
  qreal radius_;
};
