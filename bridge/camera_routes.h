#pragma once
// The camera's four routes: its report, its focus, the newest frame and a
// multipart stream of frames for the web page.
#include "camera.h"
#include "http_server.h"
#include "lenient_json.h"

namespace bridge {

// The stream's part boundary.
inline constexpr const char* kFrameBoundary = "orvaframe";

Json cameraInfoToJson(const CameraInfo& info);

void cameraRoutes(Router& router, Camera& camera);

}  // namespace bridge
