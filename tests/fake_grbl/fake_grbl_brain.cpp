/*
 * Plays the controller's side of the conversation and, with moves on, the motion behind it. Bytes
 * come in through arrive: realtime ones act at once, the others wait in rx_ until executeByte or
 * executeLine passes them on and runLine answers the finished line. With moves off, the state
 * follows the buffer and the status queries; with moves on, plan queues blocks and advance runs
 * them. Both ways share the state string, which nearly every step reads or sets. Nothing runs by
 * itself, so the owner has to call the execute methods and advance.
 */
#include "fake_grbl_brain.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "grbl/realtime.h"
#include "grbl/reply_line.h"

namespace {
std::string fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

std::string triple(double a, double b, double c) {
  std::string out = fixed3(a);
  return out.append(",").append(fixed3(b)).append(",").append(fixed3(c));
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string trimmed(const std::string& s) {
  const char* space = " \t\r\n\v\f";
  const size_t a = s.find_first_not_of(space);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(space) - a + 1);
}
}  // namespace

bool FakeGrblBrain::arrive(char c, std::string& out) {
  if (!grbl::isRealtimeByte(static_cast<unsigned char>(c))) {
    // A byte too many is counted but still stored, so no line is cut short: the 128th waiting byte
    // makes overflows 1 and maxRx 128.
    if (static_cast<int>(rx_.size()) >= rxCapacity) ++overflows;
    rx_.push_back(c);
    if (static_cast<int>(rx_.size()) > maxRx) maxRx = static_cast<int>(rx_.size());
    return false;
  }
  switch (c) {
    case grbl::kStatusQuery:
      ++statusQueries;
      out += statusReport();
      break;
    case grbl::kFeedHold:
      if (moves && (state == "Run" || state == "Idle")) {
        // The head slows at its acceleration from the speed it has now.
        holdLeft_ = holdSeconds();
        state = holdLeft_ > 0 ? "Hold:1" : "Hold:0";
        if (holdLeft_ <= 0) speed_ = 0;
        break;
      }
      // GRBL holds from a standstill too, and reports Hold:0 at once.
      if (state == "Run" || state == "Jog" || state == "Idle") {
        state = holdSettleQueries > 0 && state != "Idle" ? "Hold:1" : "Hold:0";
        holdQueries_ = 0;
      }
      break;
    case grbl::kCycleStart:
      // GRBL takes no resume before the hold is complete.
      if (moves) {
        // The front block keeps its done distance, so the motion goes on from where the hold
        // stopped it.
        if (state == "Hold:0") state = planner_.empty() ? "Idle" : "Run";
        else if (state == "Hold:1") ++ignoredResumes;
      } else if (startsWith(state, "Hold")) {
        state = busy() ? "Run" : "Idle";
      }
      break;
    case grbl::kJogCancel:
      // The head stays at its last position; the jog's target is dropped.
      if (state == "Jog") state = "Idle";
      jogReported_ = false;
      break;
    case grbl::kSoftReset:
      softReset(out);
      break;
    default:
      break;
  }
  return true;
}

// Each pass runs up to and including a soft reset, and its queries are moved to the front. "G!?"
// becomes "?G!", while a "?" after a reset stays behind that reset.
std::string FakeGrblBrain::inOnePass(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t from = 0; from < bytes.size();) {
    const size_t reset = bytes.find(grbl::kSoftReset, from);
    const size_t end = reset == std::string_view::npos ? bytes.size() : reset + 1;
    const std::string_view pass = bytes.substr(from, end - from);
    for (const char c : pass)
      if (c == grbl::kStatusQuery) out += c;
    for (const char c : pass)
      if (c != grbl::kStatusQuery) out += c;
    from = end;
  }
  return out;
}

// The byte leaves rx_ before the line runs, because runLine takes an empty rx_ to mean that no
// later line waits. Planner room is not checked here; only executeLine holds a line back.
bool FakeGrblBrain::executeByte(std::string& out) {
  if (rx_.empty()) return false;
  const char c = rx_.front();
  rx_.erase(0, 1);
  ++consumedBytes;
  if (c == '\n') {
    std::string line = trimmed(line_);
    line_.clear();
    // Recorded before it runs, so lines.size() is already this line's 1-based number for
    // answerFor.
    lines.push_back(line);
    runLine(line, out);
  } else if (c != '\r') {
    line_.push_back(c);
  }
  return true;
}

bool FakeGrblBrain::executeLine(std::string& out) {
  const size_t end = rx_.find('\n');
  if (end == std::string::npos) return false;
  if (moves && static_cast<int>(planner_.size()) >= plannerBlocks) {
    // The line may have begun in line_ through earlier executeByte calls, so both parts are joined
    // to judge it. Blank lines and "$" lines take no block and pass even when the planner is full.
    const std::string next = trimmed(line_ + rx_.substr(0, end));
    if (!next.empty() && next.front() != '$') return false;
  }
  for (;;) {
    const char c = rx_.front();
    executeByte(out);
    if (c == '\n') return true;
  }
}

// The order of the tests matters: a chosen answer comes before everything, "$J=" before the
// settings, and the catch-all for "$" lines before the G-code branches. An empty line gets no
// answer.
void FakeGrblBrain::runLine(const std::string& line, std::string& out) {
  if (line.empty()) return;
  const bool gcode = line.front() != '$';
  if (gcode) {
    ++gcodeLines;
    if (state == "Idle" && runsWhileBuffered && !moves) state = "Run";
  }
  if (answerFor)
    if (auto answer = answerFor(line, lines.size(), gcode ? gcodeLines : 0)) {
      // The answer replaces the line's whole effect, so nothing is planned, set or jogged, and it
      // must bring its own line ending.
      out += *answer;
      if (gcode && state == "Run" && rx_.empty() && !moves) state = "Idle";
      return;
    }
  if (line == "$I") {
    // 15 and 128 match the free counts that statusReport gives with default plannerBlocks and
    // empty buffers.
    out += "[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n";
  } else if (line == "$$") {
    for (const auto& [n, v] : settings) out.append("$").append(std::to_string(n)).append("=").append(v).append("\r\n");
    out += "ok\r\n";
  } else if (line == "$X") {
    if (state == "Alarm") state = "Idle";
    out += "[MSG:Caution: Unlocked]\r\nok\r\n";
  } else if (line == "$H") {
    if (homingFails) {
      state = "Alarm";
      out += "ALARM:9\r\nok\r\n";
    } else {
      state = "Idle";
      out += "ok\r\n";
    }
  } else if (startsWith(line, "$J=")) {
    out += state == "Alarm" ? "error:9\r\n" : "ok\r\n";
    if (state == "Idle") jog(line);
  } else if (const grbl::ReplyLine setting = grbl::classifyReply(line); setting.kind == grbl::ReplyKind::setting) {
    settings[setting.setting] = std::string(setting.text);
    out += "ok\r\n";
  } else if (line == "$G") {
    out += "[GC:G0 G54 G17 G21 G90 G94 M5 M9 T0 F0 S0]\r\nok\r\n";
  } else if (!gcode) {
    out += "error:3\r\n";
  } else if (state == "Alarm") {
    out += "error:9\r\n";
  } else if (moves) {
    plan(line, out);
  } else {
    out += "ok\r\n";
    // The last buffered line done: the machine comes to rest.
    if (state == "Run" && rx_.empty()) state = "Idle";
  }
}

// Position, work offset and settings survive. An alarm does too, and then "$X" or a successful
// "$H" is what clears it.
void FakeGrblBrain::softReset(std::string& out) {
  clearBuffers();
  if (moves) {
    // Steps stopped mid-move lose the position: GRBL says so and locks up.
    if (speed_ > 0 || state == "Hold:1") {
      out += "ALARM:3\r\n";
      state = "Alarm";
      ++resetsInMotion;
    }
    planner_.clear();
    // The dropped blocks will not run, so planning starts again from where the head really is.
    px_ = mx, py_ = my, pz_ = mz;
    relative_ = false, rapid_ = true;
    feed_ = 0;
    modalSpindle_ = spindleOn_ = false;
    modalS_ = s_ = 0;
    speed_ = holdLeft_ = 0;
  }
  if (state != "Alarm") state = "Idle";
  out.append("\r\n").append(banner).append("\r\n");
  if (moves && state == "Alarm") out += "[MSG:'$H'|'$X' to unlock]\r\n";
}

void FakeGrblBrain::clearBuffers() {
  rx_.clear();
  line_.clear();
}

// Work coordinates, absolute (G90, the default) or relative (G91); the
// head gets there by the report after the next.
void FakeGrblBrain::jog(const std::string& line) {
  const bool relative = line.find("G91") != std::string::npos;
  // Each axis starts at the value that means no movement, so an axis the line doesn't name stays
  // put.
  double x = relative ? 0 : mx - wx, y = relative ? 0 : my - wy, z = relative ? 0 : mz - wz;
  for (size_t i = 3; i < line.size(); ++i) {
    double* axis = line[i] == 'X' ? &x : line[i] == 'Y' ? &y : line[i] == 'Z' ? &z : nullptr;
    if (axis) *axis = std::strtod(line.c_str() + i + 1, nullptr);
  }
  // Falls short of the target but not back past the start: from 0 to 10 with a shortfall of 0.5
  // ends at 9.5, and from 0 to 0.2 stays at 0.
  auto shortOf = [this](double from, double to) {
    return to > from ? std::max(from, to - jogShortfall) : std::min(from, to + jogShortfall);
  };
  // Targets are machine positions: with mx 5 and wx 100, X10 leads to 15 when relative and to 110
  // when absolute.
  jx_ = shortOf(mx, relative ? mx + x : x + wx);
  jy_ = shortOf(my, relative ? my + y : y + wy);
  jz_ = relative ? mz + z : z + wz;
  state = "Jog";
}

// Reporting also moves the state on: with moves off, queries stand in for time in a jog or a hold,
// so an extra call changes what later ones show.
std::string FakeGrblBrain::statusReport() {
  if (state == "Jog" && !busy()) {
    // One report shows the jog under way, the next the head at rest.
    if (jogReported_) {
      mx = jx_, my = jy_, mz = jz_;
      state = "Idle";
      jogReported_ = false;
    } else {
      jogReported_ = true;
    }
  }
  // With holdSettleQueries 2, the first two reports say Hold:1 and the third says Hold:0.
  if (!moves && state == "Hold:1" && ++holdQueries_ > holdSettleQueries) state = "Hold:0";
  std::string r = "<";
  r.append(state).append("|MPos:").append(triple(mx, my, mz));
  const int freeBlocks = moves ? plannerBlocks - static_cast<int>(planner_.size()) : 15;
  r.append("|Bf:").append(std::to_string(freeBlocks)).append(",");
  r.append(std::to_string(rxCapacity + 1 - static_cast<int>(rx_.size())));
  if (moves) {
    char fs[64];
    std::snprintf(fs, sizeof fs, "|FS:%.0f,%.0f", speed_ * 60, laserPower());
    r += fs;
  } else {
    r.append("|FS:").append(state == "Run" ? "3000,1000" : "0,0");
  }
  // With wcoEvery 10, reports 0, 10 and 20 carry WCO and 1, 11 and 21 carry Ov. It must not be 0,
  // as it is the divisor.
  if (reports_ % wcoEvery == 0) r.append("|WCO:").append(triple(wx, wy, wz));
  else if (reports_ % wcoEvery == 1) r.append("|Ov:100,100,100");
  ++reports_;
  return r.append(">\r\n");
}

// The fallback serves both a missing setting and one whose text doesn't start with a number.
double FakeGrblBrain::setting(int n, double fallback) const {
  auto it = settings.find(n);
  if (it == settings.end()) return fallback;
  char* end = nullptr;
  const double v = std::strtod(it->second.c_str(), &end);
  return end == it->second.c_str() ? fallback : v;
}

bool FakeGrblBrain::laserMode() const { return setting(32, 0) == 1; }

double FakeGrblBrain::holdSeconds() const {
  // The floor keeps a $120 of 0 from dividing by zero. At F3000 the head does 50 mm/s, and with
  // $120 at 500 it stops in 0.1 s.
  const double accel = std::max(0.001, setting(120, 10));
  return speed_ / accel;
}

double FakeGrblBrain::laserPower() const {
  if (!spindleOn_) return 0;
  // Laser mode keeps the beam off while the head stands; a spindle (or a
  // laser outside laser mode) stays on through a hold.
  if (laserMode() && speed_ <= 0) return 0;
  return s_;
}

bool FakeGrblBrain::plan(const std::string& line, std::string& out) {
  // The words are read into copies, so a line refused with an error leaves the modal state
  // untouched.
  bool relative = relative_, rapid = rapid_, spindle = modalSpindle_;
  double feed = feed_, s = modalS_;
  std::optional<double> axis[3];
  for (size_t i = 0; i < line.size();) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
    if (!std::isalpha(static_cast<unsigned char>(letter))) {
      ++i;
      continue;
    }
    char* end = nullptr;
    const double v = std::strtod(line.c_str() + i + 1, &end);
    if (end == line.c_str() + i + 1) {
      out += "error:2\r\n";
      return true;
    }
    i = static_cast<size_t>(end - line.c_str());
    switch (letter) {
      case 'G':
        if (v == 0) rapid = true;
        else if (v == 1) rapid = false;
        else if (v == 90) relative = false;
        else if (v == 91) relative = true;
        break;
      case 'M':
        if (v == 3 || v == 4) spindle = true;
        else if (v == 5 || v == 2 || v == 30) spindle = false;
        break;
      case 'F':
        feed = v;
        break;
      case 'S':
        s = v;
        break;
      case 'X':
      case 'Y':
      case 'Z':
        axis[letter - 'X'] = v;
        break;
      default:
        break;
    }
  }
  const bool motion = axis[0] || axis[1] || axis[2];
  // Feed is modal: an F on this line or an earlier one will do, and rapids need none.
  if (motion && !rapid && feed <= 0) {
    out += "error:22\r\n";
    return true;
  }
  relative_ = relative, rapid_ = rapid, feed_ = feed, modalSpindle_ = spindle, modalS_ = s;
  Block b;
  const double from[3] = {px_, py_, pz_}, offset[3] = {wx, wy, wz};
  double length2 = 0;
  for (int k = 0; k < 3; ++k) {
    b.from[k] = from[k];
    // From a planned end at 5 with an offset of 100, X10 ends at 110 when absolute and at 15 when
    // relative.
    b.to[k] = !axis[k] ? from[k] : relative ? from[k] + *axis[k] : *axis[k] + offset[k];
    length2 += (b.to[k] - b.from[k]) * (b.to[k] - b.from[k]);
  }
  b.length = std::sqrt(length2);
  const double maxRate = setting(110, 6000);
  // Per minute becomes per second: F3000 gives 50 mm/s, and a rapid at the default $110 gives 100.
  b.speed = (rapid ? maxRate : std::min(feed, maxRate)) / 60;
  b.spindleOn = spindle;
  b.s = s;
  // The "ok" means the line was taken, not that its motion is done.
  out += "ok\r\n";
  if (!motion && planner_.empty()) {
    // Nothing ahead of it: the laser follows at once.
    spindleOn_ = spindle, s_ = s;
    return true;
  }
  px_ = b.to[0], py_ = b.to[1], pz_ = b.to[2];
  // A line with only M or S words becomes a block of no length, so the laser changes after the
  // moves ahead of it.
  planner_.push_back(b);
  if (state == "Idle") state = "Run";
  return true;
}

void FakeGrblBrain::advance(double seconds) {
  if (!moves) return;
  double* pos[3] = {&mx, &my, &mz};
  auto along = [&](Block& b, double distance) {
    b.done = std::min(b.length, b.done + distance);
    // A block of no length counts as complete, which avoids dividing by zero.
    const double f = b.length > 0 ? b.done / b.length : 1;
    for (int k = 0; k < 3; ++k) *pos[k] = b.from[k] + (b.to[k] - b.from[k]) * f;
  };
  // The second condition lets finished or zero-length blocks through when no time is left, so an
  // M5 right after a move takes effect in the same call.
  while (seconds > 0 || (state == "Run" && !planner_.empty() && planner_.front().done >= planner_.front().length)) {
    if (state == "Hold:1") {
      const double accel = std::max(0.001, setting(120, 10));
      const double step = std::min(seconds, holdLeft_);
      const double v1 = std::max(0.0, speed_ - accel * step);
      // Average speed times time: braking from 50 mm/s to 0 in 0.1 s covers 2.5 mm, cut off at the
      // block's end.
      if (!planner_.empty()) along(planner_.front(), (speed_ + v1) / 2 * step);
      speed_ = v1;
      holdLeft_ -= step;
      seconds -= step;
      if (holdLeft_ <= 1e-9) {
        holdLeft_ = speed_ = 0;
        state = "Hold:0";
      }
      continue;
    }
    if (state != "Run") break;
    if (planner_.empty()) break;
    Block& b = planner_.front();
    spindleOn_ = b.spindleOn, s_ = b.s;
    const double left = b.length - b.done;
    // A block without speed is completed at once, since the division below needs a positive speed.
    if (left <= 0 || b.speed <= 0) {
      along(b, left);
      planner_.pop_front();
      continue;
    }
    // Time a block doesn't use goes to the next one: 10 mm at 50 mm/s takes 0.2 s of a 0.3 s call
    // and leaves 0.1 s.
    const double step = std::min(seconds, left / b.speed);
    speed_ = b.speed;
    along(b, b.speed * step);
    seconds -= step;
    // The tolerance keeps a rounding remainder from holding a finished block in the planner.
    if (b.done >= b.length - 1e-9) planner_.pop_front();
  }
  if (state == "Run" && planner_.empty()) {
    state = "Idle";
    speed_ = 0;
  }
}
