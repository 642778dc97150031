#pragma once
// The lines of one shape at one revision as the engine last sent them. The
// application state's line cache holds one per shape and hands out the
// pointer: views never carry copies, and whoever draws can tell a new
// revision by a new pointer.
#include "json.h"

struct ShapeLines {
  Json rev;    // as sent: a text, or null
  Json lines;  // as sent: a list of {points, layer, closed}, or null
};
