#include "import/pdf_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <poppler/Error.h>
#include <poppler/GfxState.h>
#include <poppler/GlobalParams.h>
#include <poppler/OutputDev.h>
#include <poppler/PDFDoc.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/Stream.h>
#include <poppler/splash/SplashBitmap.h>

#include "command_table.h"
#include "import/outline_builder.h"
#include "import/outline_clip.h"

namespace orva {
namespace {

constexpr double kMmPerPoint = 25.4 / 72.0;

// poppler's complaints about the page being read on this thread, while a
// reader listens; they tell where it gave up on part of a page.
thread_local std::vector<std::string>* complaints = nullptr;

// poppler keeps one process-wide parameter block and writes its complaints
// about damaged files to stderr; set both up once.
void initPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    setErrorCallback([](ErrorCategory, Goffset, const char* message) {
      if (complaints && message && complaints->size() < 64) complaints->emplace_back(message);
    });
  });
}

// Listens to poppler's complaints for as long as it lives.
struct Complaints {
  std::vector<std::string> heard;
  Complaints() { complaints = &heard; }
  ~Complaints() { complaints = nullptr; }
  Complaints(const Complaints&) = delete;
  Complaints& operator=(const Complaints&) = delete;
};

// The exponent of an operator poppler did not know when it is the tail of a
// number written as 9e999 (PDF numbers have no exponent, so the reader takes
// "e999" for an instruction and stops drawing the page there).
std::optional<long> exponentOfUnknownOperator(const std::string& complaint) {
  const std::string lead = "Unknown operator '";
  if (complaint.rfind(lead, 0) != 0) return std::nullopt;
  std::string_view op(complaint);
  op.remove_prefix(lead.size());
  if (!op.empty() && op.back() == '\'') op.remove_suffix(1);
  if (op.size() < 2 || (op[0] != 'e' && op[0] != 'E')) return std::nullopt;
  op.remove_prefix(1);
  const bool negative = op[0] == '-';
  if (op[0] == '+' || op[0] == '-') op.remove_prefix(1);
  if (op.empty() || op.size() > 9)
    return op.empty() ? std::nullopt : std::optional<long>(negative ? -1000000000 : 1000000000);
  long e = 0;
  for (char c : op) {
    if (c < '0' || c > '9') return std::nullopt;
    e = e * 10 + (c - '0');
  }
  return negative ? -e : e;
}

// Opens a PDF held in memory; `bytes` must outlive the document.
std::unique_ptr<PDFDoc> openPdf(std::string_view bytes) {
  initPoppler();
  if (bytes.size() < 5 || bytes.substr(0, 5) != "%PDF-") {
    if (bytes.find("%PDF-") == std::string_view::npos || bytes.find("%PDF-") > 1024)
      throw CommandError("This file is not a PDF document.");
  }
  auto* stream = new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull));
  auto doc = std::make_unique<PDFDoc>(stream);
  if (!doc->isOk()) {
    if (doc->getErrorCode() == errEncrypted)
      throw CommandError("This PDF is protected by a password; Orva can't open it.");
    throw CommandError("This PDF file can't be read: it is damaged.");
  }
  if (doc->getNumPages() < 1) throw CommandError("This PDF has no pages.");
  return doc;
}

GfxColorComp clampComp(GfxColorComp c) { return std::clamp<GfxColorComp>(c, 0, gfxColorComp1); }

std::string rgbHex(const GfxRGB& rgb) {
  return hexColour(colToByte(clampComp(rgb.r)), colToByte(clampComp(rgb.g)), colToByte(clampComp(rgb.b)));
}

// Collects the page's painted paths; everything else is counted and skipped.
class PathCollector : public OutputDev {
 public:
  explicit PathCollector(Drawing& out) : out_(out) {}

  bool upsideDown() override { return false; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool useTilingPatternFill() override { return true; }
  bool useShadedFills(int) override { return true; }

  void stroke(GfxState* state) override { paint(state, false, false); }
  void fill(GfxState* state) override { paint(state, true, false); }
  void eoFill(GfxState* state) override { paint(state, true, true); }

  void beginStringOp(GfxState*) override { ++out_.leftOut["text"]; }

  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert, bool interpolate,
                     bool inlineImg) override {
    ++out_.leftOut["picture"];
    OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
  }
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                 bool interpolate, const int* maskColors, bool inlineImg) override {
    ++out_.leftOut["picture"];
    OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
  }
  void drawMaskedImage(GfxState*, Object*, Stream*, int, int, GfxImageColorMap*, bool, Stream*, int, int, bool,
                       bool) override {
    ++out_.leftOut["picture"];
  }
  void drawSoftMaskedImage(GfxState*, Object*, Stream*, int, int, GfxImageColorMap*, bool, Stream*, int, int,
                           GfxImageColorMap*, bool) override {
    ++out_.leftOut["picture"];
  }

  bool tilingPatternFill(GfxState*, Gfx*, Catalog*, GfxTilingPattern*, const double*, int, int, int, int, double,
                         double) override {
    ++out_.leftOut["pattern"];
    return true;
  }
  bool functionShadedFill(GfxState*, GfxFunctionShading*) override { return shade(); }
  bool axialShadedFill(GfxState*, GfxAxialShading*, double, double) override { return shade(); }
  bool radialShadedFill(GfxState*, GfxRadialShading*, double, double) override { return shade(); }
  bool gouraudTriangleShadedFill(GfxState*, GfxGouraudTriangleShading*) override { return shade(); }
  bool patchMeshShadedFill(GfxState*, GfxPatchMeshShading*) override { return shade(); }

 private:
  bool shade() {
    ++out_.leftOut["gradient"];
    return true;
  }

  void paint(GfxState* state, bool filled, bool) {
    const GfxPath* path = state->getPath();
    if (!path) return;
    GfxRGB rgb;
    if (filled) state->getFillRGB(&rgb);
    else state->getStrokeRGB(&rgb);
    const std::string colour = rgbHex(rgb);
    // "Fill and stroke" paints one path twice: keep one outline, in the
    // stroke's colour, as the other readers do.
    if (!filled && path == lastFilled_ && signature(path) == lastSignature_ && lastFilledFirst_ < out_.paths.size()) {
      for (size_t i = lastFilledFirst_; i < out_.paths.size(); ++i) {
        out_.paths[i].colour = colour;
        out_.paths[i].stroke = colour;
        out_.paths[i].strokeWidth = state->getTransformedLineWidth() * kMmPerPoint;
      }
      lastFilled_ = nullptr;
      return;
    }
    const double* c = state->getCTM();
    const Affine toMm{c[0] * kMmPerPoint, c[1] * kMmPerPoint, c[2] * kMmPerPoint,
                      c[3] * kMmPerPoint, c[4] * kMmPerPoint, c[5] * kMmPerPoint};
    OutlineBuilder b(toMm, budget_);
    for (int s = 0; s < path->getNumSubpaths(); ++s) {
      const GfxSubpath* sp = path->getSubpath(s);
      const int n = sp->getNumPoints();
      if (n < 1) continue;
      b.moveTo({sp->getX(0), sp->getY(0)});
      int j = 1;
      while (j < n) {
        if (sp->getCurve(j) && j + 2 < n) {
          b.cubicTo({sp->getX(j), sp->getY(j)}, {sp->getX(j + 1), sp->getY(j + 1)}, {sp->getX(j + 2), sp->getY(j + 2)});
          j += 3;
        } else {
          b.lineTo({sp->getX(j), sp->getY(j)});
          ++j;
        }
      }
      if (sp->isClosed() || filled) b.close();
    }
    const size_t first = out_.paths.size();
    const int element = element_++;
    for (auto& sub : b.take()) {
      DrawnPath p;
      p.points = std::move(sub.points);
      p.closed = sub.closed;
      p.colour = colour;
      p.element = element;
      if (filled) p.fill = colour;
      else {
        p.stroke = colour;
        p.strokeWidth = state->getTransformedLineWidth() * kMmPerPoint;
      }
      out_.paths.push_back(std::move(p));
    }
    lastFilled_ = filled ? path : nullptr;
    lastSignature_ = signature(path);
    lastFilledFirst_ = first;
  }

  // Tells a path apart from a later one that happens to reuse its address.
  static std::array<double, 3> signature(const GfxPath* path) {
    if (path->getNumSubpaths() < 1 || path->getSubpath(0)->getNumPoints() < 1)
      return {double(path->getNumSubpaths()), 0, 0};
    return {double(path->getNumSubpaths()), path->getSubpath(0)->getX(0), path->getSubpath(0)->getY(0)};
  }

  Drawing& out_;
  PointBudget budget_;
  const GfxPath* lastFilled_ = nullptr;
  std::array<double, 3> lastSignature_{};
  size_t lastFilledFirst_ = 0;
  int element_ = 0;
};

// The first page's visible size in points, turned as it is shown: its crop
// box, which is the whole media box unless the file trims it.
std::pair<double, double> shownPageSize(PDFDoc& doc) {
  const int rotate = ((doc.getPageRotate(1) % 360) + 360) % 360;
  double w = doc.getPageCropWidth(1), h = doc.getPageCropHeight(1);
  if (rotate == 90 || rotate == 270) std::swap(w, h);
  return {w, h};
}

}  // namespace

Drawing readPdf(std::string_view bytes) {
  auto doc = openPdf(bytes);
  Drawing out;
  const auto [w, h] = shownPageSize(*doc);
  out.pageWidth = w * kMmPerPoint;
  out.pageHeight = h * kMmPerPoint;
  PathCollector collector(out);
  Complaints heard;
  // Drawn in the crop box's frame: its lower-left corner is the origin.
  doc->displayPage(&collector, 1, 72, 72, 0, false, true, false);
  bool cutShort = false;
  for (const auto& c : heard.heard) {
    if (auto e = exponentOfUnknownOperator(c)) {
      // Past any double: the number is infinite, and nothing can stand in for it.
      if (*e > 308) refuseNotFinite();
      throw CommandError(
          "This PDF writes a number with an exponent (such as 1e5), which PDF has no form for, so "
          "Orva can't read its page.");
    }
    cutShort = cutShort || c.rfind("Unknown operator", 0) == 0;
  }
  if (cutShort)
    out.notes.push_back(
        "Part of this PDF's page uses an instruction Orva doesn't know; what the page draws after it is missing.");
  // What lies outside the crop box is not shown by any viewer.
  clipOutlines(out.paths, 0, {{0, 0}, {out.pageWidth, 0}, {out.pageWidth, out.pageHeight}, {0, out.pageHeight}});
  if (const int pages = doc->getNumPages(); pages > 1)
    out.notes.push_back("This PDF has " + std::to_string(pages) + " pages; Orva imported the first.");
  return out;
}

RenderedPage renderPdfPage(std::string_view bytes, double dpi, int maxSide) {
  auto doc = openPdf(bytes);
  const auto [w, h] = shownPageSize(*doc);
  if (!(w > 0) || !(h > 0)) throw CommandError("This PDF's first page has no size.");
  dpi = std::min(dpi, maxSide * 72.0 / std::max(w, h));
  SplashColor paper;
  paper[0] = paper[1] = paper[2] = 255;
  SplashOutputDev out(splashModeRGB8, 4, false, paper);
  out.startDoc(doc.get());
  doc->displayPage(&out, 1, dpi, dpi, 0, false, true, false);
  SplashBitmap* bmp = out.getBitmap();
  if (!bmp || bmp->getWidth() <= 0 || bmp->getHeight() <= 0)
    throw CommandError("This PDF's first page can't be drawn.");
  cv::Mat rgb(bmp->getHeight(), bmp->getWidth(), CV_8UC3, bmp->getDataPtr(), size_t(bmp->getRowSize()));
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  std::vector<uchar> png;
  cv::imencode(".png", bgr, png);
  return {std::string(png.begin(), png.end()), bmp->getWidth(), bmp->getHeight(), w * kMmPerPoint, h * kMmPerPoint};
}

}  // namespace orva
