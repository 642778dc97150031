/*
 * Turns the engine's "job" reply into a PendingJob, checking each value's type before reading it.
 * The text route asks the engine and passes its reply to the same checks. The job is built locally
 * and returned only once they have all passed, so a caller never gets a half-filled one.
 */
#include "pending_job.h"

#include <stdexcept>

#include "engine.h"

namespace {
[[noreturn]] void malformed(const char* what) {
  throw std::runtime_error(std::string("The engine's job reply is malformed: ") + what);
}
}  // namespace

PendingJob PendingJob::fromReply(const Json& r) {
  if (!r.is_object()) malformed("not an object");
  PendingJob job;
  auto name = r.find("name");
  if (name == r.end() || !name->is_string()) malformed("no \"name\" text");
  job.name = name->get<std::string>();
  auto lines = r.find("lines");
  if (lines == r.end() || !lines->is_array()) malformed("no \"lines\" list");
  std::vector<std::string> texts;
  texts.reserve(lines->size());
  for (const auto& l : *lines) {
    if (!l.is_string()) malformed("a line is not a text");
    texts.push_back(l.get<std::string>());
  }
  job.lines = std::move(texts);
  // Missing and null both leave the bounds unset, but an empty list raises because exactly four
  // numbers are required.
  if (auto b = r.find("bounds"); b != r.end() && !b->is_null()) {
    if (!b->is_array() || b->size() != 4) malformed("\"bounds\" is not four numbers");
    std::vector<double> v;
    for (const auto& n : *b) {
      if (!n.is_number()) malformed("\"bounds\" is not four numbers");
      v.push_back(n.get<double>());
    }
    job.bounds = std::move(v);
  }
  // An empty list gives an outline that is set but has no points, unlike null, which leaves it
  // unset.
  if (auto o = r.find("outline"); o != r.end() && !o->is_null()) {
    if (!o->is_array()) malformed("\"outline\" is not a list");
    std::vector<QPointF> pts;
    for (const auto& p : *o) {
      // The size is tested before the two elements are read; further elements are ignored, so [1,
      // 2, 9] gives the point (1, 2).
      if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number())
        malformed("an outline point is not a pair of numbers");
      pts.emplace_back(p[0].get<double>(), p[1].get<double>());
    }
    job.outline = std::move(pts);
  }
  // Both flags are required: a missing one raises with its key in the message instead of falling
  // back to false.
  auto flag = [&](const char* key) {
    auto f = r.find(key);
    if (f == r.end() || !f->is_boolean()) malformed(key);
    return f->get<bool>();
  };
  job.usesConstantPower = flag("usesConstantPower");
  job.startsAtLaserPosition = flag("startsAtLaserPosition");
  return job;
}

PendingJob PendingJob::fromText(const std::string& name, const std::string& text) {
  return fromReply(Engine::shared().call("job", Json{{"name", name}, {"text", text}}));
}
