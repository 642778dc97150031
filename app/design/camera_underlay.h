#pragma once
// The camera's view of the bed laid under the design. It follows the laser
// controller's bridge; pictures arrive once the bridge road and the camera
// line-up are in place. Until then it holds no picture and no material.
#include <QImage>
#include <QObject>

#include <optional>

#include "json.h"

class AppState;

class CameraUnderlay : public QObject {
  Q_OBJECT

 public:
  explicit CameraUnderlay(AppState& app);

  // Preference "camera.underlay", false when absent.
  bool enabled() const;
  void setEnabled(bool on);

  // The latest picture flattened onto the whole bed, or nothing.
  const std::optional<QImage>& image() const { return image_; }
  // The material last found by the camera (with its "outline"), or nothing.
  const std::optional<Json>& material() const { return material_; }
  void forgetMaterial();

 signals:
  void changed();

 private:
  AppState& app_;
  std::optional<QImage> image_;
  std::optional<Json> material_;
};
