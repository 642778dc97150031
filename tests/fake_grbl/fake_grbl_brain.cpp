#include "fake_grbl_brain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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
      // GRBL holds from a standstill too, and reports Hold:0 at once.
      if (state == "Run" || state == "Jog" || state == "Idle") {
        state = holdSettleQueries > 0 && state != "Idle" ? "Hold:1" : "Hold:0";
        holdQueries_ = 0;
      }
      break;
    case grbl::kCycleStart:
      if (startsWith(state, "Hold")) state = busy() ? "Run" : "Idle";
      break;
    case grbl::kJogCancel:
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

bool FakeGrblBrain::executeByte(std::string& out) {
  if (rx_.empty()) return false;
  const char c = rx_.front();
  rx_.erase(0, 1);
  ++consumedBytes;
  if (c == '\n') {
    std::string line = trimmed(line_);
    line_.clear();
    lines.push_back(line);
    runLine(line, out);
  } else if (c != '\r') {
    line_.push_back(c);
  }
  return true;
}

bool FakeGrblBrain::executeLine(std::string& out) {
  if (rx_.find('\n') == std::string::npos) return false;
  for (;;) {
    const char c = rx_.front();
    executeByte(out);
    if (c == '\n') return true;
  }
}

void FakeGrblBrain::runLine(const std::string& line, std::string& out) {
  if (line.empty()) return;
  const bool gcode = line.front() != '$';
  if (gcode) {
    ++gcodeLines;
    if (state == "Idle" && runsWhileBuffered) state = "Run";
  }
  if (answerFor)
    if (auto answer = answerFor(line, lines.size(), gcode ? gcodeLines : 0)) {
      out += *answer;
      if (gcode && state == "Run" && rx_.empty()) state = "Idle";
      return;
    }
  if (line == "$I") {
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
  } else {
    out += "ok\r\n";
    // The last buffered line done: the machine comes to rest.
    if (state == "Run" && rx_.empty()) state = "Idle";
  }
}

void FakeGrblBrain::softReset(std::string& out) {
  clearBuffers();
  if (state != "Alarm") state = "Idle";
  out.append("\r\n").append(banner).append("\r\n");
}

void FakeGrblBrain::clearBuffers() {
  rx_.clear();
  line_.clear();
}

// Work coordinates, absolute (G90, the default) or relative (G91); the
// head gets there by the report after the next.
void FakeGrblBrain::jog(const std::string& line) {
  const bool relative = line.find("G91") != std::string::npos;
  double x = relative ? 0 : mx - wx, y = relative ? 0 : my - wy, z = relative ? 0 : mz - wz;
  for (size_t i = 3; i < line.size(); ++i) {
    double* axis = line[i] == 'X' ? &x : line[i] == 'Y' ? &y : line[i] == 'Z' ? &z : nullptr;
    if (axis) *axis = std::strtod(line.c_str() + i + 1, nullptr);
  }
  auto shortOf = [this](double from, double to) {
    return to > from ? std::max(from, to - jogShortfall) : std::min(from, to + jogShortfall);
  };
  jx_ = shortOf(mx, relative ? mx + x : x + wx);
  jy_ = shortOf(my, relative ? my + y : y + wy);
  jz_ = relative ? mz + z : z + wz;
  state = "Jog";
}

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
  if (state == "Hold:1" && ++holdQueries_ > holdSettleQueries) state = "Hold:0";
  std::string r = "<";
  r.append(state).append("|MPos:").append(triple(mx, my, mz));
  r.append("|Bf:15,").append(std::to_string(rxCapacity + 1 - static_cast<int>(rx_.size())));
  r.append("|FS:").append(state == "Run" ? "3000,1000" : "0,0");
  if (reports_ % wcoEvery == 0) r.append("|WCO:").append(triple(wx, wy, wz));
  else if (reports_ % wcoEvery == 1) r.append("|Ov:100,100,100");
  ++reports_;
  return r.append(">\r\n");
}
