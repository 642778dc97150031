#pragma once
// What the fields in texts are filled in with: the next serial number, its
// step and digits, and the spreadsheet merged into the texts with the row the
// next job uses. Every change sends the whole "variables" map with the
// changed keys; the section keeps no copy of it.
#include <QWidget>

#include <optional>
#include <string>

#include "json.h"

class ActionRow;
class GroupCard;
class GroupRow;
class NumberField;
class QLabel;
class QToolButton;
class StepperRow;

enum class SerialField { serial, step, digits };

// The keys a committed number sets: taken to the nearest whole number (halves
// away from zero); the step is 1 at least and the digits 0 to 12.
Json serialChange(SerialField field, double v);

// The message under the card after a merge: the engine's own words when it
// refused the file, none when the merge brought rows, and the hint about the
// header line when it brought none.
std::optional<std::string> mergeMessage(const std::optional<std::string>& refusal, const Json& variables);

// The message a merge leaves when the file has no data rows.
inline constexpr const char* kNoRows = "No rows found. The first line should name the columns.";

class TextFieldsSection : public QWidget {
  Q_OBJECT

 public:
  explicit TextFieldsSection(QWidget* parent = nullptr);

  // The merge message as shown; empty while none is set.
  QString message() const;

  // Asks for a spreadsheet and merges it.
  void merge();

 public slots:
  void refresh();

 private:
  // Sends the view's variables with `change`'s keys written over them.
  void set(const Json& change);
  // Sets a serial key from a committed number, as `serialChange` takes it.
  void setWhole(NumberField* field, SerialField key, double v);

  NumberField* serial_;
  QToolButton* minus_;
  QToolButton* plus_;
  NumberField* step_;
  NumberField* digits_;
  ActionRow* mergeAction_;
  GroupRow* merged_;
  QLabel* count_;
  StepperRow* row_;
  QLabel* columns_;
  QWidget* buttons_;
  QToolButton* another_;
  QToolButton* remove_;
  QLabel* message_;
};
