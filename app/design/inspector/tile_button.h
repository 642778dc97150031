#pragma once
// A small tinted square with an icon, for a row of quick one-tap actions
// (the align tiles); its tooltip says what it does.
#include <QIcon>

#include <functional>

#include "tappable.h"

class TileButton : public Tappable {
  Q_OBJECT

 public:
  TileButton(const QIcon& icon, const QString& tooltip, std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {52, 36}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QIcon icon_;
};
