#pragma once
// The current layer's burn settings. Its rows follow the layer's mode: line
// layers are cut along their outlines, fill layers hatched, image layers
// engraved line by line. Every control sends its one change at once as
// "updateLayer"; the next view shows the stored values. The editor is made
// for one layer and keeps no copy of it.
#include <QWidget>

#include <map>
#include <optional>
#include <string>

#include "json.h"

class AppState;
class LayerColourPicker;
class Footnote;
class GroupCard;
class GroupRow;
class NameField;
class NumberField;
class PowerRow;
class QComboBox;
class QLabel;
class Segmented;
class StepperRow;
class SwitchRow;

class LayerSettings : public QWidget {
  Q_OBJECT

 public:
  explicit LayerSettings(const Json& layer, QWidget* parent = nullptr);
  ~LayerSettings() override;
  const std::string& layerId() const { return id_; }

  // The value a row sends for the committed number `v` (the upper limits of
  // the offset, the lightest grey and the Z step, the angle taken modulo 180).
  static double sentValue(const std::string& key, double v);

  // Rows by the layer key they edit ("resolution" for the DPI row), for tests.
  QWidget* row(const std::string& key) const;
  QString footnote() const;

 public slots:
  void refresh();

 private:
  void showLayer(const Json& layer);
  void send(const std::string& key, const Json& value, bool live = false);
  NumberField* numberRow(const std::string& key, const QString& label, const QString& unit,
                         std::optional<double> minimum);
  SwitchRow* switchRow(const std::string& key, const QString& title);

  std::string id_;
  AppState* app_ = nullptr;
  QLabel* disc_;
  QLabel* editing_;
  GroupCard* card_;
  NameField* name_;
  LayerColourPicker* colour_;
  Segmented* mode_;
  PowerRow* power_;
  GroupRow* resolution_;
  StepperRow* tabs_;
  GroupRow* ditherRow_;
  QComboBox* dither_;
  StepperRow* passes_;
  Footnote* footnote_;
  std::map<std::string, QWidget*> rows_;
  std::map<std::string, NumberField*> numbers_;
  std::map<std::string, SwitchRow*> switches_;
};
