#pragma once
// The grey semibold title over a group of cards. A title too long for its
// room (a shape's name, say) is cut with an ellipsis; it never widens the
// column it stands in.
#include "elided_text.h"

class SectionHeader : public ElidedText {
  Q_OBJECT

 public:
  explicit SectionHeader(const QString& title, QWidget* parent = nullptr);
};
