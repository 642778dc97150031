#include "raster/picture_raster.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

#include "command_table.h"
#include "import/picture_codec.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace orva::raster {

namespace {

// Photos decoded recently; a design rarely holds more than a few.
constexpr size_t kCachedPictures = 8;

// Grey from rows of any OpenCV picture: 8 or 16 bits, with or without
// alpha; alpha is laid over white, since the bare material shows where a
// picture is clear. `rgb` tells channels in RGB order (BGR otherwise).
cv::Mat rowsToGray(const cv::Mat& in, bool rgb) {
  cv::Mat img = in;
  if (img.depth() != CV_8U) {
    double scale = img.depth() == CV_16U ? 1.0 / 257.0 : img.depth() == CV_32F || img.depth() == CV_64F ? 255.0 : 1.0;
    img.convertTo(img, CV_MAKETYPE(CV_8U, img.channels()), scale);
  }
  cv::Mat gray;
  if (img.channels() == 4) {
    std::vector<cv::Mat> ch;
    cv::split(img, ch);
    cv::Mat colour, g;
    cv::merge(std::vector<cv::Mat>{ch[0], ch[1], ch[2]}, colour);
    cv::cvtColor(colour, g, rgb ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY);
    cv::Mat a, gf, out;
    ch[3].convertTo(a, CV_32F, 1.0 / 255.0);
    g.convertTo(gf, CV_32F);
    out = gf.mul(a) + (1.0 - a) * 255.0;
    out.convertTo(gray, CV_8U);
  } else if (img.channels() == 3) {
    cv::cvtColor(img, gray, rgb ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY);
  } else if (img.channels() == 2) {
    std::vector<cv::Mat> ch;
    cv::split(img, ch);
    cv::Mat a, gf;
    ch[1].convertTo(a, CV_32F, 1.0 / 255.0);
    ch[0].convertTo(gf, CV_32F);
    cv::Mat out = gf.mul(a) + (1.0 - a) * 255.0;
    out.convertTo(gray, CV_8U);
  } else {
    gray = img;
  }
  return gray;
}

// The whole picture as grey, written straight into the engine's own pixels
// a band of rows at a time: the conversion's copies (channels split, floats
// for the alpha) then take a band's room, not several times the picture's.
GrayImage toGray(const cv::Mat& in, bool rgb) {
  constexpr int kBand = 64;
  GrayImage g;
  g.width = in.cols;
  g.height = in.rows;
  g.pixels.resize(size_t(in.cols) * size_t(in.rows));
  cv::Mat dst(in.rows, in.cols, CV_8U, g.pixels.data());
  for (int y = 0; y < in.rows; y += kBand) {
    const cv::Range rows(y, std::min(in.rows, y + kBand));
    rowsToGray(in.rowRange(rows), rgb).copyTo(dst.rowRange(rows));
  }
  return g;
}

GrayImage decodeGray(const Picture& p) {
  const std::string unreadable = "A picture in the design can't be read.";
  // A picture reaches a design through its file, a paste or an undo as well
  // as through an import, so its header is held to the import's limits
  // before a pixel is decoded: a small file may claim a giant picture.
  const std::string format = pictureFormat(p.data);
  if (format.empty() || format == "svg" || format == "pdf") throw CommandError(unreadable);
  PictureSize header;
  try {
    header = checkedPictureSize(p.data, format);
  } catch (const CommandError&) {
    throw CommandError(unreadable);
  }
  checkDecodeMemory(p.data, format, header);
  cv::Mat img;
  if (format != "gif") {
    try {
      cv::Mat bytes(1, int(std::min<size_t>(p.data.size(), INT32_MAX)), CV_8U, const_cast<char*>(p.data.data()));
      img = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
      img.release();
    }
  }
  if (img.empty()) {
    // Formats this OpenCV build lacks (GIF among them).
    if (p.data.size() > size_t(INT32_MAX)) throw CommandError(unreadable);
    int w = 0, h = 0, n = 0;
    unsigned char* px =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(p.data.data()), int(p.data.size()), &w, &h, &n, 4);
    if (!px) throw CommandError(unreadable);
    GrayImage g = toGray(cv::Mat(h, w, CV_8UC4, px), true);
    stbi_image_free(px);
    return g;
  }
  // The header said one size and the decoder another: believe neither.
  if (double(img.cols) * img.rows > double(header.width) * header.height) throw CommandError(unreadable);
  return toGray(img, false);
}

}  // namespace

GrayImage decodePicture(const Picture& picture) { return decodeGray(picture); }

std::shared_ptr<const GrayImage> decodedPicture(const std::shared_ptr<const Picture>& picture) {
  static std::mutex mutex;
  static std::vector<std::pair<std::weak_ptr<const Picture>, std::shared_ptr<const GrayImage>>> cache;
  if (!picture) throw CommandError("A picture in the design can't be read.");
  {
    std::lock_guard lock(mutex);
    for (auto it = cache.begin(); it != cache.end();) {
      auto held = it->first.lock();
      if (!held) {
        it = cache.erase(it);
        continue;
      }
      if (held == picture) return it->second;
      ++it;
    }
  }
  auto decoded = std::make_shared<const GrayImage>(decodePicture(*picture));
  std::lock_guard lock(mutex);
  cache.emplace_back(picture, decoded);
  if (cache.size() > kCachedPictures) cache.erase(cache.begin());
  return decoded;
}

std::array<uint8_t, 256> toneTable(const Tone& tone) {
  std::array<uint8_t, 256> t{};
  const double c = std::clamp(tone.contrast, -0.99, 0.99);
  const double factor = (1 + c) / (1 - c);
  const double g = std::max(tone.gamma, 0.05);
  for (int i = 0; i < 256; ++i) {
    double v = i / 255.0 + tone.brightness;
    v = (v - 0.5) * factor + 0.5;
    v = std::clamp(v, 0.0, 1.0);
    v = std::pow(v, 1.0 / g);
    t[size_t(i)] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  }
  return t;
}

void applyTone(GrayImage& image, const Tone& tone) {
  if (tone.brightness == 0 && tone.contrast == 0 && tone.gamma == 1) return;
  const auto t = toneTable(tone);
  for (auto& p : image.pixels) p = t[p];
}

Grid gridFor(const Shape& image, double interval) {
  Grid g;
  g.interval = interval > 0 ? interval : 0.1;
  g.left = image.bounds.x;
  g.top = image.bounds.top();
  g.columns = std::max(1, int(std::ceil(image.bounds.width / g.interval - 1e-6)));
  g.rows = std::max(1, int(std::ceil(image.bounds.height / g.interval - 1e-6)));
  return g;
}

GrayImage pictureOnGrid(const Shape& image, const Grid& grid) {
  auto decoded = decodedPicture(image.picture);
  std::shared_ptr<const GrayImage> src = decoded;
  const Tone& tone = image.tone;
  if (!(tone.brightness == 0 && tone.contrast == 0 && tone.gamma == 1)) {
    // Toned before sampling, so the white around a turned picture stays white.
    auto toned = std::make_shared<GrayImage>(*decoded);
    applyTone(*toned, tone);
    src = toned;
  }
  GrayImage out;
  out.width = grid.columns;
  out.height = grid.rows;
  out.pixels.assign(size_t(out.width) * size_t(out.height), 255);
  if (src->width == 0 || src->height == 0 || out.pixels.empty()) return out;

  const double lw = image.geometry ? image.geometry->width : 0, lh = image.geometry ? image.geometry->height : 0;
  if (lw <= 0 || lh <= 0) return out;
  // Picture pixel corner (u, v) → local (u·lw/pw, lh − v·lh/ph) → bed → grid.
  const Affine& t = image.transform;
  const double su = lw / src->width, sv = -lh / src->height;
  const double iv = grid.interval;
  // bed = t·(su·u, lh + sv·v); grid = ((X − left)/iv, (top − Y)/iv)
  const double a00 = t[0] * su / iv, a01 = t[2] * sv / iv, b0 = (t[2] * lh + t[4] - grid.left) / iv;
  const double a10 = -t[1] * su / iv, a11 = -t[3] * sv / iv, b1 = (grid.top - (t[3] * lh + t[5])) / iv;

  cv::Mat srcMat(src->height, src->width, CV_8U, const_cast<uint8_t*>(src->pixels.data()));
  cv::Mat dst(out.height, out.width, CV_8U, out.pixels.data());
  const bool axisAligned = std::abs(a01) < 1e-9 && std::abs(a10) < 1e-9 && a00 > 0 && a11 > 0;
  if (axisAligned) {
    const int x0 = int(std::lround(b0)), y0 = int(std::lround(b1));
    const int w = std::max(1, int(std::lround(a00 * src->width))), h = std::max(1, int(std::lround(a11 * src->height)));
    cv::Mat scaled;
    if (w == src->width && h == src->height) scaled = srcMat;
    else
      cv::resize(srcMat, scaled, cv::Size(w, h), 0, 0,
                 w < src->width || h < src->height ? cv::INTER_AREA : cv::INTER_LINEAR);
    const cv::Rect target = cv::Rect(x0, y0, w, h) & cv::Rect(0, 0, out.width, out.height);
    if (target.area() > 0)
      scaled(cv::Rect(target.x - x0, target.y - y0, target.width, target.height)).copyTo(dst(target));
  } else {
    // Shrink first by area so a rotated photo keeps its tones, then turn it.
    const double scale = std::sqrt(std::abs(a00 * a11 - a01 * a10));
    cv::Mat from = srcMat;
    double k = 1;
    if (scale < 0.67) {
      const int w = std::max(1, int(std::lround(src->width * scale))),
                h = std::max(1, int(std::lround(src->height * scale)));
      cv::resize(srcMat, from, cv::Size(w, h), 0, 0, cv::INTER_AREA);
      k = double(src->width) / w;  // source pixels per shrunk pixel
    }
    const double kx = k, ky = double(src->height) / from.rows;
    // Corner map on the shrunk picture, then the pixel-centre convention.
    const double m00 = a00 * kx, m01 = a01 * ky, m10 = a10 * kx, m11 = a11 * ky;
    cv::Mat m =
        (cv::Mat_<double>(2, 3) << m00, m01, b0 + 0.5 * (m00 + m01) - 0.5, m10, m11, b1 + 0.5 * (m10 + m11) - 0.5);
    cv::warpAffine(from, dst, m, dst.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
  }
  return out;
}

}  // namespace orva::raster
