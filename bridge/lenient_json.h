#pragma once
// The bridge's one JSON helper. Reading is lenient in the way of a record
// decoder: member names match exactly or regardless of letter case, unknown
// members are ignored, null leaves a field as it was and a member given twice
// takes its last value. Writing is compact (or indented for the settings file)
// with <, >, & and U+2028/U+2029 escaped, so a reply can never close a script
// tag in a page, and numbers in their shortest decimal form.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace bridge {

using Json = nlohmann::ordered_json;

struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class LenientObject {
 public:
  // wholeText: the text must hold exactly one value with only white space
  // around it (the settings file); otherwise the first value is read and the
  // rest ignored (request bodies). Throws JsonError for bad syntax and for a
  // value that is neither an object nor null.
  static LenientObject parse(std::string_view text, bool wholeText);

  // Each reader assigns the last non-null member whose name matches `key`;
  // a member of the wrong type throws JsonError.
  void read(std::string_view key, std::string& out) const;
  void read(std::string_view key, int64_t& out) const;
  void read(std::string_view key, bool& out) const;

  // The members in the order the text gave them, duplicates kept.
  const std::vector<std::pair<std::string, Json>>& members() const { return members_; }

 private:
  std::vector<std::pair<std::string, Json>> members_;
};

// Compact JSON, no line feed.
std::string writeCompact(const Json& value);
// Two-space indent, one member per line, no final line feed.
std::string writeIndented(const Json& value);

}  // namespace bridge
