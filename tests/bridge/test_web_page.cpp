// The bridge's own web page: its files as the server hands them out, and the
// page itself in a real headless Chromium driving the real bridge.
#include <gtest/gtest.h>

#include <fstream>

#include "browser_script.h"
#include "program_fixture.h"
#include "test_paths.h"

TEST_F(ProgramTest, PageFilesHaveTheirTypesAndCaching) {
  ASSERT_TRUE(start(false));
  struct Case {
    const char* path;
    const char* type;
    const char* cache;
  } cases[] = {{"/", "text/html; charset=utf-8", "no-cache"},
               {"/index.html", "text/html; charset=utf-8", "no-cache"},
               {"/icon.svg", "image/svg+xml", "public, max-age=86400"},
               {"/lockup.svg", "image/svg+xml", "public, max-age=86400"},
               {"/apple-touch-icon.png", "image/png", "public, max-age=86400"}};
  for (const Case& c : cases) {
    auto r = client->Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 200) << c.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.path;
    EXPECT_EQ(r->get_header_value("Cache-Control"), c.cache) << c.path;
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << c.path;
    std::string etag = r->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    auto again = client->Get(c.path, {{"If-None-Match", etag}});
    EXPECT_EQ(again->status, 304) << c.path;
    EXPECT_TRUE(again->body.empty());
    auto head = client->Head(c.path);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
  }
  EXPECT_EQ(client->Get("/apple-touch-icon.png")->body.substr(1, 3), "PNG");
  auto page = client->Get("/");
  EXPECT_NE(page->body.find("<title>Orva Bridge</title>"), std::string::npos);
  std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
  // Only the page's own script runs: it is named by its hash.
  EXPECT_NE(policy.find("script-src 'sha256-"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("unsafe-inline'; style"), std::string::npos) << policy;
  auto missing = client->Get("/nothing.js");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(ProgramTest, JogCancelSendsGrblsRealtimeByte) {
  ASSERT_TRUE(start());
  fake->setState("Jog");
  auto r = client->Post("/api/jog/cancel", "", "text/plain");
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_TRUE(fake->waitFor([&] { return fake->events().find('J') != std::string::npos; }));
  // Not a line: nothing queues behind the jog it cancels.
  for (const auto& l : fake->lines()) EXPECT_EQ(l.find("$J"), std::string::npos);
  auto cross = client->Post("/api/jog/cancel", {{"Origin", "http://elsewhere.example"}}, "", "text/plain");
  EXPECT_EQ(cross->status, 403);
}

TEST_F(ProgramTest, JogCancelWithoutALaser) {
  fake->unplug();
  ASSERT_TRUE(start(false));
  auto r = client->Post("/api/jog/cancel", "", "text/plain");
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(json::parse(r->body)["error"], "no laser is connected to the bridge");
}

TEST_F(ProgramTest, PageDrivesTheLaserInABrowser) {
  ASSERT_TRUE(haveBrowser()) << kNeedsBrowser;
  writeConfig({{"serialPort", fake->port()},
               {"baud", 115200},
               {"name", "Workshop laser <img id=\"injected\" src=x>"},
               {"setupDone", true}});
  ASSERT_TRUE(start());
  fake->setAutoConsume(false);
  auto stopped = [&] {
    json j = machineJob();
    return j.is_object() && j["state"] == "stopped";
  };

  // Another site on another port of this machine, whose page tries to drive
  // the bridge from the browser.
  httplib::Server other;
  const std::string bridgeUrl = "http://127.0.0.1:" + std::to_string(port);
  other.Get("/attack.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!doctype html><title>attack</title><script>\n"
        "const b = " +
            json(bridgeUrl).dump() +
            ";\n"
            "const post = (path, body) => fetch(b + path, {method: 'POST', mode: 'no-cors',\n"
            "  headers: {'Content-Type': 'text/plain'}, body}).catch(() => {});\n"
            "(async () => {\n"
            "  await post('/api/job/pause', '');\n"
            "  await post('/api/stop', '');\n"
            "  await post('/api/command', '{\"line\":\"$I\"}');\n"
            "  let read = 'open';\n"
            "  try { await fetch(b + '/api/status'); } catch (e) { read = 'blocked'; }\n"
            "  document.title = 'done read:' + read;\n"
            "})();\n</script>",
        "text/html");
  });
  int otherPort = other.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { other.listen_after_bind(); });

  auto gcode = dir / "plate.gcode";
  std::ofstream(gcode) << jobText(40);
  auto shot = std::filesystem::path(orva_test::binDir()) / "bridge_web_page.png";
  // The laser takes no job lines, so the job stays on while the page pauses
  // and resumes it; once it is stopped the laser answers again, for the
  // console lines that follow.
  std::thread unblock([&] {
    fake->waitFor([&] { return stopped(); }, std::chrono::seconds(120));
    fake->setAutoConsume(true);
  });
  const auto [output, passed] = runBrowserScript(
      "web_page_drive.py", {bridgeUrl, "http://127.0.0.1:" + std::to_string(otherPort), gcode.string(), shot.string()});
  if (!stopped()) fake->setAutoConsume(true);
  unblock.join();
  other.stop();
  serving.join();
  ASSERT_TRUE(passed) << output;
  EXPECT_NE(output.find("ok done"), std::string::npos) << output;

  // What reached the laser: the job's lines, one hold and one resume from
  // the page's buttons, the stop's reset, the jog and its cancel and the
  // unlock; nothing from the other site.
  json job = machineJob();
  EXPECT_EQ(job["name"], "plate.gcode");
  EXPECT_EQ(job["total"], 40);
  EXPECT_GT(job["sent"], 0);
  std::vector<std::string> lines = fake->lines();
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("$J=G91G21Y10F3000"));
  EXPECT_TRUE(has("$X"));
  EXPECT_FALSE(has("$I"));
  std::string events = fake->events();
  EXPECT_EQ(std::count(events.begin(), events.end(), '~'), 1) << events;
  EXPECT_NE(events.find('R'), std::string::npos);
  EXPECT_NE(events.find('J'), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(shot));
}
