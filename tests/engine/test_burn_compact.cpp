// The compact moves: the bytes read back to the very records they were made
// from, broken bytes are refused, and a real burn's compact reply carries
// the same G-code, head and moves as its packed records. And a photo's
// G-code written in parts on several threads is the G-code one thread
// writes, to the byte, with the same moves, estimate and findings, wherever
// the parts' edges fall.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "burn/burn_job.h"
#include "burn/burn_render.h"
#include "burn/compact_moves.h"
#include "burn_shapes.h"
#include "command_table.h"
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
      {"a short step beyond 32 bits", std::string("\xA8\xF4\xFF\xFF\xFF\x0F\x64\x0F", 8)},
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
  for (const orva::test::BurnDesign& d : orva::test::photoDesigns()) {
    SCOPED_TRACE(d.name);
    orva::test::loadBurnDesign(d);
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

namespace burn_parts {

using orva::BurnMove;
using orva::BurnOptions;
using orva::MoveForm;
using orva::PreparedBurn;

struct Written {
  std::string reply;
  std::vector<BurnMove> moves;
  double seconds = 0;
  size_t lines = 0;
  bool outside = false;
};

Written written(BurnOptions opt) {
  PreparedBurn b = orva::prepareBurn(orva::EngineState::instance().doc(), opt);
  Written w{b.reply, b.moves, b.estimatedSeconds, b.lines, b.outsideBed};
  if (opt.moveForm == MoveForm::compact) {
    orva::CompactMoveReader read(b.compactMoves);
    BurnMove m{};
    while (read.next(m)) w.moves.push_back(m);
    EXPECT_EQ(w.moves.size(), b.compactCount);
  }
  return w;
}

void expectSame(const Written& a, const Written& b) {
  EXPECT_EQ(a.reply, b.reply);
  EXPECT_EQ(a.seconds, b.seconds);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.outside, b.outside);
  ASSERT_EQ(a.moves.size(), b.moves.size());
  for (size_t i = 0; i < a.moves.size(); ++i) {
    const BurnMove &p = a.moves[i], &q = b.moves[i];
    if (p.x != q.x || p.y != q.y || p.power != q.power || p.kind != q.kind) {
      ADD_FAILURE() << "move " << i << " differs";
      return;
    }
  }
}

// `one`'s burn, written by `writers` in parts of each of `rows` rows, is
// `alone`, as one writer wrote it.
void expectPartsWriteIt(const BurnOptions& one, const Written& alone, std::initializer_list<int> rows,
                        unsigned writers) {
  for (int n : rows) {
    SCOPED_TRACE(testing::Message() << n << " rows a part");
    BurnOptions parts = one;
    parts.partWriters = writers;
    parts.partRows = n;
    expectSame(written(parts), alone);
  }
}

TEST(BurnParts, WrittenInPartsAsOneThreadWritesIt) {
  for (const orva::test::BurnDesign& d : orva::test::photoDesigns()) {
    SCOPED_TRACE(d.name);
    orva::test::loadBurnDesign(d);
    for (MoveForm form : {MoveForm::records, MoveForm::compact}) {
      BurnOptions one;
      one.moveForm = form;
      one.partRows = 0;
      const Written alone = written(one);
      ASSERT_GT(alone.moves.size(), 100u);
      // Edges every row, every few rows, and at rows that burn nothing
      // (every seventh row of the pictures is blank).
      for (int rows : {1, 2, 3, 7}) {
        for (unsigned writers : {1u, 2u, 3u}) {
          SCOPED_TRACE(testing::Message() << rows << " rows a part, " << writers << " writers");
          BurnOptions parts = one;
          parts.partWriters = writers;
          parts.partRows = rows;
          expectSame(written(parts), alone);
        }
      }
    }
  }
  orva::EngineState::instance().reset();
}

// The compact moves of a photo written in parts can be read from where each
// part starts, on its own: every stretch reads the very moves one pass over
// the whole reads there, and the picture drawn from them, read on several
// threads at once, is the picture the records draw.
TEST(BurnParts, EachPartsCompactMovesReadOnTheirOwnAsTheWholeReadsThem) {
  struct Reset {
    ~Reset() {
      orva::readStretchesFrom(size_t(1) << 18);
      orva::EngineState::instance().reset();
    }
  } reset;
  orva::readStretchesFrom(1);
  for (const orva::test::BurnDesign& d : orva::test::photoDesigns()) {
    SCOPED_TRACE(d.name);
    orva::test::loadBurnDesign(d);
    BurnOptions records;
    records.partRows = 0;
    PreparedBurn drawn = orva::prepareBurn(orva::EngineState::instance().doc(), records);
    const orva::BurnFrame frame = orva::burnFrame(drawn, 3);
    std::vector<char> expected(frame.rgbaBytes());
    orva::drawBurn(drawn, frame, true, orva::PixelForm::rgba, expected.data(), 1);
    for (int rows : {1, 3}) {
      SCOPED_TRACE(testing::Message() << rows << " rows a part");
      BurnOptions parts;
      parts.moveForm = MoveForm::compact;
      parts.partWriters = 2;
      parts.partRows = rows;
      PreparedBurn b = orva::prepareBurn(orva::EngineState::instance().doc(), parts);
      const std::string reply = orva::burnReplyJson(b);
      orva::sharedReplies().handedOut(reply.data());
      const orva::SharedMoves& shared = b.shared;
      ASSERT_EQ(shared.count(), drawn.moves.size());
      // Pictures on a few rows give a part or two; the rest give many.
      if (std::string(d.name) != "a wide photo") {
        EXPECT_GT(shared.stretches(), 3u);
      }
      std::vector<BurnMove> whole;
      b.forEachMove([&](const BurnMove& m) { whole.push_back(m); });
      ASSERT_EQ(whole.size(), shared.count());
      for (size_t k = 0; k < shared.stretches(); ++k) {
        size_t at = shared.stretchStart(k);
        const bool read = shared.forEachIn(k, k + 1, [&](size_t i, const BurnMove& m) {
          EXPECT_EQ(i, at++);
          if (i < whole.size() && !burn_compact::same(m, whole[i]))
            ADD_FAILURE() << "stretch " << k << ", move " << i << " differs";
        });
        EXPECT_TRUE(read) << "stretch " << k;
        EXPECT_EQ(at, shared.stretchStart(k + 1)) << "stretch " << k;
      }
      for (unsigned bands : {2u, 3u, 8u}) {
        std::vector<char> pixels(frame.rgbaBytes());
        orva::drawBurn(b, frame, true, orva::PixelForm::rgba, pixels.data(), bands);
        EXPECT_TRUE(pixels == expected) << bands << " bands";
      }
    }
  }
}

// Where a part would start depends on nothing but the rows before it: a
// part whose rows burn nothing hands the head's place on untouched.
TEST(BurnParts, PartsThatBurnNothingHandTheStateOn) {
  cv::Mat m(40, 30, CV_8UC1, cv::Scalar(255));
  m.row(3).setTo(0);
  m(cv::Rect(4, 30, 10, 1)).setTo(0);
  orva::test::loadBurnDesign({"far-apart rows",
                              {orva::test::burnLayer("P", {{"mode", "image"}, {"interval", 0.2}})},
                              {orva::test::picture("p", "P", m, 10, 10)}});
  BurnOptions one;
  one.partRows = 0;
  expectPartsWriteIt(one, written(one), {1, 2, 5}, 1);
  orva::EngineState::instance().reset();
}

// A cut that starts off the bed and ends on it leaves the bed too. Each part
// writes its first row up to its first burning move the slow way, so only a
// later row of a part, that crosses the edge while the part's first row
// stays on the bed, shows how the rest of a part is checked.
TEST(BurnParts, ACutFromOffTheBedOntoItIsOutsideTheBed) {
  cv::Mat m(8, 30, CV_8UC1, cv::Scalar(255));
  for (int r = 0; r < m.rows; ++r) {
    if (r % 2 == 0) m(cv::Rect(10, r, 10, 1)).setTo(0);  // on the bed
    else m(cv::Rect(0, r, 20, 1)).setTo(0);              // from x = -0.3 onto it
  }
  orva::test::loadBurnDesign(
      {"across the left edge",
       {orva::test::burnLayer("P", {{"mode", "image"}, {"interval", 0.2}, {"overscan", 0}, {"bidirectional", false}})},
       {orva::test::picture("p", "P", m, -0.3, 10)}});
  BurnOptions one;
  one.moveForm = MoveForm::compact;
  one.partRows = 0;
  const Written alone = written(one);
  ASSERT_TRUE(alone.outside);
  expectPartsWriteIt(one, alone, {2, 4}, 2);
  orva::EngineState::instance().reset();
}

// The parts write their rows' moves from numbers worked out once per job
// for each x; these are the settings and places that change those numbers,
// or that the writer checks move by move, each burnt both ways.
TEST(BurnParts, RowsFromNumbersWorkedOutOnceAreThoseOfTheStrokes) {
  using orva::test::burnLayer;
  using orva::test::picture;
  const cv::Mat photo = orva::test::tones(60, 40);
  orva::RotarySettings roller;
  roller.enabled = true;
  orva::RotarySettings chuckOnA = roller;
  chuckOnA.chuck = chuckOnA.axisA = true;
  chuckOnA.mmPerRotation = 360;
  const nlohmann::json shifted = {{"mode", "image"}, {"interval", 0.2}, {"overscan", 1.5}};
  struct Case {
    const char* name;
    nlohmann::json layer, origin;
    double x;
    std::vector<orva::ScanOffsetRow> offsets;
    orva::RotarySettings rotary;
    bool refused = false;
  } cases[] = {
      {"scan offsets both ways", shifted, nullptr, 10, {{1000, 0.37}, {5000, 0.1}}, {}},
      {"scan offsets one way",
       {{"mode", "image"}, {"interval", 0.2}, {"bidirectional", false}},
       nullptr,
       10,
       {{3000, 0.25}},
       {}},
      {"on a roller", shifted, nullptr, 10, {}, roller},
      {"in a chuck on the A axis", shifted, nullptr, 10, {{3000, 0.2}}, chuckOnA},
      {"from the laser's position", shifted, {{"mode", "laserPosition"}, {"anchor", "center"}}, 10, {}, {}},
      {"from the laser's position, at an edge",
       shifted,
       {{"mode", "laserPosition"}, {"anchor", "topRight"}},
       10,
       {{3000, 0.3}},
       {}},
      // Cells whose edges fall on half thousandths: rounding decides.
      {"edges on half thousandths",
       {{"mode", "image"}, {"interval", 0.201}, {"overscan", 0.0005}},
       nullptr,
       10.0005,
       {},
       {}},
      {"off the bed's left edge", shifted, nullptr, -3.1, {}, {}},
      // The picture lies within a kilometre, its overscan runs beyond: at
      // the end of each row.
      {"overscan beyond a kilometre",
       {{"mode", "image"}, {"interval", 0.2}, {"overscan", 2.5}, {"bidirectional", false}},
       nullptr,
       999987,
       {},
       {},
       true},
      // And a backwards offset shifts the forward rows' last cells beyond.
      {"shifted beyond a kilometre",
       {{"mode", "image"}, {"interval", 0.2}, {"overscan", 0}},
       nullptr,
       999987,
       {{3000, -5}},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orva::test::loadBurnDesign({c.name, {burnLayer("P", c.layer)}, {picture("p", "P", photo, c.x, 10)}});
    if (!c.origin.is_null()) {
      nlohmann::json doc = orva::test::ok({{"cmd", "design"}});
      doc["origin"] = c.origin;
      orva::test::ok({{"cmd", "replaceDesign"}, {"data", orva::base64Encode(doc.dump())}});
    }
    BurnOptions one;
    one.moveForm = MoveForm::compact;
    one.partRows = 0;
    one.scanOffsets = c.offsets;
    one.rotary = c.rotary;
    BurnOptions parts = one;
    parts.partWriters = 2;
    parts.partRows = 1;
    if (!c.refused) {
      const Written alone = written(one);
      ASSERT_GT(alone.moves.size(), 100u);
      expectSame(written(parts), alone);
      continue;
    }
    for (const BurnOptions& opt : {one, parts}) {
      try {
        written(opt);
        ADD_FAILURE() << "burnt with " << opt.partRows << " rows a part";
      } catch (const orva::CommandError& e) {
        EXPECT_STREQ(e.what(), "A shape lies more than a kilometre off the bed. Move it closer to burn it.");
      }
    }
  }
  orva::EngineState::instance().reset();
}

}  // namespace burn_parts

namespace burn_compact_pinned {

uint64_t fnv1a(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The compact bytes of the photo designs, one writer and in parts, pinned as
// they were when their form was last meant to change: the application reads
// these very bytes, so a faster writer must leave every one as it was.
TEST(CompactMoves, BytesAreAsPinned) {
  struct Pin {
    int partRows;
    size_t count, bytes;
    const char* hash;
  };
  const std::vector<std::vector<Pin>> pins = {
      {{0, 901, 1046, "d409583c00978e72"}, {2, 901, 1251, "94ef11e96fbf2eff"}},
      {{0, 4251, 12942, "59783e2411bda51e"}, {2, 4251, 13142, "0b1ddb43fe3c96fe"}},
      {{0, 2052, 3050, "1a7bab9d84524a0c"}, {2, 2052, 3446, "b01c138ad0e7a76a"}},
      {{0, 43941, 44113, "eb14b5f3d0ba7500"}, {2, 43941, 44201, "5410036422fefca8"}},
      {{0, 511, 888, "7d14fde8ed764b90"}, {2, 511, 1020, "03fc16f3a0206f49"}},
  };
  const std::vector<orva::test::BurnDesign> designs = orva::test::photoDesigns();
  ASSERT_EQ(designs.size(), pins.size());
  for (size_t i = 0; i < designs.size(); ++i) {
    SCOPED_TRACE(designs[i].name);
    orva::test::loadBurnDesign(designs[i]);
    for (const Pin& pin : pins[i]) {
      orva::BurnOptions opt;
      opt.moveForm = orva::MoveForm::compact;
      opt.partRows = pin.partRows;
      const orva::PreparedBurn b = orva::prepareBurn(orva::EngineState::instance().doc(), opt);
      char hash[20];
      std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(b.compactMoves)));
      EXPECT_EQ(b.compactCount, pin.count) << pin.partRows;
      EXPECT_EQ(b.compactMoves.size(), pin.bytes) << pin.partRows;
      EXPECT_STREQ(hash, pin.hash) << pin.partRows;
    }
  }
  orva::EngineState::instance().reset();
}

}  // namespace burn_compact_pinned
