// Burn commands: "prepareBurn", "materialTest" and "renderBurn". The last
// prepared burn is kept here for "renderBurn"; every command of this file
// runs under the engine's document lock, which guards it.

#include <algorithm>
#include <cmath>
#include <optional>

#include "burn/burn_job.h"
#include "burn/burn_render.h"
#include "burn/material_test.h"
#include "command_table.h"
#include "engine_state.h"

namespace orva {

namespace {

std::optional<PreparedBurn> lastBurn;
const bool lastBurnForgotten = EngineState::forgetOnReset([] { lastBurn.reset(); });

double positiveOr(const Json& req, const char* key, double fallback) {
  std::optional<double> v = arg::optNumber(req, key);
  return v && *v > 0 && std::isfinite(*v) ? *v : fallback;
}

BurnOptions optionsFrom(const Json& req) {
  BurnOptions o;
  if (req.contains("scanOffsets") && req["scanOffsets"].is_object()) {
    const Json& so = req["scanOffsets"];
    if (so.contains("rows") && so["rows"].is_array()) {
      for (const auto& r : so["rows"]) {
        if (!r.is_object()) continue;
        auto speed = arg::optNumber(r, "speed"), offset = arg::optNumber(r, "offset");
        if (speed && offset && std::isfinite(*speed) && std::isfinite(*offset))
          o.scanOffsets.push_back({*speed, *offset});
      }
    }
  }
  if (req.contains("rotary") && req["rotary"].is_object()) {
    const Json& r = req["rotary"];
    RotarySettings& rs = o.rotary;
    rs.enabled = arg::flagOr(r, "enabled", false);
    // Anything but the two known words keeps the default.
    rs.chuck = arg::textOr(r, "kind", "") == "chuck";
    rs.axisA = arg::textOr(r, "axis", "") == "a";
    rs.mmPerRotation = positiveOr(r, "mmPerRotation", rs.mmPerRotation);
    rs.rollerDiameter = positiveOr(r, "rollerDiameter", rs.rollerDiameter);
    rs.objectDiameter = positiveOr(r, "objectDiameter", rs.objectDiameter);
  }
  o.limits.rapidRate = positiveOr(req, "rapidRate", o.limits.rapidRate);
  o.limits.acceleration = positiveOr(req, "acceleration", o.limits.acceleration);
  // The Z axis's own ($112, $122): without them GRBL's defaults.
  o.limits.zRapidRate = positiveOr(req, "zRapidRate", o.limits.zRapidRate);
  o.limits.zAcceleration = positiveOr(req, "zAcceleration", o.limits.zAcceleration);
  // The compact moves (see burnReplyJson) outrank the packed records.
  if (arg::flagOr(req, "compactMoves", false)) o.moveForm = MoveForm::compact;
  return o;
}

Reply keep(PreparedBurn burn, const Json& req) {
  // drawing needs only the moves
  std::string json = burnReplyJson(burn, arg::flagOr(req, "packedMoves", false));
  if (lastBurn) movesRoom().giveBack(std::move(lastBurn->moves));
  lastBurn = std::move(burn);  // lets go of the last packed reply
  return Reply::envelope(std::move(json));
}

Reply prepareBurnCommand(const Json& req, EngineState& st) {
  return keep(prepareBurn(st.doc(), optionsFrom(req)), req);
}

Reply materialTestCommand(const Json& req, EngineState& st) {
  if (!req.contains("test")) throw CommandError("The material test needs its settings (\"test\").");
  MaterialTest test = materialTestFromJson(req["test"]);
  Document design = materialTestDesign(test, st.doc().bed);
  return keep(prepareBurn(design, optionsFrom(req), "Material test"), req);
}

Reply renderBurnCommand(const Json& req, EngineState&) {
  if (!lastBurn) throw CommandError("There's no prepared burn to draw yet.");
  const double ppm = arg::number(req, "pixelsPerMM");
  if (!(ppm > 0) || !std::isfinite(ppm)) throw CommandError("\"pixelsPerMM\" must be above zero.");
  BurnPicture pic = renderBurn(*lastBurn, ppm, arg::flagOr(req, "travel", false));
  std::string out = "{\"rgba\":\"";
  out += base64Encode(std::string_view(reinterpret_cast<const char*>(pic.rgba.data()), pic.rgba.size()));
  out += "\",\"width\":" + std::to_string(pic.width) + ",\"height\":" + std::to_string(pic.height) + "}";
  return Reply::raw(std::move(out));
}

const CommandRegistrar registrar{
    {"prepareBurn", Access::Document, prepareBurnCommand},
    {"materialTest", Access::Document, materialTestCommand},
    {"renderBurn", Access::Document, renderBurnCommand},
};

}  // namespace

}  // namespace orva
