#pragma once
// Places the selection on the material found on the bed. Fitting turns the
// selection's own tightest box to lie along the material, makes it as large
// as fits inside the margin and centres it; centring only moves it. The
// selection is turned by the smallest angle that lines it up, so fitting
// twice leaves it where the first fit put it.

#include "camera/oriented_box.h"
#include "document.h"
#include "json.h"

namespace orva {

class MaterialFit {
 public:
  // Reads the material map's "outline"; throws CommandError when it holds no
  // usable outline.
  static OrientedBox materialFrom(const Json& material);

  // The design with the selection placed; throws CommandError when nothing
  // is selected or the margin leaves no room.
  static Document fitted(const Document& doc, const OrientedBox& material, double margin, bool centreOnly);
};

}  // namespace orva
