#pragma once
// The full-window page that shows a prepared burn before it goes to the
// laser: the moves on the bed (replaced by the engine's raster once it is
// decoded), the estimated time, the layers in burn order, notes, what will
// not burn, the travel switch, and "Send to Laser".

#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "design/prepared_burn.h"
#include "json.h"
#include "window_overlay.h"

class FrameButton;
class QLabel;
class PillButton;
class SwitchRow;

// Seconds as the time row shows them: "42 s", "12 min 34 s", "1 h 0 min".
std::string duration(double seconds);

// The burn's "moves" (4 numbers a move) packed into doubles once; leftover
// numbers past the last whole move are dropped.
std::vector<double> packMoves(const Json& moves);

// The move drawing: burning moves dark with their power as opacity, travel
// moves (when shown) thin and blue, each from the end of the one before and the
// first from the bed origin.
// `stop`, when given and set, ends the drawing early (a page that closes).
void paintMoves(class QPainter& painter, const BurnMoves& moves, double bedWidth, double bedHeight, QSizeF box,
                bool travel, const std::atomic<bool>* stop = nullptr);

// The most pixels the move drawing is made with: it only shows until the
// raster comes, and a photo job's millions of moves cost time per pixel.
inline constexpr double kMaxMovePixels = 1.5e6;
// The pixel size of the move drawing of a box of that size (in pixels): the
// box's own size, scaled down to the bound above with its aspect kept.
QSize movePictureSize(QSize box);

// From this many moves on, the engine's raster comes before the move drawing
// could be done: the raster costs about the same at any count (120 to 135
// ms from 10 thousand moves to 2.5 million, a 4-million-pixel raster on a
// 1600 x 1000 window), the drawing about 140 ns a move (bench_design's
// MovesDrawingAgainstRaster), and the raster starts while the reply is
// still read. The drawing then waits for a raster that fails
// rather than competing with the raster for the cores.
inline constexpr size_t kMovesOutrunFrom = 1000000;

// The most raster pixels one render may make: a big bed at four pixels per
// screen pixel would otherwise take hundreds of megabytes and seconds; four
// million still give two raster pixels per screen pixel on a large window.
inline constexpr double kMaxRasterPixels = 4e6;

class BurnBedView;

class BurnPreview : public WindowOverlay {
  Q_OBJECT

 public:
  // `onSend` makes the job; when it raises, the page stays open and shows why.
  BurnPreview(PreparedBurn burn, std::function<void()> onSend, QWidget* window);
  // The same from a reply tree that still holds its "moves".
  BurnPreview(Json burn, std::function<void()> onSend, QWidget* window);

  // The raster resolution the page will ask for when it fills a window of
  // that size: a raster started with it before the page exists is taken.
  static double expectedPixelsPerMM(QSize window, double bedWidth, double bedHeight, double devicePixelRatio);
  // The travel setting the page starts with.
  static bool travelShown(class AppState& state);

  const Json& burn() const { return burn_; }
  void send();
  void cancel();

 public slots:
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* makeHeader();
  QWidget* makeSideColumn();
  // The frame control, floating over the bed area near its top.
  void addFramePlate();

  Json burn_;
  std::function<void()> onSend_;
  BurnBedView* bed_;
  PillButton* send_;
  QLabel* failure_;
  SwitchRow* travel_;
  FrameButton* frame_;
};

// The bed area of the preview: zoom 1 to 4 about the box's centre plus a pan;
// one engine render per change of the travel setting.
class BurnBedView : public QWidget {
  Q_OBJECT

 public:
  // `early`: a raster already being made for the page; taken when it has the
  // resolution and travel setting the first layout asks for.
  BurnBedView(const Json& burn, BurnMoves moves, QWidget* parent = nullptr,
              std::optional<BurnRasterOrder> early = std::nullopt);
  ~BurnBedView() override;
  void setTravel(bool travel);
  bool travel() const { return travel_; }
  double zoom() const { return zoom_; }
  QPointF pan() const { return pan_; }
  const std::optional<QImage>& raster() const { return raster_; }
  // The raster scaled down by averaging, for zooms where drawing the raster
  // itself would sample past its one-pixel lines; empty until made.
  const std::vector<QImage>& rasterLevels() const { return levels_; }
  std::optional<bool> renderedTravel() const { return renderedTravel_; }
  int renders() const { return renders_; }
  // Whether the move drawing for the current size and travel setting is made.
  bool movesDrawn() const;
  // The raster's pixels per mm for a box of that size (bounded, see above).
  static double pixelsPerMM(QSizeF box, double bedWidth, double bedHeight, double devicePixelRatio);
  QRectF bedBox() const;
  // The bed's box in a bed area of that rectangle.
  static QRectF bedBox(QRectF area, double bedWidth, double bedHeight);

 signals:
  void rasterArrived();
  void rasterLevelsMade();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void render();
  void drawMoves(QSize pixels);
  void makeLevels();
  const QImage& rasterFor(double screenPixels) const;
  void zoomBy(double s, QPointF focalMove);

  double bedW_ = 0, bedH_ = 0;
  std::shared_ptr<const BurnMoves> moves_;  // shared with the drawing thread
  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  bool travel_ = false;
  double zoom_ = 1;
  QPointF pan_{0, 0};
  QPointF lastDrag_;
  std::optional<QImage> raster_;
  std::vector<QImage> levels_;  // raster_ halved, quartered, … (made on a worker)
  std::optional<bool> renderedTravel_;
  std::optional<bool> rasterComing_;  // the travel setting of the raster on its way
  int renders_ = 0;
  QImage movesImage_;
  std::optional<std::pair<QSize, bool>> movesKey_;      // what movesImage_ shows
  std::optional<std::pair<QSize, bool>> movesPending_;  // what is being drawn
  std::optional<BurnRasterOrder> early_;
};
