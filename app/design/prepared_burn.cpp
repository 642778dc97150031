#include "design/prepared_burn.h"

#include <QByteArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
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

namespace {

// The engine's compact moves (its burn/compact_moves.h has the rule): each
// a tag byte and the fields it names, what it leaves out as the move before
// had it. Raises when the bytes end before `n` moves or break the rule.
std::vector<BurnMoves::Record> readCompactMoves(std::string_view bytes, size_t n) {
  auto broken = [] { return std::runtime_error("The engine's compact moves are cut short or broken."); };
  // Every move takes a byte at least.
  if (bytes.size() < n) throw broken();
  std::vector<BurnMoves::Record> moves;
  moves.reserve(n);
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
    moves.push_back({int32_t(x), int32_t(y), uint16_t(power), uint8_t(kind), 0});
  }
  return moves;
}

}  // namespace

namespace {

// The count a big compact reply's JSON most likely gives, found without
// reading it: the G-code text before it takes most of the reading, and the
// moves can be read meanwhile. In JSON these bytes are only ever a key: in
// a text their quotes would be escaped. Nothing when not found.
std::optional<size_t> compactCountAhead(std::string_view json) {
  constexpr std::string_view kKey = "\"compactMoves\":";
  const size_t at = json.rfind(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  size_t n = 0;
  const char* from = json.data() + at + kKey.size();
  const auto [stop, error] = std::from_chars(from, json.data() + json.size(), n);
  if (error != std::errc() || stop == from) return std::nullopt;
  return n;
}

}  // namespace

std::optional<PreparedBurn> readPackedBurn(std::string_view text, size_t besideFrom) {
  const size_t end = text.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view json = text.substr(0, end), bytes = text.substr(end + 1);
  // The moves of a big compact reply are read on a second thread while the
  // JSON is read here, for the count it most likely gives. The outcome is
  // the one the JSON's own count gives, errors and their order included:
  // a count that turns out otherwise reads the moves again here.
  struct Beside {
    size_t n = 0;
    std::vector<BurnMoves::Record> moves;
    std::exception_ptr error;
  };
  std::optional<Beside> beside;
  std::thread reader;
  if (bytes.size() >= besideFrom)
    if (const auto n = compactCountAhead(json)) {
      beside.emplace().n = *n;
      reader = std::thread([&b = *beside, bytes] {
        try {
          b.moves = readCompactMoves(bytes, b.n);
        } catch (...) {
          b.error = std::current_exception();
        }
      });
    }
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{reader};
  Json root = readJson(json);
  Json* ok = root.is_object() && root.contains("ok") ? &root["ok"] : nullptr;
  const bool compact = ok && ok->is_object() && ok->contains("compactMoves");
  const char* key = compact ? "compactMoves" : "packedMoves";
  const Json* count = ok && ok->is_object() && ok->contains(key) ? &(*ok)[key] : nullptr;
  if (!count || !count->is_number_unsigned())
    throw std::runtime_error("The engine's packed reply does not count its moves.");
  const size_t n = count->get<size_t>();
  if (compact) {
    if (reader.joinable()) reader.join();
    std::vector<BurnMoves::Record> moves;
    if (beside && beside->n == n) {
      if (beside->error) std::rethrow_exception(beside->error);
      moves = std::move(beside->moves);
    } else {
      moves = readCompactMoves(bytes, n);
    }
    ok->erase(key);
    return finish(std::move(root), BurnMoves(std::move(moves)));
  }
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
  ok->erase(key);
  return finish(std::move(root), BurnMoves(std::move(moves)));
}

PreparedBurn readPreparedBurn(std::string_view text, BurnReading how) {
  if (auto packed = readPackedBurn(text)) return std::move(*packed);
  if (how == BurnReading::twoThreads || (how == BurnReading::twoThreadsIfBig && text.size() >= kTwoThreadsFrom))
    if (auto burn = readPreparedBurnOnTwoThreads(text)) return std::move(*burn);
  return readInOnePass(text);
}

namespace {
// RGBA pixels [from, to) of `in` made into the premultiplied ARGB words
// QImage's own conversion makes, at the same place in `out`.
void premultiply(const uint8_t* in, uint8_t* out, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const uint8_t* p = in + i * 4;
    const QRgb argb = qPremultiply(qRgba(p[0], p[1], p[2], p[3]));
    std::memcpy(out + i * 4, &argb, 4);
  }
}

// Past this many pixels the premultiplying is shared among a few threads.
constexpr size_t kSharedFrom = size_t(1) << 20;
constexpr size_t kHelpers = 4;

// `part(first, end)` over pixels [0, pixels) in a few parts at once.
template <class Part>
void inParts(size_t pixels, const Part& part) {
  const size_t parts = pixels >= kSharedFrom ? kHelpers : 1, step = (pixels + parts - 1) / parts;
  auto run = [&](size_t k) { part(std::min(pixels, k * step), std::min(pixels, (k + 1) * step)); };
  std::vector<std::thread> helpers;
  for (size_t k = 1; k < parts; ++k) helpers.emplace_back(run, k);
  run(0);
  for (auto& t : helpers) t.join();
}
}  // namespace

QImage decodeRgbaBase64(std::string_view text, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const qsizetype bytes = qsizetype(width) * height * 4;
  if (qsizetype(text.size()) / 4 * 3 < bytes) return {};
  // Text past the pixels' own is base64 too, padding only at its end.
  const size_t used = (size_t(bytes) + 2) / 3 * 4;
  auto base64 = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  for (size_t i = used; i < text.size(); ++i)
    if (!base64(text[i]) && !(text[i] == '=' && i + 2 >= text.size())) return {};
  auto decoded =
      QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(used)), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() < bytes) return {};
  QImage image(width, height, QImage::Format_RGBA8888);
  if (image.isNull() || image.sizeInBytes() != bytes) return {};
  std::memcpy(image.bits(), decoded.decoded.constData(), size_t(bytes));
  // Same pixel size: turned in place, no second buffer.
  image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return image;
}

namespace {
// The packed reply's JSON is a few numbers: a zero byte past this is none.
constexpr size_t kPackedHeadAtMost = 1024;

// A reply asked for with "packedRaster": its JSON up to the zero byte at
// `zero`, then from the next multiple of 4 the RGBA bytes it counts.
QImage readPackedRaster(std::string_view text, size_t zero) {
  const Json reply = readJson(text.substr(0, zero));
  const Json& ok = reply.at("ok");
  const int width = ok.at("width").get<int>(), height = ok.at("height").get<int>();
  const size_t bytes = ok.at("packedRaster").get<size_t>(), first = (zero + 1 + 3) / 4 * 4;
  if (width <= 0 || height <= 0 || bytes != size_t(width) * size_t(height) * 4 || first > text.size() ||
      text.size() - first < bytes)
    return {};
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull() || size_t(image.sizeInBytes()) != bytes) return {};
  const auto* in = reinterpret_cast<const uint8_t*>(text.data() + first);
  uint8_t* bits = image.bits();
  inParts(size_t(width) * size_t(height), [&](size_t from, size_t to) { premultiply(in, bits, from, to); });
  return image;
}

// The packed form is what the preview asks for; the base64 form is the
// engine's default, read whole.
QImage readRaster(std::string_view text) {
  if (const size_t zero = text.substr(0, kPackedHeadAtMost).find('\0'); zero != std::string_view::npos)
    return readPackedRaster(text, zero);
  const Json reply = readJson(text);
  const Json& ok = reply.at("ok");
  const std::string& rgba = ok.at("rgba").get_ref<const std::string&>();
  return decodeRgbaBase64(rgba, ok.at("width").get<int>(), ok.at("height").get<int>());
}
}  // namespace

QImage readBurnRaster(std::string_view text) {
  try {
    return readRaster(text);
  } catch (const std::exception&) {
    return {};
  }
}

BurnRaster renderBurnRaster(Engine& engine, double pixelsPerMM, bool travel) {
  BurnRaster out;
  try {
    // Raw pixels: no base64 to write, nor to read.
    EngineReplyBytes text =
        engine.callBytes("renderBurn", Json{{"pixelsPerMM", pixelsPerMM}, {"travel", travel}, {"packedRaster", true}});
    out.image = readBurnRaster(text.text());
  } catch (const std::exception&) {
    out.image = QImage();  // an engine that could not be called: the move drawing stays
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
