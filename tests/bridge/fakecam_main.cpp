// orva-bridge with the folder-driven fake camera named by ORVA_FAKE_CAMERA,
// so the camera can be tested on machines that have none.
#include <cstdlib>

#include "fake_camera_layer.h"
#include "program.h"

int main(int argc, char** argv) {
  const char* folder = std::getenv("ORVA_FAKE_CAMERA");
  bridge::bridgeProgram(argc, argv, std::make_shared<FakeCameraLayer>(folder ? folder : ""));
}
