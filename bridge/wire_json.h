#pragma once
// The JSON records the bridge sends over HTTP.
#include <chrono>
#include <string>

#include <httplib.h>

#include "home_assistant.h"
#include "job.h"
#include "lenient_json.h"
#include "machine.h"
#include "port_list.h"

namespace bridge {

// RFC 3339 in local time with its offset ("Z" for zero), fraction of the
// second without trailing zeros.
std::string rfc3339(std::chrono::system_clock::time_point when);

Json jobToJson(const Job& job);
Json snapshotToJson(const Snapshot& snapshot);
Json portToJson(const PortInfo& port);
Json haStatusToJson(const HAStatus& status);

// Compact JSON and a line feed, "application/json", never cached.
void writeJson(httplib::Response& res, int status, const Json& value);
void writeError(httplib::Response& res, int status, const std::string& message);

}  // namespace bridge
