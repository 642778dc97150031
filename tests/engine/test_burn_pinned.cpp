// The prepared burn pinned byte for byte: the G-code, the preview's moves and
// the estimate of a few fixed designs (raster and vector, one way and both
// ways) are compared with what they were when the preparation was last meant
// to change its output. Work meant only to make it faster must leave every
// fingerprint as it is; a change meant to alter the output updates them here,
// in the same commit, with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include "document.h"
#include "engine_call.h"
#include "engine_state.h"

using nlohmann::json;
using namespace orva::test;

namespace {

// 64-bit FNV-1a: each byte is mixed in by xor before the multiplication, which wraps modulo 2^64.
// Reading bytes as unsigned char keeps values above 127 from being sign-extended into the upper
// bits. The pinned fingerprints depend on both constants and on this order.
uint64_t fnv1a(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Padding to 16 digits matters because the result is compared as text: a pinned value such as
// 0127638a57ed8f94 would lose its leading zero without it.
std::string hex(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// A photo-like picture without a random source: smooth tones, fine ripples
// and a hard-edged block, so every dither has work and runs change often.
cv::Mat photo(int w, int h) {
  cv::Mat m(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The two waves swing by at most 90 + 20 around 128, so values stay between 18 and 238 and
      // the cast only rounds, never clips.
      double v = 128 + 90 * std::sin(x / 17.0) * std::cos(y / 13.0) + 20 * std::sin((x * 7 + y * 3) * 0.9);
      // The bounds are strict: in a picture of 240 by 160 the flat dark block covers columns 81 to
      // 119 and rows 41 to 79.
      if (x > w / 3 && x < w / 2 && y > h / 4 && y < h / 2) v = 30;
      m.at<uchar>(y, x) = cv::saturate_cast<uchar>(v);
    }
  return m;
}

// PNG is lossless, so the pixels in the design are exactly those of m. The layer is named on the
// shape itself here, while a path shape carries it on each of its lines.
json photoShape(const std::string& id, const std::string& layer, const cv::Mat& m, double x, double y, double w,
                double h, double rotation = 0) {
  std::vector<uchar> png;
  cv::imencode(".png", m, png);
  return {{"id", id},
          {"rev", "r" + id},
          {"kind", "image"},
          {"name", "Photo " + id},
          {"layer", layer},
          {"placement", {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"rotation", rotation}}},
          {"localSize", {w, h}},
          {"lines", json::array()},
          {"picture",
           {{"format", "png"},
            {"pixelWidth", m.cols},
            {"pixelHeight", m.rows},
            {"data", orva::base64Encode(std::string(png.begin(), png.end()))}}},
          {"tone", {{"brightness", 0}, {"contrast", 0}, {"gamma", 1}}}};
}

// A path shape of closed or open lines in local millimetres, placed at (x, y).
json pathShape(const std::string& id, double x, double y, double size, std::vector<json> lines) {
  return {{"id", id},
          {"rev", "r" + id},
          {"kind", "path"},
          {"name", "Shape " + id},
          {"placement", {{"x", x}, {"y", y}, {"width", size}, {"height", size}, {"rotation", 0}}},
          {"localSize", {size, size}},
          {"lines", lines}};
}

json ring(double cx, double cy, double r, int points, const std::string& layer) {
  std::vector<double> pts;
  for (int k = 0; k < points; ++k) {
    // The radius swings five times between 0.8 r and 1.2 r, so the outline dents inward between
    // its lobes and is not convex. Points are stored flat as x, y, x, y; 40 points make 80
    // numbers, and the closed flag stands in for repeating the first.
    const double a = 2 * M_PI * k / points, rr = r * (1 + 0.2 * std::sin(5 * a));
    pts.push_back(cx + rr * std::cos(a));
    pts.push_back(cy + rr * std::sin(a));
  }
  return {{"points", pts}, {"layer", layer}, {"closed", true}};
}

// Settings win over the defaults, because update overwrites keys that exist and adds the others: a
// case giving speed 6000 replaces the 3000, and one giving no speed keeps it.
json pinnedLayer(const std::string& id, json settings) {
  json l = {{"id", id}, {"name", "Layer " + id}, {"speed", 3000}, {"power", 50}, {"passes", 1}};
  l.update(settings);
  return l;
}

// One design with its expected output. A null origin leaves the one a fresh design has, and args
// holds the prepareBurn options, to which the test adds the command name.
struct Pinned {
  const char* name;
  json layers;
  json shapes;
  json origin;
  json args;
  const char* gcode;    // FNV-1a of the G-code text
  const char* moves;    // FNV-1a of the "moves" list as JSON text
  const char* seconds;  // the estimate, %.17g
  size_t gcodeBytes;
};

std::vector<Pinned> pinnedDesigns() {
  const cv::Mat pic = photo(240, 160);
  // The first case runs at 6000, right on the second row; the rotary case keeps the default 3000,
  // which falls between the two rows.
  json rows = {{"rows", {{{"speed", 1000}, {"offset", 0.1}}, {{"speed", 6000}, {"offset", 0.3}}}}};
  std::vector<json> rings;
  // Centres fall at x = 5, 8, 11 and y = 5, 8, three across and two down. A ring reaches at most
  // 1.2 * 1.2 = 1.44 from its centre, so neighbours 3 apart do not touch.
  for (int i = 0; i < 6; ++i) rings.push_back(ring(5 + 3 * (i % 3), 5 + 3 * (i / 3), 1.2, 40, "C"));
  return {
      {"floydSteinbergBothWays",
       {pinnedLayer("P", {{"mode", "image"},
                          {"interval", 0.25},
                          {"overscan", 2.5},
                          {"bidirectional", true},
                          {"dither", "floydSteinberg"},
                          {"speed", 6000},
                          {"power", 60}})},
       {photoShape("p", "P", pic, 20, 30, 60, 40)},
       nullptr,
       {{"scanOffsets", rows}, {"rotary", nullptr}},
       "3d0c5cb665000bc7",
       "1df8c1f81af869de",
       "126.64190195198466",
       240565},
      {"floydSteinbergOneWay",
       {pinnedLayer("P", {{"mode", "image"},
                          {"interval", 0.25},
                          {"overscan", 0},
                          {"bidirectional", false},
                          {"dither", "floydSteinberg"}})},
       {photoShape("p", "P", pic, 20, 30, 60, 40)},
       nullptr,
       {{"scanOffsets", nullptr}, {"rotary", nullptr}},
       "0127638a57ed8f94",
       "0857e6346b5ad9f7",
       "308.79995274794379",
       224805},
      {"turnedGrayscaleAndJarvisWithPasses",
       {pinnedLayer("P", {{"mode", "image"},
                          {"interval", 0.2},
                          {"overscan", 1},
                          {"dither", "grayscale"},
                          {"minPower", 10},
                          {"power", 80}}),
        pinnedLayer("Q", {{"mode", "image"},
                          {"interval", 0.3},
                          {"dither", "jarvis"},
                          {"invert", true},
                          {"passes", 2},
                          {"zStep", 0.4},
                          {"airAssist", true}})},
       {photoShape("p", "P", pic, 100, 40, 30, 20, 30), photoShape("q", "Q", pic, 10, 100, 48, 32)},
       nullptr,
       {{"scanOffsets", nullptr}, {"rotary", nullptr}},
       "6b275245e2bef19c",
       "056b21b237acfecd",
       "319.77220062858657",
       390943},
      {"cutsWithKerfTabsAndFillCrossHatch",
       {pinnedLayer(
            "C",
            {{"mode", "line"}, {"power", 90}, {"speed", 600}, {"orvaOffset", 0.1}, {"tabCount", 2}, {"tabWidth", 0.5}}),
        pinnedLayer("F", {{"mode", "fill"},
                          {"interval", 0.2},
                          {"hatchAngle", 30},
                          {"crossHatch", true},
                          {"bidirectional", false},
                          {"overscan", 1}})},
       {pathShape("c", 40, 40, 16, rings),
        pathShape("f", 120, 60, 20, {ring(10, 10, 8, 60, "F"), ring(10, 10, 3, 30, "F")})},
       nullptr,
       {{"scanOffsets", nullptr}, {"rotary", nullptr}, {"acceleration", 2500}, {"rapidRate", 9000}},
       "f1b97b53dde76de2",
       "b7dd4ffa766a1d9c",
       "84.669683277783164",
       20585},
      {"rotaryAtTheLaserPosition",
       {pinnedLayer("P", {{"mode", "image"}, {"interval", 0.25}, {"overscan", 2}, {"dither", "atkinson"}}),
        pinnedLayer("C", {{"mode", "line"}, {"power", 70}})},
       {photoShape("p", "P", pic, 20, 30, 40, 26.667), pathShape("c", 70, 30, 16, rings)},
       {{"mode", "laserPosition"}, {"anchor", "center"}},
       {{"scanOffsets", rows},
        {"rotary", {{"enabled", true}, {"kind", "roller"}, {"rollerDiameter", 25}, {"mmPerRotation", 90}}}},
       "c935980b20e25c9e",
       "ca2193e03ed0cee0",
       "103.99278960444917",
       100070},
  };
}

// Each case's reply, checked as a whole: the G-code, its moves and estimate.
TEST(BurnPinned, OutputIsByteForByteAsPinned) {
  for (const Pinned& c : pinnedDesigns()) {
    SCOPED_TRACE(c.name);
    // The engine state is a single shared instance, so without the reset a case could inherit what
    // the one before it left.
    orva::EngineState::instance().reset();
    // The design is read back from the engine and only some fields are replaced, so the rest keep
    // the engine's defaults, and the pinned output can depend on those as well.
    json d = ok({{"cmd", "design"}});
    d["layers"] = c.layers;
    d["currentLayer"] = c.layers[0]["id"];
    d["shapes"] = c.shapes;
    d["selection"] = json::array();
    d["bed"] = {{"width", 300}, {"height", 200}, {"maxPower", 1000}};
    if (!c.origin.is_null()) d["origin"] = c.origin;
    ok({{"cmd", "replaceDesign"}, {"data", orva::base64Encode(d.dump())}});
    json args = c.args;
    args["cmd"] = "prepareBurn";
    const json burn = ok(args);
    const std::string& text = burn["text"].get_ref<const std::string&>();
    char seconds[40];
    // Seventeen significant digits tell any two different doubles apart, so comparing the text is
    // as strict as comparing the numbers.
    std::snprintf(seconds, sizeof seconds, "%.17g", burn["estimatedSeconds"].get<double>());
    // These are EXPECTs so that one run shows every fingerprint that changed, not just the first.
    EXPECT_EQ(hex(fnv1a(text)), c.gcode);
    EXPECT_EQ(hex(fnv1a(burn["moves"].dump())), c.moves);
    EXPECT_EQ(std::string(seconds), c.seconds);
    EXPECT_EQ(text.size(), c.gcodeBytes);
    // A second preparation of the same design is the same, to the byte.
    const json again = ok(args);
    EXPECT_EQ(again["text"], burn["text"]);
    EXPECT_EQ(again["moves"], burn["moves"]);

    // The packed form: the same reply but for the list, which follows the
    // JSON text as records holding the list's very numbers.
    args["packedMoves"] = true;
    const std::string packed = callRaw(args.dump());
    // JSON text escapes control characters, so the first zero byte can only be the one after its
    // end.
    const size_t end = packed.find('\0');
    ASSERT_NE(end, std::string::npos);
    json head = json::parse(packed.substr(0, end))["ok"];
    const json& list = burn["moves"];
    // The list is flat with four numbers to a move, while the packed reply gives the count of
    // moves under this key. The key is then dropped from one side and the list from the other, so
    // that all remaining fields can be compared at once.
    ASSERT_EQ(head["packedMoves"], list.size() / 4);
    head.erase("packedMoves");
    json plain = burn;
    plain.erase("moves");
    EXPECT_EQ(head, plain);
    // Records start at the next multiple of 4 strictly after the text, which leaves one to four
    // zero bytes: an end of 101 gives 105 / 4 * 4 = 104, and an end of 100 also gives 104.
    const size_t first = (end + 4) / 4 * 4;
    // Each record takes 12 bytes: x and y in 4 each, power in 2, the fourth number in 1 and a zero
    // byte. The exact size is asserted first because the loop below reads records by offset.
    ASSERT_EQ(packed.size(), first + list.size() / 4 * 12);
    for (size_t k = end; k < first; ++k) EXPECT_EQ(packed[k], '\0') << "padding byte " << k - end;
    for (size_t i = 0; i < list.size() / 4; ++i) {
      const char* rec = packed.data() + first + i * 12;
      int32_t x, y;
      uint16_t power;
      // Copying the bytes out avoids reading integers through a char pointer that may not be
      // aligned for them.
      std::memcpy(&x, rec, 4);
      std::memcpy(&y, rec + 4, 4);
      std::memcpy(&power, rec + 8, 2);
      // Packed values are whole thousandths, so 20125 stands for 20.125. Exact equality is
      // intended: the division must give the very double the JSON list holds.
      const bool same = x / 1000.0 == list[i * 4].get<double>() && y / 1000.0 == list[i * 4 + 1].get<double>() &&
                        power / 1000.0 == list[i * 4 + 2].get<double>() && int(rec[10]) == list[i * 4 + 3].get<int>() &&
                        rec[11] == 0;
      if (!same) {
        ADD_FAILURE() << "move " << i << " differs: " << x << " " << y << " " << power << " " << int(rec[10]);
        // One shifted record would make nearly all later ones differ, so only the first mismatch
        // of a case is reported.
        break;
      }
    }
  }
}

}  // namespace
