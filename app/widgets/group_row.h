#pragma once
// One row of a card: a 17-point title, an optional grey subtitle under it and
// an optional trailing view at the right; the whole row can be tapped.
#include <QWidget>

#include <functional>

class QLabel;

class GroupRow : public QWidget {
  Q_OBJECT

 public:
  GroupRow(const QString& title, const QString& subtitle = {}, QWidget* trailing = nullptr,
           std::function<void()> onTap = {}, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  QWidget* trailing() const { return trailing_; }
  QLabel* titleLabel() const { return title_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* trailing_;
  std::function<void()> onTap_;
};
