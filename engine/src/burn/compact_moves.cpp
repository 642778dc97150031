#include "burn/compact_moves.h"

#include <climits>
#include <cstdlib>
#include <numeric>

namespace orva {

namespace {

// Units are picked from the moves along a row, which a photo's cells make a
// few tenths of a millimetre; a unit this small says little, and one larger
// than this is no row's cell.
constexpr int64_t kTinyUnit = 8;
constexpr int64_t kLargestUnit = int64_t(1) << 20;

void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(char(uint8_t(v) | 0x80));
    v >>= 7;
  }
  out.push_back(char(v));
}

uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }

// The unit that lets the next moves along this row be short, when `dx`
// could not be: 0 for none (keep the unit there is).
int64_t unitFor(int64_t unit, int64_t dx) {
  const int64_t a = std::abs(dx);
  if (a == 0 || a > kLargestUnit) return 0;
  int64_t next = 0;
  if (unit == 0) next = a;
  else if (dx % unit != 0) next = std::gcd(unit, a);
  else if (unit < kTinyUnit) next = a;  // a step the unit divides but that is too far for it
  if (next != 0 && next < kTinyUnit) next = a;
  return next == unit ? 0 : next;
}

}  // namespace

void CompactMoveWriter::addAny(const BurnMove& m) {
  ++s_.count;
  const int64_t dx = int64_t(m.x) - s_.x, dy = int64_t(m.y) - s_.y;
  s_.x = m.x;
  s_.y = m.y;
  const int power = m.power == 0 ? 0 : m.power == s_.power ? 1 : 2;
  if (dy == 0 && s_.unit > 0 && dx % s_.unit == 0) {
    const int mode = m.kind ? (power == 2 ? 3 : power) : power == 0 ? 2 : -1;
    const int64_t d = dx / s_.unit;
    if (mode >= 0 && d >= -16 && d <= 15) {
      out_.push_back(char((mode << 5) | int(d & 31)));
      if (mode == 3) putPower(m.power);
      return;
    }
  }
  const int64_t unit = dy == 0 ? unitFor(s_.unit, dx) : 0;
  out_.push_back(char(0x80 | power | (m.kind ? 4 : 0) | (dx ? 8 : 0) | (dy ? 16 : 0) | (unit ? 32 : 0)));
  if (power == 2) putPower(m.power);
  if (dx) putVarint(out_, zigzag(dx));
  if (dy) putVarint(out_, zigzag(dy));
  if (unit) {
    putVarint(out_, uint64_t(unit));
    setUnit(unit);
  }
}

void CompactMoveWriter::putPower(uint16_t power) {
  s_.power = power;
  out_.push_back(char(power & 0xFF));
  out_.push_back(char(power >> 8));
}

bool CompactMoveReader::power() {
  if (end_ - at_ < 2) return false;
  power_ = uint16_t(uint8_t(at_[0]) | uint8_t(at_[1]) << 8);
  at_ += 2;
  return true;
}

bool CompactMoveReader::varint(uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at_ == end_) return false;
    const auto b = uint8_t(*at_++);
    v |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

bool CompactMoveReader::nextAny(BurnMove& m) {
  if (at_ == end_) return false;
  const auto tag = uint8_t(*at_++);
  int64_t x = x_, y = y_, unit = unit_;
  uint16_t power = 0;
  uint8_t kind = 1;
  // Positions stay within 32 bits, so a step that would leave them is no
  // step of the rule, and no sum below overflows.
  auto step = [](int64_t& at, uint64_t z) {
    if (z > (uint64_t(1) << 34)) return false;
    at += int64_t(z >> 1) ^ -int64_t(z & 1);
    return at >= INT32_MIN && at <= INT32_MAX;
  };
  if (tag < 0x80) {
    const int mode = tag >> 5;
    if (unit == 0 || (mode == 3 && !this->power())) return false;
    x += shortStep(tag) * unit;
    if (x < INT32_MIN || x > INT32_MAX) return false;
    power = mode == 1 || mode == 3 ? power_ : 0;
    kind = mode == 2 ? 0 : 1;
  } else {
    const int form = tag & 3;
    if ((tag & 0x40) || form == 3) return false;
    if (form == 2 && !this->power()) return false;
    power = form == 0 ? 0 : power_;
    kind = (tag >> 2) & 1;
    uint64_t v = 0;
    if ((tag & 8) && !(varint(v) && step(x, v))) return false;
    if ((tag & 16) && !(varint(v) && step(y, v))) return false;
    if (tag & 32) {
      if (!varint(v) || v == 0 || v > uint64_t(kLargestUnit)) return false;
      unit = int64_t(v);
    }
  }
  x_ = x;
  y_ = y;
  unit_ = unit;
  m = BurnMove{int32_t(x), int32_t(y), power, kind};
  return true;
}

}  // namespace orva
