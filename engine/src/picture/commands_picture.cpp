// The picture commands: the encoded file for the canvas, the tone, the burn
// preview, tracing a picture to outlines and preparing a photograph for
// engraving. Pixels come from the burn's own decoding and tone, so what these
// show is what the laser burns.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "command_table.h"
#include "design_view.h"
#include "engine_state.h"
#include "import/layer_choice.h"
#include "import/picture_codec.h"
#include "picture/photo_prep.h"
#include "picture/tracer.h"
#include "raster/dither.h"
#include "raster/picture_raster.h"

namespace orva {
namespace {

// Previews of photo preparation are shown in a small box; this many pixels
// on the longer side are plenty and keep a slider responsive.
constexpr int kPrepPreviewSide = 1000;

// The shape named by the request's "id", which must be a picture.
std::shared_ptr<const Shape> pictureShape(const Document& doc, const Json& req) {
  const std::string id = arg::text(req, "id");
  auto s = doc.shape(id);
  if (!s) throw CommandError("There is no shape \"" + id + "\" in the design.");
  if (s->kind != "image" || !s->picture) throw CommandError("The shape \"" + s->name + "\" is not a picture.");
  return s;
}

// The picture as grey (transparent parts white), a private copy to work on.
cv::Mat greyPixels(const Shape& s) {
  auto decoded = raster::decodedPicture(s.picture);
  cv::Mat shared(decoded->height, decoded->width, CV_8U, const_cast<uint8_t*>(decoded->pixels.data()));
  return shared.clone();
}

// The layer a picture's preview burns with: its own layer when that is an
// image layer, else the design's first image layer, else the settings a new
// image layer would get.
Layer previewLayer(const Document& doc, const Shape& s) {
  if (const Layer* own = doc.layer(s.layer); own && own->mode == "image") return *own;
  for (const auto& l : doc.layers)
    if (l.mode == "image") return l;
  Layer fixed;
  fixed.name = "Image";
  fixed.mode = "image";
  fixed.dither = "jarvis";
  fixed.interval = 0.1;
  return fixed;
}

Reply imageData(const Json& req, EngineState& st) {
  auto s = pictureShape(st.doc(), req);
  return Json(base64Encode(s->picture->data));
}

Tone readTone(const Json& j, const Tone& current) {
  if (!j.is_object()) throw CommandError("The tone must be an object with brightness, contrast and gamma.");
  Tone t = current;
  t.brightness = arg::numberOr(j, "brightness", t.brightness);
  t.contrast = arg::numberOr(j, "contrast", t.contrast);
  t.gamma = arg::numberOr(j, "gamma", t.gamma);
  if (!std::isfinite(t.brightness) || !std::isfinite(t.contrast) || !std::isfinite(t.gamma))
    throw CommandError("The tone's values must be numbers.");
  if (t.gamma <= 0) throw CommandError("The gamma must be above zero.");
  return t;
}

// Sets the tone of the picture named by "id", or of every selected picture.
// The revision stays: the lines and the picture are the same, only the burn
// changes.
Reply tone(const Json& req, EngineState& st) {
  Document doc = st.doc();
  std::vector<std::string> ids;
  if (req.contains("id") && !req["id"].is_null()) {
    ids.push_back(pictureShape(doc, req)->id);
  } else {
    for (const auto& id : doc.selection)
      if (auto s = doc.shape(id); s && s->kind == "image") ids.push_back(id);
  }
  if (ids.empty()) throw CommandError("Select a picture to change its tone.");
  const Json& toneArg = arg::object(req, "tone");
  for (const auto& id : ids) {
    const int i = doc.shapeIndex(id);
    Shape s = *doc.shapes[i];
    s.tone = readTone(toneArg, s.tone);
    doc.shapes[i] = finish(std::move(s));
  }
  st.apply(std::move(doc), true, arg::flagOr(req, "live", false));
  return editReply(st, req);
}

TraceSettings traceSettings(const Json& req) {
  TraceSettings t;
  t.threshold = arg::numberOr(req, "threshold", t.threshold);
  t.invert = arg::flagOr(req, "invert", t.invert);
  t.smoothing = arg::numberOr(req, "smoothing", t.smoothing);
  t.minimumArea = arg::numberOr(req, "minimumArea", t.minimumArea);
  if (!std::isfinite(t.threshold) || !std::isfinite(t.smoothing) || !std::isfinite(t.minimumArea))
    throw CommandError("The trace settings must be numbers.");
  return t;
}

// Placement of a part of a shape's local box, [x, x+w] × [y, y+h], so that
// it lands exactly where that part of the shape is, rotation included.
Placement subPlacement(const Shape& s, double x, double y, double w, double h) {
  const double lw = s.geometry->width, lh = s.geometry->height;
  const double sx = lw > 0 ? s.placement.width / lw : 1, sy = lh > 0 ? s.placement.height / lh : 1;
  const Point centre = transformPoint(s.transform, {x + w / 2, y + h / 2});
  const double pw = w * sx, ph = h * sy;
  return {centre.x - pw / 2, centre.y - ph / 2, pw, ph, s.placement.rotation};
}

Reply trace(const Json& req, EngineState& st) {
  auto shape = pictureShape(st.doc(), req);
  const TraceSettings settings = traceSettings(req);
  cv::Mat grey = greyPixels(*shape);
  // The picture's own tone applies first, as it does when it burns.
  const auto table = raster::toneTable(shape->tone);
  cv::LUT(grey, cv::Mat(1, 256, CV_8U, const_cast<uint8_t*>(table.data())), grey);
  auto outlines = traceOutlines(grey, settings, shape->geometry->width, shape->geometry->height);
  if (!arg::flagOr(req, "add", false)) {
    std::string out = "{\"lines\":[";
    for (size_t i = 0; i < outlines.size(); ++i) {
      if (i) out.push_back(',');
      out.push_back('[');
      for (size_t k = 0; k < outlines[i].size(); ++k) {
        if (k) out.push_back(',');
        appendNumber(out, outlines[i][k]);
      }
      out.push_back(']');
    }
    out += "]}";
    return Reply::raw(std::move(out));
  }
  if (outlines.empty()) throw CommandError("Nothing to add: no part of the picture is darker than the threshold.");
  Document doc = st.doc();
  const std::string layer = lineLayerFor(doc);
  std::vector<Polyline> lines;
  lines.reserve(outlines.size());
  for (auto& o : outlines) lines.push_back({std::move(o), layer, true, {}});
  Point origin;
  auto geometry = makeGeometry(std::move(lines), &origin);
  Shape s;
  s.id = doc.newId("S");
  s.rev = doc.newRev();
  s.kind = "path";
  s.name = shape->name.empty() ? "Outlines" : shape->name + " outlines";
  s.geometry = geometry;
  s.placement = subPlacement(*shape, origin.x, origin.y, geometry->width, geometry->height);
  s.group = "";
  // Over the photo: straight after it in drawing order.
  const int at = doc.shapeIndex(shape->id);
  doc.shapes.insert(doc.shapes.begin() + at + 1, finish(std::move(s)));
  doc.selection = {doc.shapes[at + 1]->id};
  st.apply(std::move(doc));
  return editReply(st, req);
}

Reply photoPrep(const Json& req, EngineState& st) {
  auto shape = pictureShape(st.doc(), req);
  const std::string style = arg::textOr(req, "style", "photo");
  if (!isPhotoStyle(style))
    throw CommandError("Orva doesn't know the style \"" + style + "\"; choose photo, sketch or lineArt.");
  const double detail = arg::numberOr(req, "detail", 0.5);
  cv::Mat grey = greyPixels(*shape);
  if (arg::flagOr(req, "preview", false)) {
    const int side = std::max(grey.cols, grey.rows);
    if (side > kPrepPreviewSide) {
      const double k = double(kPrepPreviewSide) / side;
      cv::resize(grey, grey, cv::Size(std::max(1, int(grey.cols * k)), std::max(1, int(grey.rows * k))), 0, 0,
                 cv::INTER_AREA);
    }
    cv::Mat prepared = preparePhoto(grey, style, detail);
    return Json{{"png", base64Encode(encodePng(prepared))}, {"width", prepared.cols}, {"height", prepared.rows}};
  }
  cv::Mat prepared = preparePhoto(grey, style, detail);
  auto pic = std::make_shared<Picture>();
  pic->data = encodePng(prepared);
  pic->format = "png";
  pic->pixelWidth = prepared.cols;
  pic->pixelHeight = prepared.rows;
  Document doc = st.doc();
  const int i = doc.shapeIndex(shape->id);
  Shape s = *shape;
  s.picture = pic;
  s.rev = doc.newRev();
  doc.shapes[i] = finish(std::move(s));
  st.apply(std::move(doc));
  return editReply(st, req);
}

// The picture dithered as its layer will burn it, at most `maxSide` dots on
// the longer side: burned dots dark, the rest clear so the material shows.
Reply burnPreviewImage(const Json& req, EngineState& st) {
  auto shape = pictureShape(st.doc(), req);
  const double maxSide = std::clamp(arg::numberOr(req, "maxSide", 500), 16.0, 4000.0);
  const Layer layer = previewLayer(st.doc(), *shape);
  double interval = layer.interval > 0 ? layer.interval : 0.1;
  // A picture of more dots than the preview may show is dithered on a
  // coarser grid of the same kind, rather than dithered finely and blurred.
  const double side = std::max(shape->bounds.width, shape->bounds.height) / interval;
  if (side > maxSide) interval *= side / maxSide;
  const raster::Grid grid = raster::gridFor(*shape, interval);
  const raster::GrayImage img = raster::pictureOnGrid(*shape, grid);
  const std::vector<uint8_t> levels = raster::dither(img, layer.dither, layer.invert);
  std::string rgba(levels.size() * 4, '\0');
  for (size_t i = 0; i < levels.size(); ++i) {
    // Scorched wood; the level (burn power) is its opacity.
    rgba[4 * i] = char(48);
    rgba[4 * i + 1] = char(30);
    rgba[4 * i + 2] = char(18);
    rgba[4 * i + 3] = char(levels[i]);
  }
  return Json{{"width", grid.columns}, {"height", grid.rows}, {"rgba", base64Encode(rgba)}};
}

const CommandRegistrar registrar{
    {"burnPreviewImage", Access::Document, burnPreviewImage},
    {"imageData", Access::Document, imageData},
    {"tone", Access::Document, tone},
    {"trace", Access::Document, trace},
    {"photoPrep", Access::Document, photoPrep},
};

}  // namespace
}  // namespace orva
