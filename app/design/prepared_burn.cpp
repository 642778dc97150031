#include "design/prepared_burn.h"

#include <QByteArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <bit>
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
PreparedBurn finish(Json root, BurnMoves moves) {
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
  return out;
}

PreparedBurn readInOnePass(std::string_view text) {
  std::vector<double> moves;
  JsonTap tap{kMovesPath, &moves};
  Json root = readJson(text, &tap);
  return finish(std::move(root), BurnMoves(std::move(moves)));
}

}  // namespace

BurnMoves::BurnMoves(std::vector<double> numbers) : numbers_(std::move(numbers)) {
  numbers_.resize(numbers_.size() / 4 * 4);
  if (numbers_.capacity() > numbers_.size() + numbers_.size() / 4) numbers_.shrink_to_fit();
}

BurnMoves::BurnMoves(std::vector<Record> records) : records_(std::move(records)) {}

std::vector<double> BurnMoves::numbers() const {
  if (records_.empty()) return numbers_;
  std::vector<double> out;
  out.reserve(records_.size() * 4);
  for (size_t i = 0; i < records_.size(); ++i) {
    const Move m = fromRecord(records_[i]);
    out.insert(out.end(), {m.x, m.y, m.power, m.kind});
  }
  return out;
}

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
    return finish(std::move(*root), BurnMoves(std::move(moves)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<PreparedBurn> readPackedBurn(std::string_view text) {
  const size_t end = text.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  Json root = readJson(text.substr(0, end));
  Json* ok = root.is_object() && root.contains("ok") ? &root["ok"] : nullptr;
  const Json* count = ok && ok->is_object() && ok->contains("packedMoves") ? &(*ok)["packedMoves"] : nullptr;
  if (!count || !count->is_number_unsigned())
    throw std::runtime_error("The engine's packed reply does not count its moves.");
  const size_t n = count->get<size_t>();
  constexpr size_t kMoveBytes = 12;
  const size_t first = (end + 1 + 3) / 4 * 4;
  if (first > text.size() || (text.size() - first) / kMoveBytes < n)
    throw std::runtime_error("The engine's packed reply is shorter than its moves.");
  static_assert(std::endian::native == std::endian::little, "the packed moves are little-endian");
  std::vector<BurnMoves::Record> moves;
  moves.reserve(n);
  const auto* at = reinterpret_cast<const unsigned char*>(text.data() + first);
  for (size_t i = 0; i < n; ++i, at += kMoveBytes) {
    int32_t x, y;
    uint16_t power;
    std::memcpy(&x, at, 4);
    std::memcpy(&y, at + 4, 4);
    std::memcpy(&power, at + 8, 2);
    moves.push_back({x, y, power, at[10], 0});
  }
  ok->erase("packedMoves");
  return finish(std::move(root), BurnMoves(std::move(moves)));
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
