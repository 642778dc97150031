// The set-up routes and the port test, in process: the real job API and HTTP
// server, the laser search attached to a fake controller, and further fake
// controllers and silent pseudo-terminals as the ports to test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "bridge_rig.h"
#include "fake_camera_folder.h"
#include "fake_camera_layer.h"
#include "lan_names.h"
#include "program_fixture.h"
#include "setup_routes.h"
#include "test_helpers.h"

using namespace bridge;
using namespace std::chrono_literals;

namespace {

// A terminal that nobody answers on; its far end collects what was written.
struct SilentPort {
  // The far end is non-blocking so that written() can empty it and return; a blocking read would
  // hang once nothing was left.
  SilentPort() {
    openTerminal(master, slave, path);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~SilentPort() {
    ::close(slave);
    ::close(master);
  }
  // Each call takes the bytes out of the terminal, so a second call returns only what was written
  // since the first. A read that finds nothing, or fails, ends the loop.
  std::string written() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int master = -1, slave = -1;
  std::string path;
};

// Tests steer the routes through the members: the port list is read through a callback, so an
// entry added to `listed` within a test shows up at the next call. The laser's own port is left
// out on purpose, and tests that want it listed add it.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = uniqueTempDir("orva-setup");
    std::filesystem::create_directories(dir / "other");
    other = std::make_unique<FakeGrbl>((dir / "other").string());
    listed = {{other->port(), "CH340", "USB Serial"}, {silent.path, "", ""}};
    timing.firstBanner = 10s;  // returns as soon as a banner comes
    cams.setCameras({{"/dev/video2", "Bed Cam"}, {"/dev/video5", "Side Cam"}});
    // The callback works on `r` and not on the `rig` member, which is still null until the
    // BridgeRig constructor has returned. The camera is made here as well, because the routes take
    // a reference to it and its own callbacks read and write the rig's store.
    rig = std::make_unique<BridgeRig>(dir / "rig", FakeGrbl::Options{}, BodyPace{}, [this](BridgeRig& r) {
      // A failed camera is never tried again here until something restarts it.
      CameraTiming holdOn;
      holdOn.holdOff = 1h;
      camera = std::make_unique<Camera>(
          [&r] { return r.store->get(); }, [&r](const ConfigStore::Change& c) { return r.store->update(c); },
          std::make_shared<FakeCameraLayer>(cams.path()), [](const std::string&) {}, holdOn);
      addSetupRoutes(
          r.api->router(), *r.machine, *r.store, *camera, [this] { return listed; }, timing);
    });
    // If this fails, the test body is skipped but TearDown still runs; resetting the client, which
    // is then still null, does no harm.
    ASSERT_TRUE(rig->ready);
    client = std::make_unique<httplib::Client>("127.0.0.1", rig->server->port());
    // The port test replies only when its probing is over, and a first banner alone may take ten
    // seconds, so the client has to be patient.
    client->set_read_timeout(60, 0);
  }
  // The order matters. The client goes first so that no more requests arrive, then the camera,
  // whose callbacks refer to the rig's store, then the rig itself. The folder is removed last,
  // when the fakes that were given paths in it are gone.
  void TearDown() override {
    client.reset();
    camera.reset();
    rig.reset();
    other.reset();
    std::filesystem::remove_all(dir);
  }
  // Without a reply the failure is recorded, `status` keeps its old value and the result is null
  // JSON, so a caller's member lookups compare unequal instead of crashing.
  json post(const std::string& path, const std::string& text, int* status = nullptr) {
    auto r = client->Post(path, text, "application/json");
    EXPECT_TRUE(r);
    if (!r) return {};
    if (status) *status = r->status;
    return json::parse(r->body);
  }
  // A `baud` of 0 leaves the choice of rate to the bridge; any other value asks for that rate.
  json testPortRoute(const std::string& port, int baud, int* status = nullptr) {
    return post("/api/setup/test-port", json{{"port", port}, {"baud", baud}}.dump(), status);
  }

  std::filesystem::path dir;
  SilentPort silent;
  std::unique_ptr<FakeGrbl> other;
  std::vector<PortInfo> listed;
  SearchTiming timing;
  FakeCameraFolder cams{uniqueTempDir("orva-setup-cams")};
  std::unique_ptr<Camera> camera;
  std::unique_ptr<BridgeRig> rig;
  std::unique_ptr<httplib::Client> client;
};

}  // namespace

TEST_F(SetupTest, SummaryShowsPortsSettingsAddressesAndTheLaser) {
  auto r = client->Get("/api/setup");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  json s = json::parse(r->body);
  // The attached port isn't listed (a board's own UART, say), so it comes last.
  json ports =
      json::array({{{"name", other->port()}, {"chip", "CH340"}, {"product", "USB Serial"}, {"connected", false}},
                   {{"name", silent.path}, {"connected", false}},
                   {{"name", rig->fake->port()}, {"connected", true}}});
  // The comparison is exact, so it also shows that an empty chip or product is left out of the
  // entry, as for the silent port, and not sent as an empty string.
  EXPECT_EQ(s["ports"], ports);
  EXPECT_EQ(s["cameras"], json::array({{{"name", "Bed Cam"}, {"device", "/dev/video2"}},
                                       {{"name", "Side Cam"}, {"device", "/dev/video5"}}}));
  EXPECT_EQ(s["serialPort"], rig->fake->port());
  EXPECT_EQ(s["baud"], 115200);
  EXPECT_EQ(s["cameraDevice"], "");
  EXPECT_EQ(s["name"], rig->store->get().name);
  EXPECT_EQ(s["rawAddr"], ":23");
  EXPECT_EQ(s["httpAddr"], ":8023");
  EXPECT_EQ(s["setupDone"], false);
  EXPECT_EQ(s["host"], announceHost() + ".local");
  // The expected list comes from the machine running the test. One without a network address gives
  // an empty list, which the route must report as null.
  auto lan = lanAddresses().addresses;
  EXPECT_EQ(s["addresses"], lan.empty() ? json(nullptr) : json(lan));
  EXPECT_EQ(s["laser"], json({{"connected", true},
                              {"port", rig->fake->port()},
                              {"baud", 115200},
                              {"banner", "Grbl 1.1h ['$' for help]"}}));
  EXPECT_FALSE(s.contains("cameraError")) << "a layer that lists its cameras has no error";

  // Unplugged: the stored port stays, and so does what was last attached.
  rig->fake->unplug();
  // The machine notices the unplugging on its own time, so the summary is asked for only after the
  // snapshot has changed.
  ASSERT_TRUE(rig->fake->waitFor([&] { return !rig->machine->snapshot().connected; }));
  s = json::parse(client->Get("/api/setup")->body);
  EXPECT_EQ(s["ports"].back(), json({{"name", rig->fake->port()}, {"connected", false}}));
  EXPECT_EQ(s["laser"]["connected"], false);
  EXPECT_EQ(s["laser"]["port"], rig->fake->port());
  EXPECT_EQ(s["laser"]["baud"], 115200);
}

TEST_F(SetupTest, TestingTheAttachedPortNeverOpensItAgain) {
  listed.push_back({rig->fake->port(), "", ""});
  const size_t opens = rig->fake->opens();
  // By its name and by the device the name links to.
  char target[256] = {};
  // readlink adds no terminating zero. The zeroed buffer, offered with one byte less than its
  // size, makes sure there is one.
  ASSERT_GT(::readlink(rig->fake->port().c_str(), target, sizeof target - 1), 0);
  listed.push_back({target, "", ""});
  for (const std::string& name : {rig->fake->port(), std::string(target)}) {
    int status = 0;
    json t = testPortRoute(name, 0, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(t, json({{"ok", true},
                       {"banner", "Grbl 1.1h ['$' for help]"},
                       {"baud", 115200},
                       {"inUse", true},
                       {"message", "This is the laser the bridge is connected to."}}))
        << name;
  }
  // A probe would show here: in the next test two probes of a free port bring the count to 2. An
  // unchanged count means both answers came from what the machine already knew.
  EXPECT_EQ(rig->fake->opens(), opens);
  EXPECT_TRUE(rig->machine->snapshot().connected);
}

TEST_F(SetupTest, APortThatAnswersAsGrbl) {
  int status = 0;
  json t = testPortRoute(other->port(), 0, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(t, json({{"ok", true},
                     {"banner", "Grbl 1.1h ['$' for help]"},
                     {"baud", 115200},
                     {"message", "A GRBL laser answered."}}));
  t = testPortRoute(other->port(), 250000);
  EXPECT_EQ(t["baud"], 250000);
  // One opening for each request: the first, with the rate left open, did not need a second one to
  // arrive at 115200.
  EXPECT_EQ(other->opens(), 2u);
  // Let go at once: the laser search could take it next.
  std::string error;
  EXPECT_TRUE(SerialPort::open(other->port(), 115200, error)) << error;
}

TEST_F(SetupTest, ASilentPortIsTriedAtEveryRate) {
  SearchTiming quick;
  quick.firstBanner = 50ms;
  quick.secondBanner = 50ms;
  PortTest result;
  // Called directly, not through the route, so that short waits can be passed in; silence uses up
  // every wait in full. An empty return means the test was carried out, and `result` then holds
  // its outcome, even when that is a failure.
  ASSERT_EQ(testPort(
                *rig->machine, silent.path, 0, rig->store->get(), [this] { return listed; }, quick, result),
            "");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(
      json::parse(portTestToJson(result).dump()),
      json({{"ok", false},
            {"message", "Nothing answered as a GRBL laser. Check the laser is switched on, or try another port."}}));
  // One soft reset per rate: all five were tried.
  EXPECT_EQ(silent.written(), std::string(5, '\x18'));
}

// The two claims work differently. TIOCEXCL makes the kernel turn away later opens, while flock is
// advisory and stops only a program that asks for the lock itself. Both must end in the same
// message.
TEST_F(SetupTest, APortAnotherProgramHoldsIsTriedOnce) {
  struct Case {
    const char* how;
    std::function<bool(int fd)> hold;
  } cases[] = {
      {"flock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }},
      {"TIOCEXCL", [](int fd) { return ::ioctl(fd, TIOCEXCL) == 0; }},
  };
  for (const auto& c : cases) {
    // A descriptor of its own is needed because a flock belongs to one opening of the file, so it
    // conflicts even within this process. Closing it drops the lock, but TIOCEXCL marks the
    // terminal, which the fixture keeps open; that claim has to be lifted by TIOCNXCL before the
    // next user.
    int holder = ::open(silent.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_TRUE(c.hold(holder)) << c.how;
    int status = 0;
    json t = testPortRoute(silent.path, 0, &status);
    // A port that can't be opened is a finding of the test, so the status is 200 with `ok` false;
    // 400 is kept for requests that are refused outright.
    EXPECT_EQ(status, 200) << c.how;
    EXPECT_EQ(t,
              json({{"ok", false},
                    {"message", "The port couldn't be opened: open " + silent.path + ": another program is using it"}}))
        << c.how;
    ::ioctl(holder, TIOCNXCL);
    ::close(holder);
    EXPECT_EQ(silent.written(), "") << c.how << ": something was written to a port another program holds";
  }
}

TEST_F(SetupTest, PortTestRefusals) {
  int status = 0;
  for (const std::string& text : {std::string("[1]"), std::string("{\"port\": 5}"), std::string("nonsense")}) {
    json e = post("/api/setup/test-port", text, &status);
    EXPECT_EQ(status, 400) << text;
    EXPECT_EQ(e["error"], "send {\"port\": \"…\"}") << text;
  }
  // An empty name is refused here, although the set-up route accepts it as "search": a test needs
  // one particular port.
  for (const std::string& name : {std::string("/dev/ttyS77"), std::string()}) {
    json e = testPortRoute(name, 0, &status);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(e["error"], "that isn't one of the serial ports the bridge can see");
  }
}

TEST_F(SetupTest, SavingChoicesChecksEachMemberInTurn) {
  struct Case {
    json request;
    std::string error;
  } refused[] = {
      {{{"serialPort", "/dev/ttyS77"}}, "that isn't one of the serial ports the bridge can see"},
      {{{"baud", 38400}}, "that baud rate isn't one the bridge uses"},
      {{{"cameraDevice", "/dev/video7"}}, "that isn't one of the cameras the bridge can see"},
      {{{"name", "   "}}, "give the bridge a name of up to 60 characters"},
      {{{"name", std::string(61, 'a')}}, "give the bridge a name of up to 60 characters"},
      {{{"name", "Laser\nTwo"}}, "the bridge's name can't hold control characters"},
      // The first failure answers: the port is checked before the rate.
      {{{"serialPort", "/dev/ttyS77"}, {"baud", 38400}}, "that isn't one of the serial ports the bridge can see"},
      {{{"baud", "fast"}}, "that isn't a valid set-up"},
      {{{"done", 1}}, "that isn't a valid set-up"},
  };
  // Compared after all the refusals, so that a refused request which saved even one member would
  // show.
  const Config before = rig->store->get();
  for (const auto& c : refused) {
    int status = 0;
    json e = post("/api/setup", c.request.dump(), &status);
    EXPECT_EQ(status, 400) << c.request;
    EXPECT_EQ(e["error"], c.error) << c.request;
  }
  int status = 0;
  EXPECT_EQ(post("/api/setup", "not json", &status)["error"], "that isn't a valid set-up");
  EXPECT_EQ(rig->store->get(), before);
  // A failing camera stays failed until a set-up names a camera.
  cams.setMode("fail the camera fell off");
  EXPECT_EQ(camera->frame(0, 4s).error, "the camera fell off");
  // The second call repeats the remembered failure without opening the device again, as the hour
  // of hold-off has not passed; the count of openings stays at 1.
  EXPECT_EQ(camera->frame(0, 4s).error, "the camera fell off");
  EXPECT_EQ(cams.opens().size(), 1u) << "the refused set-ups restarted the camera";

  // Sixty characters, accented letters among them, with blanks around.
  std::string name = "  Atelier Müller " + std::string(43, 'e') + "  ";
  json ok = post(
      "/api/setup",
      json{{"baud", 250000}, {"name", name}, {"cameraDevice", "off"}, {"done", true}, {"serialPort", nullptr}}.dump(),
      &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(ok, json({{"ok", true}}));
  Config after = rig->store->get();
  EXPECT_EQ(after.baud, 250000);
  EXPECT_EQ(after.name, "Atelier Müller " + std::string(43, 'e'));
  EXPECT_EQ(after.cameraDevice, "off");
  EXPECT_TRUE(after.setupDone);
  // A null member counts as one that wasn't sent: the stored port is unchanged.
  EXPECT_EQ(after.serialPort, before.serialPort);
  // Restarted: the old failure is forgotten and "off" is what it says now.
  EXPECT_EQ(camera->frame(0, 4s).error, kCameraOff);
  // The stored camera is accepted again, and an empty port means "search".
  ok = post("/api/setup", json{{"cameraDevice", "off"}, {"serialPort", ""}, {"baud", 0}}.dump(), &status);
  EXPECT_EQ(status, 200);
  // A listed camera is accepted and tried at once.
  ok = post("/api/setup", json{{"cameraDevice", "/dev/video5"}}.dump(), &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(rig->store->get().cameraDevice, "/dev/video5");
  // The fake layer is still set to fail, so this message, in place of the one for "off", shows
  // that the newly chosen camera really was tried.
  EXPECT_EQ(camera->frame(0, 4s).error, "the camera fell off");
  ASSERT_EQ(cams.opens().size(), 2u);
  // The blank after the name is part of the comparison, so a longer device name such as
  // /dev/video50 wouldn't match.
  EXPECT_EQ(cams.opens()[1].substr(0, 12), "/dev/video5 ");
  // Port and rate were set by the request before last; the one that named only a camera left them
  // alone.
  EXPECT_EQ(rig->store->get().serialPort, "");
  EXPECT_EQ(rig->store->get().baud, 0);
  EXPECT_TRUE(rig->machine->snapshot().connected) << "an empty port lets go of nothing";
}

TEST_F(SetupTest, AnotherPortDuringAJobIsSavedForWhenTheLaserIsFree) {
  // The fake stops working through its input, which holds the job in the Running state while the
  // set-up is sent.
  rig->fake->setAutoConsume(false);
  ASSERT_EQ(rig->machine->startJob("Sign", std::vector<std::string>{"G1 X1", "G1 X2", "G1 X3"}, nullptr), "");
  int status = 0;
  json r = post("/api/setup", json{{"serialPort", other->port()}}.dump(), &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(r, json({{"ok", true},
                     {"note", "Saved. The bridge switches to " + other->port() +
                                  " when the laser is free: a job or another program is using it now"}}));
  EXPECT_EQ(rig->store->get().serialPort, other->port());
  EXPECT_EQ(rig->machine->snapshot().job->state, JobState::Running);
  rig->fake->setAutoConsume(true);
  // Once the fake reads on, the job runs to its end, which shows that saving another port did not
  // cut it off.
  ASSERT_TRUE(rig->fake->waitFor([&] { return rig->machine->snapshot().job->state == JobState::Completed; }));
}

TEST_F(SetupTest, AnotherPortWhileFreeLetsGoAndTheSearchTakesIt) {
  int status = 0;
  json r = post("/api/setup", json{{"serialPort", other->port()}}.dump(), &status);
  EXPECT_EQ(status, 200);
  // No note this time: with the laser free, nothing has to wait. The search then needs a while to
  // find the new port, hence the longer limit below.
  EXPECT_EQ(r, json({{"ok", true}}));
  ASSERT_TRUE(other->waitFor([&] { return rig->machine->snapshot().port == other->port(); }, 20s));
}

TEST_F(SetupTest, ChangesFromAnotherSiteAreRefused) {
  // The two headers are tested apart: this request has a foreign Host and no Origin, the next a
  // foreign Origin with the usual Host. Either alone must be enough for a 403.
  auto r = client->Post("/api/setup", {{"Host", "evil.example"}}, R"({"name":"Owned"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  r = client->Post("/api/setup/test-port", {{"Origin", "http://evil.example"}}, R"({"port":"x"})", "application/json");
  EXPECT_EQ(r->status, 403);
  EXPECT_NE(rig->store->get().name, "Owned");
}

// The fixture above registers the routes itself; this test asks the running program, and so covers
// its own wiring of them.
TEST_F(ProgramTest, SetupRoutesAreServed) {
  ASSERT_TRUE(start());
  auto r = client->Get("/api/setup");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  json s = json::parse(r->body);
  EXPECT_EQ(s["laser"]["connected"], true);
  EXPECT_EQ(s["ports"].back(), json({{"name", fake->port()}, {"connected", true}}));
  // No rate is sent here, so the member may be left out altogether.
  r = client->Post("/api/setup/test-port", json{{"port", fake->port()}}.dump(), "application/json");
  EXPECT_EQ(json::parse(r->body)["inUse"], true);
  r = client->Post("/api/setup", json{{"name", "Garage laser"}}.dump(), "application/json");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(json::parse(client->Get("/api/status")->body)["bridge"]["name"], "Garage laser");
}

// The bridge sees its settings folder read-only (a bind mount of its own),
// which stops even the superuser from writing there.
TEST_F(ProgramTest, ASetUpThatCantBeSavedAnswers500WithWhy) {
  // With `sh -c`, the first argument after the script becomes $0, here the settings folder, and
  // the rest, the program's command line, becomes $@. The folder is first bound onto itself so
  // that the read-only remount affects this one mount. exec then puts the program in the shell's
  // place, under the same process id.
  const std::string readOnly = "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"";
  wrapper = {"unshare", "--mount", "--propagation", "private", "sh", "-c", readOnly, dir.string()};
  // The file is written and read back before the start. The read-only mount exists only in the
  // program's own mount namespace, so the test itself can still write to the folder.
  writeConfig({{"serialPort", fake->port()}, {"baud", 115200}, {"name", "Garage laser"}});
  std::ifstream in(dir / "config.json");
  const std::string before((std::istreambuf_iterator<char>(in)), {});
  ASSERT_TRUE(start());
  auto r = client->Post("/api/setup", json{{"name", "Shed laser"}}.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  const std::string error = body(r)["error"];
  // The error must name a new file beside config.json, starting with ".config-". The part between
  // that and ".json" isn't compared, so only the head and the tail of the message are checked.
  const std::string head = "creating " + (dir / ".config-").string();
  EXPECT_EQ(error.substr(0, head.size()), head) << error;
  EXPECT_TRUE(error.ends_with(".json: Read-only file system")) << error;
  std::ifstream after(dir / "config.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), before);
}
