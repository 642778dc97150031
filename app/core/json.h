#pragma once
// The application's JSON: member order is kept (a request starts with "cmd",
// a new preference goes after the others).
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

#include <cmath>
#include <cstdint>

// A number as JSON: whole values as integers, so files and requests read
// "3000" rather than "3000.0".
inline Json jsonNumber(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
    return static_cast<std::int64_t>(value);
  return value;
}
