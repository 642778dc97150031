#include "burn/gcode_writer.h"

#include "burn/scan_runs.h"

#include "command_table.h"
#include "grbl/number_format.h"
#include "grbl/utf8.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orva {

namespace {
// GRBL refuses lines longer than this many characters.
constexpr size_t kMaxLine = 79;
// Bed edges are checked with this slack, so a cut drawn on the edge counts as inside.
constexpr double kBedSlack = 0.01;
// Moves are listed in thousandths of a millimetre, 32 bits each: the
// document's own limit (a kilometre off the bed) is well within them.
constexpr int64_t kFarthest = int64_t(kFarthestMM * 1000);
static_assert(kFarthest < INT32_MAX);

// llround(v · 1000), without the library call a move would make three times.
int64_t toThousandths(double v) {
  const double t = v * 1000.0;
  if (!(std::fabs(t) < 4e18)) return std::isfinite(v) ? std::llround(t) : 0;
  int64_t r = int64_t(t);  // towards zero; the rest is exact
  const double rest = t - double(r);
  if (rest >= 0.5) ++r;
  else if (rest <= -0.5) --r;
  return r;
}
// The word `w` of `q` thousandths written into `text`, to be copied whole
// into a line; its length, or 0 (nothing kept) when it does not fit.
uint8_t keepWord(char (&text)[16], char w, int64_t q) {
  char word[1 + 24 + 4] = {w};  // with the writer's slack
  const size_t length = size_t(grbl::writeThousandths(word + 1, q) - word);
  std::memcpy(text, word, sizeof text);
  return length <= sizeof text ? uint8_t(length) : 0;
}
// Whether `v` lies past an edge of a bed `size` long, beyond the slack.
bool pastEdge(double v, double size) { return v < -kBedSlack || v > size + kBedSlack; }
}  // namespace

void appendThousandths(std::string& out, int64_t q) {
  if (q < 0) {
    out.push_back('-');
    q = -q;
  }
  const int64_t whole = q / 1000, frac = q % 1000;
  char buf[24];
  int n = 0;
  int64_t w = whole;
  do {
    buf[n++] = char('0' + w % 10);
    w /= 10;
  } while (w);
  while (n) out.push_back(buf[--n]);
  if (frac) {
    out.push_back('.');
    int digits[3] = {int(frac / 100), int(frac / 10 % 10), int(frac % 10)};
    int last = digits[2] ? 3 : digits[1] ? 2 : 1;
    for (int i = 0; i < last; ++i) out.push_back(char('0' + digits[i]));
  }
}

void appendFixed3(std::string& out, double value) { grbl::appendFmt(out, value); }

double RotarySettings::scale() const {
  const double d = chuck ? objectDiameter : rollerDiameter;
  if (!(d > 0) || !(mmPerRotation > 0)) return 1;
  return mmPerRotation / (M_PI * d);
}

KeptRoom<std::vector<BurnMove>>& movesRoom() {
  static auto* room = new KeptRoom<std::vector<BurnMove>>;
  return *room;
}

GcodeWriter::GcodeWriter(double maxPower, Point origin, const RotarySettings& rotary, const Bed& bed,
                         const MachineLimits& limits, std::string_view head, MoveForm form)
    : maxPower_(maxPower),
      origin_(origin),
      rotary_(rotary),
      bed_(bed),
      text_(head),
      moves_(form == MoveForm::records ? movesRoom().take() : std::vector<BurnMove>()),
      form_(form) {
  planner_.emplace(limits);
  if (rotary_.enabled) {
    yScale_ = rotary_.scale();
    if (rotary_.axisA) yWord_ = 'A';
  }
  said_.pos = origin;
}

GcodeWriter::GcodeWriter(const GcodeWriter& job, PartRoom room, PartOf)
    : maxPower_(job.maxPower_),
      origin_(job.origin_),
      rotary_(job.rotary_),
      yScale_(job.yScale_),
      yWord_(job.yWord_),
      bed_(job.bed_),
      text_({}, std::move(room.text)),
      moves_(std::move(room.records)),
      form_(job.form_),
      compactBytes_(std::move(room.compact)),
      isPart_(true),
      motion_(std::move(room.motion)),
      z_(job.z_) {
  said_.pos = job.origin_;
}

std::unique_ptr<GcodeWriter> GcodeWriter::part(PartRoom room) const {
  return std::unique_ptr<GcodeWriter>(new GcodeWriter(*this, std::move(room), PartOf{}));
}

GcodeWriter::PartRoom GcodeWriter::join(GcodeWriter& part) {
  for (const Noted& n : part.noted_) move(n.x, n.y, n.g, n.power, n.feed);
  if (part.known_) {
    // From here on the part's state is this writer's: its output goes on
    // exactly as this writer's own would have.
    const Marks& from = part.marks_;
    part.text_.appendTo(text_, from.text, part.text_.lines() - from.lines);
    moves_.insert(moves_.end(), part.moves_.begin() + std::ptrdiff_t(from.records), part.moves_.end());
    if (form_ == MoveForm::compact && part.compactBytes_.size() > from.compact) {
      // The part's bytes from here on were written with its unit forgotten,
      // after the very move this writer has just written.
      const CompactMoveWriter::State& s = compact_.state();
      compactMarks_.push_back({compactBytes_.size(), s.count, s.x, s.y, s.power});
    }
    compactBytes_.append(part.compactBytes_, from.compact);
    compact_.continueAs(part.compact_, part.compact_.count() - from.compactCount);
    planner_->add(part.motion_, from.motion, part.z_);
    said_ = part.said_;
    outside_ = outside_ || part.outside_;
    burned_ = burned_ || part.burned_;
  }
  PartRoom room{part.text_.takeRoom(), std::move(part.compactBytes_), std::move(part.moves_), std::move(part.motion_)};
  room.text.clear();
  room.compact.clear();
  room.records.clear();
  room.motion.clear();
  return room;
}

void GcodeWriter::plan(const MotionMove& m) {
  // A part's moves keep only what a move of its rows can change.
  if (isPart_) throw std::logic_error("a part of a burn steps no Z and stops nowhere");
  planner_->add(m);
}

void GcodeWriter::planJob(double x, double y, double feed, bool rapid) { planner_->add(x, y, z_, feed, rapid); }

int64_t GcodeWriter::machineX(double x) const { return toThousandths(x - origin_.x); }
int64_t GcodeWriter::machineY(double y) const { return toThousandths((y - origin_.y) * yScale_); }

void GcodeWriter::comment(std::string_view t) {
  std::string line = "; ";
  for (size_t i = 0; i < t.size() && line.size() < kMaxLine; ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c < 0x20 || c == 0x7f) c = ' ';
    if (c >= 0x80) {
      // Keep whole UTF-8 characters only, and only while they fit.
      const size_t n = grbl::utf8SequenceLength(t, i);
      if (n == 0) {
        line.push_back('?');
        continue;
      }
      if (line.size() + n > kMaxLine) break;
      line.append(t.substr(i, n));
      i += n - 1;
      continue;
    }
    line.push_back(char(c));
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  text_.line(line);
}

void GcodeWriter::raw(std::string_view line) { text_.line(line); }

void GcodeWriter::laserOn() {
  raw("M4 S0");
  said_.qs = 0;
}

void GcodeWriter::lowerZ(double mm) {
  if (mm > 0) stepZ(-mm);
}

void GcodeWriter::raiseZ(double mm) {
  if (mm > 0) stepZ(mm);
}

void GcodeWriter::stepZ(double dz) {
  std::string line = said_.g == 0 ? "G91 Z" : "G91 G0 Z";
  // The sign apart from the size, so that a step that rounds to nothing
  // still reads "Z-0" on the way down.
  if (dz < 0) line.push_back('-');
  appendFixed3(line, std::fabs(dz));
  text_.line(line);
  raw("G90");
  said_.g = 0;
  planZ(dz);
}

// The controller moves Z as the file says, to the thousandth it was written
// in, at the Z axis's own rate and acceleration.
void GcodeWriter::planZ(double dz) {
  z_ += double(toThousandths(dz)) / 1000.0;
  MotionMove m;
  m.x = said_.qx == INT64_MIN ? 0 : double(said_.qx) / 1000.0;
  m.y = said_.qy == INT64_MIN ? 0 : double(said_.qy) / 1000.0;
  m.z = z_;
  m.rapid = true;
  plan(m);
}

void GcodeWriter::reserve(size_t n) {
  // Scan lines take about a dozen characters, cut lines with both axes
  // about eighteen, and the reply lists each move again in about twenty;
  // a few moves more end the job (home again). Room only ever grows by at
  // least half, so many small layers do not copy the job over and over;
  // room never written costs nothing.
  n += 16;
  auto grow = [](auto& buffer, size_t more) {
    const size_t want = buffer.size() + more;
    if (want <= buffer.capacity()) return;
    // In small pages: asked for large ones, the system stops to gather
    // them, which made a large photo's first burn a fifth slower.
    buffer.reserve(std::max(want, buffer.capacity() + buffer.capacity() / 2));
  };
  grow(text_.owned(), n * (19 + 24));
  // A compact move takes a byte or two, and the room is only reserved.
  if (form_ == MoveForm::compact) grow(compactBytes_, n * 4);
  else grow(moves_, n);
}

void GcodeWriter::travel(Point p) { move(p.x, p.y, 0, 0, 0); }
void GcodeWriter::cut(Point p, double power, double feed) { move(p.x, p.y, 1, power, feed); }

std::vector<ScanX> GcodeWriter::scanXs(const std::vector<double>& xs) const {
  std::vector<ScanX> out(xs.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    ScanX& n = out[i];
    n.x = xs[i];
    n.machine = machineX(n.x);
    n.machineMM = double(n.machine) / 1000.0;
    int64_t bed = 0;
    n.listed = grbl::fmtThousandths(n.x, bed) && std::abs(bed) <= kFarthest;
    n.bed = n.listed ? int32_t(bed) : 0;
    n.length = keepWord(n.text, 'X', n.machine);
    n.past = pastEdge(n.x, bed_.width);
  }
  return out;
}

void GcodeWriter::move(double px, double py, int g, double power, double feed) {
  moveTo<false>(nullptr, px, py, g, power, feed);
}

GcodeWriter::Said::PowerNumbers GcodeWriter::powerNumbers(double power, double maxPower) {
  Said::PowerNumbers n;
  n.power = power;
  n.qs = toThousandths(std::max(0.0, power) * maxPower / 100.0);
  grbl::fmtThousandths(std::clamp(power / 100.0, 0.0, 1.0), n.fraction);
  n.length = keepWord(n.text, 'S', n.qs);
  return n;
}

// The point comes as two numbers: packed as one it would be stored and read
// back whole on every call, which stalls until both halves are written.
template <bool kScan>
inline void GcodeWriter::moveTo(const ScanX* sx, double px, double py, int g, double power, double feed) {
  if (isPart_ && !known_) noted_.push_back({px, py, g, power, feed});
  // A scan line keeps its y move after move: its numbers are worked out once.
  if (!(py == said_.yAt.y)) {
    said_.yAt.y = py;
    said_.yAt.machine = machineY(py);
    said_.yAt.machineMM = double(said_.yAt.machine) / 1000.0;
    said_.yAt.listed = grbl::fmtThousandths(py, said_.yAt.bed);
  }
  const int64_t qx = kScan ? sx->machine : machineX(px), qy = said_.yAt.machine;
  if (qx == said_.qx && qy == said_.qy) {
    said_.pos.x = px;
    said_.pos.y = py;
    return;
  }
  const bool first = said_.qx == INT64_MIN;
  // Moves are written millions of times in a photo: on the sink's fast
  // road (a move's line is well under kLongestFastLine).
  char* at = text_.begin();
  if (g != said_.g) {
    *at++ = 'G';
    *at++ = g == 0 ? '0' : '1';
    said_.g = g;
  }
  // Words run together ("X50.1S600"): the controller reads them so, and a
  // photo's file is a tenth smaller without the spaces.
  auto word = [&](char w, int64_t q) {
    *at++ = w;
    at = grbl::writeThousandths(at, q);
  };
  // A word written once already (see keepWord), copied whole.
  auto keptWord = [&](const char(&text)[16], uint8_t length, char w, int64_t q) {
    if (!length) return word(w, q);
    std::memcpy(at, text, sizeof text);
    at += length;
  };
  if (first || qx != said_.qx) {
    if (kScan) keptWord(sx->text, sx->length, 'X', qx);
    else word('X', qx);
  }
  if (first || qy != said_.qy) word(yWord_, qy);
  double machineFeed = feed;
  if (g == 1) {
    // Powers and feeds repeat move after move: worked out once each.
    Said::PowerNumbers* held = &said_.powers[said_.held];
    if (power != held->power) {
      said_.held ^= 1;
      held = &said_.powers[said_.held];
      if (power != held->power) *held = powerNumbers(power, maxPower_);
    }
    const int64_t qs = held->qs;
    if (qs != said_.qs) {
      keptWord(held->text, held->length, 'S', qs);
      said_.qs = qs;
    }
    if (yScale_ != 1) {
      // Keep the speed round the object: the machine's Y runs scaled.
      const double dx = first ? 0 : px - said_.pos.x, dy = first ? 0 : py - said_.pos.y;
      const double len = std::hypot(dx, dy), mlen = std::hypot(dx, dy * yScale_);
      if (len > 0) machineFeed = feed * mlen / len;
    }
    if (machineFeed != said_.lastFeed) {
      said_.lastFeed = machineFeed;
      said_.lastQf = toThousandths(machineFeed);
    }
    const int64_t qf = said_.lastQf;
    if (qf != said_.qf) {
      word('F', qf);
      said_.qf = qf;
    }
  }
  text_.end(at);
  said_.qx = qx;
  said_.qy = qy;

  const int64_t mp = g == 1 ? said_.powers[said_.held].fraction : 0;
  int64_t mx = 0;
  bool xListed = false;
  if constexpr (kScan) {
    mx = sx->bed;
    xListed = sx->listed;
  } else {
    xListed = grbl::fmtThousandths(px, mx) && std::abs(mx) <= kFarthest;
  }
  const int64_t my = said_.yAt.bed;
  if (!xListed || !said_.yAt.listed || std::abs(my) > kFarthest)
    throw CommandError("A shape lies more than a kilometre off the bed. Move it closer to burn it.");
  const BurnMove record{int32_t(mx), int32_t(my), uint16_t(mp), uint8_t(g == 1 ? 1 : 0)};
  if (form_ == MoveForm::compact) compact_.add(record);
  else moves_.push_back(record);
  plan(kScan ? sx->machineMM : double(qx) / 1000.0, said_.yAt.machineMM, machineFeed, g == 0);
  if (g == 1 && power > 0) {
    burned_ = true;
    auto outside = [&](Point q) {
      if (pastEdge(q.x, bed_.width)) return true;
      if (rotary_.enabled) return false;  // round the object, not across the bed
      return pastEdge(q.y, bed_.height);
    };
    if (!outside_ && (outside({px, py}) || (!first && outside(said_.pos)))) outside_ = true;
    if (isPart_ && !known_) {
      // The head's place, the G, S and F words and the held power are now
      // all the part's own: join() takes what follows as written.
      known_ = true;
      marks_ = {text_.text().size(),  text_.lines(),    moves_.size(),
                compactBytes_.size(), compact_.count(), motion_.steps.size()};
      compact_.forgetUnit();
    }
  }
  said_.pos.x = px;
  said_.pos.y = py;
}

// The points of a run after its first, written exactly as moveTo() writes
// them, with the writer's state held in locals for the length of the run:
// kept in the writer's members, every character stored could have changed
// that state as far as the compiler knew, so each field was read again after
// each store, and every point was a call of its own. A part's runs take this
// road once its head is known, in the compact form and with Y unscaled; the
// rest go through moveTo().
//
// Everything here is inlined into imageRows(), where the RunWriter is a
// local whose address no call is given; the buffers it fills are apart from
// it, in a RunRoom, since their addresses are handed to the calls that empty
// them.
struct GcodeWriter::RunRoom {
  static constexpr size_t kCompact = 2048, kSteps = 256;
  char compact[kCompact];
  PlannerThread::Step step[kSteps];
};

struct GcodeWriter::RunWriter {
  GcodeWriter& w;
  RunRoom& room;
  const double feed;
  Said s;
  char* at = nullptr;
  const char* limit = nullptr;
  size_t lines = 0;
  CompactMoveWriter::State cs;
  char* cAt = nullptr;
  size_t steps = 0;
  double yMM = 0;
  int32_t yBed = 0;
  bool yOut = false, burned = false, outside = false;
  // Whether the head's x is past the bed's edges, and whether the G and F
  // words are still to be said: each known before the run's moves, and held
  // here rather than asked again of the state at every move.
  bool xPast = false, gDue = false, fDue = false;

  RunWriter(GcodeWriter& writer, RunRoom& r, double f) : w(writer), room(r), feed(f) {}

  // Whether the writer may go on this way after a run's first point at `y`.
  static bool usable(const GcodeWriter& w, double y) {
    const Said& s = w.said_;
    return w.isPart_ && w.known_ && w.form_ == MoveForm::compact && w.yScale_ == 1 && s.qx != INT64_MIN &&
           s.yAt.y == y && s.qy == s.yAt.machine && s.pos.y == y && s.yAt.listed && std::abs(s.yAt.bed) <= kFarthest;
  }

  [[gnu::always_inline]] void load() {
    s = w.said_;
    at = w.text_.begin();
    limit = w.text_.fastLimit();
    lines = 0;
    cs = w.compact_.state();
    cAt = room.compact;
    steps = 0;
    yMM = s.yAt.machineMM;
    yBed = int32_t(s.yAt.bed);
    const double y = s.pos.y;
    yOut = !w.rotary_.enabled && pastEdge(y, w.bed_.height);
    burned = w.burned_;
    outside = w.outside_;
    xPast = xOut(s.pos.x);
    gDue = s.g != 1;
    if (feed != s.lastFeed) {
      s.lastFeed = feed;
      s.lastQf = toThousandths(feed);
    }
    fDue = s.lastQf != s.qf;
  }

  [[gnu::always_inline]] void store() {
    flushCompact();
    flushSteps();
    w.text_.ended(at, lines);
    w.compact_.state() = cs;
    w.said_ = s;
    w.burned_ = burned;
    w.outside_ = outside;
  }

  [[gnu::always_inline]] void flushCompact() {
    appendTo(w.compactBytes_, room.compact, size_t(cAt - room.compact));
    cAt = room.compact;
  }
  [[gnu::always_inline]] void flushSteps() {
    handSteps(w.motion_, room.step, steps);
    steps = 0;
  }
  [[gnu::noinline]] static void appendTo(std::string& to, const char* bytes, size_t n) { to.append(bytes, n); }
  [[gnu::noinline]] static void handSteps(PlannerThread::Chunk& to, const PlannerThread::Step* step, size_t n) {
    to.steps.insert(to.steps.end(), step, step + n);
    to.kinds.insert(to.kinds.end(), n, PlannerThread::kFeed);
  }
  // The compact writer's own road, for a move that is not short.
  [[gnu::noinline]] static void addAny(CompactMoveWriter& writer, CompactMoveWriter::State& cs, BurnMove m) {
    writer.state() = cs;
    writer.add(m);
    cs = writer.state();
  }
  bool xOut(double x) const { return pastEdge(x, w.bed_.width); }

  // A burning move to `px` (its numbers in `sx`, or none for an overscan's
  // end) at `power`: moveTo(sx, px, y, 1, power, feed).
  [[gnu::always_inline]] void next(const ScanX* sx, double px, double power) {
    const int64_t qx = sx ? sx->machine : w.machineX(px);
    const bool past = sx ? sx->past : xOut(px);
    if (qx == s.qx) {
      s.pos.x = px;
      xPast = past;
      return;
    }
    if (at > limit) {
      w.text_.ended(at, lines);
      lines = 0;
      at = w.text_.begin();
    }
    if (gDue) {
      *at++ = 'G';
      *at++ = '1';
      s.g = 1;
      gDue = false;
    }
    if (sx && sx->length) {
      std::memcpy(at, sx->text, sizeof sx->text);
      at += sx->length;
    } else {
      *at++ = 'X';
      at = grbl::writeThousandths(at, qx);
    }
    int held = s.held;
    if (power != s.powers[held].power) {
      held ^= 1;
      if (power != s.powers[held].power) s.powers[held] = powerNumbers(power, w.maxPower_);
      s.held = held;
    }
    const Said::PowerNumbers& p = s.powers[held];
    if (p.qs != s.qs) {
      if (p.length) {
        std::memcpy(at, p.text, sizeof p.text);
        at += p.length;
      } else {
        *at++ = 'S';
        at = grbl::writeThousandths(at, p.qs);
      }
      s.qs = p.qs;
    }
    if (fDue) {
      *at++ = 'F';
      at = grbl::writeThousandths(at, s.lastQf);
      s.qf = s.lastQf;
      fDue = false;
    }
    *at++ = '\\';
    *at++ = 'n';
    ++lines;
    s.qx = qx;

    int64_t mx = 0;
    bool xListed = false;
    if (sx) {
      mx = sx->bed;
      xListed = sx->listed;
    } else {
      xListed = grbl::fmtThousandths(px, mx) && std::abs(mx) <= kFarthest;
    }
    if (!xListed) throw CommandError("A shape lies more than a kilometre off the bed. Move it closer to burn it.");
    const BurnMove record{int32_t(mx), yBed, uint16_t(p.fraction), 1};
    if (cAt > room.compact + RunRoom::kCompact - CompactMoveWriter::kLongestAlongRow) flushCompact();
    if (char* end = CompactMoveWriter::addAlongRow(cs, record, cAt)) {
      cAt = end;
    } else {
      flushCompact();
      addAny(w.compact_, cs, record);
    }
    room.step[steps++] = {sx ? sx->machineMM : double(qx) / 1000.0, yMM, feed};
    if (steps == RunRoom::kSteps) flushSteps();
    if (power > 0) {
      burned = true;
      if (!outside && (past || yOut || xPast)) outside = true;
    }
    s.pos.x = px;
    xPast = past;
  }
};

// A point of a run the writer's own way. Given no address of the caller's,
// it leaves the caller's RunWriter unseen by any call.
[[gnu::noinline]] void GcodeWriter::pointTo(const ScanX* sx, double px, double py, int g, double power, double feed) {
  if (sx) moveTo<true>(sx, px, py, g, power, feed);
  else moveTo<false>(nullptr, px, py, g, power, feed);
}

void GcodeWriter::imageRows(const std::vector<ScanX>& xs, const uint8_t* levels, const raster::Grid& grid, int first,
                            int end, const ScanSettings& s, const double (&powerOf)[256], bool& reverseFirst,
                            double feed) {
  const size_t edges = size_t(std::max(0, grid.columns)) + 1;
  if (xs.size() != 2 * edges) throw std::logic_error("the row's x numbers are for another grid");
  RunRoom room;
  RunWriter run(*this, room, feed);
  // Points on the edges take their numbers from `xs`; the overscans, two
  // a run, are worked out as they come.
  struct Points {
    GcodeWriter& w;
    RunWriter& run;
    const ScanX* xs;
    double shift, y, feed;
    bool fast = false;
    [[gnu::always_inline]] void to(double x, int edge, int side, int g, double power) {
      if (side == scan_runs::kOn) w.pointTo(&xs[edge], xs[edge].x, y, g, power, feed);
      else w.pointTo(nullptr, x + shift, y, g, power, feed);
    }
    // After each point moveTo() writes: a part's first burning move is
    // what makes the rest of its run usable.
    [[gnu::always_inline]] void goOnFast() {
      fast = RunWriter::usable(w, y);
      if (fast) run.load();
    }
    [[gnu::always_inline]] void start(double x, int edge, int side) {
      to(x, edge, side, 0, 0);
      goOnFast();
    }
    [[gnu::always_inline]] void next(double x, int edge, int side, double power) {
      if (!fast) {
        to(x, edge, side, 1, power);
        return goOnFast();
      }
      if (side == scan_runs::kOn) run.next(&xs[edge], xs[edge].x, power);
      else run.next(nullptr, x + shift, power);
    }
    [[gnu::always_inline]] void end() {
      if (fast) run.store();
      fast = false;
    }
  };
  scan_runs::forImageRows(
      levels, grid, first, end, s, powerOf,
      reverseFirst, [&](std::span<const scan_runs::Span> spans, double y, bool reverse) __attribute__((always_inline)) {
        Points to{*this, run, xs.data() + (reverse ? edges : 0), scan_runs::lineShift(s, reverse), y, feed};
        scan_runs::emitRuns(spans, reverse, s, to);
      });
}

}  // namespace orva
