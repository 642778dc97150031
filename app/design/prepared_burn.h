#pragma once
// A prepared burn as the burn preview takes it: the engine's reply map
// without its move list, and the moves as one packed array of doubles. A
// photo job has millions of moves: they are read straight from the reply text
// into the array, never into a JSON tree, so the reading can run on a worker
// thread and costs a fraction of a tree's time and memory.

#include <QFuture>
#include <QImage>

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

struct PreparedBurn {
  Json burn = Json::object();             // the reply's "ok" map, "moves" left out
  std::vector<double> moves;              // 4 numbers a move; leftover numbers dropped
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
std::optional<PreparedBurn> readPackedBurn(std::string_view replyText);
