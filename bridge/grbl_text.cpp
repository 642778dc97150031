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

std::string realtimeByteIn(std::string_view rawLine) {
  bool comment = false;
  for (char ch : rawLine) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (comment) {
      comment = c != ')';
      continue;
    }
    if (c == '(') comment = true;
    else if (c == ';') return {};
    else if (ch == kSoftReset) return "0x18, soft reset";
    else if (ch == kFeedHold) return "!, feed hold";
    else if (ch == kCycleStart) return "~, cycle start";
    else if (ch == kStatusQuery) return "?, status report";
    else if (c >= 0x80) {
      static const char* hex = "0123456789ABCDEF";
      return std::string("0x") + hex[c >> 4] + hex[c & 15] + ": GRBL takes every byte from 0x80 up as a command";
    }
  }
  return {};
}

std::string controlCharacterRefusal(std::string_view rawLine) {
  std::string found = realtimeByteIn(rawLine);
  return found.empty() ? found : "holds a control character GRBL acts on at once (" + found + ")";
}

std::string consoleLineRefusal(std::string_view rawLine) {
  std::string why = controlCharacterRefusal(rawLine);
  return why.empty() ? why : "that command can't be sent: it " + why;
}

PreparedJob prepareJob(std::string_view text) {
  JobPreparer preparer;
  preparer.add(text);
  return preparer.finish();
}

namespace {
constexpr std::string_view tooLong = "is longer than GRBL accepts (79 characters)";
}  // namespace

void JobPreparer::add(std::string_view chunk) {
  while (!chunk.empty()) {
    size_t end = chunk.find('\n');
    if (end == std::string_view::npos) {
      // A line this long is refused whatever it holds; keeping it whole
      // would let one line take as much memory as the upload.
      if (job_.error.empty() && partial_.size() + chunk.size() > kMaxRawLineBytes) {
        refuse(number_ + 1, tooLong);
        partial_.clear();
      } else if (job_.error.empty()) {
        partial_.append(chunk);
      }
      return;
    }
    if (partial_.empty()) {
      line(chunk.substr(0, end));
    } else {
      partial_.append(chunk.substr(0, end));
      line(partial_);
      partial_.clear();
    }
    chunk.remove_prefix(end + 1);
  }
}

void JobPreparer::line(std::string_view raw) {
  ++number_;
  if (!job_.error.empty()) return;
  if (std::string why = controlCharacterRefusal(raw); !why.empty()) return refuse(number_, why);
  std::string clean = cleanLine(raw);
  if (clean.size() > kMaxLineBytes) return refuse(number_, tooLong);
  if (!clean.empty()) job_.lines.append(clean);
}

void JobPreparer::refuse(size_t number, std::string_view why) {
  job_.lines.clear();
  job_.error = "line " + std::to_string(number) + " " + std::string(why);
}

PreparedJob JobPreparer::finish() {
  line(partial_);
  partial_.clear();
  if (job_.error.empty() && job_.lines.empty()) job_.error = "there's no G-code in it";
  return std::move(job_);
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
