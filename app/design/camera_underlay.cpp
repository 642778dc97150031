/*
 * Keeps a flattened camera picture of the bed up to date while the underlay is on, and runs the
 * two material tools. sync() starts a loop for the laser's current bridge, which fetches a frame,
 * has the engine flatten it with the stored model and replaces the image. A generation number
 * tells an older loop to end once a newer sync has taken over. The tools park the head and take a
 * fresh picture, then save it as the empty bed or give it to the engine along with the saved one.
 * Coroutines test their guarded pointers after a wait, because the objects may have gone
 * meanwhile.
 */
#include "design/camera_underlay.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <system_error>

#include "app_state.h"
#include "design/camera_calibrations.h"
#include "design/camera_moves.h"
#include "design/camera_time.h"
#include "design/engine_image.h"
#include "design/park_corner.h"
#include "laser/bridge_controller.h"
#include "laser/laser_controller.h"

using namespace std::chrono_literals;

namespace {
std::string base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// Every UTF-16 unit that is no letter or number becomes a dash, so any
// bridge name makes one plain file name.
std::string safeName(const std::string& name) {
  // For example, "Laser #1" becomes "Laser--1".
  QString safe = QString::fromStdString(name);
  for (QChar& c : safe)
    if (!c.isLetterOrNumber()) c = '-';
  return safe.toStdString();
}

// Writes a .part file beside the target and renames it over, so a reader finds the old picture or
// the whole new one. The order matters: flush hands Qt's buffer to the system, fsync puts it on
// disk, and only then does the name move. A failed write leaves the old picture alone.
void writeWhole(const std::filesystem::path& file, const QByteArray& bytes) {
  const std::filesystem::path part = file.string() + ".part";
  QFile out(QString::fromStdString(part.string()));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush() ||
      ::fsync(out.handle()) != 0)
    throw std::runtime_error("Orva couldn't save the picture of the empty bed: " + out.errorString().toStdString());
  out.close();
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
  if (ec) throw std::runtime_error("Orva couldn't save the picture of the empty bed: " + ec.message());
}

QByteArray readWhole(const std::filesystem::path& file) {
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly))
    throw std::runtime_error("Orva couldn't read the picture of the empty bed: " + in.errorString().toStdString());
  return in.readAll();
}
}  // namespace

CameraUnderlay::CameraUnderlay(AppState& app, LaserController& laser) : app_(app), laser_(laser) {
  // The signal may come with the bridge unchanged; sync() then leaves the running loop as it is.
  connect(&laser_, &LaserController::changed, this, [this] { sync(); });
}

bool CameraUnderlay::enabled() const { return app_.prefs().flag("camera.underlay").value_or(false); }

void CameraUnderlay::setEnabled(bool on) {
  app_.prefs().set("camera.underlay", on);
  if (!on) image_.reset();
  // Turning it on forces a new loop even for the same bridge: a loop that found no model has
  // ended, and a plain sync() would not start another.
  sync(on);
  emit changed();
}

double CameraUnderlay::thickness() const { return app_.prefs().number("material.thickness").value_or(0); }

void CameraUnderlay::setThickness(double mm) {
  app_.prefs().set("material.thickness", mm);
  emit changed();
}

std::optional<double> CameraUnderlay::cameraHeight(const std::string& bridgeName) const {
  const auto model = CameraCalibrations::load(app_, bridgeName);
  if (!model) return std::nullopt;
  auto h = model->find("cameraHeight");
  if (h == model->end() || !h->is_number()) return std::nullopt;
  return h->get<double>();
}

void CameraUnderlay::setCameraHeight(const std::string& bridgeName, double mm) {
  auto model = CameraCalibrations::load(app_, bridgeName);
  // The height is kept inside the model, so without a line-up there is nowhere to put it.
  if (!model) return;
  // Zero or less removes the height, and cameraHeight() then answers nothing.
  if (mm > 0) (*model)["cameraHeight"] = mm;
  else model->erase("cameraHeight");
  CameraCalibrations::save(app_, *model, bridgeName);
  emit changed();
}

std::filesystem::path CameraUnderlay::emptyBedFile(const std::string& bridgeName) const {
  const std::filesystem::path folder = app_.folder() / "Camera";
  // A folder that can't be made raises nothing here; the failure comes out when the picture is
  // written.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder / ("empty-bed-" + safeName(bridgeName) + ".jpg");
}

std::optional<QDateTime> CameraUnderlay::emptyBedDate(const std::string& bridgeName) const {
  const QFileInfo info(QString::fromStdString(emptyBedFile(bridgeName).string()));
  if (!info.exists()) return std::nullopt;
  return info.lastModified();
}

void CameraUnderlay::forgetMaterial() {
  material_.reset();
  label_.reset();
  emit changed();
}

// The working text is replaced on each call, but the problem only when one is given or
// clearProblem is set. A bare set() therefore ends the working state and still shows a problem
// stored just before it.
void CameraUnderlay::set(std::optional<std::string> working, std::optional<std::string> problem, bool clearProblem) {
  working_ = std::move(working);
  if (problem || clearProblem) problem_ = std::move(problem);
  emit changed();
}

QSizeF CameraUnderlay::bed() const {
  // A view without a bed gives 0 by 0.
  const Json& bed = app_.view()->value("bed", Json::object());
  return {bed.value("width", 0.0), bed.value("height", 0.0)};
}

void CameraUnderlay::sync(bool afresh) {
  BridgeController* target = enabled() ? laser_.bridge() : nullptr;
  if (!afresh && target == bridge_.data()) return;
  // Raised even when there is no bridge to follow, so that the loop under way stops at its next
  // check.
  const int g = ++generation_;
  bridge_ = target;
  if (target) run(g, QPointer<BridgeController>(target));
}

QCoro::Task<> CameraUnderlay::run(int g, QPointer<BridgeController> bridge) {
  QPointer<CameraUnderlay> self(this);
  long long after = 0;
  while (self && generation_ == g && bridge) {
    // Read again on each pass, so a line-up kept meanwhile applies from the next frame.
    const auto model = CameraCalibrations::load(app_, CameraCalibrations::bridgeName(*bridge));
    if (!model) {
      image_.reset();
      emit changed();
      co_return;
    }
    bool failed = false;
    try {
      const CameraFrame frame = co_await bridge->client().cameraFrame(after);
      // self comes first, because generation_ is a member and can't be read once the underlay has
      // gone.
      if (!self || generation_ != g) co_return;
      // The next request asks for a frame above this number, so the same picture isn't flattened
      // twice.
      after = frame.frame;
      const QSizeF size = bed();
      const Json reply = app_.engine().call("flattenBed", Json{{"model", *model},
                                                               {"width", size.width()},
                                                               {"height", size.height()},
                                                               {"surface", thickness()},
                                                               {"jpeg", base64(frame.jpeg)}});
      QImage picture = engineImage(reply);
      if (!self || generation_ != g) co_return;
      image_ = std::move(picture);
    } catch (const std::exception&) {
      // The underlay has nowhere to say why; the last picture stays.
      failed = true;
    }
    // A failed request also lands here after its wait, so the check is needed again before a
    // member is touched.
    if (!self || generation_ != g) co_return;
    emit changed();
    co_await camera_time::sleep(failed ? 2000ms : 500ms);
  }
}

// The head goes out of the camera's way first, then a picture is taken that
// certainly shows the bed after it stopped. Nothing when it didn't park; the
// problem then says why.
QCoro::Task<std::optional<QByteArray>> CameraUnderlay::lookAfterParking(BridgeController& controller,
                                                                        std::string looking) {
  QPointer<CameraUnderlay> self(this);
  // The controller is only a reference and may be destroyed during the parking; this pointer tells
  // whether it still exists.
  QPointer<BridgeController> bridge(&controller);
  set("Moving the head out of the way…");
  auto message = co_await CameraMoves::park(controller, ParkCorner::current(app_), bed());
  if (!self) co_return std::nullopt;
  if (message) {
    set(std::nullopt, message);
    co_return std::nullopt;
  }
  // Thrown rather than set, since both callers catch it and store the text as the problem.
  if (!bridge) throw std::runtime_error("The bridge went away.");
  set(looking);
  co_return co_await CameraMoves::freshFrame(controller);
}

QCoro::Task<> CameraUnderlay::rememberEmptyBed(BridgeController& controller) {
  QPointer<CameraUnderlay> self(this);
  set(std::nullopt, std::nullopt, true);
  // Taken before the wait, while the controller is certain to be there.
  const std::string name = CameraCalibrations::bridgeName(controller);
  try {
    const auto jpeg = co_await lookAfterParking(controller, "Looking at the empty bed…");
    // With no picture, lookAfterParking() has already shown the problem and cleared the working
    // text, so there is nothing left to set.
    if (!self || !jpeg) co_return;
    writeWhole(emptyBedFile(name), *jpeg);
    // Material found against the earlier empty bed no longer counts.
    material_.reset();
    label_.reset();
  } catch (const std::exception& e) {
    if (!self) co_return;
    problem_ = e.what();
  }
  set();
}

QCoro::Task<> CameraUnderlay::findMaterial(BridgeController& controller) {
  QPointer<CameraUnderlay> self(this);
  set(std::nullopt, std::nullopt, true);
  const std::string name = CameraCalibrations::bridgeName(controller);
  const auto model = CameraCalibrations::load(app_, name);
  // The model and the empty bed's picture are both checked before the head moves, as the search
  // can't run without them.
  if (!model) {
    set(std::nullopt, "Line up the camera first.");
    co_return;
  }
  if (!emptyBedDate(name)) {
    set(std::nullopt, "Take the material off the bed and tap Remember the Empty Bed first.");
    co_return;
  }
  try {
    const auto now = co_await lookAfterParking(controller, "Looking for the material…");
    if (!self || !now) co_return;
    const QSizeF size = bed();
    const Json reply = app_.engine().call("findMaterial", Json{{"model", *model},
                                                               {"width", size.width()},
                                                               {"height", size.height()},
                                                               {"surface", thickness()},
                                                               {"empty", base64(readWhole(emptyBedFile(name)))},
                                                               {"now", base64(*now)}});
    // Anything but a material map counts as nothing found. The earlier material and its label are
    // then dropped too, so an old outline doesn't stand beside the new message.
    if (reply.is_object() && reply.contains("material") && reply["material"].is_object()) {
      material_ = reply["material"];
      const Json& label = reply.value("label", Json());
      // A missing label, or one that isn't text, leaves the material without a label.
      label_ = label.is_string() ? std::optional<std::string>(label.get<std::string>()) : std::nullopt;
    } else {
      material_.reset();
      label_.reset();
      problem_ =
          "No material showed up. Check it's in the camera's view, and that the empty bed was remembered with nothing "
          "on it.";
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    // A failure before the engine's reply leaves the material found earlier in place.
    problem_ = e.what();
  }
  set();
}
