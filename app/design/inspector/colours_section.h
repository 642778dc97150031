#pragma once
// The colours of an imported drawing, one row each with its swatch, name,
// path count and the layer that burns it; a row's menu gives the colour
// another layer with "colourLayer".
#include <QWidget>

#include <string>
#include <vector>

#include "json.h"

class ColourRow;
class GroupCard;

class ColoursSection : public QWidget {
  Q_OBJECT

 public:
  explicit ColoursSection(const Json& shape, QWidget* parent = nullptr);
  const std::vector<ColourRow*>& rows() const { return rows_; }

 public slots:
  void refresh();

 private:
  void showShape(const Json& shape, const Json& view);

  std::string id_;
  GroupCard* card_;
  std::vector<ColourRow*> rows_;
};
