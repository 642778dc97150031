#include "design/prepared_burn.h"

#include <QByteArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "engine.h"
#include "json_reader.h"

namespace {
const std::vector<std::string> kMovesPath{"ok", "moves"};

// Past this size a second thread pays for itself many times over.
constexpr size_t kTwoThreadsFrom = size_t(1) << 20;

// The share (in hundredths) of a flat move list read by the second thread.
// The rest of a photo job's reply, its G-code text above all, costs this
// thread about as much as most of the moves cost the other (measured with
// bench_design's ReadPhotoBurnReply), so it reads only the last fifth.
constexpr size_t kMoverShare = 80;

// The reply's tree and its moves, checked and made into the burn.
PreparedBurn finish(Json root, std::vector<double> moves) {
  PreparedBurn out;
  out.moves = std::move(moves);
  if (!root.is_object()) throw std::runtime_error("The engine's reply is not a JSON object.");
  if (auto e = root.find("error"); e != root.end())
    throw EngineError(e->is_string() ? e->get<std::string>() : e->dump());
  auto ok = root.find("ok");
  if (ok == root.end() || !ok->is_object()) throw std::runtime_error("The engine's prepared burn is not an object.");
  out.burn = std::move(*ok);
  if (!out.burn.contains("name") || !out.burn["name"].is_string())
    throw std::runtime_error("The engine's prepared burn has no name.");
  out.burn.erase("moves");  // a "moves" that was no list
  out.moves.resize(out.moves.size() / 4 * 4);
  if (out.moves.capacity() > out.moves.size() + out.moves.size() / 4) out.moves.shrink_to_fit();
  return out;
}

PreparedBurn readInOnePass(std::string_view text) {
  std::vector<double> moves;
  JsonTap tap{kMovesPath, &moves};
  Json root = readJson(text, &tap);
  return finish(std::move(root), std::move(moves));
}

}  // namespace

// The moves are most of the work, so a flat list of them is cut at a comma:
// the second thread reads the first part, this one the rest of the reply
// (stepping over the list) and then the last part. Any failure or doubt
// gives nothing, for the one pass to give the outcome, its error included.
std::optional<PreparedBurn> readPreparedBurnOnTwoThreads(std::string_view text) {
  const auto span = findList(text, kMovesPath);
  if (!span) return std::nullopt;
  size_t cut = span->end - 1;  // the closing bracket: no cut
  if (span->flat) {
    const size_t middle = span->first + (span->end - span->first) * kMoverShare / 100;
    if (const void* comma = std::memchr(text.data() + middle, ',', span->end - 1 - middle))
      cut = size_t(static_cast<const char*>(comma) - text.data());
  }
  std::vector<double> moves;
  bool movesRead = false;
  std::thread mover([&] {
    try {
      if (span->flat) {
        // Room for both parts at once: in a flat list the commas count the
        // elements, and a vector grown or shrunk later copies them all.
        moves.reserve(size_t(std::count(text.data() + span->first, text.data() + span->end, ',')) + 1);
        readFlatListPart(text, span->first + 1, cut, moves);
      } else {
        readListNumbers(text, *span, int(kMovesPath.size()) + 1, moves);
      }
      movesRead = true;
    } catch (const std::exception&) {
    }
  });
  std::optional<Json> root;
  std::vector<double> rest;
  bool steppedOver = false;
  try {
    std::vector<double> unused;
    JsonTap tap{kMovesPath, &unused};
    tap.elsewhere = std::make_pair(span->first, span->end);
    root = readJson(text, &tap);
    steppedOver = tap.found && tap.elsewhere;
    if (steppedOver && cut + 1 < span->end) {
      rest.reserve(size_t(std::count(text.data() + cut + 1, text.data() + span->end, ',')) + 1);
      readFlatListPart(text, cut + 1, span->end - 1, rest);
    }
  } catch (const std::exception&) {
    root.reset();
  }
  mover.join();
  if (!root || !movesRead || !steppedOver) return std::nullopt;
  moves.insert(moves.end(), rest.begin(), rest.end());
  try {
    return finish(std::move(*root), std::move(moves));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// The engine's compact moves (its burn/compact_moves.h has the rule): each
// a tag byte and the fields it names, what it leaves out as the move before
// had it. Raises when the bytes end before `n` moves or break the rule.
std::vector<double> readCompactMoves(std::string_view bytes, size_t n) {
  auto broken = [] { return std::runtime_error("The engine's compact moves are cut short or broken."); };
  // Every move takes a byte at least.
  if (bytes.size() < n) throw broken();
  std::vector<double> moves(n * 4);
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = at + bytes.size();
  auto varint = [&] {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at == end) throw broken();
      const unsigned char b = *at++;
      v |= uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    throw broken();
  };
  // Positions stay within 32 bits: so do the sums, checked as they come.
  auto step = [&](int64_t& v) {
    const uint64_t z = varint();
    if (z > (uint64_t(1) << 34)) throw broken();
    v += int64_t(z >> 1) ^ -int64_t(z & 1);
    if (v < INT32_MIN || v > INT32_MAX) throw broken();
  };
  int64_t x = 0, y = 0, unit = 0;
  unsigned held = 0;
  auto newPower = [&] {
    if (end - at < 2) throw broken();
    held = unsigned(at[0]) | unsigned(at[1]) << 8;
    at += 2;
  };
  for (size_t i = 0; i < n; ++i) {
    if (at == end) throw broken();
    const unsigned char tag = *at++;
    unsigned power = 0, kind = 1;
    if (tag < 0x80) {
      const int mode = tag >> 5;
      if (unit == 0) throw broken();
      if (mode == 3) newPower();
      x += (int64_t(tag & 31) - (tag & 16 ? 32 : 0)) * unit;
      if (x < INT32_MIN || x > INT32_MAX) throw broken();
      power = mode == 1 || mode == 3 ? held : 0;
      kind = mode == 2 ? 0 : 1;
    } else {
      const int form = tag & 3;
      if ((tag & 0x40) || form == 3) throw broken();
      if (form == 2) newPower();
      power = form == 0 ? 0 : held;
      kind = (tag >> 2) & 1;
      if (tag & 8) step(x);
      if (tag & 16) step(y);
      if (tag & 32) {
        const uint64_t u = varint();
        if (u == 0 || u > (uint64_t(1) << 20)) throw broken();
        unit = int64_t(u);
      }
    }
    // Thousandths over 1000, as the records below are read.
    moves[i * 4] = double(x) / 1000.0;
    moves[i * 4 + 1] = double(y) / 1000.0;
    moves[i * 4 + 2] = power / 1000.0;
    moves[i * 4 + 3] = kind;
  }
  return moves;
}

}  // namespace

std::optional<PreparedBurn> readPackedBurn(std::string_view text) {
  const size_t end = text.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  Json root = readJson(text.substr(0, end));
  Json* ok = root.is_object() && root.contains("ok") ? &root["ok"] : nullptr;
  const bool compact = ok && ok->is_object() && ok->contains("compactMoves");
  const char* key = compact ? "compactMoves" : "packedMoves";
  const Json* count = ok && ok->is_object() && ok->contains(key) ? &(*ok)[key] : nullptr;
  if (!count || !count->is_number_unsigned())
    throw std::runtime_error("The engine's packed reply does not count its moves.");
  const size_t n = count->get<size_t>();
  if (compact) {
    std::vector<double> moves = readCompactMoves(text.substr(end + 1), n);
    ok->erase(key);
    return finish(std::move(root), std::move(moves));
  }
  constexpr size_t kMoveBytes = 12;
  const size_t first = (end + 1 + 3) / 4 * 4;
  if (first > text.size() || (text.size() - first) / kMoveBytes < n)
    throw std::runtime_error("The engine's packed reply is shorter than its moves.");
  static_assert(std::endian::native == std::endian::little, "the packed moves are little-endian");
  std::vector<double> moves(n * 4);
  const auto* at = reinterpret_cast<const unsigned char*>(text.data() + first);
  // Thousandths over 1000 are the doubles the list's text reads as: both are
  // the nearest double to the same decimal.
  for (size_t i = 0; i < n; ++i, at += kMoveBytes) {
    int32_t x, y;
    uint16_t power;
    std::memcpy(&x, at, 4);
    std::memcpy(&y, at + 4, 4);
    std::memcpy(&power, at + 8, 2);
    moves[i * 4] = x / 1000.0;
    moves[i * 4 + 1] = y / 1000.0;
    moves[i * 4 + 2] = power / 1000.0;
    moves[i * 4 + 3] = at[10];
  }
  ok->erase(key);
  return finish(std::move(root), std::move(moves));
}

PreparedBurn readPreparedBurn(std::string_view text, BurnReading how) {
  if (auto packed = readPackedBurn(text)) return std::move(*packed);
  if (how == BurnReading::twoThreads || (how == BurnReading::twoThreadsIfBig && text.size() >= kTwoThreadsFrom))
    if (auto burn = readPreparedBurnOnTwoThreads(text)) return std::move(*burn);
  return readInOnePass(text);
}

QImage decodeRgbaBase64(std::string_view text, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const qsizetype bytes = qsizetype(width) * height * 4;
  if (qsizetype(text.size()) / 4 * 3 < bytes) return {};
  // Qt's decoder, in place in the one copy of the text.
  auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() < bytes) return {};
  QImage image(width, height, QImage::Format_RGBA8888);
  if (image.isNull() || image.sizeInBytes() != bytes) return {};
  std::memcpy(image.bits(), decoded.decoded.constData(), size_t(bytes));
  // Same pixel size: turned in place, no second buffer.
  image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return image;
}

BurnRaster renderBurnRaster(Engine& engine, double pixelsPerMM, bool travel) {
  BurnRaster out;
  try {
    EngineReplyBytes text = engine.callBytes("renderBurn", Json{{"pixelsPerMM", pixelsPerMM}, {"travel", travel}});
    Json reply = readJson(text.text());
    text.release();
    const Json& ok = reply.at("ok");
    const std::string& rgba = ok.at("rgba").get_ref<const std::string&>();
    out.image = decodeRgbaBase64(rgba, ok.at("width").get<int>(), ok.at("height").get<int>());
  } catch (const std::exception&) {
    out.image = QImage();  // an error reply or a malformed one: the move drawing stays
  }
  return out;
}

BurnRasterOrder startBurnRaster(Engine& engine, double pixelsPerMM, bool travel) {
  BurnRasterOrder order;
  order.pixelsPerMM = pixelsPerMM;
  order.travel = travel;
  order.result =
      QtConcurrent::run([&engine, pixelsPerMM, travel] { return renderBurnRaster(engine, pixelsPerMM, travel); });
  return order;
}
