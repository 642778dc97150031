#pragma once
// Pictures the engine sends as JSON: raw RGBA pixels with their size, or an
// encoded file in Base64. Each reader is safe on any thread and gives nothing
// for a reply it can't trust, so the caller keeps what it showed before.
#include <QImage>

#include <optional>

#include "json.h"

// The longest side a pixel reply may claim; anything larger is not a preview.
inline constexpr int kMaxReplySide = 8192;

// {"width", "height", "rgba"}: used only when both sides are whole numbers
// above 0 and at most kMaxReplySide, and the decoded pixels are exactly
// width x height x 4 bytes.
std::optional<QImage> rgbaPicture(const Json& reply);

// Base64 text of an encoded picture file (PNG, JPEG...) decoded into pixels.
std::optional<QImage> encodedPicture(const Json& base64);
