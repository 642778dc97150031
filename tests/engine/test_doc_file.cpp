// The design file: every number that enters the design can be saved and read
// back, the file is written after the reply in the order of the edits, and a
// failed save keeps the old file and is answered.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "command_table.h"
#include "doc/design_file.h"
#include "doc_fixture.h"
#include "fixtures/import_helpers.h"
#include "test_paths.h"

// Drives the engine through commands and compares the design in memory, the bytes on disk and what
// a new "open" returns. Replies come before the file is written, so a test that reads the file
// calls waitForSave first. The engine is one shared instance, and the tests that edit through it
// start from an "open" that replaces the design left before. The last test uses a separate
// process, to which this environment is handed on, because its subject is how a process ends.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
using namespace orva::test;

namespace {

class DesignFile : public DocTest {
 protected:
  // The file the fixture's design is kept in; save errors are expected to name this path.
  fs::path path() const { return dir_ / "design.orva"; }
  static std::string slurp(const fs::path& p) {
    // Binary mode keeps the bytes as they are, so two results can be compared exactly. A file that
    // can't be opened gives an empty string, on which json::parse throws.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The design as the file on disk holds it, read by a fresh "open".
  json reopened() {
    // The reply to an edit may come before its save, so the pending save is let finish before the
    // file is opened.
    orva::EngineState::instance().waitForSave();
    ok({{"cmd", "open"}, {"path", path().string()}});
    return snapshot();
  }
  // 100 mm across 100 viewBox units makes one unit one millimetre, so width="1e12" asks for 1e12
  // mm.
  static std::string svg(const std::string& body) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100">)" + body +
           "</svg>";
  }
  // DXF is pairs of lines, a group code and then its value. $INSUNITS 4 means millimetres. The
  // entities must start with their own "0" line and end with a newline, or the closing "0" and
  // "ENDSEC" would be read out of step.
  static std::string dxf(const std::string& entities) {
    return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
  }
};

// 1e308 is close to the largest double, so a span from -1e308 to 1e308 overflows to infinity,
// which JSON can't hold. A case passes if the import is refused without a trace, or if it is taken
// and the saved file gives the same design.
TEST_F(DesignFile, ImportOfHugeNumbersIsRefusedOrSavesAndReopens) {
  struct Case {
    std::string name, kind, bytes;
    // False for the arc alone: its ends are 10 mm apart, so a reader may draw a small, nearly
    // straight curve despite the radius of 1e308, or refuse it.
    bool mustRefuse;  // spans more than the design can hold, whatever the reader makes of it
  } cases[] = {
      {"rect 1e308", "svg", svg(R"(<rect width="1e308" height="1e308"/>)"), true},
      {"path 1e308", "svg", svg(R"(<path d="M 1e308 1e308 L -1e308 -1e308" stroke="black"/>)"), true},
      {"arc radius 1e308", "svg", svg(R"(<path d="M 0 0 A 1e308 1e308 0 0 1 10 0" stroke="black"/>)"), false},
      {"circle radius 1e308", "svg", svg(R"(<circle cx="0" cy="0" r="1e308"/>)"), true},
      {"rect 1e12 mm", "svg", svg(R"(<rect width="1e12" height="10"/>)"), true},
      {"DXF line 1e308", "dxf", dxf("0\nLINE\n8\n0\n10\n-1e308\n20\n-1e308\n11\n1e308\n21\n1e308\n"), true},
      {"DXF circle 1e308", "dxf", dxf("0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n1e308\n"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new design for each case, so that an import that was accepted doesn't count in the next
    // one.
    open({{"a"}});
    const json before = snapshot();
    const std::string refusal = importError(c.kind, c.bytes);
    if (!refusal.empty()) {
      EXPECT_EQ(snapshot(), before);
      continue;
    }
    EXPECT_FALSE(c.mustRefuse) << "imported";
    const json after = snapshot();
    // A number that had turned infinite would not come back from JSON as itself, so this
    // comparison would fail.
    EXPECT_EQ(reopened(), after);
  }
}

TEST_F(DesignFile, RefusalOfAHugeDrawingSaysWhy) {
  open({});
  // 1e12 mm is a million times the limit of a kilometre, which is 1e6 mm.
  const std::string e = importError("svg", svg(R"(<rect width="1e12" height="10"/>)"));
  EXPECT_NE(e.find("more than a kilometre across"), std::string::npos) << e;
}

TEST_F(DesignFile, EditsThatWouldPutAShapeBeyondReachAreRefused) {
  // Gives a 10 × 10 box at the origin with one field replaced: place("x", 1e12) moves it far off,
  // place("width", 1e300) stretches it where it stands.
  auto place = [](const char* key, double value) {
    json p = {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"rotation", 0}};
    p[key] = value;
    return json{{"a", p}};
  };
  // "just beyond" tests the far edge, not the origin: x = 1e6 - 5 is inside the limit, but with
  // the width of 10 the box ends at 1e6 + 5.
  struct Case {
    std::string name;
    json request;
  } cases[] = {
      {"far x", {{"cmd", "setPlacements"}, {"placements", place("x", 1e12)}}},
      {"huge width", {{"cmd", "setPlacements"}, {"placements", place("width", 1e300)}}},
      {"just beyond", {{"cmd", "setPlacements"}, {"placements", place("x", 1e6 - 5)}}},
      {"stroke", {{"cmd", "stroke"}, {"points", {{1e308, 0}, {-1e308, 0}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open({{"a"}});
    const json before = snapshot();
    const std::string e = error(c.request);
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(snapshot(), before);
  }
  // A shape right at the limit is kept, saved and read back.
  open({{"a"}});
  // The right edge lands on 1e6 - 10 + 10 = 1e6 exactly, so the limit itself is still allowed.
  ok({{"cmd", "setPlacements"}, {"placements", place("x", 1e6 - 10)}});
  const json atLimit = snapshot();
  EXPECT_EQ(reopened(), atLimit);
}

TEST_F(DesignFile, ReplacingWithAFarShapeIsRefusedButTheKeptFileOpens) {
  open({{"a"}});
  json far = snapshot();
  // 5e6 mm is five kilometres. The file is written by the test, since setPlacements would refuse
  // such a position.
  far["shapes"][0]["placement"]["x"] = 5e6;
  const fs::path file = dir_ / "far.orva";
  std::ofstream(file) << far.dump();
  const json before = snapshot();
  // The "file:" prefix has the command read the design from that path instead of from the request.
  const std::string e = error({{"cmd", "replaceDesign"}, {"data", "file:" + file.string()}});
  EXPECT_NE(e.find("more than a kilometre off the bed"), std::string::npos) << e;
  EXPECT_EQ(snapshot(), before);
  // The file a design is kept in opens whatever an older version let in.
  json v = ok({{"cmd", "open"}, {"path", file.string()}});
  EXPECT_EQ(v["shapes"].size(), 1u);
}

// Calls the serialiser directly, without the engine. The JSON library writes NaN and infinity as
// null, so without a check the number would be lost silently; an exception is expected instead.
TEST_F(DesignFile, ANumberTheFileCouldNotReadBackIsNeverWritten) {
  orva::Document d = orva::defaultDocument();
  orva::Shape s;
  s.id = "S1";
  s.rev = "1";
  s.kind = "path";
  s.geometry = orva::makeGeometry({}, 10, 10);
  s.placement = {0, 0, 10, 10, 0};
  // The bad number sits inside free-form JSON, so the check has to look into nested values and not
  // just the numeric fields of a shape.
  s.text = json{{"size", NAN}};
  d.shapes.push_back(std::make_shared<const orva::Shape>(s));
  EXPECT_THROW(orva::designFileText(d), orva::CommandError);
  // The first fault is cleared, so the second exception can come only from the infinite x.
  s.text = nullptr;
  s.placement.x = INFINITY;
  d.shapes[0] = std::make_shared<const orva::Shape>(s);
  EXPECT_THROW(orva::designFileText(d), orva::CommandError);
}

TEST_F(DesignFile, BadNumberInTheOpenDesignKeepsTheOldFileAndIsAnswered) {
  open({{"a"}, {"b", 20}});
  ok({{"cmd", "setPlacements"}, {"placements", {{"a", {{"x", 3}, {"y", 0}, {"width", 10}, {"height", 10}}}}}});
  // The good file has to be complete before it is read as the reference for the comparison below.
  orva::EngineState::instance().waitForSave();
  const std::string good = slurp(path());
  // Nothing the commands accept makes such a number; this puts one in behind
  // their back, as a fault in some edit would.
  orva::EngineState::instance().applyEverywhere([](orva::Document& d) {
    // Shapes are held as shared pointers to const, so a changed copy takes the old one's place.
    orva::Shape s = *d.shapes[0];
    s.extra = json{{"scale", NAN}};
    d.shapes[0] = std::make_shared<const orva::Shape>(s);
  });
  // Without this wait the file could be compared before the save had been tried, and the next
  // command could be answered before the failure was known.
  orva::EngineState::instance().waitForSave();
  EXPECT_EQ(slurp(path()), good);
  // Selecting is no edit of the shapes, yet its reply carries the save failure, so the user hears
  // of it at the next command of any of these kinds.
  const std::string e = error({{"cmd", "selectAll"}});
  EXPECT_NE(e.find("Can't save the design to " + path().string()), std::string::npos) << e;
  EXPECT_NE(e.find("not finite"), std::string::npos) << e;
}

TEST_F(DesignFile, BurstOfEditsEndsWithTheLastDesignOnDisk) {
  open({{"a"}, {"b", 20}});
  // Odd steps move "a" and even ones "b", with no wait between them. The end is "a" at (59, 118)
  // and "b" at (60, 120), so a file that missed either of the last two edits differs.
  for (int i = 1; i <= 60; ++i)
    ok({{"cmd", "setPlacements"},
        {"placements", {{i % 2 ? "a" : "b", {{"x", i}, {"y", 2 * i}, {"width", 10}, {"height", 10}}}}}});
  const json last = snapshot();
  orva::EngineState::instance().waitForSave();
  EXPECT_EQ(json::parse(slurp(path())), last);
  // The temporary file beside the design has to be gone once the save is over.
  EXPECT_FALSE(fs::exists(dir_ / "design.orva.tmp"));
}

TEST_F(DesignFile, OpenAfterEditsReadsTheLastOne) {
  open({{"a"}});
  for (int i = 1; i <= 30; ++i)
    ok({{"cmd", "setPlacements"}, {"placements", {{"a", {{"x", i}, {"y", 0}, {"width", 10}, {"height", 10}}}}}});
  // There is no waitForSave here on purpose: "open" itself must give the design of edit 30, even
  // if its save was still pending.
  json v = ok({{"cmd", "open"}, {"path", path().string()}});
  EXPECT_EQ(v["shapes"][0]["placement"]["x"], 30);
}

TEST_F(DesignFile, ColouredLinesReadBackWithTheirColours) {
  json d = ok({{"cmd", "design"}});
  // The middle line has no colour. If colours were stored without keeping the gap, the blue of the
  // third line would move up to the second.
  d["shapes"] = {{{"id", "a"},
                  {"rev", "1"},
                  {"kind", "drawing"},
                  {"name", "Art"},
                  {"placement", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"rotation", 0}}},
                  {"localSize", {10, 10}},
                  {"lines",
                   {{{"points", {0, 0, 10, 0}}, {"layer", "L1"}, {"closed", false}, {"colour", "#ff0000"}},
                    {{"points", {0, 10, 10, 10}}, {"layer", "L1"}, {"closed", false}},
                    {{"points", {0, 5, 10, 5}}, {"layer", "L1"}, {"closed", false}, {"colour", "#0000ff"}}}}}};
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before "open" reads it.
  std::ofstream(path()) << d.dump();
  ok({{"cmd", "open"}, {"path", path().string()}});
  // An edit makes the engine write the file itself; otherwise the reopening below would just read
  // the text written by this test.
  ok({{"cmd", "setPlacements"}, {"placements", {{"a", {{"x", 5}, {"y", 0}, {"width", 10}, {"height", 10}}}}}});
  const json before = snapshot();
  EXPECT_EQ(before["shapes"][0]["lines"][2]["colour"], "#0000ff");
  EXPECT_EQ(reopened(), before);
}

TEST_F(DesignFile, FailedSaveKeepsTheOldFileAndIsAnsweredByTheNextEdit) {
  open({{"a"}});
  auto move = [](double x) {
    return json{{"cmd", "setPlacements"}, {"placements", {{"a", {{"x", x}, {"y", 0}, {"width", 10}, {"height", 10}}}}}};
  };
  ok(move(1));
  orva::EngineState::instance().waitForSave();
  const std::string saved = slurp(path());
  // The temporary file can't be made: a folder stands in its place.
  fs::create_directory(dir_ / "design.orva.tmp");
  ok(move(2));  // answered before the file is written
  // After this wait the failure is known to the engine, so the next edit can be refused because of
  // it.
  orva::EngineState::instance().waitForSave();
  EXPECT_EQ(slurp(path()), saved);
  // Memory is ahead of the disk here: the snapshot has x = 2 while the file still has x = 1.
  const json before = snapshot();
  const std::string e = error(move(3));
  EXPECT_NE(e.find("Can't save the design to " + path().string()), std::string::npos) << e;
  EXPECT_NE(e.find("This change was not made."), std::string::npos) << e;
  EXPECT_EQ(snapshot(), before);
  // Told once; once the file can be written again the newest design reaches it.
  fs::remove(dir_ / "design.orva.tmp");
  // The failure was answered by the refused move to 3, so this edit is accepted, and its save
  // carries x = 4 to the file.
  ok(move(4));
  const json last = snapshot();
  EXPECT_EQ(reopened(), last);
}

// The program's end waits for the last save: a separate process opens a
// design through the library, edits it and ends without a pause.
TEST_F(DesignFile, ExitWaitsForTheLastSave) {
  const fs::path file = dir_ / "exit.orva";
  std::vector<std::string> args = {orva_test::inBin("engine_save_on_exit"), orva_test::inBin("liborva_ffi.so"),
                                   file.string(), "40"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must stay unchanged until the process is
  // started. The list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, with 0 for success, and takes the program as a
  // path without searching PATH.
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit code has a meaning only after a normal exit; a process ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  json saved = json::parse(slurp(file));
  EXPECT_EQ(saved["bed"]["width"], 140);
  EXPECT_FALSE(fs::exists(dir_ / "exit.orva.tmp"));
}

}  // namespace
