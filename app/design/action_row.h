#pragma once
// An icon and a label that run an action; red when destructive; dimmed and
// inert without an action.
#include <QIcon>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

class ActionRow : public QWidget {
  Q_OBJECT

 public:
  ActionRow(const QIcon& icon, const QString& label, std::function<void()> onTap, bool destructive = false,
            QWidget* parent = nullptr);
  void setOnTap(std::function<void()> onTap);
  qreal drawnOpacity() const;
  QColor ink() const;

 protected:
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  std::function<void()> onTap_;
  bool destructive_;
  QGraphicsOpacityEffect* dim_;
};
