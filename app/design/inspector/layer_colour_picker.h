#pragma once
// The layer's colour button: a disc in the layer's colour inside a rainbow
// ring; a click opens the menu of the twelve layer colours.
#include <QWidget>

#include <array>
#include <functional>

#include "tappable.h"

class QMenu;

class LayerColourPicker : public Tappable {
  Q_OBJECT

 public:
  static constexpr std::array<const char*, 12> kColours = {"#E5383B", "#1E88E5", "#F59E0B", "#2E7D32",
                                                           "#8E24AA", "#00ACC1", "#6D4C41", "#D81B60",
                                                           "#7CB342", "#5E35B1", "#000000", "#757575"};

  LayerColourPicker(const QColor& colour, std::function<void(const QString&)> onChosen, QWidget* parent = nullptr);
  void setColour(const QColor& colour);
  QSize sizeHint() const override { return {30, 30}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_;
  QMenu* menu_;
};
