#pragma once
// The engine's maker library (machines with their laser modules, and the
// makers' settings charts), asked once and kept: it never changes while the
// program runs, and the laser editor and every layer's Materials menu read
// it on each build. Also the one rule that picks a profile's machine and chart.
#include <string>

#include "json.h"

class Engine;

namespace makers {

// The library, { "machines": [...], "charts": [...] }. A refusal is not kept,
// so the next ask tries again; until then both lists read as empty.
const Json& library(Engine& engine);

// A machine's key: its brand, a blank and its model.
std::string keyOf(const Json& machine);

// The first machine whose key is the profile's "machineID", or null.
const Json* machineOf(const Json& library, const Json& profile);

// The chart of the profile's machine and "moduleWatts": among the brand's
// charts for a module within 0.01 W, the machine's own model wins over a
// brand-wide "*" one wherever they stand; null without machine or module.
const Json* chartOf(const Json& library, const Json& profile);

}  // namespace makers
