#pragma once
// The grey semibold title over a group of cards. A title too long for its
// room (a shape's name, say) is cut with an ellipsis; it never widens the
// column it stands in.
#include <QLabel>

class SectionHeader : public QLabel {
  Q_OBJECT

 public:
  explicit SectionHeader(const QString& title, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
  // What is drawn at the present width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
