// The bed, the job origin and the design's bookkeeping.
#include <algorithm>
#include <array>

#include "command_table.h"
#include "design_view.h"
#include "engine_state.h"
#include "text/text_shape.h"

namespace orva {
namespace {

// Beds and power scales outside these are typing mistakes, not machines.
constexpr double kMaxBedSide = 10000;      // mm
constexpr double kMaxPowerScale = 100000;  // S value of full power

constexpr std::array<const char*, 9> kAnchors = {"topLeft", "top",        "topRight", "left",       "center",
                                                 "right",   "bottomLeft", "bottom",   "bottomRight"};

Reply setBed(const Json& req, EngineState& st) {
  Document d = st.doc();
  const double w = arg::number(req, "width"), h = arg::number(req, "height");
  if (w <= 0 || h <= 0) throw CommandError("The bed's width and height must be above zero.");
  if (w > kMaxBedSide || h > kMaxBedSide) throw CommandError("The bed can be at most 10000 mm on each side.");
  const std::optional<double> power = arg::optNumber(req, "maxPower");
  if (power && (*power <= 0 || *power > kMaxPowerScale))
    throw CommandError("The power scale must be above zero and at most 100000.");
  Bed bed{w, h, power.value_or(d.bed.maxPower)};
  if (bed.width != d.bed.width || bed.height != d.bed.height || bed.maxPower != d.bed.maxPower) {
    d.bed = bed;
    st.apply(std::move(d));
  }
  return editReply(st, req);
}

Reply clear(const Json& req, EngineState& st) {
  Document d = st.doc();
  if (!d.shapes.empty()) {
    d.shapes.clear();
    d.selection.clear();
    st.apply(std::move(d));
  }
  return editReply(st, req);
}

// A job went to the laser: "{serial}" counts on and the merge moves to the
// next row. The numbers are spent whatever is undone later, so the change
// reaches every design in the history too: undoing an edit must never make
// the next job repeat a serial number that is already burnt into a part.
Reply sentToLaser(const Json& req, EngineState& st) {
  st.applyEverywhere([](Document& d) {
    auto& v = d.variables;
    v.serial += v.serialStep;
    if (v.mergeRows.is_array() && !v.mergeRows.empty())
      v.row = std::min<int64_t>(v.row + 1, static_cast<int64_t>(v.mergeRows.size()));
    // Texts with fields show, and burn, the next serial number and row; an
    // undone design must not bring back the number that was just burnt.
    relayoutVariableTexts(d);
  });
  return editReply(st, req);
}

Reply setOrigin(const Json& req, EngineState& st) {
  Document d = st.doc();
  const Json& o = arg::object(req, "origin");
  Origin origin;
  origin.mode = arg::text(o, "mode");
  if (origin.mode != "bed" && origin.mode != "laserPosition")
    throw CommandError("The origin's \"mode\" must be \"bed\" or \"laserPosition\".");
  origin.anchor = arg::textOr(o, "anchor", d.origin.anchor);
  if (std::none_of(kAnchors.begin(), kAnchors.end(), [&](const char* a) { return origin.anchor == a; }))
    throw CommandError(
        "The origin's \"anchor\" must be one of \"topLeft\", \"top\", \"topRight\", \"left\", "
        "\"center\", \"right\", \"bottomLeft\", \"bottom\" and \"bottomRight\".");
  if (origin.mode != d.origin.mode || origin.anchor != d.origin.anchor) {
    d.origin = origin;
    st.apply(std::move(d));
  }
  return editReply(st, req);
}

const CommandRegistrar registrar{
    {"setBed", Access::Document, setBed},
    {"clear", Access::Document, clear},
    {"sentToLaser", Access::Document, sentToLaser},
    {"setOrigin", Access::Document, setOrigin},
};

}  // namespace
}  // namespace orva
