/*
 * Writes values as JSON text and pulls typed arguments out of a request. The append functions add
 * to a string the caller owns, so a reply can be built piece by piece without a Json tree. The
 * readers in arg share one path: member looks the key up and fail throws a CommandError naming it.
 * The optional readers settle an absent or null key themselves and hand anything else to the
 * strict one.
 */
#include "json.h"

#include <charconv>
#include <cmath>

#include "command_table.h"

namespace orva {

std::string toText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void appendString(std::string& out, std::string_view text) {
  // Plain ASCII without escapes is the common case (ids, names, layer ids).
  bool simple = true;
  for (unsigned char c : text) {
    // Bytes from 0x80 up leave the fast path because dump has to check that they form valid UTF-8.
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
      simple = false;
      break;
    }
  }
  if (simple) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0;
  if (value == 0) value = 0;  // folds -0 into 0
  char buf[32];
  // to_chars ignores the locale, so the decimal point never turns into a comma; the longest double
  // takes 24 characters.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) {
    out.push_back('0');
    return;
  }
  out.append(buf, end);
}

// The lead byte tells the length and each later byte carries six bits: U+00E9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

namespace arg {
namespace {
[[noreturn]] void fail(const char* key, const char* what) {
  throw CommandError(std::string("\"") + key + "\" must be " + what + ".");
}
// Null both for a missing key and for a request that is no object. The pointer leads into req, so
// it holds only while req lives unchanged.
const Json* member(const Json& req, const char* key) {
  if (!req.is_object()) return nullptr;
  auto it = req.find(key);
  return it == req.end() ? nullptr : &*it;
}
}  // namespace

double number(const Json& req, const char* key) {
  const Json* v = member(req, key);
  if (!v || !v->is_number()) fail(key, "a number");
  double d = v->get<double>();
  if (!std::isfinite(d)) fail(key, "a finite number");
  return d;
}

// A value of the wrong type still throws instead of giving the fallback.
double numberOr(const Json& req, const char* key, double fallback) {
  const Json* v = member(req, key);
  if (!v || v->is_null()) return fallback;
  return number(req, key);
}

std::optional<double> optNumber(const Json& req, const char* key) {
  const Json* v = member(req, key);
  if (!v || v->is_null()) return std::nullopt;
  return number(req, key);
}

int64_t integer(const Json& req, const char* key) {
  const Json* v = member(req, key);
  if (!v || !v->is_number()) fail(key, "a whole number");
  // Read directly, since going through a double would round integers beyond 2^53.
  if (v->is_number_integer()) return v->get<int64_t>();
  double d = v->get<double>();
  // Takes 3.0 but not 3.5. The limit lies just under 2^53, past which doubles skip whole numbers.
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9e15) fail(key, "a whole number");
  return static_cast<int64_t>(d);
}

std::string text(const Json& req, const char* key) {
  const Json* v = member(req, key);
  if (!v || !v->is_string()) fail(key, "a text");
  return v->get<std::string>();
}

std::string textOr(const Json& req, const char* key, const std::string& fallback) {
  const Json* v = member(req, key);
  if (!v || v->is_null()) return fallback;
  return text(req, key);
}

bool flag(const Json& req, const char* key) {
  const Json* v = member(req, key);
  if (!v || !v->is_boolean()) fail(key, "true or false");
  return v->get<bool>();
}

bool flagOr(const Json& req, const char* key, bool fallback) {
  const Json* v = member(req, key);
  if (!v || v->is_null()) return fallback;
  return flag(req, key);
}

// The result refers into req, so req must outlive it.
const Json& object(const Json& req, const char* key) {
  const Json* v = member(req, key);
  if (!v || !v->is_object()) fail(key, "an object");
  return *v;
}

const Json& list(const Json& req, const char* key) {
  const Json* v = member(req, key);
  if (!v || !v->is_array()) fail(key, "a list");
  return *v;
}
}  // namespace arg

}  // namespace orva
