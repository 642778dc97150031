#pragma once
// The material test's set-up: a grid of squares, one row per power and one
// column per speed, whose settings are kept in the preference "materialTest"
// and handed on to the burn preparation; afterwards the square that looked
// right is saved as a material.
#include <functional>
#include <vector>

#include "json.h"

class QWidget;
class Prefs;

// The defaults with every stored entry laid over them; stored keys the
// defaults lack stay and go out with the test.
Json materialTestSettings(const Prefs& prefs);

// `count` values from `first` to `last` (count clamped to 1 to 10), each
// brought to the nearest whole number.
std::vector<double> materialTestSteps(const Json& count, const Json& first, const Json& last);

// The whole test's width and height in mm, label margins included.
std::pair<double, double> materialTestSize(const Json& settings);

// The layer map a picked square is saved with.
Json materialTestLayer(const Json& settings, double power, double speed);

// Opens the sheet over `owner`'s window and returns at once; "Preview and
// send the test" closes it and hands a copy of the settings to `onSend`.
void showMaterialTestSheet(QWidget* owner, std::function<void(const Json&)> onSend);
