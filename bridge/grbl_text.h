#pragma once
// Stateless GRBL routines of the bridge: texts for error and alarm codes,
// cleaning of G-code lines, preparing an uploaded job, status reports.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "grbl/codes.h"
#include "grbl/realtime.h"
#include "grbl/status_report.h"
#include "job_text.h"

namespace bridge {

// GRBL's phrase for the error or alarm number, else "code " and the number.
std::string describe(grbl::CodeKind kind, int code);

// One G-code line ready to send: comments, blanks, tabs and carriage returns
// dropped, ";" ends it, upper-cased; a lone "%" becomes empty.
std::string cleanLine(std::string_view line);

using grbl::kCycleStart;
using grbl::kFeedHold;
using grbl::kJogCancel;
using grbl::kSoftReset;
using grbl::kStatusQuery;

// The first realtime byte of a raw line that would reach GRBL (outside
// "(...)" comments and before ";"), described for the user ("0x18, soft
// reset"); empty when there is none. cleanLine drops comments, so the bytes
// inside them never reach the laser.
std::string realtimeByteIn(std::string_view rawLine);

// "holds a control character GRBL acts on at once (…)" for a line with such
// a byte, else empty.
std::string controlCharacterRefusal(std::string_view rawLine);
// The console's refusal of such a line, a whole sentence, else empty.
std::string consoleLineRefusal(std::string_view rawLine);

// GRBL refuses longer lines.
constexpr size_t kMaxLineBytes = 79;
// An uploaded line, comments and blanks included, is refused past this.
constexpr size_t kMaxRawLineBytes = 1 << 20;

struct PreparedJob {
  JobText lines;
  std::string error;  // empty on success
};
PreparedJob prepareJob(std::string_view text);

// prepareJob over a text that arrives in chunks, so an upload is cleaned as
// it comes and never held whole.
class JobPreparer {
 public:
  void add(std::string_view chunk);
  PreparedJob finish();

 private:
  void line(std::string_view raw);
  void refuse(size_t number, std::string_view why);

  std::string partial_;
  size_t number_ = 0;
  PreparedJob job_;
};

struct Status {
  std::string state;
  std::array<double, 3> mpos{};
  std::array<double, 3> wpos{};
  double feed = 0;
  double power = 0;
  bool operator==(const Status&) const = default;
};

using Wco = grbl::Axes;

// Parses "<State|MPos:..|...>" with the work offset kept between reports.
// Returns false (and leaves `status` and `wco` alone) when it isn't one.
bool parseStatus(std::string_view line, Wco& wco, Status& status);

}  // namespace bridge
