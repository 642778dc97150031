#include "grbl_text.h"

#include <locale.h>
#include <wctype.h>

#include <charconv>
#include <cmath>

#include "utf8.h"

namespace bridge {
namespace {

locale_t utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

unsigned int decode(std::string_view s, size_t i, size_t n) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (n) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    default:
      return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
             (b(3) & 0x3Fu);
  }
}

void encode(std::string& out, unsigned int cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool parseNumber(std::string_view piece, double& out) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.front() == '+') return false;
  double v = 0;
  auto res = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (res.ec != std::errc() || res.ptr != piece.data() + piece.size()) return false;
  // Line noise such as "inf" or "1e999" must never become a position.
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

const CodeTexts& grblErrorTexts() {
  static const CodeTexts texts = {
      {1, "line has a value with no letter"},
      {2, "number missing or badly formatted"},
      {3, "unknown $ command"},
      {8, "$ command needs the machine idle"},
      {9, "G-code is locked out during alarm or jog"},
      {11, "line too long"},
      {15, "jog target is outside the machine's travel"},
      {20, "unsupported G-code command"},
      {22, "feed rate not set"},
      {33, "motion target is invalid"},
  };
  return texts;
}

const CodeTexts& grblAlarmTexts() {
  static const CodeTexts texts = {
      {1, "hard limit hit — home the machine"},
      {2, "move would go past the machine's travel"},
      {3, "reset while moving — position may be lost"},
      {8, "homing failed: could not pull off the switch"},
      {9, "homing failed: limit switch not found"},
  };
  return texts;
}

std::string describe(const CodeTexts& table, int code) {
  auto it = table.find(code);
  if (it != table.end()) return it->second;
  return "code " + std::to_string(code);
}

std::string cleanLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  bool comment = false;
  for (size_t i = 0; i < line.size();) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      ++i;
      if (comment) {
        if (c == ')') comment = false;
        continue;
      }
      if (c == '(') {
        comment = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') continue;
      if (c == ';') break;
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
      out += static_cast<char>(c);
      continue;
    }
    size_t n = utf8SequenceLength(line, i);
    unsigned int cp = n == 0 ? 0xFFFD : decode(line, i, n);
    i += n == 0 ? 1 : n;
    if (comment) continue;
    if (locale_t loc = utf8Locale()) cp = static_cast<unsigned int>(towupper_l(static_cast<wint_t>(cp), loc));
    encode(out, cp);
  }
  if (out == "%") out.clear();
  return out;
}

PreparedJob prepareJob(std::string_view text) {
  PreparedJob job;
  size_t number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    std::string clean = cleanLine(text.substr(start, end - start));
    if (clean.size() > kMaxLineBytes) {
      job.lines.clear();
      job.error = "line " + std::to_string(number) + " is longer than GRBL accepts (79 characters)";
      return job;
    }
    if (!clean.empty()) job.lines.push_back(std::move(clean));
    start = end + 1;
  }
  if (job.lines.empty()) job.error = "there's no G-code in it";
  return job;
}

std::vector<double> parseNums(std::string_view text) {
  std::vector<double> nums;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    double v;
    if (parseNumber(piece, v)) nums.push_back(v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return nums;
}

bool parseStatus(std::string_view line, Wco& wco, Status& status) {
  if (line.size() < 2 || line.front() != '<' || line.back() != '>') return false;
  std::string_view body = line.substr(1, line.size() - 2);
  Status st;
  Wco offset = wco;
  bool haveM = false, haveW = false;
  auto three = [](const std::vector<double>& v) {
    std::array<double, 3> a{};
    for (size_t i = 0; i < 3 && i < v.size(); ++i) a[i] = v[i];
    return a;
  };
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t bar = body.find('|', start);
    std::string_view field =
        body.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (first) {
      st.state = std::string(field);
      first = false;
    } else if (size_t colon = field.find(':'); colon != std::string_view::npos) {
      std::string_view name = field.substr(0, colon);
      std::vector<double> nums = parseNums(field.substr(colon + 1));
      if (name == "MPos") {
        st.mpos = three(nums);
        haveM = true;
      } else if (name == "WPos") {
        st.wpos = three(nums);
        haveW = true;
      } else if (name == "WCO") {
        offset = three(nums);
      } else if (name == "F") {
        if (!nums.empty()) st.feed = nums[0];
      } else if (name == "FS") {
        if (!nums.empty()) st.feed = nums[0];
        if (nums.size() > 1) st.power = nums[1];
      }
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (haveM) {
    for (int i = 0; i < 3; ++i) st.wpos[i] = st.mpos[i] - offset[i];
  } else if (haveW) {
    for (int i = 0; i < 3; ++i) st.mpos[i] = st.wpos[i] + offset[i];
  }
  wco = offset;
  status = std::move(st);
  return true;
}

}  // namespace bridge
