#pragma once
// An icon and a label that run an action; red when destructive; dimmed and
// inert without an action.
#include <QIcon>
#include <QWidget>

#include <functional>

#include "tappable.h"

class QGraphicsOpacityEffect;

class ActionRow : public Tappable {
  Q_OBJECT

 public:
  ActionRow(const QIcon& icon, const QString& label, std::function<void()> onTap, bool destructive = false,
            QWidget* parent = nullptr);
  qreal drawnOpacity() const;
  QColor ink() const;

 protected:
  void actionChanged() override;

 private:
  bool destructive_;
  QGraphicsOpacityEffect* dim_;
};
