#include "design/design_canvas.h"

#include <QApplication>
#include <QBuffer>
#include <QFutureWatcher>
#include <QImageIOHandler>
#include <QImageReader>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "app_scope.h"
#include "app_state.h"
#include "design/camera_underlay.h"
#include "design/canvas_hit_test.h"
#include "design/design_scope.h"
#include "view_access.h"

namespace {
constexpr double kWheelBase = 0.998;

bool selectMany(const Json& view) {
  auto it = view.find("selectMany");
  return it != view.end() && it->is_boolean() && it->get<bool>();
}
bool isSelected(const Json& view, const std::string& id) {
  for (const auto& s : listOr(view, "selection"))
    if (s.is_string() && s.get<std::string>() == id) return true;
  return false;
}

// The first frame of an encoded picture in any format Qt's readers know, no
// larger than the canvas ever draws it. PNG and JPEG decode straight to the
// reduced size, row by row; other formats decode whole and are then reduced.
QImage decodePicture(const QByteArray& encoded) {
  QBuffer buffer;
  buffer.setData(encoded);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  const bool reduce = full.isValid() && std::max(full.width(), full.height()) > DesignCanvas::kMaxPictureSide;
  if (reduce && reader.supportsOption(QImageIOHandler::ScaledSize))
    reader.setScaledSize(
        full.scaled(DesignCanvas::kMaxPictureSide, DesignCanvas::kMaxPictureSide, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (!image.isNull() && std::max(image.width(), image.height()) > DesignCanvas::kMaxPictureSide)
    image = image.scaled(DesignCanvas::kMaxPictureSide, DesignCanvas::kMaxPictureSide, Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
  return image;
}

// Qt refuses to decode more than 256 MB of pixels at once, a quarter of the
// largest picture the engine takes (200 million pixels of four bytes). The
// formats that can't decode to a reduced size need the whole room, once, on
// a worker. Raised before any worker decodes, from the UI thread.
constexpr int kDecodeLimitMb = 1024;
void allowLargeDecodes() {
  static const bool raised = [] {
    if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < kDecodeLimitMb)
      QImageReader::setAllocationLimit(kDecodeLimitMb);
    return true;
  }();
  (void)raised;
}
}  // namespace

double wheelZoomFactor(QPoint angleDelta, QPoint pixelDelta) {
  const double points =
      !pixelDelta.isNull() ? -pixelDelta.y() : -angleDelta.y() / 120.0 * DesignCanvas::kPointsPerNotch;
  return std::pow(kWheelBase, points);
}

DesignCanvas::DesignCanvas(BedViewport& viewport, QWidget* parent) : QWidget(parent), viewport_(viewport) {
  allowLargeDecodes();
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);  // a click takes the focus from a field, which commits it
  setMouseTracking(false);
  AppState& state = AppScope::of(this);
  app_ = &state;
  connect(&DesignScope::underlay(this), &CameraUnderlay::changed, this, qOverload<>(&QWidget::update));
  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  settle_->setInterval(kSettleMs);
  connect(settle_, &QTimer::timeout, this, &DesignCanvas::settle);
  refresh();
}

DesignCanvas::~DesignCanvas() {
  // A canvas that goes mid-gesture still closes the gesture's step, or every
  // later action would fall into it.
  if (drag_ && *drag_ != Drag::pan && *drag_ != Drag::draw && app_) {
    try {
      app_->endStep();
    } catch (const std::exception& e) {
      qWarning("Closing the canvas's gesture failed: %s", e.what());
    }
  }
  // A decode still running must not outlive the canvas (nor the program).
  for (auto* watcher : findChildren<QFutureWatcher<QImage>*>()) {
    watcher->disconnect(this);
    watcher->waitForFinished();
  }
}

void DesignCanvas::settle() {
  settle_->stop();
  moving_ = false;
  update();
}

void DesignCanvas::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void DesignCanvas::refresh() {
  const auto view = AppScope::read(this).view();
  if (view) {
    // Every edit of a drag comes here: the shapes' ids are gathered only
    // when there are pictures to let go of.
    const bool holding = !pictures_.empty();
    std::unordered_set<std::string_view> ids;
    for (const auto& shape : listOr(*view, "shapes")) {
      if (holding) ids.insert(textRef(shape, "id"));
      if (textRef(shape, "kind") == "image") fetchPicture(shape);
    }
    // A decoded picture is only worth its memory while its shape exists.
    if (holding) std::erase_if(pictures_, [&](const auto& entry) { return !ids.count(entry.first); });
  }
  update();
}

bool DesignCanvas::hasPicture(const std::string& id) const {
  auto it = pictures_.find(id);
  return it != pictures_.end() && it->second.image && !it->second.image->isNull();
}

QSize DesignCanvas::pictureSize(const std::string& id) const {
  auto it = pictures_.find(id);
  return it != pictures_.end() && it->second.image ? it->second.image->size() : QSize();
}

void DesignCanvas::fetchPicture(const Json& shape) {
  const std::string id = textOf(shape, "id"), rev = textOf(shape, "rev");
  auto it = pictures_.find(id);
  if (it != pictures_.end() && it->second.rev == rev) return;  // asked once per revision, even after a failure
  pictures_[id] = Picture{rev, std::nullopt};
  ++fetches_;
  QByteArray encoded;
  try {
    if (observer_) observer_("imageData", Json{{"id", id}});
    const Json reply = AppScope::read(this).engine().call("imageData", Json{{"id", id}});
    if (!reply.is_string()) return;
    encoded = QByteArray::fromBase64(QByteArray::fromStdString(reply.get<std::string>()));
  } catch (const std::exception&) {
    return;  // stays blank until the revision changes
  }
  auto* watcher = new QFutureWatcher<QImage>(this);
  connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, id, rev] {
    watcher->deleteLater();
    QImage image = watcher->result();
    auto entry = pictures_.find(id);
    if (entry == pictures_.end() || entry->second.rev != rev || image.isNull()) return;  // its view is gone
    entry->second.image = std::move(image);
    ++picturesVersion_;
    update();
    emit pictureArrived();
  });
  watcher->setFuture(QtConcurrent::run(decodePicture, encoded));
}

void DesignCanvas::paintEvent(QPaintEvent*) {
  AppState& state = AppScope::read(this);
  QPainter p(this);
  CanvasPainter::Scene scene;
  scene.view = state.view();
  scene.serials = state.serials();
  scene.lines = [&state](const std::string& id) { return state.linesOf(id); };
  scene.viewport = viewport_;
  scene.pen = pen_;
  scene.picture = [this](const std::string& id) -> const QImage* {
    auto it = pictures_.find(id);
    return it != pictures_.end() && it->second.image ? &*it->second.image : nullptr;
  };
  scene.picturesVersion = picturesVersion_;
  scene.moving = moving_;
  CameraUnderlay& underlay = DesignScope::underlay(this);
  if (underlay.enabled() && underlay.image()) scene.underlay = &*underlay.image();
  if (const auto& material = underlay.material()) {
    auto outline = material->find("outline");
    if (outline != material->end() && outline->is_array()) {
      std::vector<QPointF> pts;
      for (const auto& pt : *outline)
        if (pt.is_array() && pt.size() >= 2 && pt[0].is_number() && pt[1].is_number())
          pts.emplace_back(pt[0].get<double>(), pt[1].get<double>());
      scene.material = std::move(pts);
    }
  }
  painter_.paint(p, size(), devicePixelRatioF(), scene);
}

// ---- Pointer -----------------------------------------------------------------

void DesignCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  pressPoint_ = event->position();
  pressPick_.reset();
  if (tool_ == DesignTool::select) shapeIdAt(AppScope::read(this).view(), pressPoint_);
  event->accept();
}

std::optional<std::string> DesignCanvas::shapeIdAt(const std::shared_ptr<const Json>& view, QPointF p) {
  if (pressPick_ && p == pressPoint_ && !pressPick_->view.expired() && pressPick_->view.lock() == view &&
      pressPick_->scale == viewport_.scale && pressPick_->offset == viewport_.offset)
    return pressPick_->id;
  const Json* shape = view ? hit::shapeAt(*view, viewport_, p) : nullptr;
  std::optional<std::string> id;
  if (shape) id = textOf(*shape, "id");
  pressPick_ = PressPick{view, viewport_.scale, viewport_.offset, id};
  return id;
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return QWidget::mouseMoveEvent(event);
  const QPointF at = event->position();
  if (!drag_) {
    if ((at - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
    // The drag starts where the pointer went down; the movement that made it
    // a drag is not yet an update, so a drag released at once is one point.
    dragStart(pressPoint_);
  } else {
    dragUpdate(at);
  }
  event->accept();
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  if (drag_) dragEnd();
  else tap(event->position());
  event->accept();
}

void DesignCanvas::wheelEvent(QWheelEvent* event) {
  const double factor = wheelZoomFactor(event->angleDelta(), event->pixelDelta());
  if (factor != 1) viewport_.zoom(event->position(), factor);
  viewportChanged();
  event->accept();
}

bool DesignCanvas::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* g = static_cast<QNativeGestureEvent*>(event);
    switch (g->gestureType()) {
      case Qt::BeginNativeGesture:
        pinchStartScale_ = viewport_.scale;
        pinchTotal_ = 1;
        break;
      case Qt::ZoomNativeGesture:
        // Qt reports each step's growth; the view's scale follows the gesture's
        // total growth since it began, so rounding never piles up.
        pinchTotal_ *= 1 + g->value();
        if (pinchTotal_ > 0) viewport_.zoom(g->position(), pinchStartScale_ * pinchTotal_ / viewport_.scale);
        viewportChanged();
        break;
      case Qt::PanNativeGesture:
        viewport_.offset += g->delta();
        viewportChanged();
        break;
      default:
        break;
    }
    return true;
  }
  if (event->type() == QEvent::FocusOut && drag_) {  // a dialog took over mid-drag: end it as a cancel
    pressed_ = false;
    dragEnd();
  }
  return QWidget::event(event);
}

void DesignCanvas::viewportChanged() {
  // While the view moves, lines take the painter's fast one-pixel pen; a
  // moment after the last change the whole scene is drawn once more at full
  // weight.
  moving_ = true;
  settle_->start();
  update();
  if (onViewportChanged_) onViewportChanged_();
}

void DesignCanvas::send(const std::string& command, const Json& args) {
  if (observer_) observer_(command, args);
  try {
    AppState& app = AppScope::read(this);
    // A gesture is one step of the application's, so that whatever it sends
    // on its way (the picking of the pressed shape too) is undone at once.
    if (command == "beginChange") return app.beginStep();
    if (command == "endChange") return app.endStep();
    (void)app.run(command, args);  // a refusal leaves the view as it was
  } catch (const std::exception& e) {
    qWarning("The canvas's \"%s\" failed: %s", command.c_str(), e.what());
  }
}

// ---- Gestures ----------------------------------------------------------------

void DesignCanvas::tap(QPointF p) {
  if (tool_ != DesignTool::select) return;
  auto view = AppScope::read(this).view();
  const Json* shape = hit::shapeAt(*view, viewport_, p);
  const Json id = shape ? Json(textOf(*shape, "id")) : Json();
  const bool many = selectMany(*view);
  view.reset();  // held here, it would make the state copy every shape into the next view
  if (!many) send("select", Json{{"id", id}});
  else if (!id.is_null()) send("toggle", Json{{"id", id}});
}

void DesignCanvas::dragStart(QPointF p) {
  start_ = p;
  if (tool_ == DesignTool::draw) {
    drag_ = Drag::draw;
    pen_.clear();
    pen_.push_back(viewport_.toBed(p));
    return;
  }
  auto view = AppScope::read(this).view();
  std::vector<const Json*> picked = hit::picked(*view);
  if (picked.size() == 1) {
    std::array<QPointF, 4> corners;
    const auto bed = cornersOf(*picked[0]);
    for (int i = 0; i < 4; ++i) corners[i] = viewport_.toScreen(bed[i]);
    if (auto corner = hit::nearestCorner(corners, p)) {
      corner_ = *corner;
      startPlacements_ = Json::object();
      startPlacements_[textOf(*picked[0], "id")] = placementOf(*picked[0]);
      send("beginChange");
      drag_ = Drag::resize;
      return;
    }
  } else if (picked.size() > 1) {
    const auto box = hit::pickedBox(*view);
    std::array<QPointF, 4> corners;
    const auto bed = rectCorners(*box);
    for (int i = 0; i < 4; ++i) corners[i] = viewport_.toScreen(bed[i]);
    if (auto corner = hit::nearestCorner(corners, p)) {
      corner_ = *corner;
      startBox_ = *box;
      startPlacements_ = Json::object();
      for (const Json* s : picked) startPlacements_[textOf(*s, "id")] = placementOf(*s);
      send("beginChange");
      drag_ = Drag::resizeAll;
      return;
    }
  }
  const std::optional<std::string> shapeId = shapeIdAt(view, p);
  if (!shapeId) {
    startOffset_ = viewport_.offset;
    drag_ = Drag::pan;
    return;
  }
  const std::string& id = *shapeId;
  const bool pick = !isSelected(*view, id);
  const char* picking = selectMany(*view) ? "toggle" : "select";
  view.reset();  // held here, it would make the state copy every shape into the next view
  send("beginChange");
  drag_ = Drag::move;
  if (pick) send(picking, Json{{"id", id}});
  view = AppScope::read(this).view();  // the selection as it now stands
  startPlacements_ = Json::object();
  for (const Json* s : hit::picked(*view)) startPlacements_[textOf(*s, "id")] = placementOf(*s);
}

void DesignCanvas::dragUpdate(QPointF q) {
  if (!drag_) return;
  switch (*drag_) {
    case Drag::move: {
      const double dx = (q.x() - start_.x()) / viewport_.scale, dy = -(q.y() - start_.y()) / viewport_.scale;
      Json placements = Json::object();
      for (auto it = startPlacements_.begin(); it != startPlacements_.end(); ++it) {
        Json moved = it.value();
        moved["x"] = moved.value("x", 0.0) + dx;
        moved["y"] = moved.value("y", 0.0) + dy;
        placements[it.key()] = std::move(moved);
      }
      send("setPlacements", Json{{"live", true}, {"placements", std::move(placements)}});
      break;
    }
    case Drag::resize: {
      auto it = startPlacements_.begin();
      if (it == startPlacements_.end()) break;
      Json placements = Json::object();
      placements[it.key()] = resized(it.value(), corner_, viewport_.toBed(q), keepProportions_);
      send("setPlacements", Json{{"live", true}, {"placements", std::move(placements)}});
      break;
    }
    case Drag::resizeAll: {
      const QPointF to = viewport_.toBed(q);
      const Json args{{"box", Json::array({startBox_.left, startBox_.top, startBox_.right - startBox_.left,
                                           startBox_.bottom - startBox_.top})},
                      {"corner", corner_},
                      {"to", Json::array({to.x(), to.y()})}};
      double k;
      QPointF anchor;
      try {
        if (observer_) observer_("cornerScale", args);
        const Json reply = AppScope::read(this).engine().call("cornerScale", args);
        const Json& a = reply.at("anchor");
        k = reply.at("factor").get<double>();
        anchor = QPointF(a.at(0).get<double>(), a.at(1).get<double>());
      } catch (const std::exception&) {
        break;  // this update is dropped; the drag goes on
      }
      Json placements = Json::object();
      for (auto it = startPlacements_.begin(); it != startPlacements_.end(); ++it)
        placements[it.key()] = scaledAbout(it.value(), anchor, k);
      send("setPlacements", Json{{"live", true}, {"placements", std::move(placements)}});
      break;
    }
    case Drag::pan:
      viewport_.offset = startOffset_ + (q - start_);
      viewportChanged();
      break;
    case Drag::draw:
      pen_.push_back(viewport_.toBed(q));
      update();
      break;
  }
}

void DesignCanvas::dragEnd() {
  if (!drag_) return;
  const Drag kind = *drag_;
  drag_.reset();
  switch (kind) {
    case Drag::move:
    case Drag::resize:
    case Drag::resizeAll:
      send("endChange");
      break;
    case Drag::draw: {
      Json points = Json::array();
      for (const QPointF& b : pen_) points.push_back(Json::array({b.x(), b.y()}));
      pen_.clear();
      send("stroke", Json{{"points", std::move(points)}, {"scale", viewport_.scale}});
      update();
      break;
    }
    case Drag::pan:
      break;
  }
}
