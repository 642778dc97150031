#include "view_access.h"

#include <string_view>

const Json& member(const Json& j, const char* key) {
  static const Json none;
  if (!j.is_object()) return none;
  // The members walked with the name measured once: a lookup by a C string
  // measures it again against every member, and screens ask this of every
  // shape of a big design on each frame.
  const std::string_view name(key);
  for (const auto& [k, value] : j.get_ref<const Json::object_t&>())
    if (std::string_view(k) == name) return value;
  return none;
}

std::string textOf(const Json& j, const char* key) {
  const Json& v = member(j, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

const std::string& textRef(const Json& j, const char* key) {
  static const std::string none;
  const Json& v = member(j, key);
  return v.is_string() ? v.get_ref<const std::string&>() : none;
}

double numberOf(const Json& j, const char* key, double fallback) { return num(member(j, key), fallback); }

const Json& listOr(const Json& j, const char* key) {
  static const Json empty = Json::array();
  const Json& v = member(j, key);
  return v.is_array() ? v : empty;
}

const Json* shapeById(const Json& view, const std::string& id) {
  for (const auto& s : listOr(view, "shapes"))
    if (s.is_object() && textOf(s, "id") == id) return &s;
  return nullptr;
}
