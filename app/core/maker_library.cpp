/*
 * Fetches the maker library through the engine and finds a profile's machine and chart in it. The
 * chart search first resolves the machine, then matches on that machine's brand and model and the
 * profile's module power. The pointers returned lead into the library passed in, so they hold only
 * while it lives unchanged.
 */
#include "maker_library.h"

#include <cmath>
#include <exception>
#include <optional>

#include "engine.h"
#include "view_access.h"

namespace makers {

const Json& library(Engine& engine) {
  // Once filled this is not assigned again, so references to it stay valid; a caller given the
  // empty library must ask again to see a later success.
  static std::optional<Json> kept;
  static const Json empty{{"machines", Json::array()}, {"charts", Json::array()}};
  if (kept) return *kept;
  try {
    Json reply = engine.call("makerLibrary");
    if (!reply.is_object()) return empty;
    kept = std::move(reply);
    return *kept;
  } catch (const std::exception&) {
    return empty;
  }
}

std::string keyOf(const Json& machine) { return textOf(machine, "brand") + " " + textOf(machine, "model"); }

const Json* machineOf(const Json& library, const Json& profile) {
  const Json& id = member(profile, "machineID");
  if (!id.is_string()) return nullptr;
  for (const auto& m : listOr(library, "machines"))
    if (keyOf(m) == id.get<std::string>()) return &m;
  return nullptr;
}

const Json* chartOf(const Json& library, const Json& profile) {
  const Json* machine = machineOf(library, profile);
  const Json& watts = member(profile, "moduleWatts");
  if (!machine || !watts.is_number()) return nullptr;
  const std::string brand = textOf(*machine, "brand"), model = textOf(*machine, "model");
  const Json* anyModel = nullptr;
  for (const auto& c : listOr(library, "charts")) {
    const Json& module = member(c, "module");
    // The negated comparison also skips a NaN difference. For 10 W, a 10.005 W module passes and a
    // 10.5 W one doesn't.
    if (textOf(c, "brand") != brand || !module.is_number() ||
        !(std::abs(module.get<double>() - watts.get<double>()) < 0.01))
      continue;
    const std::string chartModel = textOf(c, "model");
    if (chartModel == model) return &c;
    if (chartModel == "*" && !anyModel) anyModel = &c;
  }
  return anyModel;
}

}  // namespace makers
