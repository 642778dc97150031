#pragma once
// The application's JSON: member order is kept (a request starts with "cmd",
// a new preference goes after the others).
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
