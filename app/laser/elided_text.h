#pragma once
// One line of text cut with an ellipsis where its room ends, so that a long
// value (a serial-port path) never widens its row. It asks for its whole
// text's width and settles for less.
#include <QLabel>

class ElidedText : public QLabel {
  Q_OBJECT
 public:
  ElidedText(const QString& text, Qt::Alignment alignment, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
  // What is drawn at the present width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
