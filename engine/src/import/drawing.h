#pragma once
// What a drawing reader hands back: outlines in millimetres (y up) with the
// colour that decides their layer, and a tally of what it had to leave out.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace orva {

struct DrawnPath {
  std::vector<double> points;  // flat x0, y0, x1, y1, ... in mm, y up
  bool closed = false;
  std::string colour;  // "#RRGGBB": the stroke where there is one, else the fill
  // For rendering a drawing into a picture: the paths of one element share
  // `element`, so a filled outline keeps its holes.
  int element = 0;
  std::string fill;        // "#RRGGBB" or empty when not filled
  std::string stroke;      // "#RRGGBB" or empty when not stroked
  double strokeWidth = 0;  // mm
};

struct Drawing {
  std::vector<DrawnPath> paths;
  // The page the drawing was made on (mm); zero when the format has none.
  double pageWidth = 0, pageHeight = 0;
  // What could not be brought in, by kind ("text", "picture", ...): count.
  std::map<std::string, size_t> leftOut;
  // Plain sentences the user should read (units guessed, pages skipped).
  std::vector<std::string> notes;
};

// The most points a drawing may hold before it is refused.
constexpr size_t kMaxDrawingPoints = 5'000'000;

// Counts points across a whole import and refuses a drawing that grows too
// big, so a hostile file can't make the engine run out of memory.
class PointBudget {
 public:
  explicit PointBudget(size_t limit = kMaxDrawingPoints) : limit_(limit) {}
  void spend(size_t points);  // throws CommandError once over the limit
  size_t used() const { return used_; }

 private:
  size_t used_ = 0, limit_;
};

// Refuses the whole import: a drawing with a number that is infinite or not
// a number (1e309, nan) can't be placed, and guessing a value for it would
// burn something its author never drew.
[[noreturn]] void refuseNotFinite();
// `v` when it is finite; refuses the import otherwise.
double finiteOrRefuse(double v);

// "#RRGGBB" from 0..255 components.
std::string hexColour(int r, int g, int b);
// The everyday name of a colour ("Black", "Red", ...), or the hex text itself.
std::string colourName(const std::string& hex);

}  // namespace orva
