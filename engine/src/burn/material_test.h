#pragma once
// The material test: a grid of squares, one row per power (lowest at the
// bottom) and one column per speed (slowest at the left), labelled along the
// left and the top, burnt from the laser's position at its bottom-left corner.

#include <vector>

#include "document.h"
#include "json.h"

namespace orva {

struct MaterialTest {
  std::string mode = "fill";
  double powerMin = 20, powerMax = 100;
  int64_t powerSteps = 5;
  double speedMin = 1000, speedMax = 5000;
  int64_t speedSteps = 5;
  double cellSize = 8, gap = 2, interval = 0.1;
  int64_t passes = 1;
  bool labels = true;
  double labelPower = 20, labelSpeed = 1500;
};

// Reads the sheet's settings map; missing keys keep the defaults above.
MaterialTest materialTestFromJson(const Json& j);

// The steps from `first` to `last`: the count held to 1..10, each value
// brought to the nearest whole number (halves away from zero).
std::vector<double> testSteps(int64_t count, double first, double last);

// A design holding the test on `bed`: one layer per square, one for labels.
Document materialTestDesign(const MaterialTest& test, const Bed& bed);

}  // namespace orva
