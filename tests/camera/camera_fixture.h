#pragma once
// What the camera tools' tests share: a real bridge in front of the fake
// laser, an application state in a data folder of its own connected to it,
// and a clock that takes no time.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app_state.h"
#include "design/camera_time.h"
#include "laser/bridge_controller.h"
#include "laser/laser_controller.h"
#include "road_fixture.h"

// Every wait of the camera tools is told here and takes no time: it moves
// the clock on by its span and lets the event loop run once.
class QuickClock {
 public:
  QuickClock() {
    camera_time::install({[this] { return start_ + elapsed; },
                          [this](std::chrono::milliseconds span) -> QCoro::Task<> {
                            waits.push_back(span);
                            elapsed += span;
                            if (onWait) onWait(waits.size());
                            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                          }});
  }
  ~QuickClock() { camera_time::install({}); }
  QuickClock(const QuickClock&) = delete;
  QuickClock& operator=(const QuickClock&) = delete;

  std::vector<std::chrono::milliseconds> waits;
  std::chrono::milliseconds elapsed{0};
  std::function<void(size_t count)> onWait;

 private:
  camera_time::Clock::time_point start_ = camera_time::Clock::now();
};

class CameraTest : public BridgeAppTest {
 protected:
  CameraTest() : BridgeAppTest("orva-camera", true) {}
  // One camera plugged in, showing a plain bed until a test shows more.
  void beforeStart() override {
    camera->setCameras({{"/dev/video0", "Fake Bed Camera"}});
    camera->writeFrame(FakeCameraFolder::bedJpeg(320, 180));
  }
  // The application's own controller of the bridge, with its first status.
  BridgeController& connected() {
    if (!assembly().laser().bridge()) finish(assembly().laser().useBridge("127.0.0.1", bridge->port()));
    return *assembly().laser().bridge();
  }
  // The fake laser's state as the bridge reports it: the bridge reads its
  // laser on its own beat, so a new state shows a moment later.
  void setLaserState(BridgeController& c, const std::string& laserState) {
    bridge->fake().setState(laserState);
    c.startPolling();
    EXPECT_TRUE(waitUntil([&] {
      return c.status() && c.status()->machine.status && c.status()->machine.status->state == laserState;
    })) << laserState;
    c.stopPolling();
  }
};
