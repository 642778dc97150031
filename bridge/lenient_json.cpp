/*
 * Reads a JSON object into a flat list of members and writes JSON values back as text. Parsing
 * feeds the text through nlohmann's SAX interface into a collector, which builds nested values on
 * a stack and lists the top-level members in document order; the typed readers then search that
 * list. Writing is one recursive function shared by the compact and the indented form, with
 * helpers that fix how strings and numbers look. Unusable input surfaces as JsonError.
 */
#include "lenient_json.h"

#include <charconv>
#include <cmath>
#include <memory>

#include "utf8.h"

namespace bridge {
namespace {

// Folds ASCII letters only, independent of the locale; other bytes must be equal, so accented
// letters in different case don't match.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Builds values like nlohmann's own DOM parser, but keeps the top-level
// object's members as a list in document order, so "last given wins" holds
// across names that differ only in letter case.
class MemberCollector : public nlohmann::json_sax<Json> {
 public:
  std::vector<std::pair<std::string, Json>> members;
  bool topIsNull = false;
  bool topIsObject = false;
  bool finished = false;
  std::string error;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override {
    // The top-level object is never put on the stack. An empty stack with depth_ at 1 therefore
    // means "directly inside the top-level object", which key, put and close rely on.
    if (stack_.empty() && depth_ == 0) {
      topIsObject = true;
      ++depth_;
      return true;
    }
    return open(Json::object());
  }
  bool key(string_t& k) override {
    if (stack_.empty()) {
      // The key waits until its value is complete, which may be many events later. In
      // {"a":{"b":1}}, "a" stays here while "b" goes into the slot of the inner object; when that
      // closes, put files it under "a".
      pendingKey_ = k;
    } else {
      keys_.back() = k;
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    // Returning false from a handler stops the parser at once.
    if (stack_.empty() && depth_ == 0) return fail("expected a JSON object, not an array");
    return open(Json::array());
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error.empty()) {
      error = ex.what();
      // nlohmann prefixes its own type tag; keep the readable part.
      auto at = error.find("] ");
      // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ...".
      if (at != std::string::npos) error = error.substr(at + 2);
    }
    (void)position;
    return false;
  }

 private:
  std::vector<Json> stack_;
  // Runs parallel to stack_, one slot per open container; the slot of an array stays unused.
  std::vector<std::string> keys_;
  std::string pendingKey_;
  int depth_ = 0;

  bool fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }
  bool put(Json v) {
    if (stack_.empty()) {
      if (depth_ == 0) {
        // A lone null is accepted as an object without members, so each later read leaves its
        // target as it was.
        if (v.is_null()) {
          topIsNull = true;
          finished = true;
          return true;
        }
        return fail("expected a JSON object");
      }
      // Appended even when the name is already present; which duplicate wins is decided on
      // reading.
      members.emplace_back(pendingKey_, std::move(v));
      return true;
    }
    // Inside nested objects, a repeated name replaces the earlier value right away, and only on an
    // exact match.
    Json& top = stack_.back();
    if (top.is_array()) top.push_back(std::move(v));
    else top[keys_.back()] = std::move(v);
    return true;
  }
  bool open(Json container) {
    stack_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    // Nothing open on the stack means the top-level object itself has ended.
    if (stack_.empty()) {
      --depth_;
      finished = true;
      return true;
    }
    // The container must leave the stack before put runs, so that put sees its parent, or the
    // member list, as the destination.
    Json done = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return put(std::move(done));
  }
};

const Json* lastMatch(const std::vector<std::pair<std::string, Json>>& members, std::string_view key) {
  const Json* found = nullptr;
  for (const auto& [name, value] : members) {
    // Skipping null keeps an earlier value in force: {"a":1,"A":null} reads as 1. The search runs
    // to the end so that the last match wins.
    if (!sameNameIgnoringCase(name, key) || value.is_null()) continue;
    found = &value;
  }
  return found;
}

void appendString(std::string& out, std::string_view raw) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < raw.size();) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c >= 0x80) {
      size_t n = utf8SequenceLength(raw, i);
      // An invalid byte becomes one replacement escape and the scan goes on at the next byte, so
      // the output is valid UTF-8 whatever came in.
      if (n == 0) {
        out += "\\ufffd";
        ++i;
        continue;
      }
      std::string_view seq = raw.substr(i, n);
      // These three-byte sequences are U+2028 and U+2029.
      if (seq == "\xE2\x80\xA8") out += "\\u2028";
      else if (seq == "\xE2\x80\xA9") out += "\\u2029";
      else out.append(seq);
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void appendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    // JSON has no form for these; they never reach a reply on purpose.
    out += "null";
    return;
  }
  double a = std::fabs(v);
  // Large enough for both forms: fixed notation is used only below 1e21 and from 1e-6 up, so the
  // shortest digits take well under 64 characters.
  char buf[64];
  std::to_chars_result res;
  // These are the limits at which JavaScript changes notation too. Zero is kept out of the small
  // range, so it prints as 0.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    // 1e-07 reads better as 1e-7.
    auto e = s.find('e');
    // to_chars writes at least two exponent digits. Position e + 2 is the first one after the
    // sign, so 1e-07 loses its zero and 1e+21 stays whole.
    if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0') s.erase(e + 2, 1);
    out += s;
    return;
  }
  res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, res.ptr);
}

void write(std::string& out, const Json& v, int indent, int level) {
  // Does nothing at indent 0, which lets both output forms share the code below.
  auto newline = [&](int lv) {
    if (indent == 0) return;
    out += '\n';
    out.append(static_cast<size_t>(lv * indent), ' ');
  };
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      break;
    case Json::value_t::number_float:
      appendNumber(out, v.get<double>());
      break;
    case Json::value_t::string:
      appendString(out, v.get_ref<const std::string&>());
      break;
    case Json::value_t::array: {
      // Empty containers stay on one line in the indented form too.
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        write(out, item, indent, level + 1);
      }
      newline(level);
      out += ']';
      break;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        appendString(out, it.key());
        out += indent ? ": " : ":";
        write(out, it.value(), indent, level + 1);
      }
      newline(level);
      out += '}';
      break;
    }
    // Binary and discarded values have no JSON form.
    default:
      out += "null";
      break;
  }
}

}  // namespace

LenientObject LenientObject::parse(std::string_view text, bool wholeText) {
  MemberCollector collector;
  // With wholeText false, the parser stops after the first value and doesn't look at what follows.
  bool ok = Json::sax_parse(text.begin(), text.end(), &collector, nlohmann::detail::input_format_t::json, wholeText);
  // Checked before the general message, because a recorded error says what was wrong and where it
  // is known.
  if (!collector.error.empty()) throw JsonError(collector.error);
  if (!ok || !collector.finished) throw JsonError("the JSON is cut short");
  LenientObject obj;
  obj.members_ = std::move(collector.members);
  return obj;
}

void LenientObject::read(std::string_view key, std::string& out) const {
  if (const Json* v = lastMatch(members_, key)) {
    if (!v->is_string()) throw JsonError("\"" + std::string(key) + "\" must be a text");
    out = v->get<std::string>();
  }
}

void LenientObject::read(std::string_view key, int64_t& out) const {
  if (const Json* v = lastMatch(members_, key)) {
    // nlohmann stores a parsed 5 as unsigned and -5 as signed, and is_number_integer is true for
    // both, hence the two branches. Values above INT64_MAX are refused instead of wrapping to
    // negative, and 1.0 is refused as a float.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      out = v->get<int64_t>();
    } else if (v->is_number_unsigned() && v->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
      out = static_cast<int64_t>(v->get<uint64_t>());
    } else {
      throw JsonError("\"" + std::string(key) + "\" must be a whole number");
    }
  }
}

void LenientObject::read(std::string_view key, bool& out) const {
  if (const Json* v = lastMatch(members_, key)) {
    if (!v->is_boolean()) throw JsonError("\"" + std::string(key) + "\" must be true or false");
    out = v->get<bool>();
  }
}

std::string writeCompact(const Json& value) {
  std::string out;
  write(out, value, 0, 0);
  return out;
}

std::string writeIndented(const Json& value) {
  std::string out;
  write(out, value, 2, 0);
  return out;
}

}  // namespace bridge
