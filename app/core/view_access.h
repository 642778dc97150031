#pragma once
// Reading the engine's views without a copy and without a throw: a member
// that is missing or of another type reads as its empty value or the fallback,
// so a screen shows what it can of a view it doesn't fully know.
#include <string>

#include "json.h"

// The member `key` of `j`; null when `j` is no object or lacks it.
const Json& member(const Json& j, const char* key);
// A text member; "" when it is missing or no text.
std::string textOf(const Json& j, const char* key);
// The same without a copy, for loops over thousands of shapes.
const std::string& textRef(const Json& j, const char* key);
// A number member; `fallback` when it is missing or no number.
double numberOf(const Json& j, const char* key, double fallback = 0);
// A list member; an empty list when it is missing or no list.
const Json& listOr(const Json& j, const char* key);
// The first shape of the view's "shapes" whose "id" is `id`; null when none is.
const Json* shapeById(const Json& view, const std::string& id);
// The value as a number; `fallback` when it is no number.
inline double num(const Json& v, double fallback = 0) { return v.is_number() ? v.get<double>() : fallback; }
