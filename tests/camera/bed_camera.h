#pragma once
// The made-up camera over the fake laser's bed, serving its pictures through
// the bridge's fake camera: a card (or the honeycomb) with everything the
// laser burned on it so far, the head where it was last jogged to, and
// whatever else the test laid on the bed.
#include <sstream>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "camera_scene.h"
#include "design/camera_calibrations.h"
#include "engine.h"
#include "fake_camera_folder.h"
#include "fake_grbl.h"

class BedCamera {
 public:
  static constexpr double kW = 400, kH = 300;

  // Built once: following every pixel's ray takes a moment.
  static const orva::test::TrueCamera& lens() {
    static const orva::test::TrueCamera cam = [] {
      orva::test::TrueCamera c;
      c.build();
      return c;
    }();
    return cam;
  }

  BedCamera(FakeGrbl& laser, FakeCameraFolder& folder) : laser_(laser), folder_(folder) {}

  // The bed's own look: card to burn on, or the honeycomb.
  bool honeycomb = false;
  // Laid on the bed besides the head.
  std::vector<orva::test::SceneBox> things;
  // G-code burned on the card before the test began.
  std::string burnedBefore;

  // Renders what the bed shows now and hands it to the camera.
  void show() {
    seen_ = laser_.lineCount();
    orva::test::BedScene bed(kW, kH, honeycomb ? cv::Vec3b(128, 130, 132) : cv::Vec3b(212, 224, 232));
    if (honeycomb) bed.lattice(8, cv::Scalar(92, 94, 96));
    std::string gcode = burnedBefore;
    double headX = 0, headY = 0;
    for (const std::string& line : laser_.lines()) {
      if (line.rfind("$J=", 0) == 0) {
        headX = word(line, 'X', headX);
        headY = word(line, 'Y', headY);
      } else if (!line.empty() && line[0] != '$') {
        gcode += line + "\n";
      }
    }
    bed.burn(gcode);
    bed.boxes = things;
    bed.boxes.push_back(orva::test::headAt(headX, headY));
    folder_.writeFrame(bed.jpeg(lens(), ++seed_));
    ++shown;
  }
  // Renders again only when the laser got lines since the last picture.
  void follow() {
    if (laser_.lineCount() != seen_) show();
  }
  int shown = 0;

 private:
  static double word(const std::string& line, char letter, double otherwise) {
    const size_t at = line.find(letter, 3);
    return at == std::string::npos ? otherwise : std::stod(line.substr(at + 1));
  }

  FakeGrbl& laser_;
  FakeCameraFolder& folder_;
  size_t seen_ = size_t(-1);
  uint64_t seed_ = 0;
};

// The G-code of the line-up's dots on the fake laser's bed, as the engine writes it.
inline std::string dotsJob() {
  return Engine::shared()
      .call(
          "cameraDotsJob",
          Json{{"width", BedCamera::kW}, {"height", BedCamera::kH}, {"power", 25}, {"speed", 1500}, {"maxPower", 1000}})
      .at("text")
      .get<std::string>();
}

// The line-up of the made-up camera, solved once by the engine from pictures
// of those dots burned on card.
inline const Json& linedUpModel() {
  static const Json model = [] {
    orva::test::BedScene card(BedCamera::kW, BedCamera::kH, cv::Vec3b(212, 224, 232));
    card.burn(dotsJob());
    Json after = Json::array();
    uint64_t seed = 100;
    for (double x : {0.5, BedCamera::kW - 0.5}) {
      card.boxes = {orva::test::headAt(x, BedCamera::kH - 0.5)};
      after.push_back(card.picture(BedCamera::lens(), ++seed));
    }
    return Engine::shared().call("calibrateCamera",
                                 Json{{"width", BedCamera::kW}, {"height", BedCamera::kH}, {"after", after}})["model"];
  }();
  return model;
}

// Plywood on the honeycomb, turned, lit from the back left so its shadow
// falls beside it, its grain across the top.
inline const orva::test::SceneBox kPlywoodBoard{270, 200, 180, 120, 17, 0, 10, {120, 165, 205}, {70, 108, 150},
                                                0.1, {}};

// The design's bed is the made-up camera's, as the bed section makes it, and
// the camera's line-up is stored for the bridge "Workshop".
inline void lineUpTheBedCamera(AppState& app) {
  CameraCalibrations::save(app, linedUpModel(), "Workshop");
  ASSERT_FALSE(app.run("setBed", Json{{"width", BedCamera::kW}, {"height", BedCamera::kH}, {"maxPower", 1000}}));
}

// The bed on camera while the camera tools run on the quick clock: each of
// their waits lets the bed show what the laser did meanwhile.
struct WatchedBed {
  BedCamera bed;
  QuickClock clock;
  WatchedBed(FakeGrbl& laser, FakeCameraFolder& folder, bool honeycomb = false) : bed(laser, folder) {
    bed.honeycomb = honeycomb;
    bed.show();
    clock.onWait = [this](size_t) { bed.follow(); };
  }
};
