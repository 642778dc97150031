#include "raster/picture_raster.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

#include "command_table.h"
#include "engine_state.h"
#include "import/picture_codec.h"
#include "kept_room.h"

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

// Rows converted to grey at a time. A picture read a band at a time is
// converted in the very bands of the whole picture, so its grey is the same
// whatever the conversion's vector code does at a band's end.
constexpr int kBand = 64;

// The whole picture as grey, written straight into the engine's own pixels
// a band of rows at a time: the conversion's copies (channels split, floats
// for the alpha) then take a band's room, not several times the picture's.
GrayImage toGray(const cv::Mat& in, bool rgb) {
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

const char* const kUnreadable = "A picture in the design can't be read.";

// A picture reaches a design through its file, a paste or an undo as well
// as through an import, so its header is held to the import's limits
// before a pixel is decoded: a small file may claim a giant picture.
PictureSize checkedHeader(const Picture& p, std::string& format) {
  format = pictureFormat(p.data);
  if (format.empty() || format == "svg" || format == "pdf") throw CommandError(kUnreadable);
  PictureSize header;
  try {
    header = checkedPictureSize(p.data, format);
  } catch (const CommandError&) {
    throw CommandError(kUnreadable);
  }
  checkDecodeMemory(p.data, format, header);
  return header;
}

GrayImage decodeGray(const Picture& p) {
  const std::string unreadable = kUnreadable;
  std::string format;
  const PictureSize header = checkedHeader(p, format);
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

// The pictures decoded last, with their grey.
class Remembered {
 public:
  std::shared_ptr<const GrayImage> find(const std::shared_ptr<const Picture>& picture) {
    std::lock_guard lock(mutex_);
    for (auto it = cache_.begin(); it != cache_.end();) {
      auto held = it->first.lock();
      if (!held) {
        it = cache_.erase(it);
        continue;
      }
      if (held == picture) return it->second;
      ++it;
    }
    return nullptr;
  }
  void keep(const std::shared_ptr<const Picture>& picture, std::shared_ptr<const GrayImage> decoded) {
    std::lock_guard lock(mutex_);
    // Decoded ahead and by a burn at once: the same pixels, kept once.
    for (const auto& [held, grey] : cache_)
      if (held.lock() == picture) return;
    cache_.emplace_back(picture, std::move(decoded));
    if (cache_.size() > kCachedPictures) cache_.erase(cache_.begin());
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::weak_ptr<const Picture>, std::shared_ptr<const GrayImage>>> cache_;
};

Remembered& remembered() {
  static Remembered r;
  return r;
}

// At most this many pixels of a design are decoded ahead; the pictures of a
// larger one are decoded as they are burned, as the cache would let go of
// some of them before they were.
constexpr double kAheadPixels = 64e6;

// The pictures of the open design decoded before anyone asks, a moment
// after the design last changed, on a thread that runs only where a core is
// idle: the burn of a design opened, or a photo placed, a while before
// finds its pictures decoded. A burn that comes first takes its pictures off
// the list and decodes them itself, as it would have; so does one that comes
// while its picture is being decoded here, which it must not wait for: this
// thread may get no time at all while the machine is busy.
class DecodesAhead {
 public:
  DecodesAhead() { remembered(); }  // made first, so that it is let go last
  ~DecodesAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
#ifdef __linux__
      // The program's exit waits for the picture under way: at a normal
      // priority where the system lets it, not only in idle time.
      sched_param normal{};
      if (thread_.joinable() && decoding_.lock()) pthread_setschedparam(thread_.native_handle(), SCHED_OTHER, &normal);
#endif
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void want(const Document& doc) {
    std::vector<std::shared_ptr<const Picture>> pictures;
    double pixels = 0;
    // More than the cache holds would push each other out, and be decoded
    // again after every edit. Looked at on every edit, a drag's too: the
    // look ends as soon as the design has too many.
    for (const auto& s : doc.shapes) {
      if (!s->picture || std::find(pictures.begin(), pictures.end(), s->picture) != pictures.end()) continue;
      pictures.push_back(s->picture);
      pixels += double(std::max(0, s->picture->pixelWidth)) * double(std::max(0, s->picture->pixelHeight));
      if (pictures.size() > kCachedPictures || pixels > kAheadPixels) return;
    }
    if (pictures.empty()) return;
    {
      std::lock_guard lock(mutex_);
      // Edits in quick succession (a drag) put the decoding off until they rest.
      due_ = std::chrono::steady_clock::now() + kSettle;
      for (const auto& p : pictures) {
        if (decoding_.lock() == p || remembered().find(p)) continue;
        if (std::any_of(queue_.begin(), queue_.end(), [&](const auto& q) { return q.lock() == p; })) continue;
        queue_.push_back(p);
      }
      if (queue_.empty()) return;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
  }

  // `picture` is about to be decoded by whoever calls: it is decoded here
  // no more, unless that is under way already.
  void claim(const std::shared_ptr<const Picture>& picture) {
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const auto& q) { return q.lock() == picture; });
  }

  // Decodes here, now, what is still to be decoded ahead, the picture
  // under way on the thread included: that thread may be given no time for
  // as long as the machine is busy.
  void wait() {
    for (std::shared_ptr<const Picture> done;;) {
      std::shared_ptr<const Picture> picture;
      {
        std::lock_guard lock(mutex_);
        while (!picture && !queue_.empty()) {
          picture = queue_.front().lock();
          queue_.erase(queue_.begin());
        }
        if (!picture) {
          picture = decoding_.lock();
          // Refused here already: the thread's refusal is the same.
          if (picture == done) return;
        }
      }
      if (!picture) return;
      decode(picture);
      done = picture;
    }
  }

 private:
  static constexpr auto kSettle = std::chrono::milliseconds(200);

  static void decode(const std::shared_ptr<const Picture>& picture) {
    if (remembered().find(picture)) return;
    try {
      remembered().keep(picture, std::make_shared<const GrayImage>(decodeGray(*picture)));
    } catch (...) {
      // A picture that can't be read is refused by the burn that needs it.
    }
  }

  void run() {
#ifdef __linux__
    // Below every other thread of the machine: the user's work comes first.
    sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
#endif
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      if (std::chrono::steady_clock::now() < due_) {
        changed_.wait_until(lock, due_);
        continue;
      }
      std::shared_ptr<const Picture> picture = queue_.front().lock();
      queue_.erase(queue_.begin());
      if (!picture) continue;
      decoding_ = picture;
      lock.unlock();
      decode(picture);
      picture.reset();
      lock.lock();
      decoding_.reset();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::weak_ptr<const Picture>> queue_;
  std::chrono::steady_clock::time_point due_;
  std::weak_ptr<const Picture> decoding_;
  bool stopping_ = false;
  std::thread thread_;
};

DecodesAhead& decodesAhead() {
  static DecodesAhead d;
  return d;
}

const bool kDecodedAhead = EngineState::onNewDesign([](const Document& doc) { decodesAhead().want(doc); });

bool plainTone(const Tone& tone) { return tone.brightness == 0 && tone.contrast == 0 && tone.gamma == 1; }

// Picture pixel corner (u, v) → grid (a00·u + a01·v + b0, a10·u + a11·v + b1).
struct GridMap {
  double a00 = 0, a01 = 0, b0 = 0, a10 = 0, a11 = 0, b1 = 0;
  bool axisAligned() const { return std::abs(a01) < 1e-9 && std::abs(a10) < 1e-9 && a00 > 0 && a11 > 0; }
  // An axis-aligned picture's rectangle on the grid: where its top left
  // pixel lands and the size it is scaled to.
  cv::Rect scaled(int width, int height) const {
    return {int(std::lround(b0)), int(std::lround(b1)), std::max(1, int(std::lround(a00 * width))),
            std::max(1, int(std::lround(a11 * height)))};
  }
};

// False when nothing of the picture lands (a shape without a size).
bool gridMap(const Shape& image, const Grid& grid, int width, int height, GridMap& m) {
  const double lw = image.geometry ? image.geometry->width : 0, lh = image.geometry ? image.geometry->height : 0;
  if (lw <= 0 || lh <= 0) return false;
  // Picture pixel corner (u, v) → local (u·lw/pw, lh − v·lh/ph) → bed → grid.
  const Affine& t = image.transform;
  const double su = lw / width, sv = -lh / height;
  const double iv = grid.interval;
  // bed = t·(su·u, lh + sv·v); grid = ((X − left)/iv, (top − Y)/iv)
  m = {t[0] * su / iv,  t[2] * sv / iv,  (t[2] * lh + t[4] - grid.left) / iv,
       -t[1] * su / iv, -t[3] * sv / iv, (grid.top - (t[3] * lh + t[5])) / iv};
  return true;
}

}  // namespace

GrayImage decodePicture(const Picture& picture) { return decodeGray(picture); }

void waitForDecodesAhead() { decodesAhead().wait(); }

std::shared_ptr<const GrayImage> decodedPicture(const std::shared_ptr<const Picture>& picture) {
  if (!picture) throw CommandError(kUnreadable);
  if (auto held = remembered().find(picture)) return held;
  decodesAhead().claim(picture);
  auto decoded = std::make_shared<const GrayImage>(decodePicture(*picture));
  remembered().keep(picture, decoded);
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
  if (plainTone(tone)) return;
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
  if (!plainTone(tone)) {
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

  GridMap map;
  if (!gridMap(image, grid, src->width, src->height, map)) return out;
  const auto [a00, a01, b0, a10, a11, b1] = map;

  cv::Mat srcMat(src->height, src->width, CV_8U, const_cast<uint8_t*>(src->pixels.data()));
  cv::Mat dst(out.height, out.width, CV_8U, out.pixels.data());
  if (map.axisAligned()) {
    const cv::Rect placed = map.scaled(src->width, src->height);
    const int x0 = placed.x, y0 = placed.y, w = placed.width, h = placed.height;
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

// A PNG's rows read in order into the pixels OpenCV's decoder makes of them
// (the transforms it asks the same libpng for: channels in BGR order, the
// transparency as alpha when it has four channels, 16 bits kept), so their
// grey is the whole picture's grey. Each call that reads catches libpng's
// failures itself and holds nothing that a jump out of libpng would skip.
class PngRows {
 public:
  explicit PngRows(std::string_view bytes)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}
  ~PngRows() { png_destroy_read_struct(&png_, &info_, &end_); }
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  // Reads the header. False when it can't be read, or the rows are
  // interlaced (they come in seven passes, not in order).
  bool open() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failed, warned);
    if (!png_) return false;
    info_ = png_create_info_struct(png_);
    end_ = png_create_info_struct(png_);
    if (!info_ || !end_) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, this, readBytes);
    png_read_info(png_, info_);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png_, info_, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    if (interlace != PNG_INTERLACE_NONE || w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
    if (depth > 8 && depth != 16) return false;
    width_ = int(w);
    height_ = int(h);
    int channels = 1;
    if (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_PALETTE) {
      png_bytep trans = nullptr;
      int transparent = 0;
      png_color_16p values = nullptr;
      png_get_tRNS(png_, info_, &trans, &transparent, &values);
      channels = transparent > 0 ? 4 : 3;
    } else if (colour == PNG_COLOR_TYPE_GRAY_ALPHA || colour == PNG_COLOR_TYPE_RGB_ALPHA) {
      channels = 4;
    }
    type_ = CV_MAKETYPE(depth == 16 ? CV_16U : CV_8U, channels);
    // The lenient decoder cuts 16 bits to 8 rather than rounding them, and
    // honours a clear grey.
    otherwiseLenient_ = depth == 16 || (colour == PNG_COLOR_TYPE_GRAY && png_get_valid(png_, info_, PNG_INFO_tRNS));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png_set_swap(png_);  // 16-bit samples in the machine's order
#endif
    if (channels < 4) png_set_strip_alpha(png_);
    else png_set_tRNS_to_alpha(png_);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if ((colour & PNG_COLOR_MASK_COLOR) && channels > 1) png_set_bgr(png_);
    else if (channels > 1) png_set_gray_to_rgb(png_);
    png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    return png_get_rowbytes(png_, info_) == size_t(width_) * CV_ELEM_SIZE(type_);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  int type() const { return type_; }
  // True when the whole picture's lenient fallback decoder (it reads a file
  // whose check sums are wrong, which libpng refuses) makes the same pixels
  // of the file as libpng: then the rows read so far stand whatever part of
  // the file fails later.
  bool readsAlike() const { return !otherwiseLenient_; }

  // The next rows.height rows; false when the file is broken or cut short.
  bool read(cv::Mat& rows) {
    if (setjmp(png_jmpbuf(png_))) return false;
    for (int y = 0; y < rows.rows; ++y) png_read_row(png_, rows.ptr(y), nullptr);
    return true;
  }
  // What follows the rows, to the file's end, as the whole picture's
  // decoder reads it.
  bool finish() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_end(png_, end_);
    return true;
  }

 private:
  [[noreturn]] static void failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  static void warned(png_structp, png_const_charp) {}
  static void readBytes(png_structp png, png_bytep out, size_t n) {
    auto* self = static_cast<PngRows*>(png_get_io_ptr(png));
    if (n > self->size_ - self->at_) png_error(png, "cut short");
    std::memcpy(out, self->data_ + self->at_, n);
    self->at_ += n;
  }

  const unsigned char* data_;
  size_t size_, at_ = 0;
  bool otherwiseLenient_ = false;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr, end_ = nullptr;
  int width_ = 0, height_ = 0, type_ = 0;
};

PictureOnGrid::PictureOnGrid(const Shape& image, const Grid& grid) : shape_(&image), grid_(grid) {
  if (!image.picture) throw CommandError(kUnreadable);
  auto held = remembered().find(image.picture);
  if (!held) decodesAhead().claim(image.picture);
  int width = held ? held->width : 0, height = held ? held->height : 0;
  if (!held) {
    std::string format;
    const PictureSize header = checkedHeader(*image.picture, format);
    if (format == "png") {
      png_ = std::make_unique<PngRows>(image.picture->data);
      // A decoder that disagrees with the header is left to the whole
      // picture's checks.
      if (png_->open() && png_->width() == header.width && png_->height() == header.height && png_->readsAlike()) {
        width = png_->width();
        height = png_->height();
      } else {
        png_.reset();
      }
    }
  }
  // Only a picture that is its grid's cells one for one is sampled by rows:
  // any scaling or turning is left to the whole picture's resampling.
  GridMap map;
  const bool oneForOne = width > 0 && height > 0 && grid.columns > 0 && grid.rows > 0 &&
                         gridMap(image, grid, width, height, map) && map.axisAligned() &&
                         map.scaled(width, height).size() == cv::Size(width, height);
  if (!oneForOne) {
    png_.reset();
    out_ = pictureOnGrid(image, grid);
    ready_ = grid.rows;
    return;
  }
  x0_ = map.scaled(width, height).x;
  y0_ = map.scaled(width, height).y;
  if (held) {
    decoded_ = std::const_pointer_cast<GrayImage>(held);  // only read: every row is in
    decodedRows_ = height;
  } else {
    decoded_ = std::make_shared<GrayImage>();
    decoded_->width = width;
    decoded_->height = height;
    decoded_->pixels.reserve(size_t(width) * size_t(height));
  }
  const bool plain = plainTone(image.tone);
  alias_ = plain && x0_ == 0 && y0_ == 0 && width == grid.columns && height == grid.rows;
  tone_ = toneTable(image.tone);
  if (plain)
    for (int i = 0; i < 256; ++i) tone_[size_t(i)] = uint8_t(i);
  if (!alias_) {
    out_.width = grid.columns;
    out_.height = grid.rows;
    out_.pixels.reserve(size_t(grid.columns) * size_t(grid.rows));
  }
  makeRows(1);
}

PictureOnGrid::~PictureOnGrid() = default;

void PictureOnGrid::decodeBand() {
  const int from = decodedRows_, to = std::min(decoded_->height, from + kBand);
  const size_t bytes = size_t(to) * size_t(decoded_->width);
  // A large picture's fresh pages are made ahead of the decoder, off the
  // thread that the dither and the writers wait on.
  if (decoded_->pixels.capacity() >= PageToucher::kWorthFrom)
    toucher_.ahead(reinterpret_cast<const char*>(decoded_->pixels.data()), decoded_->pixels.capacity(), bytes);
  decoded_->pixels.resize(bytes);
  cv::Mat gray(to - from, decoded_->width, CV_8U, decoded_->pixels.data() + size_t(from) * size_t(decoded_->width));
  // 8-bit grey is its own grey: its rows are read where they stay.
  if (png_->type() == CV_8UC1) {
    if (!png_->read(gray)) return decodeRestWhole();
  } else {
    cv::Mat band(to - from, decoded_->width, png_->type());
    if (!png_->read(band)) return decodeRestWhole();
    rowsToGray(band, false).copyTo(gray);
  }
  decodedRows_ = to;
  if (to < decoded_->height) return;
  if (!png_->finish()) return decodeRestWhole();
  png_.reset();
  remembered().keep(shape_->picture, decoded_);
}

void PictureOnGrid::decodeRestWhole() {
  png_.reset();
  const GrayImage whole = decodeGray(*shape_->picture);
  const size_t handedOn = size_t(decodedRows_) * size_t(decoded_->width);
  if (whole.width != decoded_->width || whole.height != decoded_->height ||
      !std::equal(whole.pixels.begin(), whole.pixels.begin() + ptrdiff_t(handedOn), decoded_->pixels.begin()))
    throw CommandError(kUnreadable);
  decoded_->pixels.resize(whole.pixels.size());
  std::copy(whole.pixels.begin() + ptrdiff_t(handedOn), whole.pixels.end(),
            decoded_->pixels.begin() + ptrdiff_t(handedOn));
  decodedRows_ = decoded_->height;
  remembered().keep(shape_->picture, decoded_);
}

void PictureOnGrid::makeRows(int rows) {
  rows = std::min(rows, grid_.rows);
  const int width = decoded_ ? decoded_->width : 0, height = decoded_ ? decoded_->height : 0;
  // The picture's columns on the grid.
  const int left = std::clamp(x0_, 0, grid_.columns), right = std::clamp(x0_ + width, 0, grid_.columns);
  while (ready_ < rows) {
    if (decodedRows_ < height) decodeBand();
    const int made = decodedRows_ == height ? grid_.rows : std::clamp(decodedRows_ + y0_, 0, grid_.rows);
    if (!alias_) {
      out_.pixels.resize(size_t(made) * size_t(grid_.columns));
      for (int y = ready_; y < made; ++y) {
        uint8_t* row = out_.pixels.data() + size_t(y) * size_t(grid_.columns);
        const int v = y - y0_;
        if (v < 0 || v >= height || left >= right) {
          std::fill(row, row + grid_.columns, uint8_t(255));
          continue;
        }
        std::fill(row, row + left, uint8_t(255));
        const uint8_t* from = decoded_->pixels.data() + size_t(v) * size_t(width) + (left - x0_);
        for (int x = left; x < right; ++x) row[x] = tone_[*from++];
        std::fill(row + right, row + grid_.columns, uint8_t(255));
      }
    }
    ready_ = made;
  }
}

void PictureOnGrid::letGo() {
  // Its pages go back now: the allocator may keep them for a while. The
  // decoded picture's are remembered.
  if (!alias_) dropPages(out_.pixels.data(), out_.pixels.size());
}

}  // namespace orva::raster
