#pragma once
// Calls the engine exactly as the application does: bytes in through
// orva_call, the reply copied out and handed back through orva_free.
#include <string>

#include <nlohmann/json.hpp>

#include "orva_ffi.h"

namespace orva::test {

inline std::string callRaw(const std::string& request) {
  intptr_t len = -1;
  uint8_t* reply = orva_call(reinterpret_cast<const uint8_t*>(request.data()), intptr_t(request.size()), &len);
  std::string out(reinterpret_cast<const char*>(reply), size_t(len));
  orva_free(reply, len);
  return out;
}

// The reply envelope, parsed.
inline nlohmann::json call(const nlohmann::json& request) { return nlohmann::json::parse(callRaw(request.dump())); }

// The "ok" value; fails the calling test (by throwing) on an "error" reply.
inline nlohmann::json ok(const nlohmann::json& request) {
  nlohmann::json r = call(request);
  if (!r.contains("ok")) throw std::runtime_error("engine refused " + request.dump() + ": " + r.dump());
  return r["ok"];
}

// The "error" text, or "" when the engine accepted the request.
inline std::string error(const nlohmann::json& request) {
  nlohmann::json r = call(request);
  return r.contains("error") ? r["error"].get<std::string>() : std::string();
}

}  // namespace orva::test
