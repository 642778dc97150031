#pragma once
// The drawing surface of the design tab. Taps and drags become engine
// commands (select, move, resize one shape by a corner, scale several
// together, draw freehand); the wheel, pinches and trackpad pans zoom and pan
// the shared viewport. Every edit goes through AppState::run and the canvas
// repaints from the view that comes back. Pictures of image shapes are
// fetched once per revision and decoded off the UI thread to a reduced copy.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "design/bed_viewport.h"
#include "design/canvas_painter.h"
#include "design/design_controller.h"
#include "json.h"

// The zoom factor of one wheel event: 0.998 to the power of the vertical
// scroll in points, where scrolling down (towards the user) is positive.
// Qt reports wheel turns in eighths of a degree (120 per notch), up positive,
// and trackpad scrolls in pixels, up positive.
double wheelZoomFactor(QPoint angleDelta, QPoint pixelDelta);

class AppState;

class DesignCanvas : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kPointsPerNotch = 60;  // one wheel notch, as scroll points

  explicit DesignCanvas(BedViewport& viewport, QWidget* parent = nullptr);
  ~DesignCanvas() override;

  void setTool(DesignTool tool) { tool_ = tool; }
  DesignTool tool() const { return tool_; }
  void setKeepProportions(bool keep) { keepProportions_ = keep; }
  void setOnViewportChanged(std::function<void()> callback) { onViewportChanged_ = std::move(callback); }

  // Sees every command the canvas sends, before it goes out (logs and tests).
  using CommandObserver = std::function<void(const std::string& command, const Json& args)>;
  void setCommandObserver(CommandObserver observer) { observer_ = std::move(observer); }

  const CanvasPainter& painter() const { return painter_; }
  bool hasPicture(const std::string& id) const;
  // The size of the decoded copy a picture is drawn from (empty while none).
  QSize pictureSize(const std::string& id) const;
  // A picture is drawn from a copy at most this many pixels along its longer
  // side: more than a canvas shows it with, and small enough to decode any
  // picture the engine accepts.
  static constexpr int kMaxPictureSide = 4096;
  int pictureFetches() const { return fetches_; }
  // True from a zoom or pan until the view has rested for a moment.
  bool viewMoving() const { return moving_; }
  // A gesture (a move, a resize, a pan, a line drawn) is under way.
  bool dragging() const { return drag_.has_value(); }
  static constexpr int kSettleMs = 150;
  // Ends the moving state at once, as a rest of kSettleMs does.
  void settle();

 public slots:
  void refresh();

 signals:
  void pictureArrived();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  enum class Drag { pan, move, resize, resizeAll, draw };
  struct Picture {
    std::string rev;
    std::optional<QImage> image;
  };

  void tap(QPointF p);
  void dragStart(QPointF p);
  void dragUpdate(QPointF q);
  void dragEnd();
  void fetchPicture(const Json& shape);
  void send(const std::string& command, const Json& args = Json::object());
  void viewportChanged();

  BedViewport& viewport_;
  DesignTool tool_ = DesignTool::select;
  bool keepProportions_ = true;
  std::function<void()> onViewportChanged_;
  CommandObserver observer_;
  AppState* app_ = nullptr;  // outlives the canvas

  bool pressed_ = false;
  QPointF pressPoint_;
  // The shape under the press, looked for while the press is handled (no
  // frame is drawn for it) rather than in the frame that starts a drag: it
  // holds while the view and the viewport are those it was found in. The
  // view is held weakly: the state moves the shapes out of a view no one
  // else holds.
  struct PressPick {
    std::weak_ptr<const Json> view;
    double scale = 0;
    QPointF offset;
    std::optional<std::string> id;  // none: no shape there
  };
  std::optional<PressPick> pressPick_;
  std::optional<std::string> shapeIdAt(const std::shared_ptr<const Json>& view, QPointF p);
  std::optional<Drag> drag_;
  QPointF start_;
  QPointF startOffset_;
  Json startPlacements_ = Json::object();
  int corner_ = 0;
  BedRect startBox_;
  std::vector<QPointF> pen_;
  double pinchStartScale_ = 1;
  double pinchTotal_ = 1;

  std::map<std::string, Picture> pictures_;
  quint64 picturesVersion_ = 0;
  int fetches_ = 0;
  CanvasPainter painter_;
  bool moving_ = false;
  class QTimer* settle_ = nullptr;
};
