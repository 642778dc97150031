#pragma once
// The preview's moves in about a byte each: a photo's scan rows move along
// one y, a few cells at a time, at one power, so each move is said as what
// changed since the one before. The application reads the same bytes
// (readPackedBurn); the rule is written out here once.
//
// Every move is a tag byte, after which come the fields it names. What a
// move leaves out is as the move before had it; before the first move x
// and y are 0, the held power 0 and there is no unit.
//
// Tag below 0x80, a move along the row (y unchanged):
//   bits 0-4  d, -16..15 (two's complement): x moves by d units
//   bits 5-6  0 laser move at power 0, 1 laser move at the held power,
//             2 travel (power 0), 3 laser move at a new power: a uint16
//             follows (little-endian) and is held from then on
// Tag 0x80 and above, any move:
//   bits 0-1  power: 0 none, 1 the held power, 2 a uint16 follows (little-
//             endian) and is held from then on, 3 not used
//   bit 2     kind: 1 laser move, 0 travel
//   bit 3     x changes: its change follows
//   bit 4     y changes: its change follows
//   bit 5     the unit changes after this move: the new unit follows
//   bit 6     must be 0
// Changes are zigzag varints (0, -1, 1, -2 … as 0, 1, 2, 3 …, seven bits a
// byte, low first, the top bit saying more follow), in thousandths of a
// millimetre; the unit is a plain varint, at least 1.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "burn/burn_move.h"

namespace orva {

// A place in the bytes where reading may start, and what a reader holds
// there: after move `move` - 1 (whose x and y these are, with the held
// power), at byte `byte`, with no unit. The bytes from a mark on say a unit
// before any short move, so they read the same whatever came before.
struct CompactMark {
  size_t byte = 0, move = 0;
  int64_t x = 0, y = 0;
  uint16_t power = 0;
};

class CompactMoveWriter {
 public:
  // What the next move is said against: the move before it, the held power
  // and the unit, and how many moves there are.
  struct State {
    int64_t x = 0, y = 0, unit = 0;
    double perUnit = 0;  // 1 / unit
    uint16_t power = 0;
    size_t count = 0;
  };

  explicit CompactMoveWriter(std::string& out) : out_(out) {}
  void add(const BurnMove& m) {
    char bytes[kLongestAlongRow];
    if (char* end = addAlongRow(s_, m, bytes)) {
      out_.append(bytes, size_t(end - bytes));
      return;
    }
    addAny(m);
  }
  // The bytes of a move along the row written at `at` (room for
  // kLongestAlongRow), and where they end; nullptr, with nothing written and
  // `s` as it was, for a move that takes add()'s other road. A photo's moves
  // are nearly all one byte along the row: that road here, without a
  // division. The quotient is exact wherever the unit divides the step, and
  // checked.
  static constexpr size_t kLongestAlongRow = 3;
  static char* addAlongRow(State& s, const BurnMove& m, char* at) {
    if (m.y != s.y || s.unit <= 0) return nullptr;
    const int64_t dx = int64_t(m.x) - s.x;
    const double q = double(dx) * s.perUnit;
    const int64_t d = int64_t(q < 0 ? q - 0.5 : q + 0.5);
    const int mode = m.kind ? (m.power == 0 ? 0 : m.power == s.power ? 1 : 3) : m.power == 0 ? 2 : -1;
    if (mode < 0 || d < -16 || d > 15 || d * s.unit != dx) return nullptr;
    ++s.count;
    s.x = m.x;
    *at++ = char((mode << 5) | int(d & 31));
    if (mode == 3) {
      s.power = m.power;
      *at++ = char(m.power & 0xFF);
      *at++ = char(m.power >> 8);
    }
    return at;
  }
  // The state, for a writer that holds it in its own hands for a while and
  // writes the bytes it makes after out's.
  State& state() { return s_; }
  size_t count() const { return s_.count; }
  // Goes on as `other` left off, with `more` moves counted: `other` wrote
  // what follows this one's bytes, having forgotten its unit (below) where
  // this one's bytes end.
  void continueAs(const CompactMoveWriter& other, size_t more) {
    s_.x = other.s_.x;
    s_.y = other.s_.y;
    setUnit(other.s_.unit);
    s_.power = other.s_.power;
    s_.count += more;
  }
  // No short moves until a unit is said again: what follows then reads the
  // same whatever unit the bytes before left.
  void forgetUnit() { setUnit(0); }

 private:
  void addAny(const BurnMove& m);
  void setUnit(int64_t unit) {
    s_.unit = unit;
    s_.perUnit = unit > 0 ? 1.0 / double(unit) : 0;
  }
  void putPower(uint16_t power);
  std::string& out_;
  State s_;
};

class CompactMoveReader {
 public:
  explicit CompactMoveReader(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  // From `mark` on (a byte inside `bytes`).
  CompactMoveReader(std::string_view bytes, const CompactMark& mark)
      : at_(bytes.data() + std::min(mark.byte, bytes.size())),
        end_(bytes.data() + bytes.size()),
        x_(mark.x),
        y_(mark.y),
        power_(mark.power) {}
  // The next move; false at the end of the bytes or at a tag or field that
  // breaks the rule (then `m` is left as it was).
  bool next(BurnMove& m) {
    // A step along the row at no power, the held one or as travel: most
    // moves of a photo, read here without a call; the rest, and anything
    // out of the rule, by nextAny().
    if (at_ != end_ && uint8_t(*at_) < 0x60 && unit_ != 0) {
      const auto tag = uint8_t(*at_);
      const int64_t x = x_ + shortStep(tag) * unit_;
      if (x >= INT32_MIN && x <= INT32_MAX) {
        ++at_;
        x_ = x;
        const int mode = tag >> 5;
        m = BurnMove{int32_t(x), int32_t(y_), mode == 1 ? power_ : uint16_t(0), uint8_t(mode == 2 ? 0 : 1)};
        return true;
      }
    }
    return nextAny(m);
  }

 private:
  // The signed steps along the row, in units, of a short move's tag.
  static int64_t shortStep(uint8_t tag) { return int64_t(tag & 31) - (tag & 16 ? 32 : 0); }
  bool nextAny(BurnMove& m);
  bool varint(uint64_t& v);
  bool power();  // a uint16, held from then on
  const char* at_;
  const char* end_;
  int64_t x_ = 0, y_ = 0, unit_ = 0;
  uint16_t power_ = 0;
};

}  // namespace orva
