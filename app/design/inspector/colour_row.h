#pragma once
// One colour of an imported drawing: a tap opens the menu of the design's
// layers, the colour's own one checked, and a choice sends "colourLayer".
#include <string>

#include "json.h"
#include "tappable.h"

class QLabel;
class QMenu;

// "Red · 1 path", "Red · 12 paths".
std::string colourTitle(const std::string& name, long long paths);

class ColourRow : public Tappable {
  Q_OBJECT

 public:
  explicit ColourRow(QWidget* parent = nullptr);
  // Shows `colour` ({name, hex, paths, layer}) against the view's layers.
  void setColour(const Json& colour, const Json& layers);

  QString title() const;
  // The layer's summary; empty and hidden when the colour's layer is missing.
  QString layerLine() const;
  QString layerName() const;

 private:
  void fillMenu();

  std::string hex_;
  std::string layerId_;
  QLabel* swatch_;
  QLabel* title_;
  QLabel* line_;
  QLabel* layer_;
  QMenu* menu_;
};
