// Bringing files into the design: drawings (SVG, DXF, PDF) become one shape
// of outlines whose colours each burn with a layer; pictures become image
// shapes that keep their original file.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "command_table.h"
#include "design_view.h"
#include "doc/shape_edit.h"
#include "engine_state.h"
#include "import/drawing_raster.h"
#include "import/dxf_reader.h"
#include "import/layer_choice.h"
#include "import/pdf_reader.h"
#include "import/picture_codec.h"
#include "import/svg_reader.h"

namespace orva {
namespace {

// More colours than this would bury the layer list; the rest share the
// current line layer.
constexpr size_t kMaxNewColourLayers = 24;
// A picture with no size of its own: one pixel per default line interval.
constexpr double kMmPerPixel = 0.1;

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string plural(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string joinList(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

// What was left out, as one sentence, or "" when nothing was.
std::string leftOutSentence(const Drawing& d) {
  std::vector<std::string> parts;
  for (const auto& [kind, n] : d.leftOut) {
    if (kind == "text") parts.push_back(plural(n, "text", "texts"));
    else if (kind == "picture") parts.push_back(plural(n, "picture", "pictures"));
    else if (kind == "gradient") parts.push_back(plural(n, "gradient", "gradients"));
    else if (kind == "pattern") parts.push_back(plural(n, "pattern", "patterns"));
    else if (kind == "fill") parts.push_back(plural(n, "hatch fill", "hatch fills"));
    else if (kind == "dimension") parts.push_back(plural(n, "dimension", "dimensions"));
    else if (kind == "mesh") parts.push_back(plural(n, "mesh", "meshes"));
    else if (kind == "outside reference")
      parts.push_back(plural(n, "reference to another file", "references to other files"));
    else if (kind == "embedded content") parts.push_back(plural(n, "embedded object", "embedded objects"));
    else parts.push_back(plural(n, "other object", "other objects"));
  }
  if (parts.empty()) return "";
  std::string s = "Orva left out " + joinList(parts) + ".";
  if (d.leftOut.count("text")) s += " Turn text into paths (outlines) in your drawing program to bring it in.";
  return s;
}

Drawing readDrawing(const std::string& kind, std::string_view bytes) {
  if (kind == "svg") return readSvg(bytes);
  if (kind == "dxf") return readDxf(bytes);
  if (kind == "pdf") return readPdf(bytes);
  throw CommandError("Orva can't import a drawing of the kind \"" + kind + "\"; it reads SVG, DXF and PDF.");
}

// Keeps a drawing where it was drawn when that lies on the bed; otherwise
// centres it, so an import never lands out of sight.
Placement placeOnBed(const Bed& bed, Point origin, double w, double h) {
  Placement p{origin.x, origin.y, w, h, 0};
  const double eps = 1e-6;
  if (p.x < -eps || p.y < -eps || p.x + w > bed.width + eps || p.y + h > bed.height + eps) {
    p.x = (bed.width - w) / 2;
    p.y = (bed.height - h) / 2;
  }
  return p;
}

// Moves the lines so their box starts at (0, 0) and rounds them to a
// millionth of a millimetre, far below what any laser resolves: the view
// then writes "12.345678" rather than seventeen digits of float noise, which
// halves the reply of a big drawing. Returns the box's old corner.
Point toLocalMicrometres(std::vector<Polyline>& lines) {
  double minX = INFINITY, minY = INFINITY;
  for (const auto& l : lines)
    for (size_t i = 0; i + 1 < l.points.size(); i += 2) {
      minX = std::min(minX, l.points[i]);
      minY = std::min(minY, l.points[i + 1]);
    }
  if (!std::isfinite(minX)) return {0, 0};
  for (auto& l : lines)
    for (size_t i = 0; i + 1 < l.points.size(); i += 2) {
      l.points[i] = std::round((l.points[i] - minX) * 1e6) / 1e6;
      l.points[i + 1] = std::round((l.points[i + 1] - minY) * 1e6) / 1e6;
    }
  return {minX, minY};
}

Reply importDrawing(const Json& req, EngineState& st) {
  const std::string kind = lower(arg::text(req, "kind"));
  if (kind != "svg" && kind != "dxf" && kind != "pdf")
    throw CommandError("Orva can't import a drawing of the kind \"" + kind + "\"; it reads SVG, DXF and PDF.");
  const std::string name = arg::textOr(req, "name", "Drawing");
  const std::string bytes = dataArgument(req);
  Drawing drawing = readDrawing(kind, bytes);
  if (drawing.paths.empty()) {
    // A scan saved as PDF or SVG: it burns as a picture, not as lines.
    if (drawing.leftOut.count("picture") && !drawing.leftOut.count("text"))
      throw CommandError("This drawing holds a picture and no lines. Add it with Image File… to engrave the picture.");
    std::string s = "This drawing holds no lines or shapes that Orva can use.";
    if (drawing.leftOut.count("text")) s += " Its text must be turned into paths (outlines) first.";
    // What was dropped, and why, is the reason there is nothing.
    for (const auto& n : drawing.notes) s += " " + n;
    throw CommandError(s);
  }

  Document doc = st.doc();
  // Colours in the order they first appear; each gets its layer.
  struct ColourUse {
    std::string hex, layer;
    size_t paths = 0;
  };
  std::vector<ColourUse> colours;
  std::vector<std::string> newLayers;
  std::vector<Polyline> lines;
  lines.reserve(drawing.paths.size());
  std::string fallbackLayer;
  for (auto& p : drawing.paths) {
    auto it = std::find_if(colours.begin(), colours.end(), [&](const ColourUse& c) { return c.hex == p.colour; });
    if (it == colours.end()) {
      ColourUse c{p.colour, "", 0};
      if (newLayers.size() < kMaxNewColourLayers) {
        bool created = false;
        c.layer = colourLayerFor(doc, p.colour, colourName(p.colour), &created);
        if (created) newLayers.push_back(doc.layer(c.layer)->name);
      } else {
        if (fallbackLayer.empty()) fallbackLayer = lineLayerFor(doc);
        c.layer = fallbackLayer;
      }
      colours.push_back(c);
      it = colours.end() - 1;
    }
    ++it->paths;
    Polyline l;
    l.points = std::move(p.points);
    l.closed = p.closed;
    l.layer = it->layer;
    lines.push_back(std::move(l));
  }

  // A file may hold any number; the design holds only what it can save and
  // read back, and what a burn can reach.
  bool finite = true;
  for (const auto& l : lines)
    for (double v : l.points) finite = finite && std::isfinite(v);
  const Point origin = toLocalMicrometres(lines);
  auto geometry = makeGeometry(std::move(lines));
  if (!finite || !(geometry->width <= kFarthestMM && geometry->height <= kFarthestMM))
    throw CommandError(
        "This drawing is more than a kilometre across or holds numbers too large to work with, so Orva can't bring "
        "it in.");
  Shape s;
  s.id = doc.newId("S");
  s.rev = doc.newRev();
  s.kind = "drawing";
  s.name = name;
  s.geometry = geometry;
  s.placement = placeOnBed(doc.bed, origin, geometry->width, geometry->height);
  const bool moved = s.placement.x != origin.x || s.placement.y != origin.y;
  s.colours = Json::array();
  for (const auto& c : colours)
    s.colours.push_back({{"hex", c.hex}, {"name", colourName(c.hex)}, {"paths", c.paths}, {"layer", c.layer}});
  doc.shapes.push_back(finish(std::move(s)));
  selectShapes(doc, {doc.shapes.back()->id});  // picking a shape picks its layer

  std::vector<std::string> notice = drawing.notes;
  if (!newLayers.empty())
    notice.push_back(
        std::string(newLayers.size() == 1 ? "A new layer for its colour: " : "New layers for its colours: ") +
        joinList(newLayers) + ".");
  if (!fallbackLayer.empty())
    notice.push_back("Colours beyond the first " + std::to_string(kMaxNewColourLayers) + " burn with the layer " +
                     doc.layer(fallbackLayer)->name + ".");
  if (moved) notice.push_back("It lay beyond the bed, so Orva put it in the middle.");
  Json result = Json::object();
  if (!notice.empty()) {
    std::string text;
    for (const auto& n : notice) text += (text.empty() ? "" : " ") + n;
    result["notice"] = text;
  }
  if (std::string problem = leftOutSentence(drawing); !problem.empty()) result["problem"] = problem;
  st.apply(std::move(doc));
  return editReply(st, req, result);
}

Reply addImage(const Json& req, EngineState& st) {
  const std::string name = arg::textOr(req, "name", "Picture");
  std::string bytes = dataArgument(req);
  const std::string format = pictureFormat(bytes);
  auto pic = std::make_shared<Picture>();
  double widthMm = 0, heightMm = 0;
  if (format == "svg") {
    Drawing d = readSvg(bytes);
    pic->data = encodePng(renderDrawing(d));
    pic->format = "png";
    const PictureSize size = checkedPictureSize(pic->data, "png");
    pic->pixelWidth = size.width;
    pic->pixelHeight = size.height;
    widthMm = d.pageWidth > 0 ? d.pageWidth : size.width * kMmPerPixel;
    heightMm = d.pageHeight > 0 ? d.pageHeight : size.height * kMmPerPixel;
  } else if (format == "pdf") {
    RenderedPage page = renderPdfPage(bytes);
    pic->data = std::move(page.png);
    pic->format = "png";
    pic->pixelWidth = page.width;
    pic->pixelHeight = page.height;
    widthMm = page.widthMm;
    heightMm = page.heightMm;
  } else if (format.empty()) {
    throw CommandError("This file is not a picture Orva can read; it reads PNG, JPEG, GIF, TIFF, WebP and BMP.");
  } else {
    cv::Mat px = decodePicture(bytes);  // the whole file must decode, not just its header
    pic->pixelWidth = px.cols;
    pic->pixelHeight = px.rows;
    pic->format = format;
    // Kept upright in the design, so every reader of the stored file (the
    // canvas, the burn, other programs) sees it the way the camera held it.
    pic->data = turnedWhenSeen(bytes) ? encodeJpeg(px) : std::move(bytes);
  }
  if (!std::isfinite(widthMm) || !std::isfinite(heightMm))
    throw CommandError("This picture's page size is too large to work with, so Orva can't bring it in.");
  if (widthMm <= 0 || heightMm <= 0) {
    widthMm = pic->pixelWidth * kMmPerPixel;
    heightMm = pic->pixelHeight * kMmPerPixel;
  }

  Document doc = st.doc();
  // Larger than the bed: shown whole, proportions kept.
  const double fit = std::min({1.0, doc.bed.width / widthMm, doc.bed.height / heightMm});
  Shape s;
  s.id = doc.newId("S");
  s.rev = doc.newRev();
  s.kind = "image";
  s.name = name;
  s.layer = imageLayerFor(doc);
  s.geometry = makeGeometry({}, widthMm, heightMm);
  s.picture = pic;
  const double w = widthMm * fit, h = heightMm * fit;
  s.placement = {(doc.bed.width - w) / 2, (doc.bed.height - h) / 2, w, h, 0};
  doc.shapes.push_back(finish(std::move(s)));
  selectShapes(doc, {doc.shapes.back()->id});  // picking a shape picks its layer
  st.apply(std::move(doc));
  return editReply(st, req);
}

const CommandRegistrar registrar{
    {"importDrawing", Access::Document, importDrawing},
    {"addImage", Access::Document, addImage},
};

}  // namespace
}  // namespace orva
