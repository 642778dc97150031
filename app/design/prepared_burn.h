#pragma once
// A prepared burn as the burn preview takes it: the engine's reply map
// without its move list, and the moves in one compact array. A photo job has
// millions of moves: they are read straight from the reply into the array,
// never into a JSON tree, so the reading can run on a worker thread and
// costs a fraction of a tree's time and memory.

#include <QFuture>
#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json.h"

class Engine;

// The engine's raster of its last prepared burn, decoded into the form the
// screen paints fastest; a null image when the engine could not draw it.
struct BurnRaster {
  QImage image;
};

// A raster asked for at one resolution and travel setting, being made on a
// worker thread.
struct BurnRasterOrder {
  double pixelsPerMM = 0;
  bool travel = false;
  QFuture<BurnRaster> result;
};

// "renderBurn" and the decoding of its reply, on the calling thread.
BurnRaster renderBurnRaster(Engine& engine, double pixelsPerMM, bool travel);
// The same on a worker thread. The engine keeps the last prepared burn, so
// this can start as soon as "prepareBurn" has answered, while its reply text
// is still being read.
BurnRasterOrder startBurnRaster(Engine& engine, double pixelsPerMM, bool travel);

// The reply's "rgba" (base64 of width x height RGBA pixels) decoded straight
// into the image; a null image when the text is short or not base64.
QImage decodeRgbaBase64(std::string_view base64, int width, int height);
// The whole reply text of "renderBurn" as its image; a null image for an
// error reply or a malformed one. The engine writes the pixels' text first:
// it is decoded where it lies and only the rest goes through the JSON
// reader, so the 20 MB of a big raster are never copied. Any other shape is
// read as a whole tree. A reply asked for with "packedRaster" (its JSON,
// counting the pixels' bytes, a zero byte, then from the next multiple of 4
// the RGBA bytes) is read from those bytes.
QImage readBurnRaster(std::string_view replyText);

// The moves of a prepared burn: where each ends (x, y in mm), its power (a
// fraction of full) and its kind (0 a travel move, 1 a laser move).
// A packed reply's moves are kept as its records give them, thousandths in
// 12 bytes a move, and made into doubles only as they are read; a listed
// reply's numbers, which may be any doubles, are kept as they were read.
class BurnMoves {
 public:
  struct Move {
    double x, y, power, kind;
  };
  // One move in thousandths (of a mm, of full power), as the packed reply
  // carries it.
  struct Record {
    int32_t x, y;
    uint16_t power;
    uint8_t kind, unused;
  };

  BurnMoves() = default;
  // 4 numbers a move; leftover numbers past the last whole move are dropped.
  explicit BurnMoves(std::vector<double> numbers);
  explicit BurnMoves(std::vector<Record> records);

  size_t size() const { return records_.empty() ? numbers_.size() / 4 : records_.size(); }
  bool empty() const { return size() == 0; }
  Move operator[](size_t i) const {
    if (!records_.empty()) return fromRecord(records_[i]);
    const double* m = &numbers_[i * 4];
    return {m[0], m[1], m[2], m[3]};
  }
  // 4 numbers a move, as the reply's list gives them.
  std::vector<double> numbers() const;
  // The memory the moves take.
  size_t bytes() const { return records_.capacity() * sizeof(Record) + numbers_.capacity() * sizeof(double); }
  bool operator==(const BurnMoves& other) const { return numbers() == other.numbers(); }

 private:
  // Thousandths over 1000 are the doubles the list's text reads as: both are
  // the nearest double to the same decimal.
  static Move fromRecord(const Record& r) { return {r.x / 1000.0, r.y / 1000.0, r.power / 1000.0, double(r.kind)}; }

  std::vector<Record> records_;
  std::vector<double> numbers_;
};

struct PreparedBurn {
  Json burn = Json::object();             // the reply's "ok" map, "moves" left out
  BurnMoves moves;                        // leftover numbers dropped
  std::optional<BurnRasterOrder> raster;  // started before the page exists, if at all
};

// Reads the whole reply text of "prepareBurn" or "materialTest". Raises
// EngineError with the engine's text for an "error" reply, and
// std::runtime_error when the text is not JSON or "ok" is not a map with a
// text "name". A move element that is not a number counts as 0.
//
// A big reply is read on two threads: the move list on one, the rest (the
// G-code text above all) on the calling one. The outcome is the one pass's
// in every case, errors included: any doubt or failure reads it once more
// in one pass.
// A reply asked for with "packedMoves" (its JSON text, a zero byte, then the
// moves as 12-byte records) is read in one pass whatever `how` says: its
// JSON is small, and its moves are copied, not parsed. So is one asked for
// with "compactMoves": its JSON counts the moves ("compactMoves": n) and
// their bytes follow its zero byte, about one a move (the engine's
// burn/compact_moves.h has the rule).
enum class BurnReading { onePass, twoThreads, twoThreadsIfBig };
PreparedBurn readPreparedBurn(std::string_view replyText, BurnReading how = BurnReading::twoThreadsIfBig);
// The two threads' reading alone: nothing when they gave up (no move list,
// text the scan was unsure of, any error), for the one pass to decide.
std::optional<PreparedBurn> readPreparedBurnOnTwoThreads(std::string_view replyText);
// The packed reply alone: nothing when the text holds no zero byte (a plain
// reply); raises as readPreparedBurn does when the packed part is short.
// Compact moves of `besideFrom` bytes or more are read on a second thread
// while the JSON is read; the outcome is the same either way.
inline constexpr size_t kCompactBesideFrom = size_t(1) << 20;
std::optional<PreparedBurn> readPackedBurn(std::string_view replyText, size_t besideFrom = kCompactBesideFrom);
