/*
 * Turns job, machine, port and broker records into JSON values and writes such values as HTTP
 * replies. The builders share no state: snapshotToJson embeds the result of jobToJson, which in
 * turn formats its times with rfc3339. Many fields are left out when they are empty, zero or
 * unset, so a reader has to test for a key before using it. Errors leave through writeJson as
 * well, and so carry the same headers as data.
 */
#include "wire_json.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "utf8.h"

namespace bridge {
namespace {

Json text(const std::string& s) { return Json(toValidUtf8(s)); }

Json three(const std::array<double, 3>& v) { return Json::array({v[0], v[1], v[2]}); }

}  // namespace

std::string rfc3339(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto secs = time_point_cast<seconds>(when);
  // The cast cuts toward zero, so a time before 1970 lands on a later second. Stepping back keeps
  // the fraction positive: -0.25 s casts to 0, becomes -1, and leaves 750000000 ns.
  if (secs > when) secs -= seconds(1);
  long long nanos = duration_cast<nanoseconds>(when - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = buf;
  if (nanos > 0) {
    char frac[32];
    std::snprintf(frac, sizeof frac, ".%09lld", nanos);
    // A nonzero digit is certain here because nanos is above zero, so the trimming stops before
    // the point: ".250000000" becomes ".25".
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  long offset = local.tm_gmtoff;
  if (offset == 0) {
    out += 'Z';
  } else {
    char off[48];
    // The sign is written apart, as division would carry it into both hours and minutes: -12600
    // gives "-03:30".
    long a = offset < 0 ? -offset : offset;
    std::snprintf(off, sizeof off, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
    out += off;
  }
  return out;
}

Json jobToJson(const Job& job) {
  Json j = Json::object();
  j["name"] = text(job.name);
  j["total"] = job.total;
  j["sent"] = job.sent;
  j["done"] = job.done;
  j["state"] = jobStateName(job.state);
  if (!job.message.empty()) j["message"] = text(job.message);
  j["startedAt"] = rfc3339(job.startedAt);
  // An active job has no end time to report yet.
  if (!isActive(job.state)) j["endedAt"] = rfc3339(job.endedAt);
  return j;
}

Json snapshotToJson(const Snapshot& s) {
  Json info = Json::object();
  const MachineInfo& m = s.machine;
  if (m.bedWidth != 0) info["bedWidth"] = m.bedWidth;
  if (m.bedHeight != 0) info["bedHeight"] = m.bedHeight;
  if (m.maxPower != 0) info["maxPower"] = m.maxPower;
  // Tested for presence, not value, so a known false is still sent.
  if (m.laserMode) info["laserMode"] = *m.laserMode;
  if (m.homing) info["homing"] = *m.homing;
  if (m.maxRate != 0) info["maxRate"] = m.maxRate;
  if (m.acceleration != 0) info["acceleration"] = m.acceleration;
  Json j = Json::object();
  // Sent even when no detail is known, then as an empty object.
  j["machine"] = info;
  if (!s.settings.empty()) {
    Json settings = Json::object();
    for (const auto& [k, v] : s.settings) settings[std::to_string(k)] = text(v);
    j["settings"] = settings;
  }
  j["connected"] = s.connected;
  if (!s.port.empty()) j["port"] = text(s.port);
  if (s.baud != 0) j["baud"] = s.baud;
  if (!s.banner.empty()) j["banner"] = text(s.banner);
  if (s.status) {
    j["status"] = {{"state", text(s.status->state)},
                   {"mpos", three(s.status->mpos)},
                   {"wpos", three(s.status->wpos)},
                   {"feed", s.status->feed},
                   {"power", s.status->power}};
  }
  if (s.connected) j["answering"] = s.answering;
  // Rounded to thousandths: 1.23456 becomes 1.235.
  if (s.statusAge) j["statusAge"] = std::round(*s.statusAge * 1000) / 1000;
  j["controller"] = s.controller;
  if (s.job) j["job"] = jobToJson(*s.job);
  j["watchers"] = s.watchers;
  return j;
}

Json portToJson(const PortInfo& p) {
  Json j = Json::object();
  j["name"] = text(p.name);
  if (!p.chip.empty()) j["chip"] = text(p.chip);
  if (!p.product.empty()) j["product"] = text(p.product);
  return j;
}

Json haStatusToJson(const HAStatus& s) {
  Json j = Json::object();
  j["enabled"] = s.enabled;
  j["connected"] = s.connected;
  if (!s.broker.empty()) j["broker"] = text(s.broker);
  if (!s.error.empty()) j["error"] = text(s.error);
  return j;
}

void writeJson(httplib::Response& res, int status, const Json& value) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(writeCompact(value) + "\n", "application/json");
}

void writeError(httplib::Response& res, int status, const std::string& message) {
  writeJson(res, status, Json{{"error", message}});
}

}  // namespace bridge
