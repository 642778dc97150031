#include "design/prepared_burn.h"

#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <stdexcept>

#include "engine.h"
#include "json_reader.h"

PreparedBurn readPreparedBurn(const std::string& text) {
  PreparedBurn out;
  JsonTap tap{{"ok", "moves"}, &out.moves};
  Json root = readJson(text, &tap);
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

namespace {
constexpr std::array<signed char, 256> kBase64 = [] {
  std::array<signed char, 256> t{};
  t.fill(-1);
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(letters[i])] = static_cast<signed char>(i);
  return t;
}();
}  // namespace

QImage decodeRgbaBase64(std::string_view text, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const size_t bytes = size_t(width) * size_t(height) * 4;
  if (text.size() / 4 * 3 < bytes) return {};
  QImage image(width, height, QImage::Format_RGBA8888);
  if (image.isNull() || size_t(image.sizeInBytes()) != bytes) return {};
  auto* out = image.bits();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  size_t o = 0;
  // Whole groups of four letters; the last group may carry padding.
  for (size_t i = 0; o < bytes; i += 4) {
    const int a = kBase64[in[i]], b = kBase64[in[i + 1]];
    const int c = in[i + 2] == '=' ? 0 : kBase64[in[i + 2]], d = in[i + 3] == '=' ? 0 : kBase64[in[i + 3]];
    if ((a | b | c | d) < 0) return {};
    const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
    out[o++] = static_cast<uchar>(v >> 16);
    if (o < bytes) out[o++] = static_cast<uchar>(v >> 8);
    if (o < bytes) out[o++] = static_cast<uchar>(v);
  }
  // Same pixel size: turned in place, no second buffer.
  image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return image;
}

BurnRaster renderBurnRaster(Engine& engine, double pixelsPerMM, bool travel) {
  BurnRaster out;
  try {
    std::string text = engine.callText("renderBurn", Json{{"pixelsPerMM", pixelsPerMM}, {"travel", travel}});
    Json reply = readJson(text);
    text = std::string();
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
  order.result = QtConcurrent::run([&engine, pixelsPerMM, travel] { return renderBurnRaster(engine, pixelsPerMM, travel); });
  return order;
}
