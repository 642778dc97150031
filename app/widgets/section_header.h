#pragma once
// The grey semibold title over a group of cards.
#include <QLabel>

class SectionHeader : public QLabel {
  Q_OBJECT

 public:
  explicit SectionHeader(const QString& title, QWidget* parent = nullptr);
};
