// Laser profiles, material presets and ids, with the fake engine answering
// "open" and "setBed".
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app_state.h"
#include "fake_control.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {
// The height is 390.5 rather than a whole number, so a test can tell whether a fractional bed size
// survives the trip into the profile. The same text also answers "setBed" where a test expects
// that request to succeed.
std::string openReply() {
  return R"({"ok":{"bed":{"width":410,"height":390.5,"maxPower":1000},"shapes":[],"layers":[],"selection":[],)"
         R"("origin":{"mode":"bed","anchor":"center"},"shapeCounts":{}}})";
}

// Goes through AppState::newProfile, so the profile has every field the application itself would
// give it, then replaces the id with one the test can name. Height and power are the same for all,
// so the width alone shows whose bed was sent. "bridgeName" is left out entirely when no bridge is
// given.
Json profileJson(const std::string& id, double width, std::optional<std::string> bridge = std::nullopt) {
  Json p = AppState::newProfile(width, 300, 1000);
  p["id"] = id;
  if (bridge) p["bridgeName"] = *bridge;
  return p;
}
}  // namespace

class Profiles : public ::testing::Test {
 protected:
  // The home folder is two levels below the temporary one and is only named here, not made. A test
  // that writes no file first therefore starts without any folder at all.
  void SetUp() override { ::setenv("ORVA_HOME", (dir / "deep" / "er").c_str(), 1); }
  fs::path home() const { return dir / "deep" / "er"; }
  void writeLasers(const Json& value) {
    fs::create_directories(home());
    writeAll(home() / "lasers.json", value.dump(2));
  }
  // The reply is queued before load(), which needs an answer to "open". The signal is connected
  // after load(), so `notified` counts only what happens once the state is up.
  std::unique_ptr<AppState> start() {
    fake.reply(openReply());
    auto s = AppState::load();
    QObject::connect(s.get(), &AppState::changed, [this] { ++notified; });
    return s;
  }
  // Parses the file afresh at each call, so a check sees what reached the disk and not what the
  // state holds in memory.
  Json lasersFile() { return Json::parse(readAll(home() / "lasers.json")); }

  TempFolder dir;
  FakeEngine fake;
  int notified = 0;
};

TEST_F(Profiles, FirstStartMakesTheFolderAndOneProfileFromTheEnginesBed) {
  auto state = start();
  ASSERT_TRUE(fs::is_directory(home()));
  ASSERT_EQ(state->profiles().size(), 1u);
  const Json& p = state->profile();
  EXPECT_EQ(p["name"], "My laser");
  EXPECT_EQ(p["bedWidth"], 410);
  EXPECT_EQ(p["bedHeight"], 390.5);
  EXPECT_EQ(p["maxPower"], 1000);
  EXPECT_EQ(state->currentID(), p["id"]);
  // Compared as a list, so the order of the keys counts as well as their names. Sorted by name,
  // "bedHeight" would come first instead of "id".
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "bedWidth", "bedHeight", "maxPower", "scanOffsets", "rotary"}));
  EXPECT_EQ(
      p["rotary"].dump(),
      R"({"enabled":false,"kind":"roller","axis":"y","mmPerRotation":100,"rollerDiameter":20,"objectDiameter":80})");
  Json file = lasersFile();
  EXPECT_EQ(file.begin().key(), "profiles");
  EXPECT_EQ(file["currentID"], p["id"]);
  // The 17 characters run from the opening brace to the bracket of the list, which pins the line
  // break and the indent of two spaces.
  EXPECT_EQ(readAll(home() / "lasers.json").substr(0, 17), "{\n  \"profiles\": [");
}

TEST_F(Profiles, EmptyListCountsAsMissingAndADamagedFileIsSetAside) {
  writeLasers(Json{{"profiles", Json::array()}, {"currentID", "X"}});
  // The state is a temporary here and is gone at the end of the statement, before the damaged file
  // is written for the second start.
  EXPECT_EQ(start()->profiles().size(), 1u);
  writeAll(home() / "lasers.json", "{\"profiles\": [");
  auto state = start();
  EXPECT_EQ(state->profiles().size(), 1u);
  EXPECT_EQ(readAll(home() / "lasers.json.damaged"), "{\"profiles\": [");
}

TEST_F(Profiles, WithoutCurrentIdTheFirstIsCurrentAndAnEmptyIdIsWrittenBack) {
  writeLasers(Json{{"profiles", Json::array({profileJson("P1", 100), profileJson("P2", 200)})}});
  auto state = start();
  // The stored id stays empty although profile() falls back to the first entry. The update then
  // writes "" back, not "P1".
  EXPECT_EQ(state->currentID(), "");
  EXPECT_EQ(state->profile()["id"], "P1");
  state->updateProfile([](Json& p) { p["name"] = "Shop laser"; });
  EXPECT_EQ(lasersFile()["currentID"], "");
  EXPECT_EQ(lasersFile()["profiles"][0]["name"], "Shop laser");
  EXPECT_EQ(notified, 1);
}

TEST_F(Profiles, RemovingTheCurrentProfileMakesTheFirstRemainingCurrentAndSendsItsBed) {
  writeLasers(Json{{"profiles", Json::array({profileJson("P1", 100), profileJson("P2", 200)})}, {"currentID", "P1"}});
  auto state = start();
  const int before = fake.requestCount();
  // Queued before the call, because removeProfile has sent its request by the time it returns.
  fake.reply(openReply());  // the "setBed" reply
  state->removeProfile("P1");
  ASSERT_EQ(fake.requestCount(), before + 1);
  // Width 200 belongs to P2. A width of 100 would mean that the bed of the removed profile was
  // sent.
  EXPECT_EQ(fake.lastRequest(), R"({"cmd":"setBed","width":200,"height":300,"maxPower":1000,"known":{}})");
  EXPECT_EQ(state->currentID(), "P2");
  EXPECT_EQ(lasersFile()["profiles"].size(), 1u);
  EXPECT_EQ(lasersFile()["currentID"], "P2");
}

TEST_F(Profiles, RemovingTheOnlyProfileChangesAndWritesNothing) {
  writeLasers(Json{{"profiles", Json::array({profileJson("P1", 100)})}, {"currentID", "P1"}});
  // Both time and text are kept: rewriting the same text would pass a comparison of contents but
  // move the time. They are taken before start(), so loading must not write either.
  const auto written = fs::last_write_time(home() / "lasers.json");
  const std::string text = readAll(home() / "lasers.json");
  auto state = start();
  state->removeProfile("P1");
  EXPECT_EQ(state->profiles().size(), 1u);
  EXPECT_EQ(readAll(home() / "lasers.json"), text);
  EXPECT_EQ(fs::last_write_time(home() / "lasers.json"), written);
  EXPECT_EQ(notified, 0);
}

TEST_F(Profiles, UseProfileWithAnUnknownIdSendsAndWritesNothing) {
  writeLasers(Json{{"profiles", Json::array({profileJson("P1", 100)})}, {"currentID", "P1"}});
  const std::string text = readAll(home() / "lasers.json");
  auto state = start();
  const int before = fake.requestCount();
  state->useProfile("nope");
  EXPECT_EQ(fake.requestCount(), before);
  EXPECT_EQ(readAll(home() / "lasers.json"), text);
}

TEST_F(Profiles, RefusedBedLeavesTheProfileChangeStanding) {
  writeLasers(Json{{"profiles", Json::array({profileJson("P1", 100), profileJson("P2", 200)})}, {"currentID", "P1"}});
  auto state = start();
  // The engine refuses the bed after the switch. The new id is still current and on disk, but
  // `changed` isn't emitted.
  fake.reply(R"({"error":"That bed is too small."})");
  state->useProfile("P2");
  EXPECT_EQ(state->currentID(), "P2");
  EXPECT_EQ(lasersFile()["currentID"], "P2");
  EXPECT_EQ(notified, 0);
}

TEST_F(Profiles, ProfileForBridgeFindsTheFirstOfSeveral) {
  writeLasers(Json{{"profiles", Json::array({profileJson("P1", 100), profileJson("P2", 200, "Shed"),
                                             profileJson("P3", 300, "Shed")})}});
  auto state = start();
  // P1 has no bridge name and is passed over. P2 and P3 both match "Shed", so the order in the
  // list decides.
  EXPECT_EQ((*state->profileForBridge("Shed"))["id"], "P2");
  EXPECT_FALSE(state->profileForBridge("Garage"));
}

TEST_F(Profiles, AddedProfileDoesNotBecomeCurrent) {
  auto state = start();
  const Json first = state->currentID();
  state->addProfile(profileJson("NEW", 50));
  EXPECT_EQ(state->currentID(), first);
  EXPECT_EQ(lasersFile()["profiles"].size(), 2u);
  EXPECT_EQ(notified, 1);
}

TEST_F(Profiles, SaveMaterialRaisesWhenTheFileCantBeWrittenAndDoesNotKeepThePreset) {
  auto state = start();
  state->saveMaterial(Json{{"id", AppState::newId()},
                           {"material", "Birch"},
                           {"purpose", "Cut"},
                           {"settings", Json::object()},
                           {"notes", ""}});
  EXPECT_EQ(Json::parse(readAll(home() / "materials.json"))["presets"][0]["material"], "Birch");
  const int before = notified;
  // With only the owner's read permission left, the next write to the file fails, while the preset
  // saved before stays readable.
  fs::permissions(home() / "materials.json", fs::perms::owner_read);
  EXPECT_THROW(state->saveMaterial(Json{{"material", "Oak"}}), std::runtime_error);
  // Not on disk, so not offered as saved either.
  ASSERT_EQ(state->presets().size(), 1u);
  EXPECT_EQ(state->presets()[0]["material"], "Birch");
  EXPECT_EQ(notified, before);
}

TEST_F(Profiles, FramingSettingsDefaultsAndOrder) {
  auto state = start();
  EXPECT_EQ(state->frameSpeed(), 3000);
  EXPECT_EQ(state->framePower(), 0);
  EXPECT_FALSE(state->frameOutline());
  state->setFrame(true, 25, 1200);
  // The arguments go in as outline, power, speed, but the file lists power, speed, outline. The
  // whole text is compared, final line break included.
  EXPECT_EQ(readAll(home() / "settings.json"),
            "{\n  \"frame.power\": 25,\n  \"frame.speed\": 1200,\n  \"frame.outline\": true\n}\n");
  // A call that gives no value still notifies, which makes two together with the call above.
  state->setFrame(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(notified, 2);
}

TEST(NewId, UpperCaseVersionFourUuidsThatDoNotRepeat) {
  const std::regex shape("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  std::set<std::string> seen;
  std::set<char> variants;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = AppState::newId();
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    // Index 19 is the first character of the fourth group: 8 + 4 + 4 digits and three hyphens come
    // before it. With 2000 draws, missing one of the four variants by chance is practically
    // impossible.
    variants.insert(id[19]);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_EQ(variants.size(), 4u);  // 8, 9, A and B all drawn
}
