// The G-code commands: "job" (any G-code text checked and measured) and the
// framing commands "frameOutline" and "frame".
#include <cmath>

#include "command_table.h"
#include "engine_state.h"
#include "gcode/gcode_job.h"

namespace orva {

namespace {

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
  const Json& text = req.contains("text") ? req["text"] : Json();
  if (!text.is_string()) throw CommandError("\"text\" must be a text.");
  return Reply::raw(jobReply(name, text.get_ref<const std::string&>(), pointArgument(req, "placeAt")));
}

std::optional<Reply> jobFromBytes(std::string_view request, EngineState&) {
  std::optional<std::string> reply = jobReplyFromRequest(request);
  if (!reply) return std::nullopt;
  return Reply::raw(std::move(*reply));
}

const CommandRegistrar registrar{
    {"job", Access::Pure, job, jobFromBytes},
};

}  // namespace

}  // namespace orva
