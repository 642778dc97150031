// The compact moves: the bytes read back to the very records they were made
// from, broken bytes are refused, and a real burn's compact reply carries
// the same G-code, head and moves as its packed records.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "burn/compact_moves.h"
#include "burn_shapes.h"
#include "document.h"
#include "engine_call.h"
#include "engine_state.h"

namespace burn_compact {

using nlohmann::json;
using orva::BurnMove;
using orva::CompactMoveReader;
using orva::CompactMoveWriter;
using orva::test::callRaw;
using orva::test::ok;

bool same(const BurnMove& a, const BurnMove& b) {
  return a.x == b.x && a.y == b.y && a.power == b.power && a.kind == b.kind && b.zero == 0;
}

std::string encode(const std::vector<BurnMove>& moves) {
  std::string bytes;
  CompactMoveWriter w(bytes);
  for (const BurnMove& m : moves) w.add(m);
  EXPECT_EQ(w.count(), moves.size());
  return bytes;
}

std::vector<BurnMove> decode(std::string_view bytes) {
  std::vector<BurnMove> out;
  CompactMoveReader r(bytes);
  BurnMove m{};
  while (r.next(m)) out.push_back(m);
  return out;
}

// A scan row as a photo gives it: in from the overscan, cells of one or a
// few pixels at one power, out again; then the next row, backwards.
std::vector<BurnMove> scanRows(int32_t cell, uint16_t power, int spans = 12) {
  std::vector<BurnMove> v;
  int32_t y = 50000;
  for (int row = 0; row < 4; ++row, y -= cell) {
    const int32_t dir = row % 2 ? -1 : 1, x0 = row % 2 ? 90000 : 10000;
    v.push_back({x0 - dir * 2500, y, 0, 0});
    v.push_back({x0, y, 0, 1});
    int32_t x = x0;
    for (int span = 0; span < spans; ++span) {
      x += dir * cell * (1 + span % 3);
      v.push_back({x, y, power, 1});
      x += dir * cell * (1 + span % 4);
      v.push_back({x, y, 0, 1});
    }
    v.push_back({x + dir * 2500, y, 0, 1});
  }
  return v;
}

TEST(CompactMoves, ReadBackToTheRecordsTheyWereMadeFrom) {
  struct Case {
    const char* name;
    std::vector<BurnMove> moves;
  };
  const std::vector<Case> cases = {
      {"photo rows", scanRows(100, 600)},
      {"fine rows at full power", scanRows(50, 1000)},
      {"negative positions",
       {{-1500, -2250, 0, 0}, {-1400, -2250, 1000, 1}, {-1300, -2250, 0, 1}, {-1, -1, 500, 1}, {0, 0, 0, 0}}},
      {"power 0, full power and the largest",
       {{10, 10, 0, 1}, {20, 10, 1000, 1}, {30, 10, 65535, 1}, {40, 10, 65535, 1}, {50, 10, 0, 1}, {60, 10, 1, 1}}},
      {"travel along a row and away", {{0, 0, 0, 0}, {100, 0, 0, 0}, {300, 0, 0, 0}, {300, 700, 0, 0}, {5, 5, 0, 0}}},
      {"huge jumps",
       {{INT32_MAX, INT32_MIN, 0, 0},
        {INT32_MIN, INT32_MAX, 1000, 1},
        {INT32_MAX, INT32_MAX, 0, 1},
        {0, 0, 1, 1},
        {-1000000000, 1000000000, 0, 0}}},
      {"grey levels, each its own power",
       {{0, 0, 0, 0}, {100, 0, 120, 1}, {200, 0, 340, 1}, {300, 0, 120, 1}, {400, 0, 0, 1}, {500, 0, 340, 1}}},
      {"steps the unit does not divide",
       {{0, 0, 0, 0}, {100, 0, 600, 1}, {199, 0, 0, 1}, {300, 0, 600, 1}, {303, 0, 600, 1}, {403, 0, 0, 1}}},
      {"a travel that burns", {{0, 0, 0, 0}, {100, 0, 600, 0}, {200, 0, 600, 1}}},
      {"one move where the head already is", {{0, 0, 0, 1}, {0, 0, 600, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encode(c.moves);
    const std::vector<BurnMove> back = decode(bytes);
    ASSERT_EQ(back.size(), c.moves.size());
    for (size_t i = 0; i < back.size(); ++i)
      EXPECT_TRUE(same(c.moves[i], back[i]))
          << "move " << i << ": " << back[i].x << " " << back[i].y << " " << back[i].power << " " << int(back[i].kind);
  }
}

TEST(CompactMoves, PhotoRowsTakeAboutAByteAMove) {
  const std::vector<BurnMove> rows = scanRows(100, 600, 400);
  EXPECT_LE(encode(rows).size(), rows.size() * 5 / 4);
}

TEST(CompactMoves, BrokenBytesAreRefused) {
  const std::vector<BurnMove> moves = {{0, 0, 0, 0}, {-70000, 123456, 600, 1}, {-69900, 123456, 0, 1}};
  const std::string bytes = encode(moves);
  // Cut anywhere, the moves read are the first ones and nothing more.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_LT(decode(bytes.substr(0, cut)).size(), moves.size());
  }
  struct Bad {
    const char* name;
    std::string bytes;
  };
  const std::vector<Bad> bad = {
      {"a short move before any unit", std::string("\x01", 1)},
      {"a short move's new power cut short", std::string("\xA8\xC8\x01\x64\x61\x10", 6)},
      {"a long move with bit 6", std::string("\xC0", 1)},
      {"a long move's unused power form", std::string("\x83", 1)},
      {"a unit of 0", std::string("\xA8\x02\x00", 3)},
      {"a step beyond 32 bits", std::string("\x88\xFE\xFF\xFF\xFF\x1F", 6)},
      {"a varint that never ends", std::string("\x88\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 12)},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    CompactMoveReader r(b.bytes);
    BurnMove m{};
    bool refused = false;
    for (int i = 0; i < 4 && !refused; ++i) refused = !r.next(m);
    EXPECT_TRUE(refused);
    EXPECT_LE(decode(b.bytes).size(), 1u);
  }
}

// ---- a real burn ----

cv::Mat tones(int w, int h) {
  cv::Mat m(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<uchar>(y, x) = uchar((x * 37 + y * 91 + (x * y) % 53) % 256);
  return m;
}

json picture(const std::string& id, const std::string& layer, const cv::Mat& m, double x, double y) {
  return orva::test::imageShape(id, layer, m, x, y, m.cols * 0.2, m.rows * 0.2);
}

json outline(const std::string& id, const std::string& layer, double x, double y) {
  return {{"id", id},
          {"kind", "path"},
          {"name", "Shape " + id},
          {"placement", {{"x", x}, {"y", y}, {"width", 20}, {"height", 10}, {"rotation", 0}}},
          {"localSize", {20, 10}},
          {"lines", json::array({{{"points", {0, 0, 20, 0, 20, 10, 0, 10}}, {"layer", layer}, {"closed", true}}})}};
}

json burnLayer(const std::string& id, json settings) {
  json l = {{"id", id}, {"name", "Layer " + id}, {"speed", 3000}, {"power", 60}, {"passes", 1}};
  l.update(settings);
  return l;
}

// The moves of a reply asked for with `key`, as records, and its JSON head.
std::vector<BurnMove> movesOf(const std::string& reply, const char* key, json& head) {
  const size_t end = reply.find('\0');
  EXPECT_NE(end, std::string::npos);
  head = json::parse(reply.substr(0, end))["ok"];
  const size_t n = head[key].get<size_t>();
  head.erase(key);
  if (std::string(key) == "compactMoves") {
    std::vector<BurnMove> moves = decode(std::string_view(reply).substr(end + 1));
    EXPECT_EQ(moves.size(), n);
    return moves;
  }
  std::vector<BurnMove> moves(n);
  std::memcpy(moves.data(), reply.data() + (end + 4) / 4 * 4, n * sizeof(BurnMove));
  return moves;
}

TEST(CompactMoves, ABurnsCompactReplyIsItsPackedOneInFewerBytes) {
  const cv::Mat photo = tones(60, 40);
  struct Design {
    const char* name;
    std::vector<json> layers, shapes;
  };
  const std::vector<Design> designs = {
      {"a photo both ways",
       {burnLayer("P", {{"mode", "image"}, {"interval", 0.2}, {"overscan", 1.5}})},
       {picture("p", "P", photo, 10, 10)}},
      {"grey levels one way, twice",
       {burnLayer("P", {{"mode", "image"},
                        {"interval", 0.2},
                        {"dither", "grayscale"},
                        {"bidirectional", false},
                        {"passes", 2},
                        {"zStep", 0.5}})},
       {picture("p", "P", photo, 10, 10)}},
      {"two photos, a fill and a cut, partly off the bed",
       {burnLayer("P", {{"mode", "image"}, {"interval", 0.2}, {"overscan", 2}}),
        burnLayer("F", {{"mode", "fill"}, {"interval", 0.5}, {"hatchAngle", 30}}), burnLayer("C", {{"mode", "line"}})},
       {picture("p", "P", photo, -5, 10), picture("q", "P", tones(30, 20), 40, 30), outline("f", "F", 60, 5),
        outline("c", "C", -10, -3)}},
  };
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    orva::EngineState::instance().reset();
    json doc = ok({{"cmd", "design"}});
    doc["layers"] = d.layers;
    doc["currentLayer"] = d.layers[0]["id"];
    doc["shapes"] = d.shapes;
    doc["selection"] = json::array();
    doc["bed"] = {{"width", 300}, {"height", 200}, {"maxPower", 1000}};
    ok({{"cmd", "replaceDesign"}, {"data", orva::base64Encode(doc.dump())}});
    json packedHead, compactHead;
    const std::string packed = callRaw(R"({"cmd":"prepareBurn","packedMoves":true})");
    const std::vector<BurnMove> records = movesOf(packed, "packedMoves", packedHead);
    const std::string drawnFromRecords = ok({{"cmd", "renderBurn"}, {"pixelsPerMM", 3}, {"travel", true}})["rgba"];
    const std::string compact = callRaw(R"({"cmd":"prepareBurn","packedMoves":true,"compactMoves":true})");
    const std::vector<BurnMove> moves = movesOf(compact, "compactMoves", compactHead);
    EXPECT_EQ(compactHead, packedHead);
    ASSERT_EQ(moves.size(), records.size());
    ASSERT_GT(moves.size(), 100u);
    for (size_t i = 0; i < moves.size(); ++i)
      if (!same(records[i], moves[i])) {
        ADD_FAILURE() << "move " << i << " differs";
        break;
      }
    // A third of the records' room at most, even when every cell has its
    // own power.
    EXPECT_LE(compact.size() - compact.find('\0') - 1, moves.size() * sizeof(BurnMove) / 3);
    // Drawn from the compact bytes the reply holds, the picture is the same.
    EXPECT_EQ(ok({{"cmd", "renderBurn"}, {"pixelsPerMM", 3}, {"travel", true}})["rgba"], drawnFromRecords);
  }
  orva::EngineState::instance().reset();
}

}  // namespace burn_compact
