#pragma once
// The camera's view of the bed laid under the design. It follows the laser
// controller's bridge and, while on and the bridge's camera is lined up,
// keeps flattening the newest camera frame onto the bed. It also remembers a
// picture of the empty bed and finds the material laid on it by comparing a
// new picture with that one.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <filesystem>
#include <optional>
#include <string>

#include "json.h"

#include "laser/bridge_controller.h"

class AppState;
class LaserController;

class CameraUnderlay : public QObject {
  Q_OBJECT

 public:
  // Both outlive the underlay.
  CameraUnderlay(AppState& app, LaserController& laser);

  // Preference "camera.underlay", false when absent. Turning it on always
  // starts the loop afresh, so a loop that ended for want of a line-up
  // starts again.
  bool enabled() const;
  void setEnabled(bool on);

  // Preference "material.thickness" in mm, 0 when absent; stored as given.
  double thickness() const;
  void setThickness(double mm);

  // The stored line-up's camera height, or nothing.
  std::optional<double> cameraHeight(const std::string& bridgeName) const;
  // 0 or less removes it; without a stored line-up nothing is stored.
  void setCameraHeight(const std::string& bridgeName, double mm);

  // Where the empty bed's picture of that bridge lives; makes its folder.
  std::filesystem::path emptyBedFile(const std::string& bridgeName) const;
  std::optional<QDateTime> emptyBedDate(const std::string& bridgeName) const;

  QCoro::Task<> rememberEmptyBed(BridgeController& bridge);
  QCoro::Task<> findMaterial(BridgeController& bridge);
  void forgetMaterial();

  // The latest picture flattened onto the whole bed, or nothing.
  const std::optional<QImage>& image() const { return image_; }
  // The material last found by the camera (with its "outline"), or nothing.
  const std::optional<Json>& material() const { return material_; }
  const std::optional<std::string>& label() const { return label_; }
  const std::optional<std::string>& working() const { return working_; }
  const std::optional<std::string>& problem() const { return problem_; }
  int generation() const { return generation_; }
  BridgeController* bridge() const { return bridge_; }

 signals:
  void changed();

 private:
  void sync(bool afresh = false);
  QCoro::Task<> run(int generation, QPointer<BridgeController> bridge);
  QCoro::Task<std::optional<QByteArray>> lookAfterParking(BridgeController& controller, std::string looking);
  void set(std::optional<std::string> working = std::nullopt, std::optional<std::string> problem = std::nullopt,
           bool clearProblem = false);
  QSizeF bed() const;

  AppState& app_;
  LaserController& laser_;
  std::optional<QImage> image_;
  std::optional<Json> material_;
  std::optional<std::string> label_, working_, problem_;
  int generation_ = 0;
  QPointer<BridgeController> bridge_;
};
