// Burn commands: "prepareBurn", "materialTest" and "renderBurn". The last
// prepared burn is kept here for "renderBurn"; every command of this file
// runs under the engine's document lock, which guards it.

#include <algorithm>
#include <cmath>
#include <optional>

#include "burn/burn_job.h"
#include "burn/burn_render.h"
#include "burn/material_test.h"
#include "burn/reply_text_sink.h"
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

// The picture's pixels as base64 text in the reply's "rgba", or, asked for
// with "packedRaster", raw: the JSON text counts their bytes ("packedRaster":
// n), and they follow it after one zero byte, padded with zeros to a multiple
// of 4 bytes from the reply's start, as width x height RGBA pixels.
Reply renderBurnCommand(const Json& req, EngineState&) {
  if (!lastBurn) throw CommandError("There's no prepared burn to draw yet.");
  const double ppm = arg::number(req, "pixelsPerMM");
  if (!(ppm > 0) || !std::isfinite(ppm)) throw CommandError("\"pixelsPerMM\" must be above zero.");
  const bool travel = arg::flagOr(req, "travel", false);
  const BurnFrame frame = burnFrame(*lastBurn, ppm);
  const std::string size = "\"width\":" + std::to_string(frame.width) + ",\"height\":" + std::to_string(frame.height);
  // Written where it stands in a kept room: 64 MB of pixels are neither
  // copied nor given fresh pages (the room is taken empty).
  std::string out = replyRoom().take();
  if (arg::flagOr(req, "packedRaster", false)) {
    out += "{\"ok\":{" + size + ",\"packedRaster\":" + std::to_string(frame.rgbaBytes()) + "}}";
    out.push_back('\0');
    out.resize((out.size() + 3) / 4 * 4, '\0');
    const size_t first = out.size();
    out.resize(first + frame.rgbaBytes());
    drawBurn(*lastBurn, frame, travel, PixelForm::rgba, out.data() + first);
    return Reply::envelope(std::move(out));
  }
  out += "{\"ok\":{\"rgba\":\"";
  const size_t first = out.size();
  out.resize(first + frame.base64Chars());
  drawBurn(*lastBurn, frame, travel, PixelForm::base64, out.data() + first);
  out += "\"," + size + "}}";
  return Reply::envelope(std::move(out));
}

const CommandRegistrar registrar{
    {"prepareBurn", Access::Document, prepareBurnCommand},
    {"materialTest", Access::Document, materialTestCommand},
    {"renderBurn", Access::Document, renderBurnCommand},
};

}  // namespace

}  // namespace orva
