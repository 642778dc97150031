/*
 * Recognises a picture's format from its first bytes, reads its size out of the header, and turns
 * it into 8-bit RGBA pixels or back into JPEG or PNG bytes. Decoding runs in a fixed order:
 * format, header size, memory estimate, and only then a decoder, so an oversized picture is
 * refused before its pixels are allocated. GIFs go to stb_image, JPEGs to TurboJPEG and the
 * remaining formats to OpenCV. The header readers work straight on the raw bytes, so each has to
 * check the length before it reads. Refusals leave as CommandError with a text for the user.
 */
#include "import/picture_codec.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#include <stb_image.h>
#include <turbojpeg.h>

#include "command_table.h"

namespace orva {
namespace {

const std::string kUnreadable = "This picture can't be read: the file is damaged or not a picture.";

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters. The casts
// come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[1] << 8 | p[0]); }

// The log level belongs to the whole process, so it is set once, even when several threads decode
// at the same time.
void quietOpenCv() {
  static std::once_flag once;
  std::call_once(once, [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); });
}

// Finds the stored width and height without decoding anything. False means the header is too short
// or not understood; a size of zero can still come back with true, and checkedPictureSize refuses
// it.
bool headerSize(std::string_view bytes, const std::string& format, PictureSize& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (format == "png") {
    if (n < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
    // Sizes are unsigned in the file. Clamping keeps a huge one from turning negative as an int,
    // so it still reaches the pixel limit as a huge number.
    out = {int(std::min<uint32_t>(be32(p + 16), INT32_MAX)), int(std::min<uint32_t>(be32(p + 20), INT32_MAX))};
    return true;
  }
  if (format == "gif") {
    if (n < 10) return false;
    out = {le16(p + 6), le16(p + 8)};
    return true;
  }
  if (format == "bmp") {
    if (n < 26) return false;
    const uint32_t header = le32(p + 14);
    // The old 12-byte header holds 16-bit sizes; the later ones hold signed 32-bit sizes, where a
    // negative height only means that the rows run from top to bottom.
    if (header == 12) {
      out = {le16(p + 18), le16(p + 20)};
      return true;
    }
    if (n < 26 || header < 40) return false;
    int32_t w = int32_t(le32(p + 18)), h = int32_t(le32(p + 22));
    // This value has no positive counterpart in 32 bits, so std::abs below would be undefined for
    // it.
    if (w == INT32_MIN || h == INT32_MIN) return false;
    out = {std::abs(w), std::abs(h)};
    return true;
  }
  if (format == "jpeg") {
    size_t i = 2;
    // Steps from marker to marker until a frame header turns up. The bound keeps everything up to
    // p[i + 8], the last byte of the width, inside the data.
    while (i + 9 < n) {
      if (p[i] != 0xFF) return false;
      const unsigned char m = p[i + 1];
      // A marker may be padded with extra 0xFF bytes, so move on by one and look again.
      if (m == 0xFF) {
        ++i;
        continue;
      }
      // These markers stand alone: no length follows them, and reading one would throw the walk
      // off course.
      if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
        i += 2;
        continue;
      }
      const uint16_t len = be16(p + i + 2);
      if (len < 2) return false;
      // The frame headers lie in C0 to CF, but C4, C8 and CC in that range are not frames. Height
      // is stored before width, hence the swapped offsets.
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
        out = {be16(p + i + 7), be16(p + i + 5)};
        return true;
      }
      // The length counts its own two bytes but not the marker's two: a segment with length 16
      // moves the walk on by 18.
      i += 2 + len;
    }
    return false;
  }
  if (format == "webp") {
    if (n < 30) return false;
    if (std::memcmp(p + 12, "VP8 ", 4) == 0) {
      // The upper two bits of each field are a scaling hint, not part of the size.
      out = {le16(p + 26) & 0x3FFF, le16(p + 28) & 0x3FFF};
      return true;
    }
    if (std::memcmp(p + 12, "VP8L", 4) == 0) {
      const uint32_t b = le32(p + 21);
      // Both sizes are stored less one, in 14 bits each and packed back to back: low bits of 99
      // mean a width of 100.
      out = {int(b & 0x3FFF) + 1, int((b >> 14) & 0x3FFF) + 1};
      return true;
    }
    if (std::memcmp(p + 12, "VP8X", 4) == 0) {
      out = {int(p[24] | p[25] << 8 | p[26] << 16) + 1, int(p[27] | p[28] << 8 | p[29] << 16) + 1};
      return true;
    }
    return false;
  }
  if (format == "tiff") {
    if (n < 8) return false;
    const bool little = p[0] == 'I';
    auto u16 = [&](size_t at) { return little ? le16(p + at) : be16(p + at); };
    auto u32 = [&](size_t at) { return little ? le32(p + at) : be32(p + at); };
    const uint32_t ifd = u32(4);
    if (ifd + 2 > n) return false;
    const uint16_t count = u16(ifd);
    int w = -1, h = -1;
    for (uint16_t k = 0; k < count; ++k) {
      const size_t e = ifd + 2 + size_t(k) * 12;
      if (e + 12 > n) return false;
      const uint16_t tag = u16(e), type = u16(e + 2);
      // Type 3 is a 16-bit value placed at the front of the four-byte field. Read as 32 bits in a
      // big-endian file, a width of 100 would come out as 6553600.
      const uint32_t v = type == 3 ? u16(e + 8) : u32(e + 8);
      if (tag == 256) w = int(std::min<uint32_t>(v, INT32_MAX));
      if (tag == 257) h = int(std::min<uint32_t>(v, INT32_MAX));
    }
    if (w < 0 || h < 0) return false;
    out = {w, h};
    return true;
  }
  return false;
}

// Bytes per pixel of the picture as its decoder first holds it: the format's
// own channels and depth where the header tells them, else RGBA.
double sourceBytesPerPixel(std::string_view bytes, const std::string& format) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (format == "png" && n >= 26) {
    const int depth = p[24], type = p[25];
    const int channels = type == 0   ? 1
                         : type == 2 ? 3
                         : type == 4 ? 2
                         : type == 6 ? 4
                                     : 3;  // 3: a palette opens as RGB
    // Depths below 8 bits count as a full byte per channel, and 16 bits as two: a 16-bit RGBA
    // picture gives 4 × 2 = 8.
    return channels * (depth == 16 ? 2.0 : 1.0);
  }
  if (format == "tiff") return 8;  // up to 16 bits in four samples
  return 4;
}

// The orientation a camera wrote into a JPEG's EXIF block (1 to 8), or 1
// when it wrote none. Bounded at every step: the block comes from outside.
int exifOrientation(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 2;
  while (i + 4 <= n && p[i] == 0xFF) {
    const unsigned char m = p[i + 1];
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7) || m == 0xFF) {
      i += m == 0xFF ? 1 : 2;
      continue;
    }
    if (m == 0xDA || m == 0xD9) break;  // the picture data starts: no EXIF block came before it
    const size_t len = be16(p + i + 2);
    if (len < 2 || i + 2 + len > n) break;
    const unsigned char* seg = p + i + 4;
    const size_t segLen = len - 2;
    // 14 bytes are the six of the Exif mark plus the eight of the TIFF header behind it, which
    // makes the reads of t[0], t[1] and u32(4) below stay in the segment.
    if (m == 0xE1 && segLen >= 14 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
      const unsigned char* t = seg + 6;
      const size_t tn = segLen - 6;
      const bool little = t[0] == 'I' && t[1] == 'I';
      if (!little && !(t[0] == 'M' && t[1] == 'M')) return 1;
      auto u16 = [&](size_t at) { return little ? le16(t + at) : be16(t + at); };
      auto u32 = [&](size_t at) { return little ? le32(t + at) : be32(t + at); };
      // Offsets in the block count from the TIFF header at `t`, not from the start of the file.
      const size_t ifd = u32(4);
      if (ifd + 2 > tn) return 1;
      const size_t count = u16(ifd);
      for (size_t k = 0; k < count; ++k) {
        const size_t e = ifd + 2 + k * 12;
        if (e + 12 > tn) return 1;
        if (u16(e) == 0x0112 && u16(e + 2) == 3) {
          const int v = u16(e + 8);
          return v >= 1 && v <= 8 ? v : 1;
        }
      }
      return 1;
    }
    i += 2 + len;
  }
  return 1;
}

// Turns pixels as stored into pixels as seen, for each EXIF orientation:
// 2 mirrored, 3 half turn, 4 upside-down mirror, 5 mirrored along the main
// diagonal, 6 stored a quarter turn anticlockwise, 7 mirrored along the
// other diagonal, 8 stored a quarter turn clockwise.
cv::Mat upright(const cv::Mat& stored, int orientation) {
  cv::Mat out;
  switch (orientation) {
    case 2:
      cv::flip(stored, out, 1);
      break;
    case 3:
      cv::rotate(stored, out, cv::ROTATE_180);
      break;
    case 4:
      cv::flip(stored, out, 0);
      break;
    case 5:
      cv::transpose(stored, out);
      break;
    case 6:
      cv::rotate(stored, out, cv::ROTATE_90_CLOCKWISE);
      break;
    case 7:
      // The turn followed by the left-right flip sends the pixel at row r, column c to row w-1-c,
      // column h-1-r, which is the mirror along the other diagonal.
      cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE), cv::flip(out, out, 1);
      break;
    case 8:
      cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    default:
      // Shares the stored pixels instead of copying them.
      out = stored;
  }
  return out;
}

// The whole JPEG decoded, or refused: the decoder's warnings (data cut
// short, damaged blocks) count as failures, since it would otherwise fill
// the missing part with grey and the laser would burn that.
cv::Mat decodeJpeg(std::string_view bytes, const PictureSize& header) {
  tjhandle tj = tjInitDecompress();
  if (!tj) throw CommandError(kUnreadable);
  // Frees the decoder on every way out, including the throws below.
  struct Release {
    tjhandle h;
    ~Release() { tjDestroy(h); }
  } release{tj};
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int w = 0, h = 0, subsampling = 0, colourspace = 0;
  // The size that passed the memory check must be the one the decoder reports, since the buffer
  // below is made from the latter.
  if (tjDecompressHeader3(tj, src, size, &w, &h, &subsampling, &colourspace) != 0 || w != header.width ||
      h != header.height)
    throw CommandError(kUnreadable);
  const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
  cv::Mat px(h, w, CV_8UC4);
  auto decode = [&](const unsigned char* from, unsigned long length) {
    // TurboJPEG does not convert CMYK to RGB itself, so those files are decoded as four ink
    // channels and converted further down.
    return tjDecompress2(tj, from, length, px.data, w, int(px.step), h, cmyk ? TJPF_CMYK : TJPF_RGBA,
                         TJFLAG_STOPONWARNING) == 0;
  };
  if (!decode(src, size)) {
    // Some writers leave off the end marker. With it put back, a file whose
    // every pixel is there decodes without a warning; one cut short inside
    // its picture data still warns and stays refused.
    const bool endMarker = size >= 2 && src[size - 2] == 0xFF && src[size - 1] == 0xD9;
    // With the marker already in place, something else is wrong and adding another would not help.
    if (endMarker) throw CommandError(kUnreadable);
    std::string ended(bytes);
    ended += "\xFF\xD9";
    if (!decode(reinterpret_cast<const unsigned char*>(ended.data()), static_cast<unsigned long>(ended.size())))
      throw CommandError(kUnreadable);
  }
  if (cmyk) {
    // Stored inverted, as the programs that write CMYK JPEGs do.
    for (int y = 0; y < h; ++y) {
      auto* row = px.ptr<uint8_t>(y);
      for (int x = 0; x < w; ++x, row += 4) {
        // Black is read first because its byte becomes the alpha. In the inverted form 255 means
        // no ink, so multiplying darkens: 200 with k = 128 gives 200 × 128 / 255 = 100.
        const int k = row[3];
        row[0] = uint8_t(row[0] * k / 255);
        row[1] = uint8_t(row[1] * k / 255);
        row[2] = uint8_t(row[2] * k / 255);
        row[3] = 255;
      }
    }
  }
  // Turned last, because the size comparison above needs the picture as stored; orientations 5 to
  // 8 swap width and height.
  return upright(px, exifOrientation(bytes));
}

cv::Mat toRgba8(const cv::Mat& in) {
  cv::Mat m = in;
  // 65535 / 257 is exactly 255, so full white stays full white. Floating-point samples are taken
  // to run from 0 to 1, and values beyond that saturate.
  if (m.depth() == CV_16U) m.convertTo(m, CV_8U, 1.0 / 257.0);
  else if (m.depth() == CV_32F || m.depth() == CV_64F) m.convertTo(m, CV_8U, 255.0);
  else if (m.depth() != CV_8U) m.convertTo(m, CV_8U);
  cv::Mat out;
  switch (m.channels()) {
    case 1:
      cv::cvtColor(m, out, cv::COLOR_GRAY2RGBA);
      break;
    case 3:
      cv::cvtColor(m, out, cv::COLOR_BGR2RGBA);
      break;
    case 4:
      cv::cvtColor(m, out, cv::COLOR_BGRA2RGBA);
      break;
    default:
      throw CommandError(kUnreadable);
  }
  return out;
}

}  // namespace

// Tells the format by content alone, and returns an empty string when nothing matches. The fixed
// signatures are tried first; PDF and SVG come last because their marks are searched for within
// the opening bytes rather than expected at the very start.
std::string pictureFormat(std::string_view b) {
  auto starts = [&](std::string_view s) { return b.size() >= s.size() && b.substr(0, s.size()) == s; };
  if (starts("\x89PNG\r\n\x1a\n")) return "png";
  if (starts("\xFF\xD8\xFF")) return "jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "gif";
  // The explicit length keeps the zero byte in the signature, where a plain literal would end at
  // it.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "tiff";
  if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  if (starts("BM")) return "bmp";
  if (b.substr(0, 1024).find("%PDF-") != std::string_view::npos) return "pdf";
  std::string_view head = b.substr(0, 4096);
  if (head.find("<svg") != std::string_view::npos || head.find(":svg") != std::string_view::npos) return "svg";
  return "";
}

// The product is taken in double, since two large ints multiplied as ints could overflow.
PictureSize checkedPictureSize(std::string_view bytes, const std::string& format) {
  PictureSize s;
  if (!headerSize(bytes, format, s) || s.width <= 0 || s.height <= 0) throw CommandError(kUnreadable);
  if (double(s.width) * double(s.height) > kMaxPicturePixels)
    throw CommandError("This picture has more than 200 megapixels, which is more than Orva can take.");
  return s;
}

// Estimates the peak from the header alone. An 8-bit RGB PNG counts 3 + 4 = 7 bytes per pixel, so
// 10000 × 10000 pixels come to 700 million bytes, reported as 668 MB if refused. The finished RGBA
// copy has a limit of its own besides.
void checkDecodeMemory(std::string_view bytes, const std::string& format, const PictureSize& size) {
  const double pixels = double(size.width) * double(size.height);
  // The decoder's own picture and the RGBA copy the engine keeps live
  // together; a GIF is drawn onto its whole screen with a second screen of
  // history beside it, whatever the size of its frames.
  const double perPixel = format == "gif" ? 4 + 4 + 1 : sourceBytesPerPixel(bytes, format) + 4;
  if (pixels * perPixel > kMaxDecodeBytes || pixels * 4 > kMaxRgbaBytes)
    throw CommandError("This picture is too large for Orva to open: its " + std::to_string(size.width) + " × " +
                       std::to_string(size.height) + " pixels would take " +
                       std::to_string(int64_t(std::ceil(pixels * perPixel / (1024 * 1024)))) +
                       " MB of memory, and Orva gives one picture at most " +
                       std::to_string(int64_t(kMaxDecodeBytes) >> 20) + " MB.");
}

cv::Mat decodePicture(std::string_view bytes) {
  quietOpenCv();
  const std::string format = pictureFormat(bytes);
  if (format.empty() || format == "svg" || format == "pdf") throw CommandError(kUnreadable);
  const PictureSize header = checkedPictureSize(bytes, format);
  checkDecodeMemory(bytes, format, header);
  if (format == "gif") {
    int w = 0, h = 0, channels = 0;
    // stb_image takes the length as an int.
    if (bytes.size() > size_t(INT32_MAX)) throw CommandError(kUnreadable);
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                              &w, &h, &channels, 4);
    if (!px) throw CommandError(kUnreadable);
    // The inner Mat only borrows stb_image's buffer; the clone owns its pixels, so the buffer can
    // be freed right after.
    cv::Mat out = cv::Mat(h, w, CV_8UC4, px).clone();
    stbi_image_free(px);
    return out;
  }
  if (format == "jpeg") return decodeJpeg(bytes, header);
  cv::Mat decoded;
  try {
    cv::Mat buf(1, int(std::min<size_t>(bytes.size(), INT32_MAX)), CV_8U, const_cast<char*>(bytes.data()));
    // Keeps the file's own depth and channels, alpha included; toRgba8 then brings them to one
    // form.
    decoded = cv::imdecode(buf, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    throw CommandError(kUnreadable);
  }
  if (decoded.empty()) throw CommandError(kUnreadable);
  // The header said one size and the decoder another: believe neither.
  if (double(decoded.cols) * decoded.rows > kMaxPicturePixels || (format != "tiff" && (decoded.cols != header.width)))
    throw CommandError(kUnreadable);
  return toRgba8(decoded);
}

// True for the mirrored orientations too, not just for the quarter and half turns.
bool turnedWhenSeen(std::string_view bytes) { return pictureFormat(bytes) == "jpeg" && exifOrientation(bytes) != 1; }

// Expects RGBA and drops the alpha without blending, so a transparent pixel is written in whatever
// colour it holds.
std::string encodeJpeg(const cv::Mat& rgba, int quality) {
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  std::vector<uchar> out;
  cv::imencode(".jpg", bgr, out, {cv::IMWRITE_JPEG_QUALITY, quality});
  return std::string(out.begin(), out.end());
}

// Takes grey, RGB or RGBA and swaps red and blue where there are any, because OpenCV's encoder
// expects blue first. Unlike the JPEG path, this keeps the alpha.
std::string encodePng(const cv::Mat& picture) {
  cv::Mat bgr;
  switch (picture.channels()) {
    case 1:
      bgr = picture;
      break;
    case 3:
      cv::cvtColor(picture, bgr, cv::COLOR_RGB2BGR);
      break;
    case 4:
      cv::cvtColor(picture, bgr, cv::COLOR_RGBA2BGRA);
      break;
    default:
      throw CommandError("Orva can't write this picture.");
  }
  std::vector<uchar> out;
  // Fast compression: pictures are written at every preview and apply.
  cv::imencode(".png", bgr, out, {cv::IMWRITE_PNG_COMPRESSION, 1});
  return std::string(out.begin(), out.end());
}

}  // namespace orva
