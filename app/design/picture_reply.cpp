/*
 * Turns the engine's JSON into images. side() and base64() check one field each and answer nothing
 * for a malformed one, which both readers pass on to their caller.
 */
#include "design/picture_reply.h"

#include <QByteArray>

namespace {
std::optional<int> side(const Json& reply, const char* key) {
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_number_integer()) return std::nullopt;
  // Read as 64 bits and narrowed after the range check, so a huge number can't wrap into a valid
  // side.
  const auto v = it->get<long long>();
  if (v <= 0 || v > kMaxReplySide) return std::nullopt;
  return static_cast<int>(v);
}

// Strict decoding: without the abort option, characters outside the alphabet would be skipped.
std::optional<QByteArray> base64(const Json& text) {
  if (!text.is_string()) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text.get<std::string>()),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}
}  // namespace

std::optional<QImage> rgbaPicture(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto w = side(reply, "width"), h = side(reply, "height");
  auto pixels = reply.find("rgba");
  if (!w || !h || pixels == reply.end()) return std::nullopt;
  const auto bytes = base64(*pixels);
  // QImage reads the buffer by the sides alone, so the length must match first: 2 x 3 pixels need
  // 24 bytes.
  if (!bytes || static_cast<qint64>(bytes->size()) != qint64(*w) * qint64(*h) * 4) return std::nullopt;
  QImage image(reinterpret_cast<const uchar*>(bytes->constData()), *w, *h, *w * 4, QImage::Format_RGBA8888);
  return image.copy();  // the bytes go with this function
}

std::optional<QImage> encodedPicture(const Json& text) {
  const auto bytes = base64(text);
  if (!bytes) return std::nullopt;
  QImage image = QImage::fromData(*bytes);
  // Valid Base64 that holds no picture Qt can decode.
  if (image.isNull()) return std::nullopt;
  return image;
}
