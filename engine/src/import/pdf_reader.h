#pragma once
// PDF drawings through poppler: the vector paths of the first page as
// outlines, or the first page rendered to a picture.

#include <string>
#include <string_view>

#include "import/drawing.h"

namespace orva {

// The first page's stroked and filled paths in millimetres (y up, the page's
// lower-left corner at 0, 0). Text and pictures on the page are counted in
// `leftOut`; further pages are named in `notes`.
Drawing readPdf(std::string_view bytes);

// The first page as a PNG file, white behind, at up to `dpi` and never more
// than `maxSide` pixels on its longer side.
struct RenderedPage {
  std::string png;
  int width = 0, height = 0;
  double widthMm = 0, heightMm = 0;  // the page's real size
};
RenderedPage renderPdfPage(std::string_view bytes, double dpi = 300, int maxSide = 6000);

}  // namespace orva
