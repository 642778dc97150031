#pragma once
// "Materials" in the layer editor's heading: puts ready-made burn settings on
// the layer, from the maker's chart for the profile's machine and module and
// from the user's saved materials, and saves the layer's settings as one.
#include <QToolButton>

#include <string>
#include <vector>

#include "json.h"

class QMenu;

class MaterialsMenu : public QToolButton {
  Q_OBJECT

 public:
  explicit MaterialsMenu(std::string layerId, QWidget* parent = nullptr);

  // One entry of the menu, top to bottom.
  struct Entry {
    enum Kind { hint, chartHeading, groupHeading, setting, divider, preset, save } kind;
    QString text;
    QString detail;  // a setting's second line
    Json payload;    // the patch of a setting, the preset itself
  };
  static std::vector<Entry> entries(const Json& layer, const Json& library, const Json& profile, const Json& presets);

  static std::string title(const Json& setting);
  static std::string summary(const Json& setting);
  static Json applied(const Json& layer, const Json& setting);
  // "Cut", "Score" or "Engrave" for the save sheet's use field.
  static QString proposedUse(const Json& layer);

 public slots:
  void refresh();

 private:
  std::string layerId_;
  QMenu* menu_;
};
