/*
 * Turns HTTP requests into calls on one shared Camera and its answers into JSON, a single JPEG or
 * an open-ended multipart reply. The handlers keep nothing between requests: a client polling for
 * frames sends the last X-Frame number back as `after`, while the stream holds that number in a
 * local. The router's lambdas keep the Camera by reference, so it must outlive every request
 * served.
 */
#include "camera_routes.h"

#include <charconv>

#include "utf8.h"
#include "wire_json.h"

namespace bridge {
namespace {

constexpr size_t kFocusBodyLimit = 1024;

// Unsigned decimal; anything else ("abc", "-1", too large) is 0.
uint64_t afterValue(const std::string& text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "12x" parses as 12 but stops short of the end, so it gives 0,
  // which asks for any fresh frame.
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

void focus(Camera& camera, httplib::Response& res, Body& body) {
  std::string text;
  bool over = false, lock = false, hasFocus = false;
  int64_t value = 0;
  try {
    if (!body.read(kFocusBodyLimit, text, over)) throw JsonError("unreadable body");
    LenientObject members = LenientObject::parse(text, false);
    members.read("lock", lock);
    // INT64_MIN stands for "no focus sent", because -1 is a real value here (automatic focus).
    value = INT64_MIN;
    members.read("focus", value);
    hasFocus = value != INT64_MIN;
  } catch (const JsonError&) {
    // A wrong type may throw after `lock` was already read, so both are cleared and the body is
    // refused whole.
    lock = hasFocus = false;
  }
  if (!lock && !hasFocus) return writeError(res, 400, "send {\"lock\": true} or {\"focus\": N}");
  // When both members are sent, lock wins and the number is dropped. A 409 doesn't prove the focus
  // is unchanged: it may be set but not saved.
  if (FocusResult r = camera.setFocus(lock, lock ? 0 : value); !r.error.empty()) return writeError(res, 409, r.error);
  writeJson(res, 200, cameraInfoToJson(camera.info()));
}

void frame(Camera& camera, const httplib::Request& req, httplib::Response& res) {
  CameraFrame f = camera.frame(afterValue(queryValue(req, "after")), camera.timing().frameWait);
  if (!f.error.empty()) return writeError(res, 503, f.error);
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Frame", std::to_string(f.seq));
  res.set_content(*f.jpeg, "image/jpeg");
}

// Parts follow each other no sooner than one pace apart and never repeat a
// frame; the stream ends when no newer frame comes or the client goes.
void stream(Camera& camera, const httplib::Request& req, httplib::Response& res) {
  const std::string type = std::string("multipart/x-mixed-replace; boundary=") + kFrameBoundary;
  HttpServer::RawReply* out = req.method == "HEAD" ? nullptr : HttpServer::takeOverReply();
  if (!out) {
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Type", type);
    return;
  }
  // No length and no chunks: the reply ends when the connection does.
  if (!out->write("HTTP/1.1 200 OK\r\nContent-Type: " + type +
                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"))
    return;
  uint64_t sent = 0;
  for (;;) {
    // The tick is taken before the wait for a frame, so waiting and sending count towards the
    // pace: 60 ms spent on both leaves 40 of the 100 ms to wait.
    const auto tick = std::chrono::steady_clock::now() + camera.timing().streamPace;
    CameraFrame f = camera.frame(sent, camera.timing().frameWait);
    if (!f.error.empty()) return;
    const std::string head = std::string("--") + kFrameBoundary +
                             "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(f.jpeg->size()) +
                             "\r\n\r\n";
    if (!out->write(head) || !out->write(*f.jpeg) || !out->write("\r\n")) return;
    // The next part only has to be newer than this number, so a slow client skips frames instead
    // of falling behind.
    sent = f.seq;
    if (!out->waitUntil(tick)) return;
  }
}

}  // namespace

Json cameraInfoToJson(const CameraInfo& info) {
  Json j = Json::object();
  j["available"] = info.available;
  // Empty texts, zero sizes and an automatic focus are left out, so clients must cope with missing
  // members; `available` and `running` are always present.
  if (!info.name.empty()) j["name"] = toValidUtf8(info.name);
  if (!info.device.empty()) j["device"] = toValidUtf8(info.device);
  if (info.width != 0) j["width"] = info.width;
  if (info.height != 0) j["height"] = info.height;
  j["running"] = info.running;
  if (!info.error.empty()) j["error"] = toValidUtf8(info.error);
  if (info.focus) j["focus"] = *info.focus;
  return j;
}

void cameraRoutes(Router& router, Camera& camera) {
  router.add("GET", "/api/camera", [&camera](const httplib::Request&, httplib::Response& res, Body&) {
    writeJson(res, 200, cameraInfoToJson(camera.info()));
  });
  router.add("POST", "/api/camera/focus",
             [&camera](const httplib::Request&, httplib::Response& res, Body& body) { focus(camera, res, body); });
  router.add("GET", "/api/camera/frame",
             [&camera](const httplib::Request& req, httplib::Response& res, Body&) { frame(camera, req, res); });
  // This handler returns only when its stream ends, so it is registered in the stream lane and not
  // the default one.
  router.add(
      "GET", "/api/camera/stream",
      [&camera](const httplib::Request& req, httplib::Response& res, Body&) { stream(camera, req, res); },
      Lane::Stream);
}

}  // namespace bridge
