#pragma once
// One laser profile's editor: its name, bed and power scale, the maker's
// machine and laser module (which pick the settings chart of the Materials
// menu) and the rotary. Every change is saved at once, and a change of the
// profile in use reaches the engine's bed at once.
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "json.h"

class AppState;
class Footnote;
class GroupRow;
class NumberField;
class QComboBox;
class QLabel;
class QLineEdit;
class SwitchRow;

class LaserEditor : public QWidget {
  Q_OBJECT

 public:
  LaserEditor(AppState& app, std::string id, QWidget* parent = nullptr);

  // A maker chosen ("" for "Not listed"): the brand's first machine and its
  // first module, or neither key.
  static void chooseMaker(Json& profile, const Json& library, const std::string& brand);
  // A machine chosen by key: its module stays when the machine has it, else
  // the machine's first one.
  static void chooseModel(Json& profile, const Json& library, const std::string& key);
  // The brands of the library's machines, each once, by their lower-case form.
  static std::vector<std::string> brands(const Json& library);
  // The text under the machine card for the profile.
  static std::string machineNote(const Json& library, const Json& profile);

  QWidget* row(const std::string& key) const;
  QString machineFootnote() const;
  QString rotaryFootnote() const;

 public slots:
  void refresh();

 private:
  const Json& edited() const;
  void edit(const std::function<void(Json&)>& change);
  void editRotary(const std::string& key, const Json& value);
  NumberField* number(const std::string& key, const QString& label, double minimum,
                      std::function<void(double)> onChanged);

  AppState& app_;
  std::string id_;
  QLineEdit* name_;
  QComboBox* maker_;
  QComboBox* model_;
  QComboBox* module_;
  QComboBox* kind_;
  QComboBox* axis_;
  SwitchRow* rotaryOn_;
  QLabel* bridge_;
  QLabel* round_;
  Footnote* machineNote_;
  Footnote* rotaryNote_;
  std::map<std::string, QWidget*> rows_;
  std::map<std::string, NumberField*> numbers_;
};
