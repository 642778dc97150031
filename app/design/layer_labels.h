#pragma once
// The application's one table of the words for a layer's burn settings: the
// modes and the dithers, key and label, in the order their pickers offer
// them, and the one-line summaries of a layer built from them. (The engine
// words the job's own summaries itself.)
#include <string>
#include <utility>
#include <vector>

#include "json.h"

// The three modes, key and label, in picker order: "Line", "Fill", "Image".
const std::vector<std::pair<std::string, std::string>>& modeChoices();
// The mode's label; the mode itself for any other value.
std::string modeLabel(const std::string& mode);
// The seven dithers, key and label, in menu order.
const std::vector<std::pair<std::string, std::string>>& ditherChoices();
// The dither's label, or an empty text when it has none.
std::string ditherLabel(const std::string& dither);
// The label of a key in one of the tables above, or an empty text when the
// table has no such key.
std::string labelIn(const std::vector<std::pair<std::string, std::string>>& choices, const std::string& key);

// The one-line summary of a layer's burn settings, parts joined by " · ":
// "Image · Jarvis · 800 mm/min · 40 % · 2 passes · not burning", each number
// and its unit held together by a no-break space.
std::string layerSummary(const Json& layer);
// The layer's mode, speed and whole power: "Fill · 3000 mm/min · 49 %".
std::string colourLayerLine(const Json& layer);
