#pragma once
// Draws the design canvas from one design view: the bed with its grid, the
// camera picture under the design, the pictures and vector lines of the
// shapes in their layers' colours, the found material's outline, the job's
// anchor, the selection with its handles and the freehand stroke.
//
// The painter keeps two caches so that a drag repaints quickly: the paths of
// every shape in its own units, built once per revision (a move or a resize
// only changes the transform they are drawn with) and thinned to what a
// pixel can show at the zoom level, and a picture of everything that is not
// selected, redrawn only when that part of the scene, the viewport or the
// canvas size changes (at the same view, only over the shapes that changed);
// while the view moves it is moved and scaled with the view, and drawn afresh
// once the view rests. Shapes off the canvas are not
// drawn at all. Lines are stroked by the painter's own thin stroker, a pen's
// width in pixels at every zoom, several times faster than QPainter's wide pens.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QSize>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "design/bed_viewport.h"
#include "design/thin_stroke.h"
#include "json.h"
#include "shape_lines.h"
#include "shape_serials.h"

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

// The points of a polyline a drawing at that tolerance cannot tell from the
// whole line: every dropped point lies within `tolerance` of the kept line
// (Douglas-Peucker). The first and last points always stay.
std::vector<QPointF> thinned(const std::vector<QPointF>& points, double tolerance);

// What thinned() decides for every tolerance at once, one number a point:
// at a tolerance above zero, a point between the ends stays exactly when its
// number is above tolerance * tolerance. Thinning again at another zoom is
// then one pass over the points instead of Douglas-Peucker anew.
std::vector<double> thinningThresholds(const std::vector<QPointF>& points);
// thinned(points, tolerance), from the points' thinningThresholds().
std::vector<QPointF> thinned(const std::vector<QPointF>& points, const std::vector<double>& thresholds,
                             double tolerance);

// Where the job's anchor sits, in bed mm, or nothing when the origin is not the
// laser's position or nothing burns.
std::optional<QPointF> originAnchor(const Json& view);

class CanvasPainter {
 public:
  struct Scene {
    std::shared_ptr<const Json> view;
    // The serials of the view's shapes, when known: what the painter made of
    // a shape is kept for the next view that has it under the same serial.
    std::shared_ptr<const ShapeSerials> serials;
    // The cached lines of a shape whose view entry carries none.
    std::function<std::shared_ptr<const ShapeLines>(const std::string& id)> lines;
    BedViewport viewport;
    std::vector<QPointF> pen;                                     // bed mm
    std::function<const QImage*(const std::string& id)> picture;  // decoded picture or null
    quint64 picturesVersion = 0;                                  // changes whenever a decoded picture arrives
    const QImage* underlay = nullptr;
    std::optional<std::vector<QPointF>> material;  // bed mm
    // The view is being zoomed or panned: the last picture of the scene is
    // moved with the view instead of being drawn again (lines drawn live are
    // one pixel wide, which the raster engine strokes fastest). The canvas
    // draws everything sharp again once the view rests.
    bool moving = false;
  };

  void paint(QPainter& painter, QSize size, qreal devicePixelRatio, const Scene& scene);

  // The most bands of rows a big scene is drawn in side by side; 0, twice
  // as many as the machine has cores (at most sixteen). For tests: any
  // count must draw the same pixels.
  void limitBands(int most) { mostBands_ = most; }

  // For tests and benchmarks: how often the caches had to be rebuilt.
  int pathBuilds() const { return pathBuilds_; }
  int backgroundBuilds() const { return backgroundBuilds_; }
  // How many of those drew only the pixels of the shapes that changed.
  int partialBuilds() const { return partialBuilds_; }
  // How many paints moved the last picture of the scene instead of drawing it.
  int snapshotPaints() const { return snapshotPaints_; }
  // How often a picture was scaled to the size the view shows it at.
  int pictureScales() const { return pictureScales_; }
  // How many shapes the last paint read anew: a paint of the view painted
  // before reads none, and a new view's shapes are kept from the view
  // before by their serials wherever they can be.
  int shapesRead() const { return shapesRead_; }
  // How many shapes the last paint drew and left out for being off the canvas.
  int shapesDrawn() const { return shapesDrawn_; }
  int shapesCulled() const { return shapesCulled_; }

 private:
  struct Polyline {
    bool closed = false;
    std::vector<QPointF> points;     // the shape's own units
    std::vector<double> thresholds;  // of the points, made at the first thinning that drops any
    size_t firstWord = 0;            // where its points' bits start in a detail's `kept`
  };
  // The shape's polylines on one layer, in order.
  struct ShapeLayer {
    std::string layer;
    std::vector<size_t> lines;  // into the shape's polylines
  };
  // What one detail level keeps of the shape's points: a bit a point, every
  // polyline's bits in one block from a word of its own. A level costs a
  // shape an eighth of a byte a point instead of a copy of the points it
  // keeps: the copies of a zoom past a power of two took the frame's time in
  // fresh pages of memory.
  struct Detail {
    bool built = false;
    int level = 0;
    std::vector<quint64> kept;
    // A fill layer's kept outline as one path, for its tint: made only once
    // the layer is drawn as one.
    std::vector<std::optional<QPainterPath>> tints;  // one a layer
  };
  struct ShapePaths {
    bool built = false;
    std::shared_ptr<const ShapeLines> cached;  // the source, when it was the cache
    std::string rev;
    Json lines;  // inline lines without a revision, compared by value
    std::vector<Polyline> polylines;
    std::vector<ShapeLayer> layers;
    size_t words = 0;  // of a detail's `kept`
    QRectF box;        // of every point, in the shape's own units
    Detail detail;
    Detail spare;  // the level thinned before, kept for a zoom that comes back to it
  };
  // What a band of rows reuses from stroke to stroke.
  struct Band {
    ThinStroker stroker;
    std::vector<QPolygonF> mapped;  // a layer's kept points in the target's pixels
    std::vector<ThinStroker::Line> lines;
  };
  struct Drawable {
    const Json* shape;
    ShapePaths* paths;
    std::array<double, 6> transform;  // the shape's units to bed mm
  };
  // What the painter reads of one shape of a view; the same for as long as
  // the shape's text stays the same.
  struct ShapeEntry {
    std::uint64_t serial = 0;  // 0: none known
    std::string id;
    bool picture = false;
    ShapePaths* paths = nullptr;  // of a shape with lines; null when it has none
    std::array<double, 6> transform{};
    quint64 hash = 0;  // the shape as the cached picture shows it
  };
  struct StaticKey {
    QSize size;
    qreal dpr = 1;
    double scale = 0, ox = 0, oy = 0, bedHeight = 0;
    bool moving = false;
    quint64 base = 0;       // the bed, the layers, the decoded pictures and the camera picture
    quint64 signature = 0;  // all that and the unselected shapes
    bool operator==(const StaticKey&) const = default;
  };
  // Where an unselected shape lies in the cached picture, in device pixels.
  struct StillBox {
    quint64 hash;  // the shape as it was drawn
    QRect pixels;
  };

  // The shapes of one paint: the unselected ones, drawn into the cached
  // picture, and the live ones drawn over it.
  struct Split {
    std::vector<const Json*> stillPictures, livePictures;
    std::vector<Drawable> stillLines, liveLines;
    quint64 layout = 0;               // the bed and the layers
    std::vector<quint64> still;       // each unselected shape as drawn, pictures first, in drawing order
    std::vector<const Json*> picked;  // the selected shapes, in the selection's order
  };

  // Forgets the paths and scaled copies of shapes no longer shown.
  void forgetGone(const Json& shapes);
  // Makes `entries_` the entries of the scene's shapes, taking over those
  // of the last view read whose serials the scene's shapes have.
  void readShapes(const Json& shapes, const Scene& scene);
  ShapeEntry readShape(const Json& shape, const Scene& scene);
  Split splitShapes(const Json& view, const Json& shapes) const;
  // What the cached picture shows: the unselected part of the scene and the view.
  static StaticKey staticKey(QSize size, qreal dpr, const Scene& scene, const Split& split);
  std::vector<StillBox> stillBoxes(const Scene& scene, const Split& split) const;
  // The pixels of the cached picture that differ between two lists of the
  // shapes it shows at one view, or nothing when they are too many to draw
  // apart (many shapes that stayed changed order, or a third of the canvas).
  static std::optional<QRect> changedPixels(const std::vector<StillBox>& before, const std::vector<StillBox>& now,
                                            QRect canvas);
  // The cached picture: made again when its key changed, moved and scaled
  // while the view moves, else drawn as it is.
  void drawStill(QPainter& p, QSize size, qreal dpr, const Scene& scene, const Split& split);
  // The shape's decoded lines, or null when it has none.
  ShapePaths* pathsOf(const Json& shape, const Scene& scene);
  // Thins the shape's polylines for a detail level into `paths.detail`;
  // touches nothing else, so shapes may be thinned side by side.
  static void thinAt(ShapePaths& paths, int level);
  // The tint of the shape's layer `layer` at its detail.
  static void buildTint(ShapePaths& paths, size_t layer);
  void drawPictures(QPainter& p, const Scene& scene, const std::vector<const Json*>& shapes);
  // The picture scaled once to the size `toScreen` shows it at, kept until
  // the zoom or the picture changes; null where it is drawn through the
  // transform instead (turned or mirrored, larger than the canvas, or the
  // view moving past the size of the copy).
  const QImage* scaledPicture(const std::string& id, const QImage& image, const QTransform& toScreen, double w,
                              double h, bool moving);
  // Draws into `target`, whose top-left pixel is the canvas's device pixel
  // `origin`; `p` paints on it (for the tints of fill layers). With `bed`
  // (the canvas's size) the bed is drawn under the lines first, in the
  // lines' bands of rows where they are drawn in bands.
  void drawLines(QPainter& p, QImage& target, QPoint origin, const Scene& scene, const std::vector<Drawable>& shapes,
                 std::optional<QSize> bed = std::nullopt);
  // The selection's lines, drawn on every paint: into a picture of just
  // the part of the canvas they cover, laid over the canvas.
  void drawLiveLines(QPainter& p, QSize size, const Scene& scene, const std::vector<Drawable>& shapes);
  // The cached picture's part `target`, whose top-left pixel is the
  // canvas's device pixel `origin`; `p` paints on it in canvas points.
  void drawStatic(QPainter& p, QImage& target, QPoint origin, QSize size, const Scene& scene,
                  const std::vector<const Json*>& pictures, const std::vector<Drawable>& lines);
  // The background, the bed with its camera picture, the origin, and the
  // grid straight into `grid` (when given), whose top-left pixel is the
  // canvas's device pixel `origin`.
  void drawBed(QPainter& p, QSize size, const Scene& scene, QImage* grid, QPoint origin);

  std::unordered_map<std::string, ShapePaths> paths_;
  QImage background_;
  QImage live_;
  struct ScaledPicture {
    qint64 source = 0;  // the decoded picture's cacheKey
    QImage image;
  };
  std::unordered_map<std::string, ScaledPicture> scaled_;
  double canvasPixels_ = 0;
  int pictureScales_ = 0;
  std::vector<Band> bands_;  // one a band of rows
  int mostBands_ = 0;
  std::optional<StaticKey> backgroundKey_;
  std::vector<StillBox> stillBoxes_;     // of what backgroundKey_ shows
  std::weak_ptr<const Json> splitView_;  // held weakly: the state moves the shapes out of a view no one else holds
  std::vector<ShapeEntry> entries_;      // of splitView_'s shapes, in order
  Split split_;
  int partialBuilds_ = 0;
  int pathBuilds_ = 0;
  int backgroundBuilds_ = 0;
  int snapshotPaints_ = 0;
  double dpr_ = 1;
  int shapesDrawn_ = 0;
  int shapesCulled_ = 0;
  int shapesRead_ = 0;
};
