#pragma once
// One line of text cut with an ellipsis where its room ends, so that a long
// value (a serial-port path, a bridge's or camera's name) never widens its
// row. It asks for its whole text's width and settles for less.
#include <QColor>
#include <QFont>
#include <QLabel>

class ElidedText : public QLabel {
  Q_OBJECT
 public:
  ElidedText(const QString& text, Qt::Alignment alignment, const QFont& font, const QColor& colour,
             QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
  // What is drawn at the present width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
