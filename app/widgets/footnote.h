#pragma once
// The small grey text under a card that explains it.
#include <QLabel>

class Footnote : public QLabel {
  Q_OBJECT

 public:
  explicit Footnote(const QString& text, QWidget* parent = nullptr);
};
