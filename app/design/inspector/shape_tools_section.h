#pragma once
// Tools for the one picked shape: centre it on the bed, make an array of it,
// or add an offset outline round it (only a shape with a closed outline).
#include <QWidget>

#include <functional>
#include <string>

#include "json.h"

class ActionRow;
class AppState;

// Whether any of the shape's lines is a closed outline. The view carries the
// lines of a shape only when they are new; otherwise the state's cache has them.
bool hasClosedOutline(const AppState& app, const Json& shape);

class ShapeToolsSection : public QWidget {
  Q_OBJECT

 public:
  ShapeToolsSection(const Json& shape, std::function<void(const QString&)> onProblem, QWidget* parent = nullptr);
  const std::string& shapeId() const { return id_; }

 public slots:
  void refresh();

 private:
  void showShape(const Json& shape);

  std::string id_;
  std::function<void(const QString&)> onProblem_;
  ActionRow* centre_;
  ActionRow* array_;
  ActionRow* offset_;
};
