#pragma once
// The orva-bridge program as a whole: signals, command line, log queue and
// every part of the bridge, given the camera layer to use. The real program
// passes the platform's; a test build passes a scripted one.
#include <memory>

#include "video_device.h"

namespace bridge {

// Runs the program and returns only by ending the process.
[[noreturn]] void bridgeProgram(int argc, char** argv, std::shared_ptr<CameraLayer> cameras);

}  // namespace bridge
