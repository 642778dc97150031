// The Home Assistant link: the names and documents it derives, and the real
// bridge against a real mosquitto broker, listened to as Home Assistant does.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <regex>
#include <set>

#include "bridge_rig.h"
#include "build_info.h"
#include "camera.h"
#include "fake_camera_folder.h"
#include "fake_camera_layer.h"
#include "ha_entities.h"
#include "ha_names.h"
#include "home_assistant.h"
#include "lan_names.h"
#include "mosquitto_broker.h"
#include "program_fixture.h"

using namespace bridge;

// The id is the name in lower case, with each run of other characters turned into one underscore,
// trimmed at the ends and put behind "orva" unless it starts with that already. The two bytes of
// "ü" make one underscore, so "Büro" becomes "orva_b_ro", and "!!!" leaves nothing but the prefix.
TEST(HaNames, NodeIds) {
  struct Case {
    const char* name;
    const char* id;
  } cases[] = {{"Orva Bridge on WORKSHOP-PC", "orva_bridge_on_workshop_pc"},
               {"Workshop laser", "orva_workshop_laser"},
               {"!!!", "orva"},
               {"", "orva"},
               {"__Orva__", "orva"},
               {"Büro", "orva_b_ro"}};
  for (const Case& c : cases) EXPECT_EQ(nodeId(c.name), c.id) << c.name;
  // With a suffix, even a name that leaves nothing gives an id that differs between computers.
  EXPECT_EQ(nodeId("!!!", "1a2b3c4d"), "orva_1a2b3c4d");
  EXPECT_EQ(nodeId("Workshop laser", "1a2b3c4d"), "orva_workshop_laser_1a2b3c4d");
}

TEST(HaNames, BrokerAddresses) {
  struct Case {
    const char* given;
    const char* url;
  } cases[] = {{"192.0.2.10", "tcp://192.0.2.10:1883"},
               {"mqtts://broker.lan", "mqtts://broker.lan:8883"},
               {"tls://b:8884", "tls://b:8884"},
               {"fe80::1", "tcp://[fe80::1]:1883"},
               {"[fe80::1]", "tcp://[fe80::1]:1883"},
               {"[fe80::1]:1999", "[fe80::1]:1999"},
               {"ssl://b", "ssl://b:8883"},
               {"broker:1884", "tcp://broker:1884"}};
  for (const Case& c : cases) {
    std::string want = c.url;
    if (want.find("://") == std::string::npos) want = "tcp://" + want;
    EXPECT_EQ(brokerUrl(c.given), want) << c.given;
  }
  EXPECT_EQ(clientUrl("tls://b:8883"), "ssl://b:8883");
  EXPECT_TRUE(isEncryptedUrl("mqtts://b:8883"));
  EXPECT_FALSE(isEncryptedUrl("tcp://b:1883"));
}

TEST(HaNames, SettingsAndPageAddress) {
  Config c = defaultConfig();
  c.mqttBroker = "  192.0.2.10 ";
  c.mqttPrefix = " /ha/ ";
  c.httpAddr = "0.0.0.0:9000";
  HaSettings s = haSettingsOf(c, "workshop-pc-orva.local");
  EXPECT_EQ(s.broker, "192.0.2.10");
  EXPECT_EQ(s.prefix, "ha");
  EXPECT_EQ(s.page, "http://workshop-pc-orva.local:9000");
  // An address without a readable port falls back to 8023, and an empty prefix to "homeassistant".
  c.httpAddr = "nonsense";
  c.mqttPrefix = "";
  s = haSettingsOf(c, "h.local");
  EXPECT_EQ(s.page, "http://h.local:8023");
  EXPECT_EQ(s.prefix, "homeassistant");
  // The host name stops at the first dot, so ".home" is gone, and gets "-orva" behind it. When no
  // letter or digit remains, "bridge" stands in.
  EXPECT_EQ(announceHostFor("Workshop-PC.home"), "workshop-pc-orva");
  EXPECT_EQ(announceHostFor("Büro Laser"), "b-ro-laser-orva");
  EXPECT_EQ(announceHostFor("---"), "bridge-orva");
  EXPECT_EQ(machineSuffix().size(), 8u);
  // The suffix has to come out the same on every call, because topics and unique ids are built
  // from it. A changing one would show up in Home Assistant as a new device.
  EXPECT_EQ(machineSuffix(), machineSuffix());
}

namespace {

// A snapshot of a connected laser that has reported `state` and a position. `answering` keeps its
// default, which the label tests rely on to get past "Not answering".
Snapshot connectedAt(const std::string& state, double x = 0, double y = 0) {
  Snapshot s;
  s.connected = true;
  s.controller = "none";
  Status st;
  st.state = state;
  st.wpos = {x, y, 0};
  s.status = st;
  return s;
}

// Progress comes from `done` and `total`, and the time left also from `started`, so the tests
// below choose these three to get round numbers.
Job jobOf(int64_t total, int64_t done, JobState state, std::chrono::system_clock::time_point started) {
  Job j;
  j.name = "box.gcode";
  j.total = total;
  j.done = done;
  j.state = state;
  j.startedAt = started;
  return j;
}

// The default for `now` is evaluated at each call. Tests that check the time left pass their own
// `now`, the one the job's start was reckoned from.
json stateOf(const Snapshot& s, std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) {
  return json::parse(haState(now, s));
}

}  // namespace

// What follows the colon in a state doesn't change the label: Hold:0 and Hold:1 are both "Held".
// An empty state still means a connection, hence "Connected".
TEST(HaState, LaserLabels) {
  struct Case {
    const char* grbl;
    const char* label;
  } cases[] = {{"Idle", "Idle"},   {"Hold:0", "Held"}, {"Hold:1", "Held"}, {"Door:1", "Lid open"}, {"Alarm", "Alarm"},
               {"Check", "Check"}, {"Jog", "Moving"},  {"Home", "Homing"}, {"Run", "Running"},     {"", "Connected"}};
  for (const Case& c : cases) EXPECT_EQ(laserLabel(connectedAt(c.grbl)), c.label) << c.grbl;
  // The same Run state reads "Burning" with a running job of the bridge's own and "Running"
  // without one.
  Snapshot running = connectedAt("Run");
  running.job = jobOf(10, 1, JobState::Running, {});
  EXPECT_EQ(laserLabel(running), "Burning");
  EXPECT_EQ(laserLabel(Snapshot{}), "Not connected");
  // A laser that has stopped answering is labelled so even though its last report said Idle, as
  // that report may no longer hold.
  Snapshot silent = connectedAt("Idle");
  silent.answering = false;
  EXPECT_EQ(laserLabel(silent), "Not answering");
}

TEST(HaState, Documents) {
  auto now = std::chrono::system_clock::now();
  Snapshot none = Snapshot{};
  // The whole text is compared, which also pins down that unknown numbers are sent as null and not
  // left out, so that each value a template asks for is there.
  EXPECT_EQ(haState(now, none),
            "{\"busy\":\"OFF\",\"connected\":\"OFF\",\"job\":\"None\",\"job_state\":\"None\",\"progress\":0,"
            "\"state\":\"Not connected\",\"time_left\":null,\"x\":null,\"y\":null}");

  Snapshot noReport = connectedAt("");
  // Connected but without a first report yet: the label must not need a status, and the position
  // is null rather than 0.
  noReport.status.reset();
  json j = stateOf(noReport);
  EXPECT_EQ(j["state"], "Connected");
  EXPECT_TRUE(j["x"].is_null() && j["y"].is_null());

  // 37 of 200 lines are 18.5 %. Positions are rounded to one decimal with halves going away from
  // zero, so 12.345 gives 12.3 and -2.25 gives -2.3.
  Snapshot s = connectedAt("Run", 12.345, -2.25);
  s.job = jobOf(200, 37, JobState::Running, now - std::chrono::minutes(1));
  j = stateOf(s, now);
  EXPECT_EQ(j["progress"], 18.5);
  EXPECT_EQ(j["x"], 12.3);
  EXPECT_EQ(j["y"], -2.3);
  EXPECT_EQ(j["busy"], "ON");
  EXPECT_EQ(j["job"], "box.gcode");
  EXPECT_EQ(j["job_state"], "Running");

  // Half the lines took 10 minutes, so the other half is expected to take 10 more.
  s.job = jobOf(100, 50, JobState::Running, now - std::chrono::minutes(10));
  EXPECT_EQ(stateOf(s, now)["time_left"], 10);
  // By the same sum, 1 line of 100 in 10 minutes would promise 990 minutes. So early in a job no
  // estimate is given.
  s.job = jobOf(100, 1, JobState::Running, now - std::chrono::minutes(10));
  EXPECT_TRUE(stateOf(s, now)["time_left"].is_null());
  // While a job is paused the clock runs on but the lines don't, so an estimate would be wrong and
  // is left null.
  s.job = jobOf(100, 50, JobState::Paused, now - std::chrono::minutes(10));
  EXPECT_TRUE(stateOf(s, now)["time_left"].is_null());
  // A job of no lines must not divide by zero: its progress stays 0 even though it finished.
  s.job = jobOf(0, 0, JobState::Completed, now);
  EXPECT_EQ(stateOf(s, now)["progress"], 0);
  EXPECT_EQ(stateOf(s, now)["job_state"], "Finished");

  // The laser still reports Run here, but the job's state decides: the label is "Paused" and busy
  // is OFF.
  s.job = jobOf(10, 3, JobState::PausedOnError, now);
  j = stateOf(s, now);
  EXPECT_EQ(j["state"], "Paused");
  EXPECT_EQ(j["job_state"], "Held after an error");
  EXPECT_EQ(j["busy"], "OFF");
  EXPECT_EQ(stateOf(connectedAt("Idle", 2.25, -0.04))["x"], 2.3);
  // -0.04 rounds to negative zero, which the JSON library would write as -0.0. The document must
  // show a plain zero.
  EXPECT_EQ(haState(now, connectedAt("Idle", 0, -0.04)).find("-0"), std::string::npos);
}

// The limit is 255 characters, not bytes: 300 times "ü" is 600 bytes and is cut to 255 × 2 = 510.
// A cut at byte 255 would split a "ü" and leave invalid UTF-8, which the JSON library refuses to
// write.
TEST(HaState, LongTextsAreCutAtACharacter) {
  Snapshot s = connectedAt("Idle");
  std::string name;
  for (int i = 0; i < 300; ++i) name += "ü";
  s.job = jobOf(1, 0, JobState::Running, {});
  s.job->name = name;
  std::string job = stateOf(s)["job"];
  EXPECT_EQ(job.size(), 255u * 2);
  EXPECT_EQ(fitState(std::string(255, 'a')).size(), 255u);
  // One character over the limit loses just that one; 255 above passes untouched.
  EXPECT_EQ(fitState(std::string(256, 'a')).size(), 255u);
}

// The camera is the last entity and the one optional part of the list, so switching it off takes
// the count from 13 to 12 and leaves the rest.
TEST(HaEntities, TwelveOrThirteen) {
  HaSettings s;
  s.name = "Workshop laser";
  s.page = "http://h-orva.local:8023";
  s.camera = true;
  auto with = haEntities("orva_w", "orva/orva_w", s);
  ASSERT_EQ(with.size(), 13u);
  EXPECT_EQ(with.back().component, "camera");
  EXPECT_EQ(with.back().config["topic"], "orva/orva_w/camera");
  s.camera = false;
  auto without = haEntities("orva_w", "orva/orva_w", s);
  ASSERT_EQ(without.size(), 12u);
  for (const auto& e : without) EXPECT_NE(e.component, "camera");
  // Without a page address the key is left out of the device altogether, not sent empty.
  s.page.clear();
  EXPECT_FALSE(haEntities("orva_w", "b", s)[0].config["device"].contains("configuration_url"));
}

// A link ends only once quit is raised, also when a test stops early.
struct RaiseOnExit {
  OneShot& quit;
  // Declare this after the links it ends. Locals are destroyed in reverse order, so quit is then
  // raised before a link's destructor runs, also when a failed ASSERT returns early. Tests that
  // reach their end have raised quit already, so raising it twice has to be harmless.
  ~RaiseOnExit() { quit.raise(); }
};

// Topic and payload must both match exactly. An empty payload can be counted too, which is how a
// removed discovery document is found.
size_t count(const std::vector<Received>& ms, const std::string& topic, const std::string& payload) {
  size_t n = 0;
  for (const auto& m : ms) n += m.topic == topic && m.payload == payload ? 1 : 0;
  return n;
}

// The real bridge and a real broker.
class HomeAssistantProgram : public ProgramTest {
 protected:
  // Entries in `extra` replace the ones set here or add to them. A failed ASSERT in this helper
  // ends the helper alone, not the test that called it.
  void startWith(json extra, bool waitForLaser = true) {
    json c = {{"serialPort", fake->port()}, {"baud", 115200}, {"name", "Workshop laser"}, {"setupDone", true}};
    c.update(extra);
    writeConfig(c);
    ASSERT_TRUE(start(waitForLaser));
  }
  // The id is worked out in the test's own process, and it matches the bridge's because both get
  // the same suffix on the same computer.
  static std::string node() { return nodeId("Workshop laser", machineSuffix()); }
  static std::string base() { return "orva/" + node(); }
  // Counts messages, so a document announced twice counts twice. Empty payloads are left out
  // because they remove an entity instead of announcing one.
  static size_t configs(const std::vector<Received>& ms) {
    size_t n = 0;
    for (const auto& m : ms) n += m.topic.rfind("homeassistant/", 0) == 0 && !m.payload.empty() ? 1 : 0;
    return n;
  }
  // Counts distinct topics, for use where a listener may get the same document more than once,
  // such as retained and then live.
  static size_t configTopics(const std::vector<Received>& ms) {
    std::set<std::string> topics;
    for (const auto& m : ms)
      if (m.topic.rfind("homeassistant/", 0) == 0 && !m.payload.empty()) topics.insert(m.topic);
    return topics.size();
  }
  // Searches from the newest message back. Nothing is returned until a first state has arrived, so
  // predicates check for that before they read a field.
  static std::optional<json> lastState(const std::vector<Received>& ms) {
    for (auto it = ms.rbegin(); it != ms.rend(); ++it)
      if (it->topic == base() + "/state") return json::parse(it->payload);
    return std::nullopt;
  }
  // Looks at the newest state alone. A state that was replaced before the check is missed, so wait
  // for ones that last.
  static bool waitLaserState(HomeAssistantListener& ha, const std::string& want) {
    return ha.waitFor([&](auto& ms) {
      auto s = lastState(ms);
      return s && (*s)["state"] == want;
    });
  }
  // The predicate gets just the homeAssistant part of the status, read afresh at each try, for up
  // to 30 seconds.
  bool waitStatus(const std::function<bool(const json&)>& pred) {
    return fake->waitFor([&] { return pred(status()["homeAssistant"]); }, std::chrono::seconds(30));
  }
};

TEST_F(HomeAssistantProgram, OffWithoutABroker) {
  startWith(json::object());
  // The comparison is with the whole object, so a broker or error key would fail it as well.
  EXPECT_EQ(status()["homeAssistant"], json({{"enabled", false}, {"connected", false}}));
}

TEST_F(HomeAssistantProgram, AnnouncesEveryEntityAndGoesOnline) {
  MosquittoBroker broker(dir);
  ASSERT_TRUE(broker.ok());
  // The listener is there before the bridge starts, so it sees the announcement as it happens and
  // not just what the broker retained.
  HomeAssistantListener ha(broker);
  startWith({{"mqttBroker", broker.address()}});
  ASSERT_TRUE(ha.waitFor([&](auto& ms) { return configs(ms) == 13 && count(ms, base() + "/status", "online"); }));
  EXPECT_TRUE(std::regex_match(node(), std::regex("orva_workshop_laser_[0-9a-f]{8}")));
  ASSERT_TRUE(waitStatus([&](const json& s) { return s["connected"] == true; }));
  EXPECT_EQ(status()["homeAssistant"],
            json({{"enabled", true}, {"connected", true}, {"broker", "tcp://" + broker.address()}}));
  EXPECT_TRUE(bridge->waitLog("home assistant: connected to tcp://" + broker.address() + " as " + node()));

  std::set<std::string> objects;
  for (const auto& m : ha.messages()) {
    if (m.topic.rfind("homeassistant/", 0) != 0) continue;
    std::smatch parts;
    // The topic gives the component and the object id, and the loop checks that the document's own
    // ids are built from these same two parts.
    ASSERT_TRUE(std::regex_match(m.topic, parts, std::regex("homeassistant/(\\w+)/" + node() + "/(\\w+)/config")))
        << m.topic;
    json doc = json::parse(m.payload);
    std::string object = parts[2];
    objects.insert(std::string(parts[1]) + "/" + object);
    EXPECT_EQ(doc["unique_id"], node() + "_" + object);
    // Home Assistant 2026.4 reads the entity's id from here only.
    EXPECT_EQ(doc["default_entity_id"], std::string(parts[1]) + "." + node() + "_" + object);
    EXPECT_FALSE(doc.contains("object_id"));
    EXPECT_EQ(doc["availability_topic"], base() + "/status");
    EXPECT_EQ(doc["device"],
              json({{"identifiers", {node()}},
                    {"name", "Workshop laser"},
                    {"manufacturer", "Orva"},
                    {"model", "Orva Bridge"},
                    {"sw_version", version()},
                    {"configuration_url", "http://" + announceHost() + ".local:" + std::to_string(port)}}));
    if (parts[1] == "sensor" || parts[1] == "binary_sensor") {
      EXPECT_EQ(doc["state_topic"], base() + "/state");
      EXPECT_EQ(doc["value_template"].get<std::string>().rfind("{{ value_json.", 0), 0u);
    }
    if (parts[1] == "button") {
      EXPECT_EQ(doc["command_topic"], base() + "/command");
      // The button sends its object id as the command, so these names have to be words the
      // bridge's command handler knows.
      EXPECT_EQ(doc["payload_press"], object);
    }
  }
  // A set hides duplicates, but with the 13 messages awaited above, 13 different names here mean
  // that each was announced once.
  EXPECT_EQ(objects, (std::set<std::string>{"sensor/laser", "sensor/job", "sensor/job_state", "sensor/progress",
                                            "sensor/time_left", "sensor/x", "sensor/y", "binary_sensor/connected",
                                            "binary_sensor/burning", "button/stop", "button/pause", "button/resume",
                                            "camera/camera"}));

  // Retained, so Home Assistant started later still finds the device.
  HomeAssistantListener late(broker, {"homeassistant/#"});
  ASSERT_TRUE(late.waitFor([&](auto& ms) { return configs(ms) == 13; }));
  for (const auto& m : late.messages()) EXPECT_TRUE(m.retained) << m.topic;

  // An orderly stop says "offline" itself.
  bridge->signal(SIGTERM);
  ASSERT_EQ(bridge->waitExit(), 0);
  // Exactly one: after a proper disconnect the broker drops the last will, so it adds no second
  // "offline".
  EXPECT_TRUE(ha.waitFor([&](auto& ms) { return count(ms, base() + "/status", "offline") == 1; }));
}

TEST_F(HomeAssistantProgram, LastWillWhenTheBridgeDies) {
  MosquittoBroker broker(dir);
  ASSERT_TRUE(broker.ok());
  HomeAssistantListener ha(broker);
  startWith({{"mqttBroker", broker.address()}});
  ASSERT_TRUE(ha.waitFor([&](auto& ms) { return count(ms, base() + "/status", "online") == 1; }));
  // SIGKILL can't be caught, so the bridge gets no chance to say goodbye. The "offline" that
  // follows comes from the broker, which publishes the last will when the connection breaks.
  bridge->signal(SIGKILL);
  bridge->waitExit();
  ASSERT_TRUE(ha.waitFor([&](auto& ms) { return count(ms, base() + "/status", "offline") == 1; }));
  // Retained: Home Assistant starting later still sees the bridge as gone.
  HomeAssistantListener late(broker, {base() + "/status"});
  EXPECT_TRUE(late.waitFor([&](auto& ms) { return count(ms, base() + "/status", "offline") == 1 && ms[0].retained; }));
}

TEST_F(HomeAssistantProgram, StateFollowsTheJobAndCommandsDriveIt) {
  MosquittoBroker broker(dir);
  ASSERT_TRUE(broker.ok());
  HomeAssistantListener ha(broker);
  startWith({{"mqttBroker", broker.address()}});
  ASSERT_TRUE(waitLaserState(ha, "Idle"));
  json idle = *lastState(ha.messages());
  EXPECT_EQ(idle["connected"], "ON");
  EXPECT_EQ(idle["busy"], "OFF");
  EXPECT_EQ(idle["job"], "None");
  EXPECT_TRUE(idle["x"].is_number());

  // The fake stops working through its input, so the 50 lines can't run out before pause, resume
  // and stop have been tried.
  fake->setAutoConsume(false);
  auto r = client->Post("/api/job?name=plate", jobText(50), "text/plain");
  ASSERT_EQ(r->status, 201);
  // All three values must stand in one document; checked one by one they could come from different
  // states.
  ASSERT_TRUE(ha.waitFor([&](auto& ms) {
    auto s = lastState(ms);
    return s && (*s)["busy"] == "ON" && (*s)["job"] == "plate" && (*s)["job_state"] == "Running";
  }));
  ha.publish(base() + "/command", "pause");
  ASSERT_TRUE(waitJobState("paused"));
  ASSERT_TRUE(ha.waitFor([&](auto& ms) {
    auto s = lastState(ms);
    return s && (*s)["state"] == "Paused" && (*s)["busy"] == "OFF";
  }));
  ha.publish(base() + "/command", "resume");
  ASSERT_TRUE(waitJobState("running"));
  // There is no remote start: a word the bridge doesn't know is logged and changes nothing.
  ha.publish(base() + "/command", "start");
  ASSERT_TRUE(bridge->waitLog("home assistant: unknown command \"start\""));
  // Commands are taken without regard to case or surrounding white space, and the log shows the
  // cleaned form, "stop".
  ha.publish(base() + "/command", "  STOP \n");
  ASSERT_TRUE(waitJobState("stopped"));
  EXPECT_TRUE(bridge->waitLog("home assistant: stop"));
  EXPECT_TRUE(ha.waitFor([&](auto& ms) {
    auto s = lastState(ms);
    return s && (*s)["job_state"] == "Stopped";
  }));
  // This bridge has no camera: no pictures, though the setting is on.
  for (const auto& m : ha.messages()) EXPECT_NE(m.topic, base() + "/camera");
}

TEST_F(HomeAssistantProgram, AHungLaserIsNotAnsweringUntilItAnswersAgain) {
  MosquittoBroker broker(dir);
  ASSERT_TRUE(broker.ok());
  HomeAssistantListener ha(broker);
  startWith({{"mqttBroker", broker.address()}});
  ASSERT_TRUE(waitLaserState(ha, "Idle"));
  EXPECT_EQ(status()["machine"]["answering"], true);
  fake->setHung(true);
  ASSERT_TRUE(waitLaserState(ha, "Not answering"));
  json machine = status()["machine"];
  // The connection itself is still up, so `connected` stays true. `answering` is the value that
  // tells a hung laser from an unplugged one.
  EXPECT_EQ(machine["connected"], true);
  EXPECT_EQ(machine["answering"], false);
  EXPECT_GE(machine["statusAge"].get<double>(), 2.0);
  fake->setHung(false);
  ASSERT_TRUE(waitLaserState(ha, "Idle"));
  EXPECT_EQ(status()["machine"]["answering"], true);
}

namespace {

// The program's address space in use now, in bytes; 0 when unknown.
size_t addressSpaceOf(pid_t pid) {
  // The line looks like "VmSize:   1000 kB". Cutting its first 7 characters leaves the number,
  // stoull skips the spaces and stops before the unit, and 1000 becomes 1,024,000 bytes.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

}  // namespace

TEST_F(HomeAssistantProgram, AFloodOfStopsNeitherEndsTheBridgeNorAThreadForEach) {
  MosquittoBroker broker(dir);
  ASSERT_TRUE(broker.ok());
  HomeAssistantListener ha(broker);
  startWith({{"mqttBroker", broker.address()}});
  ASSERT_TRUE(waitStatus([](const json& s) { return s["connected"] == true; }));
  // A laser that doesn't answer makes every stop wait its longest for the
  // hold, and the bridge gets room for a few dozen more threads, no more.
  const size_t used = addressSpaceOf(bridge->pid());
  // With 0 the cap below would be 256 MiB in total instead of 256 MiB on top of what the bridge
  // already uses.
  ASSERT_GT(used, 0u);
  // The limit counts reserved address space, not memory touched. With the usual 8 MiB of stack for
  // a thread, 256 MiB hold about 32 more, far fewer than the 400 stops sent.
  rlimit cap{used + (256u << 20), used + (256u << 20)};
  ASSERT_EQ(::prlimit(bridge->pid(), RLIMIT_AS, &cap, nullptr), 0);
  fake->setSilent(true);
  for (int i = 0; i < 400; ++i) ha.publish(base() + "/command", "stop");
  // Commands are taken in order: once this one is logged, every stop was.
  ha.publish(base() + "/command", "flood over");
  ASSERT_TRUE(bridge->waitLog("home assistant: unknown command \"flood over\"")) << "the bridge ended";
  EXPECT_FALSE(bridge->exited());
  // "!" is Grbl's feed hold, so at least one of the stops reached the laser.
  EXPECT_NE(fake->events().find('!'), std::string::npos);
  fake->setSilent(false);
  auto r = client->Get("/api/status");
  ASSERT_TRUE(r) << "the bridge stopped answering";
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(bridge->has("home assistant: stop"));
}

TEST_F(HomeAssistantProgram, ReconnectsWhenTheBrokerRestarts) {
  auto broker = std::make_unique<MosquittoBroker>(dir);
  ASSERT_TRUE(broker->ok());
  startWith({{"mqttBroker", broker->address()}});
  ASSERT_TRUE(waitStatus([](const json& s) { return s["connected"] == true; }));
  broker->stop();
  ASSERT_TRUE(waitStatus([](const json& s) {
    // The error is read after `connected` is found false. Just its beginning is compared, since
    // the rest gives the cause.
    return s["connected"] == false && s["error"].get<std::string>().rfind("lost the broker: ", 0) == 0;
  }));
  EXPECT_TRUE(bridge->waitLog("home assistant: lost the broker: "));
  ASSERT_TRUE(broker->start());
  // Subscriptions made before the stop would be gone with the old broker, so the listener joins
  // now.
  HomeAssistantListener ha(*broker);
  // The new broker knows nothing: everything is announced again.
  // The bridge's client may have backed off to its longest pause between
  // attempts while the broker was down.
  const bool announced =
      ha.waitFor([&](auto& ms) { return configTopics(ms) == 13 && count(ms, base() + "/status", "online"); },
                 std::chrono::seconds(120));
  // A bare assertion would say no more than "false". The topics that did arrive and the bridge's
  // log show how far it got.
  if (!announced) {
    std::string seen;
    for (const auto& m : ha.messages()) seen += "\n  " + m.topic + (m.retained ? " (retained)" : "");
    for (const auto& l : bridge->lines()) seen += "\n  log: " + l;
    FAIL() << configs(ha.messages()) << " discovery documents after the restart:" << seen;
  }
  // The old error has to disappear with the new connection, or the page would go on showing a
  // fault that is over.
  EXPECT_TRUE(waitStatus([](const json& s) { return s["connected"] == true && !s.contains("error"); }));
}

TEST_F(HomeAssistantProgram, WrongPasswordAndNothingListening) {
  MosquittoBroker broker(dir, "laser", "right-horse");
  ASSERT_TRUE(broker.ok());
  startWith({{"mqttBroker", broker.address()}, {"mqttUsername", "laser"}, {"mqttPassword", "wrong"}});
  ASSERT_TRUE(
      waitStatus([](const json& s) { return s.value("error", "") == "the broker refused the username or password"; }));
  EXPECT_EQ(status()["homeAssistant"]["connected"], false);
  ASSERT_TRUE(bridge->waitLog("home assistant: can't connect to tcp://" + broker.address() +
                              ": the broker refused the username or password"));
  // The password itself never shows.
  for (const auto& l : bridge->lines()) EXPECT_EQ(l.find("wrong"), std::string::npos) << l;
  EXPECT_EQ(client->Get("/api/status")->body.find("wrong"), std::string::npos);

  // Just the password is sent; broker and username keep their values. The link must pick up the
  // change and connect without a restart of the bridge.
  auto r = client->Put("/api/config", R"({"mqttPassword": "right-horse"})", "application/json");
  ASSERT_EQ(r->status, 200);
  EXPECT_TRUE(waitStatus([](const json& s) { return s["connected"] == true; }));

  // Nothing listens on this port, so the connection is refused at once, and the message has to
  // differ from the one for a wrong password.
  int closed = freeLoopbackPort();
  r = client->Put("/api/config", json({{"mqttBroker", "127.0.0.1:" + std::to_string(closed)}}).dump(),
                  "application/json");
  ASSERT_EQ(r->status, 200);
  EXPECT_TRUE(waitStatus([](const json& s) {
    return s.value("error", "") == "nothing answered at that address — check the broker's address and port";
  }));
}

TEST_F(HomeAssistantProgram, TurningTheCameraOffRemovesOnlyItsEntity) {
  MosquittoBroker broker(dir);
  ASSERT_TRUE(broker.ok());
  HomeAssistantListener ha(broker);
  startWith({{"mqttBroker", broker.address()}});
  // The whole first announcement, "online" last, before looking afresh.
  ASSERT_TRUE(ha.waitFor([&](auto& ms) { return configs(ms) == 13 && count(ms, base() + "/status", "online"); }));
  // The counts below start from zero, so they cover just what the change of settings causes.
  ha.clear();
  auto r = client->Put("/api/config", R"({"mqttCamera": false})", "application/json");
  ASSERT_EQ(r->status, 200);
  const std::string cameraTopic = "homeassistant/camera/" + node() + "/camera/config";
  ASSERT_TRUE(ha.waitFor([&](auto& ms) { return configs(ms) == 12 && count(ms, base() + "/status", "online"); }));
  auto ms = ha.messages();
  // An empty retained payload deletes the stored document at the broker and tells Home Assistant
  // to remove the entity.
  EXPECT_EQ(count(ms, cameraTopic, ""), 1u);
  EXPECT_EQ(count(ms, base() + "/status", "offline"), 1u);
  for (const auto& m : ms) EXPECT_FALSE(m.topic == cameraTopic && !m.payload.empty());
  // The empty document came before the new session's announcement.
  size_t cleared = 0, online = 0;
  // Each index ends up at the last match, so the comparison below is with the final "online".
  for (size_t i = 0; i < ms.size(); ++i) {
    if (ms[i].topic == cameraTopic) cleared = i;
    if (ms[i].payload == "online") online = i;
  }
  EXPECT_LT(cleared, online);
}

TEST_F(HomeAssistantProgram, EncryptedLinkChecksTheBrokersCertificateAndName) {
  MosquittoBroker broker(dir, {}, {}, true);
  ASSERT_TRUE(broker.ok());
  const std::string trusted = "mqtts://localhost:" + std::to_string(broker.port());
  // This computer doesn't trust the broker's certificate authority.
  ::setenv("SSL_CERT_FILE", (dir / "no-such-file.pem").c_str(), 1);
  // The bridge inherits the variable when it starts, and OpenSSL reads its trusted authorities
  // from there. It is unset right after, so the test's own process and later starts don't keep it.
  startWith({{"mqttBroker", trusted}});
  ::unsetenv("SSL_CERT_FILE");
  const std::string refused =
      "the secure connection to the broker failed — its certificate isn't trusted by this computer or doesn't "
      "match the broker's name";
  ASSERT_TRUE(waitStatus([&](const json& s) { return s.value("error", "") == refused; })) << status().dump();
  // The first bridge must be gone before the next start, as the settings are written anew for
  // each.
  bridge.reset();

  // Trusted, but the certificate names localhost, not 127.0.0.1.
  ::setenv("SSL_CERT_FILE", broker.caFile().c_str(), 1);
  // The authority is trusted now, so the name is all that can cause the refusal. The message is
  // the same for both causes.
  startWith({{"mqttBroker", "mqtts://127.0.0.1:" + std::to_string(broker.port())}});
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(waitStatus([&](const json& s) { return s.value("error", "") == refused; }));
  bridge.reset();

  ::setenv("SSL_CERT_FILE", broker.caFile().c_str(), 1);
  // With authority and name both right the link comes up, which shows that the two refusals above
  // weren't due to a broker that doesn't work.
  startWith({{"mqttBroker", trusted}});
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_TRUE(waitStatus([&](const json& s) { return s["connected"] == true && s["broker"] == trusted; }));
}

// Two bridges of one name, on two computers, on one broker: each keeps its
// session and its own device.
TEST(HomeAssistantLink, TwoBridgesOfOneNameKeepTheirSessions) {
  auto dir = uniqueTempDir("orva-ha-two");
  MosquittoBroker broker(dir);
  ASSERT_TRUE(broker.ok());
  HomeAssistantListener ha(broker);
  ReplyQueue replies(256);
  LogCollector logs;
  Machine machine(replies, [](const std::string&) {});
  Camera camera([] { return defaultConfig(); }, nullptr, std::make_shared<NoCameraLayer>(), [](const std::string&) {});
  // Both links read this one Config through their callbacks, so it is filled in before they are
  // created and left alone afterwards.
  Config c = defaultConfig();
  c.name = "Workshop laser";
  c.mqttBroker = broker.address();
  HaTiming t = HaTiming::scaled(20);
  OneShot quit;
  auto log = [&](const std::string& l) { logs.add(l); };
  // The second value in the options is the suffix that sets the two apart. An MQTT broker ends the
  // older session when a client with the same id connects, so with a shared id the two would keep
  // throwing each other out.
  HomeAssistant a(
      machine, camera, [&] { return c; }, quit, log, HaOptions{"a.local", "aaaa0001", t});
  HomeAssistant b(
      machine, camera, [&] { return c; }, quit, log, HaOptions{"b.local", "bbbb0002", t});
  RaiseOnExit ending{quit};
  ASSERT_TRUE(ha.waitFor([&](auto& ms) {
    return count(ms, "orva/orva_workshop_laser_aaaa0001/status", "online") == 1 &&
           count(ms, "orva/orva_workshop_laser_bbbb0002/status", "online") == 1;
  }));
  // Both sessions still stand after each has published its state.
  auto stated = [](const std::vector<Received>& ms, const std::string& node) {
    return std::any_of(ms.begin(), ms.end(), [&](auto& m) { return m.topic == "orva/" + node + "/state"; });
  };
  ASSERT_TRUE(ha.waitFor([&](auto& ms) {
    return stated(ms, "orva_workshop_laser_aaaa0001") && stated(ms, "orva_workshop_laser_bbbb0002");
  }));
  EXPECT_TRUE(a.status().connected);
  EXPECT_TRUE(b.status().connected);
  // The status shows just this moment; the log would also show a session that was lost and came
  // back.
  EXPECT_FALSE(logs.has("lost the broker"));
  quit.raise();
}

TEST(HomeAssistantLink, PicturesDuringAJobAndOneWhenItEnds) {
  auto dir = uniqueTempDir("orva-ha-pictures");
  MosquittoBroker broker(dir);
  ASSERT_TRUE(broker.ok());
  HomeAssistantListener ha(broker, {"orva/#"});
  BridgeRig rig(dir / "rig");
  ASSERT_TRUE(rig.ready);
  FakeCameraFolder cams(dir / "cams");
  const std::string picture = FakeCameraFolder::bedJpeg(64, 48);
  cams.writeFrame(picture);
  Camera camera([&] { return rig.store->get(); }, nullptr, std::make_shared<FakeCameraLayer>(cams.path()),
                [](const std::string&) {});
  Config c = rig.store->get();
  c.mqttBroker = broker.address();
  // The link and the camera both read the store, so the broker's address has to be in it before
  // the link is created.
  rig.store->update([&](Config& k) { k = c; });
  OneShot quit;
  HomeAssistant link(
      *rig.machine, camera, [&] { return rig.store->get(); }, quit, [](const std::string&) {},
      HaOptions{"h.local", "0000cafe", HaTiming::scaled(20)});
  RaiseOnExit ending{quit};
  const std::string base = "orva/" + nodeId(c.name, "0000cafe");
  // `from` is an index into the collected messages, so the pictures after a certain moment can be
  // counted.
  auto pictures = [&](const std::vector<Received>& ms, size_t from = 0) {
    size_t n = 0;
    for (size_t i = from; i < ms.size(); ++i) n += ms[i].topic == base + "/camera" ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(ha.waitFor([&](auto& ms) { return count(ms, base + "/status", "online") == 1; }));
  EXPECT_EQ(pictures(ha.messages()), 0u);  // no job, no pictures

  // The three lines stay unfinished, which keeps the job running for as long as the test wants
  // pictures.
  rig.fake->setAutoConsume(false);
  ASSERT_EQ(rig.machine->startJob("plate", JobText(std::vector<std::string>{"G0X1", "G0X2", "G0X3"}), nullptr), "");
  // Two, because a single picture could also be one sent just when the job starts.
  ASSERT_TRUE(ha.waitFor([&](auto& ms) { return pictures(ms) >= 2; }));
  for (const auto& m : ha.messages()) {
    if (m.topic == base + "/camera") {
      EXPECT_TRUE(m.payload == picture) << "a picture that isn't the camera's";
    }
  }

  rig.machine->stop();
  rig.fake->setAutoConsume(true);
  size_t stoppedAt = 0;
  ASSERT_TRUE(ha.waitFor([&](auto& ms) {
    for (size_t i = 0; i < ms.size(); ++i)
      if (ms[i].topic == base + "/state" && json::parse(ms[i].payload)["job_state"] == "Stopped") {
        // The index stays valid after the wait because the listener's messages are not cleared in
        // this test.
        stoppedAt = i;
        return true;
      }
    return false;
  }));
  // A closing picture, then none while the state keeps coming.
  ASSERT_TRUE(ha.waitFor([&](auto& ms) { return pictures(ms, stoppedAt) >= 1; }));
  size_t settled = ha.messages().size(), total = pictures(ha.messages());
  // Three more states, not a fixed pause, measure the quiet time: they prove that the link is
  // still publishing while no picture comes.
  ASSERT_TRUE(ha.waitFor([&](auto& ms) {
    size_t states = 0;
    for (size_t i = settled; i < ms.size(); ++i) states += ms[i].topic == base + "/state" ? 1 : 0;
    return states >= 3;
  }));
  EXPECT_EQ(pictures(ha.messages()), total);
  quit.raise();
}
