#include "design/inspector/arrange_icons.h"

#include <iterator>

#include "svg_icon.h"

namespace {
// Each icon's drawing among the resources (on a 24-unit grid), in the order of
// ArrangeIcon. The align icons show the bed's top, its back edge, at the top,
// as the canvas does.
constexpr const char* kDrawings[] = {"group",      "ungroup",      "alignLeft",   "alignCentreX", "alignRight",
                                     "alignTop",   "alignCentreY", "alignBottom", "spaceAcross",  "spaceUp",
                                     "textOnPath", "combine",      "centreOnBed", "array",        "offset"};
static_assert(std::size(kDrawings) == static_cast<size_t>(ArrangeIcon::offset) + 1);
}  // namespace

QIcon arrangeIcon(ArrangeIcon kind, int size, const QColor& colour) {
  return svgIcon(QString("arrange/") + kDrawings[static_cast<size_t>(kind)], size, colour);
}
