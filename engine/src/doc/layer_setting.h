#pragma once
// A layer's settings, each named once: its key (in the design file, the view
// and "updateLayer"), its type, the values its editor allows and its
// default. Opening and saving a design, the view, "updateLayer" and the
// material presets all go through layerSettings(), so a new setting is a
// member of Layer and one row of the table.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "document.h"

namespace orva {

class LayerSetting {
 public:
  // A text out of a fixed list.
  struct Choice {
    std::string Layer::*field;
    const char* fallback;
    std::span<const char* const> allowed;
  };
  // "#" and six hexadecimal digits, kept in capitals.
  struct Colour {
    std::string Layer::*field;
    const char* fallback;
  };
  // A number from lo to hi, both included.
  struct Number {
    double Layer::*field;
    double fallback, lo, hi;
  };
  // Degrees above lo and below hi.
  struct Angle {
    double Layer::*field;
    double fallback, lo, hi;
  };
  // A whole number from lo to hi, both included.
  struct Whole {
    int64_t Layer::*field;
    int64_t fallback, lo, hi;
  };
  struct Flag {
    bool Layer::*field;
    bool fallback;
  };
  using Type = std::variant<Choice, Colour, Number, Angle, Whole, Flag>;

  // Whether a material preset carries the setting over, or it stays the
  // layer's own (its colour, whether it burns, whether it shows).
  enum class Scope { Burn, Own };

  constexpr LayerSetting(const char* key, Type type, Scope scope = Scope::Burn)
      : key_(key), type_(type), scope_(scope) {}

  const char* key() const { return key_; }
  bool burns() const { return scope_ == Scope::Burn; }

  void reset(Layer& layer) const;
  void write(Json& out, const Layer& layer) const;
  // From a design file: a missing or null value keeps what `layer` holds;
  // only the type is checked, so an older file's values still open.
  void read(Layer& layer, const Json& in) const;
  // From an edit: a value its editor would not allow throws CommandError
  // with a sentence naming the key and the values allowed.
  void set(Layer& layer, const Json& patch) const;

 private:
  const char* key_;
  Type type_;
  Scope scope_;
};

// In the order a layer is read (the first wrong value of a file is the one
// its error names) and a preset is applied.
std::span<const LayerSetting> layerSettings();
// Nothing when layers have no such setting.
const LayerSetting* layerSetting(std::string_view key);

}  // namespace orva
