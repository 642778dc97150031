#pragma once
// Writes GRBL 1.1 laser-mode G-code for a burn, and beside it the same motion
// twice more: as the preview's move list (bed millimetres) and as the
// machine moves the time estimate plans as they come. Words that did not
// change (G, X, Y, S, F) are left out, so files stay small. The G-code goes
// straight into the reply that carries it (see ReplyTextSink).

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "burn/burn_move.h"
#include "burn/compact_moves.h"
#include "burn/reply_text_sink.h"
#include "burn/scan_rows.h"
#include "document.h"
#include "gcode/estimate.h"
#include "gcode/planner_thread.h"

namespace orva {

struct RotarySettings {
  bool enabled = false;
  bool chuck = false;  // kind "chuck" (else "roller")
  bool axisA = false;  // plugged into the A axis (else the Y motor)
  double mmPerRotation = 100, rollerDiameter = 20, objectDiameter = 80;
  // Machine Y (or A) units per millimetre round the object.
  double scale() const;
};

// The room of the last burn's moves once the next burn replaces it.
KeptRoom<std::vector<BurnMove>>& movesRoom();

// How the preview's moves are kept: as records, or in the compact bytes of
// burn/compact_moves.h (the list is then never held as records).
enum class MoveForm { records, compact };

// The numbers of one x a photo's scan rows move to, row after row, worked
// out once for the job (GcodeWriter::scanXs) instead of at every move.
struct ScanX {
  double x;          // bed millimetres
  int64_t machine;   // thousandths, the origin taken off
  double machineMM;  // machine / 1000, as the estimate takes it
  int32_t bed;       // thousandths, as the preview lists it
  bool listed;       // within the list's reach (a kilometre off the bed)
  uint8_t length;    // of its X word in `text`; 0 when too long to keep there
  bool past;         // beyond the bed's left or right edge (and its slack)
  char text[16];
};

class GcodeWriter {
 public:
  // `origin` is subtracted from every bed point (the job's anchor when it
  // burns at the laser's position); `maxPower` is the S value of 100 %.
  // The G-code follows `head` in out().
  GcodeWriter(double maxPower, Point origin, const RotarySettings& rotary, const Bed& bed,
              const MachineLimits& limits = {}, std::string_view head = {}, MoveForm form = MoveForm::records);

  void comment(std::string_view text);  // cleaned to one printable line
  void raw(std::string_view line);      // a whole command such as "M8"
  void laserOn();                       // dynamic power (M4), beam at 0 until the first cut
  void lowerZ(double mm);               // relative Z move down (passes)
  void raiseZ(double mm);               // and back up
  // Room for this many more moves, in the list and in out() (with room for
  // the reply to list them after the G-code).
  void reserve(size_t moves);
  void travel(Point p);
  // A move with the laser at `power` percent (0: moving with the beam off).
  void cut(Point p, double power, double feed);
  Point position() const { return said_.pos; }
  // The numbers of each x in `xs` (imageRowXs(), for imageRows() below).
  std::vector<ScanX> scanXs(const std::vector<double>& xs) const;
  // Image rows [first, end) of `grid` written straight from their spans,
  // each point's numbers taken from `xs`: the very moves that travel() and
  // cut() at `feed` would write from the strokes of orva::imageRows, with
  // no stroke made or handed on for each line.
  void imageRows(const std::vector<ScanX>& xs, const uint8_t* levels, const raster::Grid& grid, int first, int end,
                 const ScanSettings& s, const double (&powerOf)[256], bool& reverseFirst, double feed);

  // The head and the G-code as the inside of a JSON string.
  std::string& out() { return text_.owned(); }
  std::vector<BurnMove>& moves() { return moves_; }
  // The moves in the compact form, and how many they are.
  std::string& compactMoves() { return compactBytes_; }
  size_t compactCount() const { return compact_.count(); }
  // Where each part joined in the compact form starts: the moves can be
  // read from there on without those before.
  std::vector<CompactMark>& compactMarks() { return compactMarks_; }
  // The controller's time for everything written; call once, at the end.
  double finishEstimate() { return planner_->finish(); }

  // A writer of a part of this job on another thread: the same settings and
  // height, buffers of its own (its text in `room`, reused), and nothing
  // known of where the head is. What its moves up to and with its first
  // burning one write depends on the moves before them, so these are only
  // noted: join() writes them here, as this writer's own, and takes the
  // rest as the part wrote it (from then on the part's state is this one's).
  // A part's moves for the estimate are all at the part's height, none
  // stopping or dwelling: written in the planner's own form, join() hands
  // them to it whole, and its room comes back from the planner emptied.
  struct PartRoom {
    std::string text, compact;
    std::vector<BurnMove> records;
    PlannerThread::Chunk motion;
  };
  std::unique_ptr<GcodeWriter> part(PartRoom room) const;
  // `part` written after everything so far; its room is handed back, empty.
  PartRoom join(GcodeWriter& part);
  bool outsideBed() const { return outside_; }
  bool burned() const { return burned_; }
  size_t lines() const { return text_.lines(); }
  // Machine coordinates where the head starts (the origin itself).
  Point start() const { return {0, 0}; }

 private:
  int64_t machineX(double x) const;
  int64_t machineY(double y) const;
  void move(double px, double py, int g, double power, double feed);
  template <bool kScan>
  [[gnu::always_inline]] inline void moveTo(const ScanX* sx, double px, double py, int g, double power, double feed);
  struct RunWriter;  // a photo's runs, from state held in locals
  struct RunRoom;
  void pointTo(const ScanX* sx, double px, double py, int g, double power, double feed);
  struct PartOf {};
  GcodeWriter(const GcodeWriter& job, PartRoom room, PartOf);
  void plan(const MotionMove& m);
  // A part's move is a store or two in its own chunk, written where the move
  // is made: as a call it saved and restored the registers the job's path
  // needs, which cost more than the store.
  [[gnu::always_inline]] void plan(double x, double y, double feed, bool rapid) {
    if (isPart_) return motion_.add(x, y, feed, rapid);
    planJob(x, y, feed, rapid);
  }
  [[gnu::noinline]] void planJob(double x, double y, double feed, bool rapid);
  void stepZ(double dz);  // a relative G0 Z move
  void planZ(double dz);  // the same, for the estimate

  double maxPower_;
  Point origin_;
  RotarySettings rotary_;
  double yScale_ = 1;
  char yWord_ = 'Y';
  Bed bed_;
  ReplyTextSink text_;
  std::vector<BurnMove> moves_;
  MoveForm form_;
  std::string compactBytes_;
  CompactMoveWriter compact_{compactBytes_};
  std::vector<CompactMark> compactMarks_;
  std::optional<PlannerThread> planner_;  // none in a part
  // A part's: its planner moves, the moves noted for join(), and where its
  // own output starts once it knows where the head is.
  struct Noted {
    double x, y;
    int g;
    double power, feed;
  };
  struct Marks {
    size_t text = 0, lines = 0, records = 0, compact = 0, compactCount = 0, motion = 0;
  };
  bool isPart_ = false, known_ = false;
  PlannerThread::Chunk motion_;
  std::vector<Noted> noted_;
  Marks marks_;
  // What the G-code has said so far, which decides the words the next move
  // leaves out: a part starts blank and hands all of it over when joined.
  struct Said {
    Point pos{0, 0};
    // Last written machine position, thousandths; unknown until the first
    // move, which therefore names both axes wherever the head happens to be.
    int64_t qx = INT64_MIN, qy = INT64_MIN;
    int g = -1;
    int64_t qs = -1, qf = -1;  // last S and F, thousandths
    // The last two powers asked for (a photo's rows go from a cell's power
    // to the beam off and back) and the last feed, and what they came to.
    struct PowerNumbers {
      double power = std::nan("");
      int64_t qs = 0, fraction = 0;
      uint8_t length = 0;  // of the S word in `text`, 0 when too long to keep there
      char text[16] = {};
    } powers[2];
    int held = 0;  // the one of them asked for last
    double lastFeed = std::nan("");
    int64_t lastQf = 0;
    struct YNumbers {
      double y = std::nan("");  // bed y they were worked out for
      int64_t machine = 0, bed = 0;
      double machineMM = 0;
      bool listed = false;
    } yAt;
  } said_;
  // The numbers of a power the writer holds neither of.
  [[gnu::noinline]] static Said::PowerNumbers powerNumbers(double power, double maxPower);
  double z_ = 0;  // height below the start, mm, as the passes stepped it
  bool outside_ = false, burned_ = false;
};

// The shared G-code number rule (at most three decimals, no trailing zeros,
// never "-0"); the second form writes a value already held in thousandths,
// which is how the writer keeps positions so that equal values compare equal.
void appendFixed3(std::string& out, double value);
void appendThousandths(std::string& out, int64_t q);

}  // namespace orva
