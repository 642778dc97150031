#pragma once
// Picture files in and out: recognising a file by its first bytes, reading
// its size from its header before anything is decoded (so an oversized
// picture is refused without the memory it would take), decoding to RGBA and
// writing PNG.

#include <string>
#include <string_view>

#include <opencv2/core.hpp>

namespace orva {

// Pictures over this many pixels are refused.
constexpr double kMaxPicturePixels = 200e6;

// The most memory one picture may take while it is decoded: the pixels as
// the file holds them and the RGBA copy made of them together, and the RGBA
// copy the engine keeps on its own (some 160 megapixels).
constexpr double kMaxDecodeBytes = 1024.0 * 1024 * 1024;
constexpr double kMaxRgbaBytes = 640.0 * 1024 * 1024;

// "png", "jpeg", "gif", "tiff", "webp", "bmp", "svg", "pdf", or "" when the
// bytes are none of them.
std::string pictureFormat(std::string_view bytes);

struct PictureSize {
  int width = 0, height = 0;
};
// The size the header states; throws CommandError when the header is
// missing or broken, or the picture is over kMaxPicturePixels.
PictureSize checkedPictureSize(std::string_view bytes, const std::string& format);

// Refuses, before anything is decoded, a picture of `size` whose pixels
// would take more than kMaxDecodeBytes, or its RGBA copy more than
// kMaxRgbaBytes.
void checkDecodeMemory(std::string_view bytes, const std::string& format, const PictureSize& size);

// Decodes a raster picture file (the first frame of an animation) to 8-bit
// RGBA, turned the way the camera says it is seen. Throws CommandError with a
// plain sentence on any failure, a file cut short included.
cv::Mat decodePicture(std::string_view bytes);

// True for a JPEG whose pixels are stored turned or mirrored and only an
// orientation note in the file sets them upright.
bool turnedWhenSeen(std::string_view bytes);

// JPEG bytes of an 8-bit RGBA picture.
std::string encodeJpeg(const cv::Mat& rgba, int quality = 95);

// PNG bytes of an 8-bit picture with 1, 3 (RGB) or 4 (RGBA) channels.
std::string encodePng(const cv::Mat& picture);

}  // namespace orva
