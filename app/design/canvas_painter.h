#pragma once
// Draws the design canvas from one design view: the bed with its grid, the
// camera picture under the design, the pictures and vector lines of the
// shapes in their layers' colours, the found material's outline, the job's
// anchor, the selection with its handles and the freehand stroke.
//
// The painter keeps two caches so that a drag repaints quickly: the bed-space
// paths of every shape, rebuilt only when the shape's revision or transform
// changes, and a picture of everything that is not selected, redrawn only
// when that part of the scene, the viewport or the canvas size changes.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "design/bed_viewport.h"
#include "json.h"

class QPainter;

// A layer's "colorHex" text to an opaque colour; grey #888888 when the text
// (with every "#" removed) is not hexadecimal. Bits above the low 24 are ignored.
QColor hexColour(const std::string& text);

// The grid lines of a bed of W x H mm at a scale: positions in mm, split into
// the minor and the major set (every 50 mm), for x and y.
struct GridLines {
  double step = 10;
  std::vector<double> minorX, majorX, minorY, majorY;
};
GridLines gridLines(double scale, double bedWidth, double bedHeight);

// Where the job's anchor sits, in bed mm, or nothing when the origin is not the
// laser's position or nothing burns.
std::optional<QPointF> originAnchor(const Json& view);

class CanvasPainter {
 public:
  struct Scene {
    std::shared_ptr<const Json> view;
    BedViewport viewport;
    std::vector<QPointF> pen;                                     // bed mm
    std::function<const QImage*(const std::string& id)> picture;  // decoded picture or null
    quint64 picturesVersion = 0;  // changes whenever a decoded picture arrives
    const QImage* underlay = nullptr;
    std::optional<std::vector<QPointF>> material;  // bed mm
  };

  void paint(QPainter& painter, QSize size, qreal devicePixelRatio, const Scene& scene);

  // For tests and benchmarks: how often the caches had to be rebuilt.
  int pathBuilds() const { return pathBuilds_; }
  int backgroundBuilds() const { return backgroundBuilds_; }

 private:
  struct LayerPath {
    std::string layer;
    QPainterPath path;  // bed millimetres, y up
  };
  struct ShapePaths {
    bool built = false;
    std::string rev;
    std::array<double, 6> transform{};
    Json lines;  // the lines the paths were made from (shared by value)
    std::vector<LayerPath> layers;
  };
  struct StaticKey {
    QSize size;
    qreal dpr = 1;
    double scale = 0, ox = 0, oy = 0, bedHeight = 0;
    std::string signature;  // the unselected part of the scene
    bool operator==(const StaticKey&) const = default;
  };

  const std::vector<LayerPath>& pathsOf(const Json& shape);
  void drawPictures(QPainter& p, const Scene& scene, const std::vector<const Json*>& shapes);
  void drawLines(QPainter& p, const Scene& scene, const std::vector<const Json*>& shapes);
  void drawStatic(QPainter& p, QSize size, const Scene& scene, const std::vector<const Json*>& pictures,
                  const std::vector<const Json*>& lines);

  std::unordered_map<std::string, ShapePaths> paths_;
  QImage background_;
  std::optional<StaticKey> backgroundKey_;
  int pathBuilds_ = 0;
  int backgroundBuilds_ = 0;
};
