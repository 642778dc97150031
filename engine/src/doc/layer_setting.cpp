/*
 * Keeps one table row per layer setting, holding its key, the Layer member it fills, its default
 * and its allowed values. Each LayerSetting method visits the row's type to reach that member, so
 * defaults, saving, opening and editing share the same rows. read checks only the JSON type, while
 * set also enforces the allowed values and throws CommandError before it changes the member.
 * Layer's constructor resets every row, so a layer starts from the defaults and later reads or
 * edits replace single values.
 */
#include "doc/layer_setting.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "command_table.h"

namespace orva {
namespace {

// The Choice rows keep spans into these arrays, so they need static storage, and their order is
// the order in which an error lists the values.
constexpr std::array<const char*, 3> kModes = {"line", "fill", "image"};
constexpr std::array<const char*, 7> kDithers = {"threshold", "ordered", "floydSteinberg", "atkinson",
                                                 "jarvis",    "stucki",  "grayscale"};

using S = LayerSetting;
constexpr S::Scope kOwn = S::Scope::Own;

// The ranges are the ones the layer editor allows, so a hand-made request
// or a damaged preset can never give the burn a speed of zero or a power of
// 300 %.
constexpr LayerSetting kSettings[] = {
    {"colorHex", S::Colour{&Layer::colorHex, "#2F6FED"}, kOwn},
    {"mode", S::Choice{&Layer::mode, "line", kModes}},
    {"speed", S::Number{&Layer::speed, 1000, 1, 1000000}},
    {"power", S::Number{&Layer::power, 50, 0, 100}},
    {"passes", S::Whole{&Layer::passes, 1, 1, 20}},
    {"interval", S::Number{&Layer::interval, 0.1, 0.02, 10}},
    {"overscan", S::Number{&Layer::overscan, 2.5, 0, 100}},
    {"bidirectional", S::Flag{&Layer::bidirectional, true}},
    {"hatchAngle", S::Angle{&Layer::hatchAngle, 0, -180, 180}},
    {"crossHatch", S::Flag{&Layer::crossHatch, false}},
    {"dither", S::Choice{&Layer::dither, "floydSteinberg", kDithers}},
    {"minPower", S::Number{&Layer::minPower, 0, 0, 100}},
    {"invert", S::Flag{&Layer::invert, false}},
    {"orvaOffset", S::Number{&Layer::orvaOffset, 0, 0, 2}},
    {"tabCount", S::Whole{&Layer::tabCount, 0, 0, 12}},
    {"tabWidth", S::Number{&Layer::tabWidth, 0.5, 0.1, 50}},
    {"zStep", S::Number{&Layer::zStep, 0, 0, 10}},
    {"airAssist", S::Flag{&Layer::airAssist, false}},
    {"output", S::Flag{&Layer::output, true}, kOwn},
    {"visible", S::Flag{&Layer::visible, true}, kOwn},
};

std::string fmtRange(double v) {
  // The 1e15 limit keeps the cast within the range of long long. A bound of 1000000 prints as
  // "1000000", while 0.02 goes to appendNumber.
  if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  std::string s;
  appendNumber(s, v);
  return s;
}

// Being noreturn lets oneOf end on this call without returning a value.
[[noreturn]] void refuse(const char* key, const std::string& allowed) {
  throw CommandError(std::string("\"") + key + "\" must be " + allowed + ".");
}

std::string oneOf(const Json& patch, const char* key, std::span<const char* const> allowed) {
  std::string v = arg::text(patch, key);
  for (const char* a : allowed)
    if (v == a) return v;
  std::string list;
  const size_t n = allowed.size();
  // For "mode" this builds "line", "fill" or "image" in quotes: a comma goes between entries and "
  // or " before the last.
  for (size_t i = 0; i < n; ++i) list += (i ? (i + 1 == n ? " or \"" : ", \"") : "\"") + std::string(allowed[i]) + "\"";
  refuse(key, list);
}

// The # is optional and letters may be small: e5383b becomes #E5383B. Three-digit forms are
// refused. Storing capitals lets addLayer compare colours with its palette exactly.
std::string colourText(const Json& patch, const char* key) {
  std::string v = arg::text(patch, key);
  std::string hex = v.size() && v[0] == '#' ? v.substr(1) : v;
  if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
    throw CommandError("A layer's colour must be written as # and six hexadecimal digits, like #E5383B.");
  for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "#" + hex;
}

// Null counts as missing, so read keeps the layer's present value for both.
bool present(const Json& in, const char* key) {
  auto it = in.find(key);
  return it != in.end() && !it->is_null();
}

// Groups the types that read treats alike. Choice and Colour differ only in what set allows, so a
// file's text is taken as it stands, even if it is not in the list.
template <class T>
constexpr bool isText = std::is_same_v<T, LayerSetting::Choice> || std::is_same_v<T, LayerSetting::Colour>;
template <class T>
constexpr bool isNumber = std::is_same_v<T, LayerSetting::Number> || std::is_same_v<T, LayerSetting::Angle>;

}  // namespace

void LayerSetting::reset(Layer& l) const {
  std::visit([&](const auto& t) { l.*t.field = t.fallback; }, type_);
}

// Writes the value even when it equals the default, so saved settings don't depend on the defaults
// staying the same.
void LayerSetting::write(Json& out, const Layer& l) const {
  std::visit([&](const auto& t) { out[key_] = l.*t.field; }, type_);
}

void LayerSetting::read(Layer& l, const Json& in) const {
  if (!present(in, key_)) return;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (isText<T>) l.*t.field = arg::text(in, key_);
        else if constexpr (isNumber<T>) l.*t.field = arg::number(in, key_);
        else if constexpr (std::is_same_v<T, Whole>) l.*t.field = arg::integer(in, key_);
        else l.*t.field = arg::flag(in, key_);
      },
      type_);
}

// The value is fetched and checked before the assignment, so a refused one leaves this member as
// it was. The key must be present in `patch`; callers make sure of that.
void LayerSetting::set(Layer& l, const Json& patch) const {
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, Choice>) {
          l.*t.field = oneOf(patch, key_, t.allowed);
        } else if constexpr (std::is_same_v<T, Colour>) {
          l.*t.field = colourText(patch, key_);
        } else if constexpr (std::is_same_v<T, Number>) {
          const double v = arg::number(patch, key_);
          if (v < t.lo || v > t.hi) refuse(key_, "between " + fmtRange(t.lo) + " and " + fmtRange(t.hi));
          l.*t.field = v;
        } else if constexpr (std::is_same_v<T, Angle>) {
          const double v = arg::number(patch, key_);
          // Both ends are excluded, unlike the other ranges: for "hatchAngle" 179.5 is accepted,
          // but 180 and -180 are refused.
          if (!(v > t.lo && v < t.hi))
            refuse(key_, "above " + fmtRange(t.lo) + " and below " + fmtRange(t.hi) + " degrees");
          l.*t.field = v;
        } else if constexpr (std::is_same_v<T, Whole>) {
          // Fetched as an integer and compared as int64_t, so "passes" takes 1 and 20 but refuses
          // 0 and 21.
          const int64_t v = arg::integer(patch, key_);
          if (v < t.lo || v > t.hi)
            refuse(key_, "a whole number from " + std::to_string(t.lo) + " to " + std::to_string(t.hi));
          l.*t.field = v;
        } else {
          l.*t.field = arg::flag(patch, key_);
        }
      },
      type_);
}

std::span<const LayerSetting> layerSettings() { return kSettings; }

// The pointer leads into the static table, so it stays valid for the whole run and must not be
// freed. Keys are compared exactly, capitals included.
const LayerSetting* layerSetting(std::string_view key) {
  for (const auto& s : kSettings)
    if (key == s.key()) return &s;
  return nullptr;
}

// Gives each member named in the table its default. A member of Layer without a row is not set
// here and needs its own initialiser.
Layer::Layer() {
  for (const auto& s : kSettings) s.reset(*this);
}

}  // namespace orva
