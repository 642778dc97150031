/*
 * Decodes a picture's file bytes on first use and answers repeated requests from a short list,
 * most recently used first. A mutex guards the list but not the decoding. Entries hold their
 * picture weakly, so the list keeps pixels but never the picture itself alive.
 */
#include "picture/picture_pixels.h"

#include <deque>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "command_table.h"
#include "import/picture_codec.h"

namespace orva {
namespace {

constexpr size_t kCached = 3;

struct Entry {
  std::weak_ptr<const Picture> picture;
  // Compared by address only. A new picture can land on a freed one's address, so a hit also needs
  // the weak pointer to be unexpired.
  const Picture* key;
  cv::Mat pixels;
};

std::mutex cacheMutex;
std::deque<Entry> cache;

}  // namespace

cv::Mat picturePixels(const std::shared_ptr<const Picture>& picture) {
  if (!picture) throw CommandError("This shape holds no picture.");
  {
    std::lock_guard lock(cacheMutex);
    for (auto it = cache.begin(); it != cache.end(); ++it)
      if (it->key == picture.get() && !it->picture.expired()) {
        // Copied before the erase, which ends the iterator; the copied Mat shares its pixels.
        Entry e = *it;
        cache.erase(it);
        cache.push_front(e);
        return e.pixels;
      }
  }
  // Outside the lock, so a slow decode doesn't hold up hits on other pictures.
  cv::Mat px = decodePicture(picture->data);
  std::lock_guard lock(cacheMutex);
  std::erase_if(cache, [](const Entry& e) { return e.picture.expired(); });
  cache.push_front({picture, picture.get(), px});
  while (cache.size() > kCached) cache.pop_back();
  return px;
}

cv::Mat greyOnWhite(const cv::Mat& rgba) {
  CV_Assert(rgba.type() == CV_8UC4);
  cv::Mat grey(rgba.rows, rgba.cols, CV_8U);
  cv::parallel_for_(cv::Range(0, rgba.rows), [&](const cv::Range& r) {
    for (int y = r.start; y < r.end; ++y) {
      const uchar* s = rgba.ptr<uchar>(y);
      uchar* d = grey.ptr<uchar>(y);
      for (int x = 0; x < rgba.cols; ++x, s += 4) {
        // Rec. 601 luma in fixed point, then over white by alpha.
        const int luma = (s[0] * 77 + s[1] * 150 + s[2] * 29) >> 8;
        const int a = s[3];
        // Adding 127 rounds to nearest: luma 100 at alpha 128 gives 45312 / 255 = 177.
        d[x] = uchar((luma * a + 255 * (255 - a) + 127) / 255);
      }
    }
  });
  return grey;
}

std::shared_ptr<const Shape> pictureShape(const Document& doc, const Json& req) {
  const std::string id = arg::text(req, "id");
  auto s = doc.shape(id);
  if (!s) throw CommandError("There is no shape \"" + id + "\" in the design.");
  if (s->kind != "image" || !s->picture) throw CommandError("The shape \"" + s->name + "\" is not a picture.");
  return s;
}

}  // namespace orva
