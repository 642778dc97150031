#pragma once
// The decoded pixels of a design's picture. Previews ask for the same
// picture many times while a slider moves, so the last few decodes are kept,
// keyed by the Picture object itself (a new picture is a new object).

#include <memory>

#include <opencv2/core.hpp>

#include "document.h"

namespace orva {

// 8-bit RGBA; shared, never to be written to. Throws CommandError when the
// picture can't be decoded.
cv::Mat picturePixels(const std::shared_ptr<const Picture>& picture);

// 8-bit grey of RGBA pixels, transparent parts taken as white (the bare
// material, which burns nothing).
cv::Mat greyOnWhite(const cv::Mat& rgba);

// The shape named by the request's "id", which must be a picture.
std::shared_ptr<const Shape> pictureShape(const Document& doc, const Json& req);

}  // namespace orva
