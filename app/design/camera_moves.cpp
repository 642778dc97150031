#include "design/camera_moves.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "design/camera_time.h"
#include "fmt.h"
#include "laser/bridge_controller.h"

using namespace std::chrono_literals;

namespace {
constexpr double kEdgeInset = 0.5, kArrived = 0.3;

std::string stateOf(const BridgeController& bridge) {
  const auto& st = bridge.status();
  return st && st->machine.status ? st->machine.status->state : std::string();
}

QPointF target(ParkCorner corner, QSizeF bed) {
  const QPointF p = corner.point(bed);
  // The head never goes onto the edge itself, where a soft limit may refuse it.
  auto inside = [](double v, double side) { return std::max(kEdgeInset, std::min(v, side - kEdgeInset)); };
  return {inside(p.x(), bed.width()), inside(p.y(), bed.height())};
}

// The laser controller lets a bridge go while its requests are in flight;
// a move that wakes after that ends with this.
constexpr const char* kGone = "The bridge was disconnected. Connect to it again on the Laser tab.";

}  // namespace

std::string CameraMoves::midSentence(const char* label) { return QString::fromUtf8(label).toLower().toStdString(); }

std::string CameraMoves::parkLine(ParkCorner corner, QSizeF bed) {
  const QPointF at = target(corner, bed);
  return "$J=G90G21X" + fmt(at.x()) + "Y" + fmt(at.y()) + "F3000";
}

QCoro::Task<std::optional<std::string>> CameraMoves::waitUntilIdle(BridgeController& bridge) {
  QPointer<BridgeController> alive(&bridge);
  for (int poll = 0; poll < kIdlePolls; ++poll) {
    if (!alive || bridge.disposed()) co_return std::string(kGone);
    co_await bridge.refresh();
    if (!alive) co_return std::string(kGone);
    const std::string state = stateOf(bridge);
    if (state == "Idle") co_return std::nullopt;
    if (state.rfind("Alarm", 0) == 0)
      co_return std::string("The laser is in alarm. Unlock or home it, then try again.");
    if (state.rfind("Door", 0) == 0 || state.rfind("Hold", 0) == 0)
      co_return std::string("The laser is held — check the lid and its safety switch, then try again.");
    co_await camera_time::sleep(250ms);
  }
  co_return std::string("The laser didn't come to a stop. Try again when it's idle.");
}

QCoro::Task<std::optional<std::string>> CameraMoves::park(BridgeController& bridge, ParkCorner corner, QSizeF bed) {
  QPointer<BridgeController> alive(&bridge);
  if (auto message = co_await waitUntilIdle(bridge)) co_return message;
  // A design bed larger than the laser's travel would send the head past the
  // end of its rails: park within what the laser says it can reach.
  if (const auto& st = bridge.status(); st && st->machine.machine) {
    if (const std::optional<QSizeF> travel = st->machine.machine->bedSize()) {
      if (travel->width() > 0) bed.setWidth(std::min(bed.width(), travel->width()));
      if (travel->height() > 0) bed.setHeight(std::min(bed.height(), travel->height()));
    }
  }
  const QPointF at = target(corner, bed);
  // Named, not a temporary inside the await (GCC 12 destroys one twice).
  std::string line = parkLine(corner, bed);
  if (!alive) co_return std::string(kGone);
  if (auto refused = co_await bridge.command(line)) co_return refused;
  for (int check = 0; check < kArrivalChecks; ++check) {
    co_await camera_time::sleep(250ms);
    if (!alive || bridge.disposed()) co_return std::string(kGone);
    co_await bridge.refresh();
    if (!alive) co_return std::string(kGone);
    const auto& st = bridge.status();
    if (!st || !st->machine.status) continue;
    const std::vector<double>& w = st->machine.status->wpos;
    if (w.size() >= 2 && std::abs(w[0] - at.x()) < kArrived && std::abs(w[1] - at.y()) < kArrived)
      co_return std::nullopt;
  }
  co_return "The head didn't reach the " + midSentence(corner.label()) + " corner. Home the laser, then try again.";
}

QCoro::Task<QByteArray> CameraMoves::freshFrame(BridgeController& bridge) {
  QPointer<BridgeController> alive(&bridge);
  const CameraFrame first = co_await bridge.client().cameraFrame(0);
  co_await camera_time::sleep(800ms);
  if (!alive || bridge.disposed()) throw std::runtime_error(kGone);
  // The bridge answers only a frame above the number asked for: this one is
  // at least six frames younger than the first, so taken after the head stopped.
  const CameraFrame later = co_await bridge.client().cameraFrame(first.frame + 5);
  co_return later.jpeg;
}
