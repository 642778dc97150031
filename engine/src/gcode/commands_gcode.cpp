// The G-code commands: "job" (any G-code text checked and measured) and the
// framing commands "frameOutline" and "frame".
#include <cmath>

#include "command_table.h"
#include "engine_state.h"
#include "gcode/frame_path.h"
#include "gcode/gcode_job.h"

namespace orva {

namespace {

// A missing key and an explicit null both give nullopt, so a caller can tell "not given" from a
// malformed point, which throws.
std::optional<Point> pointArgument(const Json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end() || it->is_null()) return std::nullopt;
  if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
    throw CommandError(std::string("\"") + key + "\" must be a point [x, y].");
  Point p{(*it)[0].get<double>(), (*it)[1].get<double>()};
  if (!std::isfinite(p.x) || !std::isfinite(p.y))
    throw CommandError(std::string("\"") + key + "\" must be a point [x, y] of finite numbers.");
  return p;
}

Reply job(const Json& req, EngineState&) {
  const std::string name = arg::text(req, "name");
  // A missing "text" becomes null and fails the string test below. The conditional yields a
  // temporary, which this reference keeps alive until the function returns.
  const Json& text = req.contains("text") ? req["text"] : Json();
  if (!text.is_string()) throw CommandError("\"text\" must be a text.");
  return Reply::raw(jobReply(name, text.get_ref<const std::string&>(), pointArgument(req, "placeAt")));
}

// Works from the request's raw text instead of a parsed Json; when jobReplyFromRequest gives no
// reply, that absence is passed on rather than turned into an error.
std::optional<Reply> jobFromBytes(std::string_view request, EngineState&) {
  std::optional<std::string> reply = jobReplyFromRequest(request);
  if (!reply) return std::nullopt;
  return Reply::raw(std::move(*reply));
}

// Width and height, not a second corner: the same order boxArgument reads, so a box from
// "frameOutline" can be sent back to "frame".
Json boxJson(const Bounds& b) { return Json::array({b.x, b.y, b.width, b.height}); }

Json pointsJson(const std::vector<Point>& points) {
  Json list = Json::array();
  for (Point p : points) list.push_back(Json::array({p.x, p.y}));
  return list;
}

// [x, y, w, h] of finite numbers with no negative size.
Bounds boxArgument(const Json& v, const char* key) {
  const std::string what = std::string("\"") + key + "\" must be a box [x, y, width, height].";
  if (!v.is_array() || v.size() != 4) throw CommandError(what);
  double n[4];
  for (size_t i = 0; i < 4; ++i) {
    if (!v[i].is_number()) throw CommandError(what);
    n[i] = v[i].get<double>();
    if (!std::isfinite(n[i])) throw CommandError(what);
  }
  // Zero passes, so a box may be flat; the bed gets a stricter test in frameCommand.
  if (n[2] < 0 || n[3] < 0) throw CommandError(what);
  Bounds b;
  b.x = n[0];
  b.y = n[1];
  b.width = n[2];
  b.height = n[3];
  // The fields are set directly, not through add(), and a new Bounds starts out empty.
  b.empty = false;
  return b;
}

Reply frameOutlineCommand(const Json& req, EngineState& st) {
  FrameOutline f = frameOutline(st.doc(), pointArgument(req, "laserPosition"));
  Json reply = Json::object();
  reply["box"] = f.box ? boxJson(*f.box) : Json();
  // Null without a box, even if outline points exist. "frame" reads a null member as not given.
  reply["outline"] = f.box && !f.outline.empty() ? pointsJson(f.outline) : Json();
  return reply;
}

Reply frameCommand(const Json& req, EngineState&) {
  FrameRequest r;
  r.power = arg::number(req, "power");
  // A fraction, unlike a layer's percent: 0.05 passes, 5 is refused.
  if (r.power < 0 || r.power > 1) throw CommandError("\"power\" must be a fraction between 0 and 1.");
  r.maxS = arg::number(req, "maxS");
  if (r.maxS <= 0) throw CommandError("\"maxS\" must be above 0.");
  r.feed = arg::number(req, "feed");
  if (r.feed <= 0) throw CommandError("\"feed\" must be above 0.");
  if (req.contains("bed") && !req["bed"].is_null()) {
    r.bed = boxArgument(req["bed"], "bed");
    if (r.bed->width <= 0 || r.bed->height <= 0) throw CommandError("\"bed\" must have a width and a height above 0.");
  }
  r.returnTo = pointArgument(req, "returnTo");
  // The outline wins when both are given; the box is then not even checked.
  if (req.contains("outline") && !req["outline"].is_null()) {
    const Json& list = req["outline"];
    if (!list.is_array() || list.empty()) throw CommandError("\"outline\" must be a list of points [[x, y], ...].");
    for (const Json& p : list) {
      // Wrapped in an object so that pointArgument can check it. Its error would name "point", a
      // key the caller never sent, hence the rethrow.
      Json holder = {{"point", p}};
      std::optional<Point> q;
      try {
        q = pointArgument(holder, "point");
      } catch (const CommandError&) {
        throw CommandError("\"outline\" must be a list of points [[x, y], ...].");
      }
      // A null entry doesn't throw in pointArgument, so it is caught here.
      if (!q) throw CommandError("\"outline\" must be a list of points [[x, y], ...].");
      r.path.push_back(*q);
    }
  } else if (req.contains("box") && !req["box"].is_null()) {
    Bounds b = boxArgument(req["box"], "box");
    // Counter-clockwise from the lower left: [10, 20, 30, 40] gives (10, 20), (40, 20), (40, 60),
    // (10, 60).
    r.path = {{b.x, b.y}, {b.right(), b.y}, {b.right(), b.top()}, {b.x, b.top()}};
  } else {
    throw CommandError("Give the frame a \"box\" or an \"outline\".");
  }
  Json lines = Json::array();
  for (std::string& line : frameLines(r)) lines.push_back(std::move(line));
  return Json{{"lines", std::move(lines)}};
}

// Only "frameOutline" reads the open design, so it alone needs Access::Document; a Pure handler
// must not start using its EngineState.
const CommandRegistrar registrar{
    {"job", Access::Pure, job, jobFromBytes},
    {"frameOutline", Access::Document, frameOutlineCommand},
    {"frame", Access::Pure, frameCommand},
};

}  // namespace

}  // namespace orva
