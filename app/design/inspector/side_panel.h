#pragma once
// The inspector beside the canvas: one scrolling column of the sections that
// fit the selection, in a fixed order, chosen afresh on every change of the
// application state. Sections are kept while their identity stays, so a
// field being typed in keeps its focus and text; a section that goes is
// deleted later, never under its own signal.
#include <QScrollArea>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "json.h"

class BridgeController;
class QVBoxLayout;

enum class PanelSection { arrange, shape, shapeTools, colours, photo, textFields, material, layers, jobOrigin, bed };

struct PanelEntry {
  PanelSection section;
  std::string key;              // the identity: "shape " + id for the one-shape sections
  const Json* shape = nullptr;  // the single picked shape, for the one-shape sections
};

// The sections for a design view, top to bottom, whether this copy of Orva
// has built them yet or not.
std::vector<PanelEntry> panelSections(const Json& view);

class SidePanel : public QScrollArea {
  Q_OBJECT

 public:
  SidePanel(std::function<void(const QString&)> onProblem, std::function<bool()> keepProportions,
            std::function<void(bool)> onKeepProportions, QWidget* parent = nullptr);

  // The sections shown, top to bottom, by identity key.
  std::vector<std::string> shownKeys() const;
  QWidget* section(const std::string& key) const;

 public slots:
  void refresh();

 private:
  QWidget* make(const PanelEntry& entry);
  BridgeController* materialBridge() const;

  std::function<void(const QString&)> onProblem_;
  std::function<bool()> keepProportions_;
  std::function<void(bool)> onKeepProportions_;
  QWidget* content_;
  QVBoxLayout* column_;
  std::vector<std::pair<std::string, QWidget*>> shown_;
};
