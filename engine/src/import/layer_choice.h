#pragma once
// Which layer new shapes of a kind go to, making one when the design has
// none that fits.

#include <string>

#include "document.h"

namespace orva {

// The current layer when it is a line layer, else the first line layer,
// else a new line layer added to `doc`.
std::string lineLayerFor(Document& doc);
// The current layer when it is an image layer, else the first image layer,
// else a new image layer added to `doc`.
std::string imageLayerFor(Document& doc);
// A layer whose colour is `hex` and that is not an image layer, else a new
// line layer of that colour named `name` (made unique in the design).
std::string colourLayerFor(Document& doc, const std::string& hex, const std::string& name, bool* created = nullptr);

}  // namespace orva
