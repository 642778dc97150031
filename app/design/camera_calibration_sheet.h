#pragma once
// "Line Up the Camera": the laser burns a grid of dots on card over the
// whole bed, the head parks at each back corner so it never hides a dot, a
// fresh picture is taken at each, and the engine finds the dots and fits the
// camera's model. "Use This" keeps the model for the bridge.
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

#include "json.h"
#include "laser/bridge_controller.h"

class AppState;
class CameraUnderlay;
class LaserController;
class ModalSheet;
class QPushButton;

class CameraCalibrationSheet : public QObject {
  Q_OBJECT

 public:
  enum class Stage { setup, working, failed, done };
  static constexpr const char* kJobName = "Camera calibration";

  // Lives as long as its sheet, which owns it.
  CameraCalibrationSheet(ModalSheet& sheet, AppState& app, LaserController& laser, CameraUnderlay& underlay,
                         BridgeController& bridge, std::optional<std::string> devHook);

  ModalSheet* sheet() const { return sheet_; }
  // The page the stage shows, for the sheet's body.
  QWidget* page();

  Stage stage() const { return stage_; }
  const std::string& step() const { return step_; }
  const std::string& problem() const { return problem_; }
  const std::optional<Json>& model() const { return model_; }
  const std::optional<QImage>& preview() const { return preview_; }
  int dotCount();
  QPushButton* cancelButton() const;
  QPushButton* useButton() const;

  // The two ways into a run; both do nothing unless the laser is ready.
  void burnAndLineUp();  // asks first
  void useDotsAlreadyBurned();
  void use();
  // Cancel or Not now: a run under way stops, and the laser with it.
  void cancel();

  // The failure text of a job that ended other than finished.
  static std::string unfinishedBurn(const BridgeJob& job);
  // How long a burn estimated at that many seconds may take.
  static std::chrono::milliseconds burnDeadline(double estimatedSeconds);

 signals:
  void stageChanged();

 private:
  struct Problem : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  struct Gone {};

  QCoro::Task<> calibrate(bool burn);
  QCoro::Task<std::vector<std::string>> bedPictures(std::string label);
  QCoro::Task<> waitForJob(double estimatedSeconds);
  void showStep(const std::string& text);
  void fail(const std::string& message);
  void refresh();
  void showHeader();
  std::string shownState();
  bool ready() const;
  QSizeF bed() const;
  const Json& grid();
  AppState& app() const { return app_; }

  AppState& app_;
  LaserController& laser_;
  CameraUnderlay& underlay_;
  QPointer<BridgeController> bridge_;
  std::optional<std::string> devHook_;
  Stage stage_ = Stage::setup;
  std::string step_, problem_;
  std::optional<Json> model_;
  std::optional<QImage> preview_;
  std::optional<std::vector<std::string>> before_;
  bool cancelled_ = false;
  std::optional<Json> grid_;
  std::string shown_;
  ModalSheet* sheet_;
};

// Opens the line-up over `owner`'s window for that bridge and returns it; a
// tap outside leaves it open. Its sheet's `closed` signal says when it has gone.
CameraCalibrationSheet* showCameraCalibration(QWidget* owner, BridgeController& bridge,
                                              std::optional<std::string> devHook = std::nullopt);
