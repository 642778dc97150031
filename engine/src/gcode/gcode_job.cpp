/*
 * Turns G-code text into a JSON reply holding the cleaned lines plus the box and convex outline of
 * what they burn, optionally moved to a given place. A line source hands out one line at a time to
 * the Analyser, which cleans it, follows its effect on the machine's modal state and appends it to
 * the reply. Lines must arrive in program order, because each is read in the state the earlier
 * ones left. jobReply takes plain text; jobReplyFromRequest reads the raw request itself and
 * returns nothing when the request has a form it does not handle.
 */
#include "gcode/gcode_job.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "command_table.h"
#include "gcode/convex_hull.h"
#include "grbl/number_format.h"
#include "json.h"

namespace orva {

namespace {

constexpr size_t kMaxLineLength = 79;  // GRBL's line buffer, without the line feed
constexpr double kPi = 3.14159265358979323846;
constexpr double kArcTolerance = 0.01;  // mm between an arc and the chords that stand for it

// The fast request reader met something it leaves to the generic reader.
struct NotPlain {};

// Length of the valid UTF-8 sequence at p, or 0 when it is not one.
size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  // Reads p[0] unchecked, so the caller must pass p < end. A sequence cut off by the end gives 0,
  // because cont tests the end before it reads.
  const unsigned char c = p[0];
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms, so they fall through to 0. The narrowed second
  // bytes below serve the same strictness: after E0 and F0 they shut out overlong forms, after ED
  // the surrogates, and after F4 anything above U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// The lines of a text that is already plain.
class PlainLines {
 public:
  explicit PlainLines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    // The end is marked by pos_ one past the size, not by pos_ at the size. So "G0\n" gives "G0"
    // and then an empty line, and an empty text gives one empty line. JsonLines keeps the same
    // rule.
    if (pos_ > text_.size()) return false;
    const char* start = text_.data() + pos_;
    const void* nl = std::memchr(start, '\n', text_.size() - pos_);
    if (!nl) {
      line = std::string_view(start, text_.size() - pos_);
      pos_ = text_.size() + 1;
    } else {
      size_t n = size_t(static_cast<const char*>(nl) - start);
      line = std::string_view(start, n);
      pos_ += n + 1;
    }
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The lines of a JSON string literal's content, unescaped one line at a
// time, so the whole text never exists twice.
class JsonLines {
 public:
  explicit JsonLines(std::string_view escaped) : s_(escaped) {}
  bool next(std::string_view& line) {
    if (pos_ > s_.size()) return false;
    // The line handed out is a view of buf_, so it holds only until the next call.
    buf_.clear();
    const char* end = s_.data() + s_.size();
    while (pos_ < s_.size()) {
      const char* p = s_.data() + pos_;
      const char* q = p;
      // Runs of plain ASCII are copied in one piece; the loop stops at a backslash, a control
      // character or a byte of a longer UTF-8 sequence.
      while (q < end && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20 && static_cast<unsigned char>(*q) < 0x80)
        ++q;
      buf_.append(p, q);
      pos_ = size_t(q - s_.data());
      if (q == end) break;
      const auto c = static_cast<unsigned char>(*q);
      // JSON allows no raw control characters inside a string, so even a real line feed here is
      // refused.
      if (c < 0x20) throw NotPlain{};
      if (c >= 0x80) {
        size_t n = utf8Length(reinterpret_cast<const unsigned char*>(q), reinterpret_cast<const unsigned char*>(end));
        if (n == 0) throw NotPlain{};
        buf_.append(q, n);
        pos_ += n;
        continue;
      }
      if (pos_ + 1 >= s_.size()) throw NotPlain{};
      const char e = s_[pos_ + 1];
      pos_ += 2;
      switch (e) {
        case 'n':
          line = buf_;
          return true;
        case 't':
          buf_.push_back('\t');
          break;
        case 'r':
          buf_.push_back('\r');
          break;
        case 'b':
          buf_.push_back('\b');
          break;
        case 'f':
          buf_.push_back('\f');
          break;
        case '"':
          buf_.push_back('"');
          break;
        case '\\':
          buf_.push_back('\\');
          break;
        case '/':
          buf_.push_back('/');
          break;
        case 'u': {
          uint32_t cp = hex4();
          // A low surrogate may only follow a high one.
          if (cp >= 0xDC00 && cp <= 0xDFFF) throw NotPlain{};
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') throw NotPlain{};
            pos_ += 2;
            uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) throw NotPlain{};
            // D83D with DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if (cp == '\n') {
            line = buf_;
            return true;
          }
          appendUtf8(buf_, cp);
          break;
        }
        default:
          throw NotPlain{};
      }
    }
    pos_ = s_.size() + 1;
    line = buf_;
    return true;
  }

 private:
  uint32_t hex4() {
    if (pos_ + 4 > s_.size()) throw NotPlain{};
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char h = s_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= uint32_t(h - '0');
      else if (h >= 'a' && h <= 'f') v |= uint32_t(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= uint32_t(h - 'A' + 10);
      else throw NotPlain{};
    }
    return v;
  }
  std::string_view s_;
  size_t pos_ = 0;
  std::string buf_;
};

// One cleaned line read as words. Lines that do not read (system commands,
// stray characters) are streamed unchanged and ignored here.
struct Words {
  // A line with more codes or X/Y numbers than this makes read() fail, and is then streamed
  // without being followed.
  static constexpr int kMaxCodes = 8, kMaxSpans = 4;
  bool ok = false;
  int g[kMaxCodes];  // G numbers times ten (90.1 → 901)
  int gCount = 0;
  int m[kMaxCodes];
  int mCount = 0;
  // Indexed by letter, A = 0. G and M are kept in their own lists and never set here; a repeated
  // letter keeps its last value.
  bool has[26] = {};
  double value[26] = {};
  // Where the X and Y numbers stand, for moving them.
  struct Span {
    // Offsets into the line given to read(): begin is just after the letter, so a sign belongs to
    // the span.
    size_t begin, end;
    bool y;
    double value;
  } spans[kMaxSpans];
  int spanCount = 0;

  // Expects a line already cleaned, with capitals and no blanks. On false the fields may be half
  // filled, so the caller must not use them.
  bool read(const std::string& line) {
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
      const char letter = *p++;
      if (letter < 'A' || letter > 'Z' || p == end) return false;
      const char* numberStart = p;
      // from_chars does not take a leading plus, so it is stepped over.
      if (*p == '+') ++p;
      double v;
      auto [q, ec] = std::from_chars(p, end, v);
      // from_chars also reads words such as INF and NAN, which the finite test turns away.
      if (ec != std::errc() || !std::isfinite(v)) return false;
      p = q;
      if (letter == 'G') {
        if (gCount == kMaxCodes) return false;
        // Rounding makes 38.2 exactly 382, so the codes can be compared as integers, and keeps
        // 92.1 (921) apart from 92 (920).
        g[gCount++] = int(std::lround(v * 10));
      } else if (letter == 'M') {
        if (mCount == kMaxCodes) return false;
        m[mCount++] = int(std::lround(v));
      } else {
        has[letter - 'A'] = true;
        value[letter - 'A'] = v;
        if (letter == 'X' || letter == 'Y') {
          if (spanCount == kMaxSpans) return false;
          spans[spanCount++] = {size_t(numberStart - line.data()), size_t(p - line.data()), letter == 'Y', v};
        }
      }
    }
    ok = true;
    return true;
  }
  bool hasWord(char c) const { return has[c - 'A']; }
  double word(char c) const { return value[c - 'A']; }
};

// Most of the cost here is copying, so a line that needs no escape is added whole, and only the
// others go through appendString.
void appendJsonLine(std::string& out, const std::string& line) {
  bool plain = true;
  for (unsigned char c : line)
    if (c < 0x20 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  if (plain) {
    out.push_back('"');
    out += line;
    out.push_back('"');
  } else {
    appendString(out, line);
  }
}

// Works on the raw line, because cleaning would remove the comment it looks for.
bool isHeader(std::string_view raw) {
  size_t i = raw.find_first_not_of(" \t");
  if (i == std::string_view::npos || raw[i] != ';') return false;
  std::string_view rest = raw.substr(i + 1);
  // When only blanks follow the semicolon the search gives npos, and min turns that into dropping
  // all of them.
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.remove_suffix(1);
  constexpr std::string_view kText = "orva origin: laser position";
  if (rest.size() != kText.size()) return false;
  // Only the input is lowered, so kText must stay in lower case.
  for (size_t k = 0; k < kText.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(rest[k])) != kText[k]) return false;
  return true;
}

class Analyser {
 public:
  Analyser(std::string_view name, std::optional<Point> placeAt, size_t sizeHint) : placeAt_(placeAt) {
    out_.reserve(sizeHint);
    out_ += "{\"name\":";
    appendString(out_, name);
    out_ += ",\"lines\":[";
  }

  void line(std::string_view raw) {
    // Blank and comment lines count too, so the number in an error matches the source text.
    ++lineNumber_;
    clean(raw);
    if (clean_.empty()) {
      // The header counts only ahead of the first line of code; later it is an ordinary comment.
      if (!codeSeen_ && !header_ && isHeader(raw)) header_ = true;
      return;
    }
    codeSeen_ = true;
    Words words;
    // Points at clean_ unless apply() wrote a moved version of the line into moved_.
    const std::string* emit = &clean_;
    if (words.read(clean_)) {
      if (apply(words)) emit = &moved_;
    }
    // Checked on the text actually sent, since moving can make a line longer: X9 placed at 1.125
    // becomes X10.125.
    if (emit->size() > kMaxLineLength)
      throw CommandError("LineTooLong { line_number: " + std::to_string(lineNumber_) +
                         ", length: " + std::to_string(emit->size()) + " }");
    if (lineCount_++) out_.push_back(',');
    appendJsonLine(out_, *emit);
  }

  std::string finish() {
    if (lineCount_ == 0) throw CommandError("Empty");
    // Bounds and hull are gathered in the job's own frame, so the placement is added once, here.
    // Width and height do not change with it.
    const Point shift = placeAt_.value_or(Point{});
    out_ += "],\"bounds\":";
    if (bounds_.empty) {
      out_ += "null";
    } else {
      out_.push_back('[');
      grbl::appendFmt(out_, bounds_.x + shift.x);
      out_.push_back(',');
      grbl::appendFmt(out_, bounds_.y + shift.y);
      out_.push_back(',');
      grbl::appendFmt(out_, bounds_.width);
      out_.push_back(',');
      grbl::appendFmt(out_, bounds_.height);
      out_.push_back(']');
    }
    out_ += ",\"outline\":";
    if (hull_.empty()) {
      out_ += "null";
    } else {
      out_.push_back('[');
      bool first = true;
      for (Point p : hull_.hull()) {
        if (!first) out_.push_back(',');
        first = false;
        out_.push_back('[');
        grbl::appendFmt(out_, p.x + shift.x);
        out_.push_back(',');
        grbl::appendFmt(out_, p.y + shift.y);
        out_.push_back(']');
      }
      out_.push_back(']');
    }
    out_ += ",\"usesConstantPower\":";
    out_ += constantPower_ ? "true" : "false";
    // A moved job is placed for good: moving it again would move it twice.
    out_ += ",\"startsAtLaserPosition\":";
    out_ += header_ && !placeAt_ ? "true" : "false";
    out_.push_back('}');
    // Gives the buffer away, so finish() can be called only once.
    return std::move(out_);
  }

 private:
  // What GRBL's own reader keeps of a line: no blanks, no comments, capitals.
  void clean(std::string_view raw) {
    // Cleaning never lengthens a line, so the raw size is room enough. "g1 x10 (cut) y5 ; end"
    // becomes "G1X10Y5".
    clean_.resize(raw.size());
    char* w = clean_.data();
    bool comment = false, high = false;
    for (char ch : raw) {
      // Tested first, so a semicolon inside brackets does not end the line. A bracket that is
      // never closed swallows the rest of the line.
      if (comment) {
        if (ch == ')') comment = false;
        continue;
      }
      if (ch == '(') {
        comment = true;
      } else if (ch == ';') {
        break;
      } else if (ch == ' ' || ch == '\t' || ch == '\r') {
      } else {
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
        else if (static_cast<unsigned char>(ch) >= 0x80) high = true;
        *w++ = ch;
      }
    }
    clean_.resize(size_t(w - clean_.data()));
    // A lone % is dropped like a blank line.
    if (clean_.size() == 1 && clean_[0] == '%') clean_.clear();
    if (high) repairUtf8();
  }

  // Bytes that are not UTF-8 become U+FFFD, as the laser's line reader sees them.
  void repairUtf8() {
    std::string fixed;
    const auto* p = reinterpret_cast<const unsigned char*>(clean_.data());
    const auto* end = p + clean_.size();
    while (p < end) {
      size_t n = utf8Length(p, end);
      if (n == 0) {
        fixed += "\xEF\xBF\xBD";
        // Only one byte is skipped, so a valid character right after a bad byte is kept. Each bad
        // byte grows to three.
        ++p;
      } else {
        fixed.append(reinterpret_cast<const char*>(p), n);
        p += n;
      }
    }
    clean_ = std::move(fixed);
  }

  // Follows the line's effect on the machine; true when the line was
  // rewritten into moved_ (placed at placeAt).
  bool apply(const Words& w) {
    // These hold for this line alone, while the members set below carry over to later lines. All
    // codes are read before any axis word, so G20 anywhere in the line already applies to its
    // numbers.
    bool dwell = false, machineCoords = false, setsCoords = false, offsets = false, homes = false;
    for (int i = 0; i < w.gCount; ++i) {
      switch (w.g[i]) {
        case 0:
          motion_ = 0;
          break;
        case 10:
          motion_ = 1;
          break;
        case 20:
          motion_ = 2;
          break;
        case 30:
          motion_ = 3;
          break;
        case 40:
          dwell = true;
          break;
        case 100:
          setsCoords = true;
          break;
        case 920:
          // Both codes stop the line from being a move, but only G92 changes the tracked position.
          setsCoords = offsets = true;
          break;
        case 170:
        case 180:
        case 190:
          plane_ = w.g[i] / 10;
          break;
        case 200:
          inches_ = true;
          break;
        case 210:
          inches_ = false;
          break;
        case 280:
        case 300:
          homes = true;
          break;
        case 530:
          machineCoords = true;
          break;
        case 800:
        case 382:
        case 383:
        case 384:
        case 385:
          // No motion mode is followed after these, so axis words neither burn nor change the
          // position until G0 to G3 comes again.
          motion_ = -1;
          break;
        case 900:
          absolute_ = true;
          break;
        case 910:
          absolute_ = false;
          break;
        default:
          break;
      }
    }
    for (int i = 0; i < w.mCount; ++i) {
      switch (w.m[i]) {
        case 3:
        case 4:
        case 5:
          spindle_ = w.m[i];
          break;
        case 2:
        case 30:
          spindle_ = 5;
          break;  // program end switches the laser off
        default:
          break;
      }
    }
    if (w.hasWord('S')) power_ = w.word('S');
    const double unit = inches_ ? 25.4 : 1.0;
    const bool axes = w.hasWord('X') || w.hasWord('Y');
    bool moved = false;

    if (setsCoords) {
      // G92 and G10 name the current place anew; later numbers follow it.
      if (offsets && w.hasWord('X')) x_ = w.word('X') * unit;
      if (offsets && w.hasWord('Y')) y_ = w.word('Y') * unit;
      // Returns before the rewrite, so the numbers of these lines are never shifted.
      return false;
    }
    // Relative numbers need no shift, as they start from a place already moved, and G53 numbers
    // belong to the machine and not to the job.
    if (axes && placeAt_ && absolute_ && !machineCoords) moved = rewrite(w, unit);
    if (homes) return moved;  // the end point is the machine's home: unknown here
    if (axes && motion_ >= 0) {
      double tx = x_, ty = y_;
      // G53 numbers are taken as absolute even in relative mode. An axis not named keeps its
      // place.
      if (w.hasWord('X')) tx = absolute_ || machineCoords ? w.word('X') * unit : x_ + w.word('X') * unit;
      if (w.hasWord('Y')) ty = absolute_ || machineCoords ? w.word('Y') * unit : y_ + w.word('Y') * unit;
      // A G0 never counts as burning, even with the laser on, nor does a move with S at 0.
      const bool burns = motion_ > 0 && (spindle_ == 3 || spindle_ == 4) && power_ > 0;
      if (burns) {
        if (spindle_ == 3) constantPower_ = true;
        // An arc in another plane is followed as a straight line to its end point.
        if ((motion_ == 2 || motion_ == 3) && plane_ == 17) burnArc(w, tx, ty, unit);
        else burnLine(tx, ty);
      }
      // Set only after the burn, because burnLine and burnArc take x_ and y_ as the start.
      x_ = tx;
      y_ = ty;
    }
    // A constant-power laser burns a dot while the head waits.
    if (dwell && spindle_ == 3 && power_ > 0) {
      constantPower_ = true;
      burnPoint({x_, y_});
    }
    return moved;
  }

  // Copies the text between the X and Y numbers as it stands and writes new numbers into the gaps,
  // so word order and other words survive. Placed at (10, 20), "G1X5Y-2F300" becomes
  // "G1X15Y18F300". The spans must come from the present clean_.
  bool rewrite(const Words& w, double unit) {
    moved_.clear();
    size_t at = 0;
    for (int i = 0; i < w.spanCount; ++i) {
      const auto& s = w.spans[i];
      moved_.append(clean_, at, s.begin - at);
      // The place is in millimetres, so it is turned into the line's unit: 25.4 adds 1 to a number
      // in inches.
      grbl::appendFmt(moved_, s.value + (s.y ? placeAt_->y : placeAt_->x) / unit);
      at = s.end;
    }
    moved_.append(clean_, at, std::string::npos);
    return true;
  }

  void burnPoint(Point p) {
    bounds_.add(p);
    hull_.add(p);
  }

  void burnLine(double tx, double ty) {
    // In a chain of cuts the start was already added as the last end. The exact comparison works
    // because both hold copies of the same values.
    if (!lastBurnValid_ || lastBurn_.x != x_ || lastBurn_.y != y_) burnPoint({x_, y_});
    burnPoint({tx, ty});
    lastBurn_ = {tx, ty};
    lastBurnValid_ = true;
  }

  // GRBL's own arc geometry: centre from I/J (relative) or R, sweep from
  // the direction, a full circle when the ends meet.
  void burnArc(const Words& w, double tx, double ty, double unit) {
    const bool clockwise = motion_ == 2;
    const double dx = tx - x_, dy = ty - y_;
    double ci, cj;
    if (w.hasWord('R')) {
      double r = w.word('R') * unit;
      const double d = std::hypot(dx, dy);
      // With R and equal ends the centre could lie in any direction, so only the point is kept.
      if (d == 0) return burnLine(tx, ty);
      double h = 4 * r * r - dx * dx - dy * dy;
      // From (0, 0) to (10, 10) with R10, h is -1 for G2 and the centre is (10, 0); for G3 it is 1
      // and the centre is (0, 10). A radius too short to reach both ends gives 0, which puts the
      // centre midway.
      h = h > 0 ? -std::sqrt(h) / d : 0;
      if (!clockwise) h = -h;
      // A negative R asks for the longer of the two arcs, whose centre lies on the other side of
      // the chord.
      if (r < 0) h = -h;
      ci = 0.5 * (dx - dy * h);
      cj = 0.5 * (dy + dx * h);
    } else {
      ci = w.hasWord('I') ? w.word('I') * unit : 0;
      cj = w.hasWord('J') ? w.word('J') * unit : 0;
    }
    const double cx = x_ + ci, cy = y_ + cj;
    const double rx = -ci, ry = -cj;          // centre → start
    const double ex = tx - cx, ey = ty - cy;  // centre → end
    const double radius = std::hypot(rx, ry);
    if (radius == 0) return burnLine(tx, ty);
    // Cross and dot product give the signed angle from start to end, between -pi and pi.
    double sweep = std::atan2(rx * ey - ry * ex, rx * ex + ry * ey);
    if (clockwise) {
      // A clockwise sweep must be negative: a quarter turn measured as +1.571 becomes -4.712. The
      // small margin makes ends that meet a full circle in spite of rounding.
      if (sweep >= -5e-7) sweep -= 2 * kPi;
    } else if (sweep <= 5e-7) {
      sweep += 2 * kPi;
    }
    const double start = std::atan2(ry, rx);
    // A chord over the angle s strays from the arc by radius * (1 - cos(s / 2)), solved here for
    // s. Radius 10 gives about 0.0894, so a full circle takes 71 chords.
    double step = radius > kArcTolerance ? 2 * std::acos(1 - kArcTolerance / radius) : kPi / 2;
    // Keeps small arcs round: a full circle has at least 16 chords.
    step = std::min(step, kPi / 8);
    const int n = std::clamp(int(std::ceil(std::fabs(sweep) / step)), 1, 4096);
    burnPoint({x_, y_});
    for (int i = 1; i < n; ++i) {
      const double a = start + sweep * i / n;
      burnPoint({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    // The box takes the arc's true extremes, not only the chords' corners.
    for (int q = -8; q <= 8; ++q) {
      const double a = q * kPi / 2;
      const double t = (a - start) / sweep;
      // t is the part of the sweep at which the angle is reached; between 0 and 1 it lies on the
      // arc. Dividing by a signed sweep serves both directions.
      if (t > 0 && t < 1) bounds_.add(Point{cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    // The programmed end is used instead of a computed one, so the next cut finds its start equal
    // to lastBurn_.
    burnPoint({tx, ty});
    lastBurn_ = {tx, ty};
    lastBurnValid_ = true;
  }

  std::optional<Point> placeAt_;
  std::string out_, clean_, moved_;
  size_t lineNumber_ = 0, lineCount_ = 0;
  bool codeSeen_ = false, header_ = false;
  // The controller's modal state as the lines leave it.
  bool absolute_ = true, inches_ = false;
  // motion_ is the G number 0 to 3, or -1 when none is followed; spindle_ is the M number, with 5
  // for off.
  int motion_ = 0, plane_ = 17, spindle_ = 5;
  double power_ = 0;
  double x_ = 0, y_ = 0;  // mm in the job's own frame
  bool constantPower_ = false;
  Bounds bounds_;
  HullCollector hull_;
  Point lastBurn_;
  bool lastBurnValid_ = false;
};

// Each line is used up before the next is fetched, as JsonLines reuses its buffer.
template <class Lines>
std::string analyse(std::string_view name, Lines& lines, const std::optional<Point>& placeAt, size_t sizeHint) {
  Analyser a(name, placeAt, sizeHint);
  std::string_view line;
  while (lines.next(line)) a.line(line);
  return a.finish();
}

// The reply can never be longer than the text plus a few bytes per line
// (quotes and commas, moved numbers), and room for the reply envelope: one
// allocation, no growth copies of a large reply.
size_t replySizeHint(size_t textSize, size_t lineBreaks, bool moving) {
  // "G0X1" and its line feed take five bytes, and the quoted form with its comma seven: two more
  // per line.
  size_t hint = textSize + 2 * lineBreaks + 256;
  if (moving) hint += hint / 4;
  return hint;
}

// ---- the fast request reader -------------------------------------------

class RequestScanner {
 public:
  explicit RequestScanner(std::string_view r) : r_(r) {}
  void ws() {
    while (i_ < r_.size() && (r_[i_] == ' ' || r_[i_] == '\t' || r_[i_] == '\n' || r_[i_] == '\r')) ++i_;
  }
  char peek() {
    if (i_ >= r_.size()) throw NotPlain{};
    return r_[i_];
  }
  void expect(char c) {
    if (peek() != c) throw NotPlain{};
    ++i_;
  }
  bool atEnd() const { return i_ == r_.size(); }
  // A string literal: the whole literal (quotes included) and its content.
  std::string_view string(std::string_view* content) {
    size_t start = i_;
    expect('"');
    size_t pos = i_;
    for (;;) {
      const void* q = std::memchr(r_.data() + pos, '"', r_.size() - pos);
      if (!q) throw NotPlain{};
      size_t at = size_t(static_cast<const char*>(q) - r_.data());
      size_t slashes = 0;
      while (at - slashes > i_ && r_[at - slashes - 1] == '\\') ++slashes;
      pos = at + 1;
      if (slashes % 2 == 0) break;
    }
    // The content is still escaped and not yet checked; that is left to the caller.
    if (content) *content = r_.substr(i_, pos - 1 - i_);
    i_ = pos;
    return r_.substr(start, pos - start);
  }
  // A small value without strings or objects inside: a literal, a number or
  // a flat list of them.
  std::string_view flatValue() {
    size_t start = i_;
    const bool list = peek() == '[';
    if (list) ++i_;
    while (i_ < r_.size() && (list ? r_[i_] != ']' : r_[i_] != ',' && r_[i_] != '}')) {
      if (r_[i_] == '"' || r_[i_] == '{' || r_[i_] == '[') throw NotPlain{};
      ++i_;
    }
    if (list) expect(']');
    return r_.substr(start, i_ - start);
  }

 private:
  std::string_view r_;
  size_t i_ = 0;
};

}  // namespace

std::string jobReply(std::string_view name, std::string_view text, const std::optional<Point>& placeAt) {
  PlainLines lines(text);
  size_t breaks = size_t(std::count(text.begin(), text.end(), '\n'));
  return analyse(name, lines, placeAt, replySizeHint(text.size(), breaks, placeAt.has_value()));
}

// Gives nullopt for a request it will not read, but a CommandError from the analysis passes
// through to the caller.
std::optional<std::string> jobReplyFromRequest(std::string_view request) {
  try {
    RequestScanner s(request);
    s.ws();
    s.expect('{');
    std::optional<std::string> name;
    std::optional<std::string_view> text;
    std::optional<Point> placeAt;
    bool sawCmd = false, sawPlace = false;
    for (bool first = true;; first = false) {
      s.ws();
      std::string_view key;
      s.string(&key);
      if (key.find('\\') != std::string_view::npos) throw NotPlain{};
      // "cmd" must be the first key and may not come again.
      if (first != (key == "cmd")) throw NotPlain{};
      s.ws();
      s.expect(':');
      s.ws();
      if (key == "cmd") {
        std::string_view cmd;
        s.string(&cmd);
        if (cmd != "job" || sawCmd) throw NotPlain{};
        sawCmd = true;
      } else if (key == "name") {
        if (name || s.peek() != '"') throw NotPlain{};
        Json v = Json::parse(s.string(nullptr), nullptr, false);
        if (!v.is_string()) throw NotPlain{};
        name = v.get<std::string>();
      } else if (key == "text") {
        if (text || s.peek() != '"') throw NotPlain{};
        std::string_view content;
        s.string(&content);
        // Only a view into the request, so a large text is not copied; JsonLines unescapes it
        // during the analysis.
        text = content;
      } else if (key == "placeAt") {
        if (sawPlace) throw NotPlain{};
        sawPlace = true;
        Json v = Json::parse(s.flatValue(), nullptr, false);
        if (v.is_discarded()) throw NotPlain{};
        // null means the same as no placeAt at all.
        if (!v.is_null()) {
          if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) throw NotPlain{};
          Point p{v[0].get<double>(), v[1].get<double>()};
          if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw NotPlain{};
          placeAt = p;
        }
      } else {
        throw NotPlain{};
      }
      s.ws();
      if (s.peek() == ',') {
        s.expect(',');
        continue;
      }
      s.expect('}');
      break;
    }
    s.ws();
    if (!s.atEnd() || !name || !text) throw NotPlain{};
    JsonLines lines(*text);
    // Every escaped line feed has a backslash, so this count is never below the number of line
    // breaks.
    size_t escapes = size_t(std::count(text->begin(), text->end(), '\\'));
    return analyse(*name, lines, placeAt, replySizeHint(text->size(), escapes, placeAt.has_value()));
  } catch (const NotPlain&) {
    // The text may prove unreadable only midway through the analysis; the half-built reply is then
    // dropped.
    return std::nullopt;
  }
}

}  // namespace orva
