// orva-bridge with the folder-driven fake camera named by ORVA_FAKE_CAMERA,
// so the camera can be tested on machines that have none; with
// ORVA_FAKE_CAMERA=none, the bridge without a camera layer.
#include <cstdlib>
#include <string>

#include "fake_camera_layer.h"
#include "program.h"

int main(int argc, char** argv) {
  const char* folder = std::getenv("ORVA_FAKE_CAMERA");
  std::shared_ptr<bridge::CameraLayer> layer;
  if (folder && std::string(folder) == "none") layer = std::make_shared<bridge::NoCameraLayer>();
  else layer = std::make_shared<FakeCameraLayer>(folder ? folder : "");
  bridge::bridgeProgram(argc, argv, layer);
}
