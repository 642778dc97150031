#pragma once
// Burn preparation: a design (or a material test) to the G-code of a job, the
// moves the preview draws and the time the controller will take.

#include <string>
#include <utility>
#include <vector>

#include "burn/compact_moves.h"
#include "burn/gcode_writer.h"
#include "document.h"
#include "gcode/estimate.h"

namespace orva {

struct ScanOffsetRow {
  double speed = 0, offset = 0;
};

// The two-way offset at `speed`: between two measured speeds the value in
// between, beyond the ends the nearest row's; 0 without rows.
double scanOffsetAt(std::vector<ScanOffsetRow> rows, double speed);

struct BurnOptions {
  std::vector<ScanOffsetRow> scanOffsets;
  RotarySettings rotary;
  MachineLimits limits;
  MoveForm moveForm = MoveForm::records;
  // Writers of a photo's G-code beside this thread (0: one per core this
  // process may use, none on one core), each a part of `partRows` rows at a
  // time (0: this thread writes it alone). The G-code is the same whatever
  // these are. Four rows a part: each part is handed on twice (claimed and
  // joined) and its moves once more to the planner, and with two rows the
  // big photo's threads woke each other some 3,400 times a burn; with eight
  // the parts in flight hold the memory of a few rows more.
  unsigned partWriters = 0;
  int partRows = 4;
};

// The moves of a packed reply, read in the reply itself while the engine
// holds this (see SharedReplies): one copy for the caller and the engine.
class SharedMoves {
 public:
  SharedMoves() = default;
  // `count` moves from `first` on: as records, or in `compactBytes` bytes
  // of the compact form, which can be read from each of `marks` on too
  // (their bytes counted from `first`).
  SharedMoves(const char* reply, size_t first, size_t count, size_t compactBytes = 0,
              std::vector<CompactMark> marks = {});
  SharedMoves(SharedMoves&& o) noexcept { *this = std::move(o); }
  SharedMoves& operator=(SharedMoves&& o) noexcept;
  ~SharedMoves() { letGo(); }

  bool any() const { return reply_ != nullptr; }
  // `f(move)` for each move in burn order; none when the reply did not
  // reach the caller.
  template <class F>
  void forEach(F&& f) const {
    forEachIn(0, stretches(), [&](size_t, const BurnMove& m) { f(m); });
  }
  size_t count() const { return count_; }
  // The moves in stretches that can each be read on their own, in order:
  // one, unless the compact form was written in parts.
  size_t stretches() const { return compactBytes_ == 0 ? 1 : marks_.size() + 1; }
  // The first move of stretch `k` (count() for k = stretches()).
  size_t stretchStart(size_t k) const {
    if (k == 0) return 0;
    return compactBytes_ == 0 || k > marks_.size() ? count_ : std::min(count_, marks_[k - 1].move);
  }
  // `f(i, move)` for each move i of stretches [from, to); false when the
  // reply did not reach the caller or its bytes end or break the rule
  // before the stretches do (the moves read so far were given).
  template <class F>
  bool forEachIn(size_t from, size_t to, F&& f) const {
    if (!reply_ || !sharedReplies().readable(reply_)) return false;
    const size_t first = stretchStart(from), end = stretchStart(to);
    if (first >= end) return true;
    if (compactBytes_ == 0) {
      const auto* records = reinterpret_cast<const BurnMove*>(reply_ + first_);
      for (size_t i = first; i < end; ++i) f(i, records[i]);
      return true;
    }
    const std::string_view bytes(reply_ + first_, compactBytes_);
    CompactMoveReader read = from == 0 ? CompactMoveReader(bytes) : CompactMoveReader(bytes, marks_[from - 1]);
    BurnMove m{};
    for (size_t i = first; i < end; ++i) {
      if (!read.next(m)) return false;
      f(i, m);
    }
    return true;
  }

 private:
  void letGo();
  const char* reply_ = nullptr;
  size_t first_ = 0, count_ = 0, compactBytes_ = 0;
  std::vector<CompactMark> marks_;
};

struct PreparedBurn {
  std::string name = "Design";
  // The reply as far as it is written: its head and the G-code (see
  // GcodeWriter); burnReplyJson completes it.
  std::string reply;
  Bed bed;
  std::vector<BurnMove> moves;  // in burn order, unless shared or compact
  MoveForm moveForm = MoveForm::records;
  std::string compactMoves;  // in the compact form, when prepared so
  size_t compactCount = 0;
  std::vector<CompactMark> compactMarks;  // where its parts start
  SharedMoves shared;                     // the moves once a packed reply holds them
  template <class F>
  void forEachMove(F&& f) const {
    if (shared.any()) return shared.forEach(f);
    for (const BurnMove& m : moves) f(m);
  }
  double estimatedSeconds = 0;
  std::vector<std::pair<std::string, std::string>> layers;  // name, detail in burn order
  bool rotary = false, startsAtLaserPosition = false, outsideBed = false;
  std::vector<std::string> skipped;
  size_t lines = 0;
};

// Throws CommandError with a sentence when nothing would burn.
PreparedBurn prepareBurn(const Document& doc, const BurnOptions& options, const std::string& name = "Design");

// The whole reply of "prepareBurn" and "materialTest", {"ok": {...}}, as JSON
// text: `burn.reply` completed and handed over (it is left empty).
//
// `packed`: the moves are not listed in the JSON but counted ("packedMoves":
// n), and follow the JSON text after one zero byte, padded with zeros to a
// multiple of 4 bytes from the reply's start: n moves of 12 bytes each,
// little-endian (int32 x, int32 y in thousandths of a millimetre, uint16
// power in thousandths, uint8 kind, one zero byte). Millions of moves take a
// fifth of the room they take as text, and are read without parsing. They
// move into the reply: `burn.moves` is left empty, and `burn.shared` reads
// them there once the reply is handed out.
//
// A burn prepared with MoveForm::compact is always written so: the moves
// are counted ("compactMoves": n) and their bytes (burn/compact_moves.h)
// follow the JSON text right after its zero byte, to the reply's end.
std::string burnReplyJson(PreparedBurn& burn, bool packed = false);

// The one-line summary of a layer's burn settings, as the layer list shows it.
std::string layerDetail(const Layer& layer);

}  // namespace orva
