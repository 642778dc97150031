#pragma once
// One row of a card: a 17-point title, an optional grey subtitle under it and
// an optional trailing view at the right; the whole row can be tapped.
#include <QWidget>

#include <functional>

#include "tappable.h"

class QLabel;

class GroupRow : public Tappable {
  Q_OBJECT

 public:
  explicit GroupRow(const QString& title, const QString& subtitle = {}, QWidget* trailing = nullptr,
                    std::function<void()> onTap = {}, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  QWidget* trailing() const { return trailing_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* trailing_;
};
