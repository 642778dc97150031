/*
 * Turns a layer's stored settings into the words shown for them. Two fixed tables pair each mode
 * and dither key with its label, the label functions search them in order, and the two summary
 * functions join those labels with the formatted numbers. Nothing here changes a layer.
 */
#include "design/layer_labels.h"

#include <cmath>

#include "fmt.h"
#include "view_access.h"

namespace {
const char* const kDot = " \u00B7 ";

// The power as a whole number, towards zero, as the summaries show it.
long long wholePower(const Json& layer) {
  // 49.9 gives 49. Infinity and NaN give 0, because casting them to an integer is undefined.
  const double power = numberOf(layer, "power");
  return std::isfinite(power) ? static_cast<long long>(std::trunc(power)) : 0;
}
}  // namespace

const std::vector<std::pair<std::string, std::string>>& modeChoices() {
  // Built at the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<std::pair<std::string, std::string>> choices = {
      {"line", "Line"}, {"fill", "Fill"}, {"image", "Image"}};
  return choices;
}

const std::vector<std::pair<std::string, std::string>>& ditherChoices() {
  static const std::vector<std::pair<std::string, std::string>> choices = {
      {"threshold", "Threshold"}, {"ordered", "Ordered"}, {"floydSteinberg", "Floyd\u2013Steinberg"},
      {"atkinson", "Atkinson"},   {"jarvis", "Jarvis"},   {"stucki", "Stucki"},
      {"grayscale", "Grayscale"}};
  return choices;
}

std::string labelIn(const std::vector<std::pair<std::string, std::string>>& choices, const std::string& key) {
  for (const auto& [k, label] : choices)
    if (k == key) return label;
  return "";
}

std::string modeLabel(const std::string& mode) {
  // Doesn't go through labelIn, which would turn an unknown mode into an empty text instead of the
  // mode itself.
  for (const auto& [key, label] : modeChoices())
    if (key == mode) return label;
  return mode;
}

std::string ditherLabel(const std::string& dither) { return labelIn(ditherChoices(), dither); }

std::string layerSummary(const Json& layer) {
  const std::string mode = textOf(layer, "mode");
  std::vector<std::string> parts{modeLabel(mode)};
  if (mode == "image") parts.push_back(ditherLabel(textOf(layer, "dither")));
  parts.push_back(withUnit(fmt(numberOf(layer, "speed")), "mm/min"));
  parts.push_back(withUnit(std::to_string(wholePower(layer)), "%"));
  // Cut towards zero like the power: 2.9 reads as 2 passes, while 1.9 counts as one and isn't
  // mentioned.
  const long long passes = static_cast<long long>(std::trunc(numberOf(layer, "passes")));
  if (passes > 1) parts.push_back(withUnit(std::to_string(passes), "passes"));
  // A layer without a boolean true here, one lacking the key included, is marked as not burning.
  if (member(layer, "output") != true) parts.push_back("not burning");
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? kDot : "") + parts[i];
  return out;
}

// Shorter than layerSummary: passes, dither and output are left out, and the units follow plain
// spaces.
std::string colourLayerLine(const Json& layer) {
  return modeLabel(textOf(layer, "mode")) + kDot + fmt(numberOf(layer, "speed")) + " mm/min" + kDot +
         std::to_string(wholePower(layer)) + " %";
}
