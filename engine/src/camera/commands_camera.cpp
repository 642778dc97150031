// Camera commands: the line-up's dot grid and its burn, solving the camera
// from pictures of the dots, the bed as seen from straight above, finding
// the material on it and placing the selection on that material. All but
// the last touch no design and run on any thread.
#include <cmath>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "camera/bed_flattener.h"
#include "camera/camera_model.h"
#include "camera/dot_finder.h"
#include "camera/dot_grid.h"
#include "camera/line_up.h"
#include "camera/material_finder.h"
#include "camera/material_fit.h"
#include "command_table.h"
#include "design_view.h"
#include "engine_state.h"
#include "import/picture_codec.h"

namespace orva {
namespace {

// Flattened pictures for the canvas stay within this many pixels.
constexpr double kUnderlayPixels = 1.5e6;
constexpr double kPreviewPixels = 1e6;
// The refusal in cameraDotsJob spells this limit out as text, so the two must change together.
constexpr double kMaxSpeed = 100000;  // mm/min

DotGrid gridOf(const Json& req) {
  return DotGrid::forBed(bedSideArgument(req, "width"), bedSideArgument(req, "height"));
}

// A camera picture sent as Base64 JPEG (any picture format is taken).
cv::Mat pictureArgument(const Json& text, const std::string& what) {
  if (!text.is_string()) throw CommandError("The " + what + " must be a picture as Base64 text.");
  std::string bytes;
  try {
    // Bad Base64 and bad picture data both end in the one sentence below, which names the picture
    // at fault in place of the decoder's own message.
    bytes = base64Decode(text.get_ref<const std::string&>());
    return decodePicture(bytes);
  } catch (const CommandError&) {
    throw CommandError("The " + what + " can't be read: it is damaged or not a picture.");
  }
}

cv::Mat greyOf(const cv::Mat& rgba) {
  cv::Mat g;
  cv::cvtColor(rgba, g, cv::COLOR_RGBA2GRAY);
  return g;
}

// Gives one or two decoded pictures, never none, which lets calibrateCamera use after[0] without a
// test. Messages count the pictures from 1.
std::vector<cv::Mat> pictureList(const Json& req, const char* key, const char* what) {
  const Json& list = arg::list(req, key);
  if (list.empty() || list.size() > 2)
    throw CommandError(std::string("\"") + key + "\" must hold one or two pictures.");
  std::vector<cv::Mat> out;
  for (size_t i = 0; i < list.size(); ++i)
    out.push_back(pictureArgument(list[i], std::string(what) + " " + std::to_string(i + 1)));
  return out;
}

double surfaceArgument(const Json& req) {
  const double s = arg::numberOr(req, "surface", 0);
  if (s < 0 || s > 1000) throw CommandError("The material's thickness (\"surface\") must be between 0 and 1000 mm.");
  return s;
}

// The model is scaled to the frame actually sent, so a camera switched to another resolution still
// works. The height matters only above the bed, so both height checks are skipped at surface 0.
CameraModel modelFor(const Json& req, const cv::Mat& frame, double surface) {
  CameraModel m = CameraModel::fromJson(arg::object(req, "model")).forFrame(frame.cols, frame.rows);
  if (surface > 0 && !m.knowsHeight())
    throw CommandError(
        "The camera looks straight down, so the dots can't tell how high it is: enter the camera's height above the "
        "bed (measured to the lens) so that thick material lines up.");
  // The 1 mm of clearance bounds the factor h / (h - surface) in pictureOf: a 499 mm surface under
  // a lens at 500 mm would stretch the bed 500 times, and is refused.
  if (surface > 0 && !(m.height() > surface + 1))
    throw CommandError("The material can't be as thick as the camera is high above the bed.");
  return m;
}

std::string imageReply(const cv::Mat& rgba) {
  std::string out = "{\"rgba\":\"";
  // Takes the pixels as one block of memory, so the picture must be continuous and not a view into
  // a wider one. Base64 needs no escaping inside a JSON string.
  out += base64Encode(std::string_view(reinterpret_cast<const char*>(rgba.data), rgba.total() * rgba.elemSize()));
  out += "\",\"width\":" + std::to_string(rgba.cols) + ",\"height\":" + std::to_string(rgba.rows) + "}";
  return out;
}

Reply cameraGrid(const Json& req, EngineState&) { return gridOf(req).toJson(); }

Reply cameraDotsJob(const Json& req, EngineState&) {
  const DotGrid grid = gridOf(req);
  const double power = arg::number(req, "power");
  // The tests are put as what is allowed and then negated, so that NaN would fail them as well.
  if (!(power > 0 && power <= 100)) throw CommandError("The dots' power must be above 0 % and at most 100 %.");
  const double speed = arg::number(req, "speed");
  if (!(speed > 0 && speed <= kMaxSpeed))
    throw CommandError("The dots' speed must be above 0 and at most 100000 mm/min.");
  const double maxPower = arg::numberOr(req, "maxPower", 1000);
  if (!(maxPower > 0 && maxPower <= 1e6)) throw CommandError("\"maxPower\" must be above 0 and at most 1000000.");
  return Reply::raw(grid.jobReply(power, speed, maxPower));
}

// Finds the dots in each picture, merges them into one list of bed and pixel pairs, solves the
// camera from these and replies with the model and a flattened preview to judge it by.
Reply calibrateCamera(const Json& req, EngineState&) {
  const DotGrid grid = gridOf(req);
  const std::vector<cv::Mat> after = pictureList(req, "after", "picture of the dots");
  std::vector<cv::Mat> before;
  if (req.contains("before") && !req["before"].is_null()) {
    before = pictureList(req, "before", "picture from before the burn");
    // Each picture of the dots is compared with the one from before the burn at the same index, so
    // the two lists must match in length and order.
    if (before.size() != after.size())
      throw CommandError("There must be as many pictures from before the burn as there are of the dots.");
  }
  // One model is solved from all the pictures together, and its pixels mean the same place only if
  // the frames share a size.
  const cv::Size size = after[0].size();
  for (const auto& p : after)
    if (p.size() != size) throw CommandError("The pictures of the dots must all be the same size.");
  for (const auto& p : before)
    if (p.size() != size)
      throw CommandError("The pictures from before the burn must be the same size as those of the dots.");
  std::optional<double> focus = arg::optNumber(req, "focus");

  // Each picture shows the dots its parked head leaves free; together they
  // show them all. A picture that disagrees with the one showing most dots
  // (the card moved between them) is left out.
  const DotFinder finder(grid);
  // One entry for each picture that could be read, each with a slot per grid dot. After a failed
  // picture the indices here no longer match those of `after`.
  std::vector<std::vector<std::optional<cv::Point2d>>> seen;
  std::optional<CommandError> unread;  // a picture whose dots could not be told apart
  for (size_t i = 0; i < after.size(); ++i) {
    try {
      seen.push_back(finder.find(greyOf(after[i]), before.empty() ? cv::Mat() : greyOf(before[i])));
    } catch (const CommandError& e) {
      // One unreadable picture is tolerated as long as the other can be read; the first error is
      // kept in case neither can.
      if (!unread) unread = e;
    }
  }
  // `after` holds at least one picture, so an empty `seen` means that each one failed and `unread`
  // is set.
  if (seen.empty()) throw *unread;
  auto countOf = [](const auto& s) {
    return size_t(std::count_if(s.begin(), s.end(), [](const auto& p) { return p.has_value(); }));
  };
  // Starts from the picture with the most dots; on a tie the earlier one leads.
  size_t lead = 0;
  for (size_t i = 1; i < seen.size(); ++i)
    if (countOf(seen[i]) > countOf(seen[lead])) lead = i;
  std::vector<std::optional<cv::Point2d>> merged = seen[lead];
  for (size_t i = 0; i < seen.size(); ++i) {
    if (i == lead) continue;
    // How far apart, in pixels, the two pictures put the dots that both of them show.
    std::vector<double> gaps;
    for (size_t k = 0; k < grid.count(); ++k)
      if (merged[k] && seen[i][k]) gaps.push_back(cv::norm(*merged[k] - *seen[i][k]));
    std::sort(gaps.begin(), gaps.end());
    // The median keeps one misread dot from condemning a picture: gaps of 0.4, 0.6 and 5 give 0.6,
    // and the picture stays. Without a shared dot there is nothing to compare, and its dots are
    // taken as they are.
    if (!gaps.empty() && gaps[gaps.size() / 2] > 3) continue;
    for (size_t k = 0; k < grid.count(); ++k) {
      if (!seen[i][k]) continue;
      // With two pictures at most, this halving is the true mean of both sightings.
      merged[k] = merged[k] ? (*merged[k] + *seen[i][k]) * 0.5 : *seen[i][k];
    }
  }
  std::vector<Point> bed;
  std::vector<cv::Point2d> pixels;
  for (size_t k = 0; k < grid.count(); ++k)
    if (merged[k]) {
      // The two lists run in step: entry i of `pixels` is where the dot at entry i of `bed` was
      // seen.
      bed.push_back(grid.at(k));
      pixels.push_back(*merged[k]);
    }
  if (bed.size() < kMinLineUpDots)
    throw CommandError("Only " + std::to_string(bed.size()) + " of the " + std::to_string(grid.count()) +
                       " dots showed up, and lining up needs at least " + std::to_string(kMinLineUpDots) +
                       ". Check that the dots are dark and that the camera sees the whole bed.");
  LineUp lineUp = solveLineUp(bed, pixels, size.width, size.height);

  // What is added below travels with the model for the application's use; CameraModel::fromJson
  // does not read it.
  Json model = lineUp.model.toJson();
  model["dots"] = lineUp.dots;
  model["rmsMM"] = lineUp.rmsMM;
  model["bed"] = {grid.width, grid.height};
  if (focus) model["focus"] = *focus;

  // The preview shows each half of the bed from the picture whose head was
  // parked on the other side, so no dot is hidden under it.
  const double scale = BedFlattener::scaleFor(lineUp.model, grid.width, grid.height, kPreviewPixels);
  cv::Mat preview = BedFlattener::flatten(after[0], lineUp.model, grid.width, grid.height, 0, scale);
  if (after.size() == 2) {
    // Same model, bed and scale as the first, so both pictures have the same size and their halves
    // fit together.
    cv::Mat other = BedFlattener::flatten(after[1], lineUp.model, grid.width, grid.height, 0, scale);
    // The left half comes from the second picture and the right from the first. With an odd width
    // the middle column stays with the first.
    other(cv::Rect(0, 0, preview.cols / 2, preview.rows))
        .copyTo(preview(cv::Rect(0, 0, preview.cols / 2, preview.rows)));
  }
  std::string out = "{\"model\":" + toText(model) + ",\"preview\":" + imageReply(preview) + "}";
  return Reply::raw(std::move(out));
}

Reply flattenBed(const Json& req, EngineState&) {
  const double width = bedSideArgument(req, "width"), height = bedSideArgument(req, "height");
  const double surface = surfaceArgument(req);
  // A missing picture is passed on as null, which pictureArgument refuses with a sentence naming
  // it.
  const cv::Mat frame = pictureArgument(req.contains("jpeg") ? req["jpeg"] : Json(), "camera's picture (\"jpeg\")");
  const CameraModel model = modelFor(req, frame, surface);
  const double scale = BedFlattener::scaleFor(model, width, height, kUnderlayPixels);
  return Reply::raw(imageReply(BedFlattener::flatten(frame, model, width, height, surface, scale)));
}

Reply findMaterial(const Json& req, EngineState&) {
  const double width = bedSideArgument(req, "width"), height = bedSideArgument(req, "height");
  const double surface = surfaceArgument(req);
  const cv::Mat empty = pictureArgument(req.contains("empty") ? req["empty"] : Json(), "picture of the empty bed");
  const cv::Mat now = pictureArgument(req.contains("now") ? req["now"] : Json(), "camera's picture (\"now\")");
  // The finder gets both pictures with one model, which is scaled to the frame of `now`, so the
  // two must agree in size.
  if (empty.size() != now.size())
    throw CommandError(
        "The picture of the empty bed is not the size of the camera's picture now: remember the empty bed again.");
  const CameraModel model = modelFor(req, now, surface);
  auto found = MaterialFinder(model, width, height, surface).find(empty, now);
  // Finding no material is an answer and not an error: the reply is null.
  if (!found) return Json(nullptr);
  return Json{{"material", found->toJson()}, {"label", found->label()}};
}

Reply fitToMaterial(const Json& req, EngineState& st) {
  if (!req.contains("material")) throw CommandError("Find the material first (\"material\" is missing).");
  const OrientedBox material = MaterialFit::materialFrom(req["material"]);
  const bool centreOnly = arg::flagOr(req, "centreOnly", false);
  const double margin = arg::numberOr(req, "margin", 0);
  if (margin < 0 || margin > 1000) throw CommandError("The margin must be between 0 and 1000 mm.");
  // The fitted design is worked out in full before apply() is called, so a refusal while fitting
  // leaves the document as it was.
  st.apply(MaterialFit::fitted(st.doc(), material, margin, centreOnly));
  return editReply(st, req);
}

// The Pure handlers leave their EngineState unnamed; one that starts to use it needs its access
// changed here too.
const CommandRegistrar registrar{
    {"cameraGrid", Access::Pure, cameraGrid},           {"cameraDotsJob", Access::Pure, cameraDotsJob},
    {"calibrateCamera", Access::Pure, calibrateCamera}, {"flattenBed", Access::Pure, flattenBed},
    {"findMaterial", Access::Pure, findMaterial},       {"fitToMaterial", Access::Document, fitToMaterial},
};

}  // namespace
}  // namespace orva
