#pragma once
// JSON helpers shared by every command: reading arguments with plain-sentence
// errors, and writing text that never throws on bad UTF-8 from outside files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orva {

using Json = nlohmann::json;

// Compact text; invalid UTF-8 in strings is replaced rather than thrown.
std::string toText(const Json& value);
// Appends a JSON string literal (with quotes) for `text` to `out`.
void appendString(std::string& out, std::string_view text);
// Appends the shortest text that reads back as `value`; NaN and infinities
// are written as 0 so that a reply is always valid JSON.
void appendNumber(std::string& out, double value);
// Appends the UTF-8 bytes of one code point (at most U+10FFFF).
void appendUtf8(std::string& out, uint32_t codePoint);

namespace arg {
// Each reads request[key] and throws CommandError with a sentence naming the
// key when it is missing or of the wrong type.
double number(const Json& req, const char* key);
double numberOr(const Json& req, const char* key, double fallback);
std::optional<double> optNumber(const Json& req, const char* key);  // absent or null → nullopt
int64_t integer(const Json& req, const char* key);
std::string text(const Json& req, const char* key);
std::string textOr(const Json& req, const char* key, const std::string& fallback);
bool flag(const Json& req, const char* key);
bool flagOr(const Json& req, const char* key, bool fallback);
const Json& object(const Json& req, const char* key);
const Json& list(const Json& req, const char* key);
}  // namespace arg

}  // namespace orva
