// The bridge's pure rules, as tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "config_store.h"
#include "grbl_text.h"
#include "job.h"
#include "lenient_json.h"
#include "log.h"
#include "wire_json.h"

using namespace bridge;

// A code without a text falls back to "code N", so error 24 and alarm 7 still give the user a
// number to look up instead of an empty string.
TEST(GrblText, DescribeKnownAndUnknownCodes) {
  EXPECT_EQ(describe(grbl::CodeKind::error, 22), "feed rate not set");
  EXPECT_EQ(describe(grbl::CodeKind::error, 24), "code 24");
  EXPECT_EQ(describe(grbl::CodeKind::alarm, 1), "hard limit hit — home the machine");
  EXPECT_EQ(describe(grbl::CodeKind::alarm, 7), "code 7");
}

TEST(GrblText, CleanLine) {
  // Comments and blanks go, and what is left is put in upper case. An unclosed bracket runs to the
  // end of the line. A line that is just "%" between blanks becomes empty, but "%%" stays as it
  // is. Upper case reaches beyond ASCII ("ä" gives "Ä"), and the invalid byte 0xff comes out as
  // the three bytes of U+FFFD, so a cleaned line can hold more bytes than the raw one.
  const std::pair<std::string, std::string> cases[] = {
      {"g1 x10 (move) y2.5 ; go", "G1X10Y2.5"},
      {"$j=g91 x1 f600", "$J=G91X1F600"},
      {"%", ""},
      {" % ", ""},
      {"( only a comment )", ""},
      {"M3 S1000 (unclosed", "M3S1000"},
      {"G0 X1\r", "G0X1"},
      {"\tg0\tx1", "G0X1"},
      {"G1 (a)(b) X2", "G1X2"},
      {"; all comment", ""},
      {"ä", "Ä"},
      {"g0 \xff", "G0\xEF\xBF\xBD"},
      {"%%", "%%"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanLine(in), out) << in;
}

TEST(GrblText, PrepareJobLimitsAndNumbering) {
  // A pair on either side of the limit: "G1X" is 3 characters, so 76 digits make 79, which is
  // accepted, and 77 make 80, which is refused.
  std::string line79 = "G1X" + std::string(76, '1');
  std::string line80 = "G1X" + std::string(77, '1');
  ASSERT_EQ(line79.size(), 79u);
  struct Case {
    std::string text;
    std::string error;
    size_t lines;
  } cases[] = {
      {line79, "", 1},
      {line80, "line 1 is longer than GRBL accepts (79 characters)", 0},
      {"\n\n" + line80 + "\n", "line 3 is longer than GRBL accepts (79 characters)", 0},
      {"G0X1\n" + line80 + "\n" + line80, "line 2 is longer than GRBL accepts (79 characters)", 0},
      // Blanks and comments don't count towards the limit.
      {"G1 X" + std::string(75, '1') + " (a long comment that makes it long)", "", 1},
      {"(just)\n\n; comments\r\n%\n", "there's no G-code in it", 0},
      {"", "there's no G-code in it", 0},
      {"G0 X1\r\nG1 Y2\r\n\r\nM5", "", 3},
  };
  for (const auto& c : cases) {
    PreparedJob job = prepareJob(c.text);
    EXPECT_EQ(job.error, c.error) << c.text;
    EXPECT_EQ(job.lines.lineCount(), c.lines) << c.text;
  }
  EXPECT_EQ(prepareJob("g0 x1\nm5").lines.lines(), (std::vector<std::string>{"G0X1", "M5"}));
}

TEST(GrblText, PreparingInChunksGivesTheSameJob) {
  const std::string text = "g0 x1 (a comment\r\n\n  m3 s100 ; power\r\nG1 X2\n(only)\nG1X" + std::string(77, '1');
  PreparedJob whole = prepareJob(text);
  // The cut runs over all positions, both ends included, so it falls inside a comment, between \r
  // and \n and within the long last line, and one piece is empty at either end. The preparer
  // therefore has to carry a half-read line from one add() to the next. The text has no final
  // newline, so finish() must deal with the last line.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    JobPreparer p;
    p.add(std::string_view(text).substr(0, cut));
    p.add(std::string_view(text).substr(cut));
    PreparedJob chunked = p.finish();
    EXPECT_EQ(chunked.error, whole.error) << cut;
    EXPECT_EQ(chunked.lines.lines(), whole.lines.lines()) << cut;
  }
  EXPECT_EQ(whole.error, "line 6 is longer than GRBL accepts (79 characters)");
  // One line as large as a whole upload is refused without being kept.
  JobPreparer huge;
  huge.add("G0 X1\n(");
  // Three halves of the raw limit, all blanks inside a comment. Cleaning would leave nothing of
  // this line, so it is the limit on raw bytes that refuses it, with the same message as for a
  // long cleaned line. The good line that follows doesn't clear the error.
  for (int i = 0; i < 3; ++i) huge.add(std::string(kMaxRawLineBytes / 2, ' '));
  huge.add(")\nG0 X2\n");
  EXPECT_EQ(huge.finish().error, "line 2 is longer than GRBL accepts (79 characters)");
}

TEST(GrblText, RealtimeBytesOutsideCommentsRefuseTheJob) {
  // The middle of the message is the same for jobs and for the console; the words before it
  // differ, since a job names the line and the console says "it".
  const std::string act = " holds a control character GRBL acts on at once (";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"G0X1\x18", "line 1" + act + "0x18, soft reset)"},
      {"G0\n\nG1X3!", "line 3" + act + "!, feed hold)"},
      {"G1 X~2", "line 1" + act + "~, cycle start)"},
      {"G1 X2 ?", "line 1" + act + "?, status report)"},
      {"G1 X\xC3\xA9", "line 1" + act + "0xC3: GRBL takes every byte from 0x80 up as a command)"},
      {"G1 X1 \x85", "line 1" + act + "0x85: GRBL takes every byte from 0x80 up as a command)"},
      // In comments they never reach the laser: cleaning drops them.
      {"G0 X1 (hold! ~ ? caf\xC3\xA9 \x18) Y2", ""},
      {"G0 X1 ; what? caf\xC3\xA9!", ""},
      {"(\xC3\xA9tape 1)\nG0 X1", ""},
  };
  // A job is either refused with no lines or accepted with at least one, and an accepted line
  // holds no byte that GRBL would act on at once. The check has to tell comments from code: "é"
  // after X is refused at its first byte, 0xC3, while the same letter in brackets or after a
  // semicolon is dropped with the comment.
  for (const auto& c : cases) {
    PreparedJob job = prepareJob(c.text);
    EXPECT_EQ(job.error, c.error) << c.text;
    EXPECT_EQ(job.lines.empty(), !c.error.empty()) << c.text;
    for (const std::string& l : job.lines.lines()) EXPECT_EQ(realtimeByteIn(l), "") << l;
  }
  EXPECT_EQ(prepareJob("G0 X1 (hold!) Y2").lines.lines(), (std::vector<std::string>{"G0X1Y2"}));
  // An empty string means the console line may be sent. The "!" in the second line sits in a
  // comment, so it is no reason to refuse it.
  EXPECT_EQ(consoleLineRefusal("\x18"), "that command can't be sent: it" + act + "0x18, soft reset)");
  EXPECT_EQ(consoleLineRefusal("$H (home!)"), "");
}

TEST(JobText, LinesComeBackInOrderAcrossBlocks) {
  std::vector<std::string> lines;
  // The tail of 0 to 69 fives varies the line length, so block ends don't keep falling at the same
  // place in a line. Together the lines come to about 1.77 million bytes, past the 1048576 checked
  // below.
  for (int i = 0; i < 40000; ++i) lines.push_back("G1X" + std::to_string(i) + "Y" + std::string(i % 70, '5'));
  JobText text(lines);
  EXPECT_EQ(text.lineCount(), lines.size());
  // Each line counts one byte more than its text, for the newline that next() gives back with it.
  size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size() + 1;
  EXPECT_EQ(text.bytes(), bytes);
  EXPECT_GT(bytes, size_t{1} << 20) << "the lines must fill more than one block";
  JobText::Position at;
  // The caller holds the position, and next() moves it on. An empty result can mark the end
  // without doubt because even an empty line would come back as "\n".
  for (const auto& l : lines) ASSERT_EQ(text.next(at), l + "\n");
  EXPECT_TRUE(text.next(at).empty());
}

TEST(GrblText, ParseStatus) {
  // GRBL sends the work offset in some reports and not in others, so the caller keeps it between
  // calls: wcoIn is what was known before the line, wcoOut what must be known after it. Machine
  // position is work position plus offset. In the first case WCO comes after MPos and still
  // counts, 10 - 1 = 9 and 20 - 2 = 18; in the second the offset is the remembered one, 5 + 1 = 6
  // and 5 + 2 = 7.
  struct Case {
    std::string line;
    Wco wcoIn;
    bool ok;
    std::string state;
    std::array<double, 3> mpos, wpos;
    double feed, power;
    Wco wcoOut;
  } cases[] = {
      {"<Idle|MPos:10.000,20.000,0.000|FS:0,0|WCO:1.000,2.000,0.000>",
       {0, 0, 0},
       true,
       "Idle",
       {10, 20, 0},
       {9, 18, 0},
       0,
       0,
       {1, 2, 0}},
      {"<Run|WPos:5,5,0|FS:1200,300>", {1, 2, 0}, true, "Run", {6, 7, 0}, {5, 5, 0}, 1200, 300, {1, 2, 0}},
      {"<Idle|MPos:1,x,3>", {0, 0, 0}, true, "Idle", {1, 3, 0}, {1, 3, 0}, 0, 0, {0, 0, 0}},
      {"<Hold:0|MPos:1,2,3|F:500>", {0, 0, 0}, true, "Hold:0", {1, 2, 3}, {1, 2, 3}, 500, 0, {0, 0, 0}},
      {"<Alarm|MPos:inf,nan,2|FS:nan,inf>", {0, 0, 0}, true, "Alarm", {2, 0, 0}, {2, 0, 0}, 0, 0, {0, 0, 0}},
      {"<Idle|Bf:15,128|Ln:3>", {1, 1, 1}, true, "Idle", {0, 0, 0}, {0, 0, 0}, 0, 0, {1, 1, 1}},
      {"<Idle", {0, 0, 0}, false, "", {0, 0, 0}, {0, 0, 0}, 0, 0, {0, 0, 0}},
      {"Idle>", {0, 0, 0}, false, "", {0, 0, 0}, {0, 0, 0}, 0, 0, {0, 0, 0}},
  };
  // Numbers that can't be read or aren't finite are skipped and the later ones move up, so "1,x,3"
  // gives {1, 3, 0} and "inf,nan,2" gives {2, 0, 0}. A report without a position leaves both
  // positions at zero, whatever the offset is. F alone sets the feed and leaves the power at 0.
  for (const auto& c : cases) {
    Wco wco = c.wcoIn;
    Status st;
    EXPECT_EQ(parseStatus(c.line, wco, st), c.ok) << c.line;
    // After a failed parse the status and the offset aren't compared; the result false is all
    // these cases check.
    if (!c.ok) continue;
    EXPECT_EQ(st.state, c.state) << c.line;
    EXPECT_EQ(st.mpos, c.mpos) << c.line;
    EXPECT_EQ(st.wpos, c.wpos) << c.line;
    EXPECT_EQ(st.feed, c.feed) << c.line;
    EXPECT_EQ(st.power, c.power) << c.line;
    EXPECT_EQ(wco, c.wcoOut) << c.line;
  }
}

TEST(LenientJson, ReadsLikeARecordDecoder) {
  // `whole` decides whether text after the object is an error; a missing closing brace is one
  // either way. Keys match in any case, and of two that match the later one wins. A null value, or
  // null as the whole document, leaves the target as it was, here empty.
  struct Case {
    std::string text;
    bool whole;
    bool ok;
    std::string line;
  } cases[] = {
      {R"({"line":"G0"})", false, true, "G0"},
      {R"({"LINE":"$I"})", false, true, "$I"},
      {R"({"line":"a","Line":"b"})", false, true, "b"},
      {R"({"Line":"b","line":"a"})", false, true, "a"},
      {R"({"line":null})", false, true, ""},
      {R"({"other":5})", false, true, ""},
      {R"({"line":"G0"} trailing)", false, true, "G0"},
      {R"({"line":"G0"} trailing)", true, false, ""},
      {R"(null)", false, true, ""},
      {R"({"line":5})", false, false, ""},
      {R"(["line"])", false, false, ""},
      {R"("text")", false, false, ""},
      {R"({"line":"G0")", false, false, ""},
      {"", false, false, ""},
      {"G0 X1", false, false, ""},
  };
  for (const auto& c : cases) {
    std::string line;
    bool ok = true;
    try {
      // The parse and the read share one try block, so a case counts as refused whether the text
      // is no JSON object or the field has the wrong type.
      LenientObject::parse(c.text, c.whole).read("line", line);
    } catch (const JsonError&) {
      ok = false;
    }
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(line, c.line) << c.text;
    }
  }
}

TEST(LenientJson, TypesOfFieldsAreChecked) {
  // Fields are decoded over the defaults, so a key that is absent or null keeps its default, as
  // cameraFocus keeps -1 below.
  auto decode = [](const std::string& text) {
    Config c = defaultConfig();
    decodeConfigOver(c, LenientObject::parse(text, true));
    return c;
  };
  EXPECT_EQ(decode(R"({"SERIALPORT":"COM5"})").serialPort, "COM5");
  EXPECT_EQ(decode(R"({"baud":250000})").baud, 250000);
  // Nothing is converted to fit: a number in quotes, a fraction, even 1.0 is refused for baud, and
  // so is 1 for a true/false field. 18446744073709551615 is the largest unsigned 64-bit value and
  // must be refused, not wrapped round to a negative rate.
  EXPECT_THROW(decode(R"({"baud":"115200"})"), JsonError);
  EXPECT_THROW(decode(R"({"baud":115200.5})"), JsonError);
  EXPECT_THROW(decode(R"({"baud":1.0})"), JsonError);
  EXPECT_THROW(decode(R"({"mqttCamera":1})"), JsonError);
  EXPECT_THROW(decode(R"({"baud":18446744073709551615})"), JsonError);
  EXPECT_THROW(decode(R"({"serialPort":"x")"), JsonError);
  EXPECT_EQ(decode(R"({"cameraFocus":null})").cameraFocus, -1);
}

TEST(LenientJson, WritesCompactWithEscapesAndShortNumbers) {
  Json j = Json::object();
  j["t"] = "<a>&\"\\\n\x01 \xE2\x80\xA8\xE2\x80\xA9 é";
  j["n"] = Json::array({400.0, 0.5, 1e21, 1e-7, -0.25, 123456789.0, 3});
  EXPECT_EQ(writeCompact(j),
            R"({"t":"\u003ca\u003e\u0026\"\\\n\u0001 \u2028\u2029 é","n":[400,0.5,1e+21,1e-7,-0.25,123456789,3]})");
  EXPECT_EQ(writeCompact(Json("\xff")), R"("\ufffd")");
}

TEST(Config, DefaultsAndFileForm) {
  Config c = defaultConfig();
  EXPECT_EQ(c.serialPort, "");
  EXPECT_EQ(c.baud, 0);
  EXPECT_EQ(c.httpAddr, ":8023");
  EXPECT_EQ(c.rawAddr, ":23");
  EXPECT_EQ(c.name.rfind("Orva Bridge on ", 0), 0u);
  EXPECT_EQ(c.cameraFocus, -1);
  EXPECT_TRUE(c.mqttCamera);
  EXPECT_FALSE(c.setupDone);
  c.name = "A<b>";
  std::string text = encodeConfigFile(c);
  // The 22 characters are the opening brace, the first key with its empty value and both newlines,
  // which also fixes the indent at two spaces.
  EXPECT_EQ(text.substr(0, 22), "{\n  \"serialPort\": \"\",\n");
  EXPECT_NE(text.find("\"name\": \"A\\u003cb\\u003e\",\n"), std::string::npos);
  const std::string tail = "  \"setupDone\": false\n}\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
  const char* keys[] = {"serialPort",   "baud",         "httpAddr",     "rawAddr",     "name",
                        "cameraDevice", "cameraWidth",  "cameraHeight", "cameraFocus", "mqttBroker",
                        "mqttUsername", "mqttPassword", "mqttPrefix",   "mqttCamera",  "setupDone"};
  // The search starts where the last key was found, so this checks the order of the keys too. The
  // quotes on both sides keep "name" from matching inside "mqttUsername".
  size_t at = 0;
  for (const char* k : keys) {
    size_t found = text.find(std::string("\"") + k + "\"", at);
    ASSERT_NE(found, std::string::npos) << k;
    at = found;
  }
}

TEST(Config, DefaultPathFollowsXdg) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied before the variable is changed, because setenv and unsetenv may invalidate
  // the pointer getenv gave.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  EXPECT_EQ(defaultConfigPath(), "/x/conf/orva-bridge/config.json");
  unsetenv("XDG_CONFIG_HOME");
  if (const char* home = std::getenv("HOME")) {
    EXPECT_EQ(defaultConfigPath(), std::string(home) + "/.config/orva-bridge/config.json");
  }
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

// Gives a test a folder of its own, named after the process and the test, so runs side by side
// don't meet. The folder isn't created here: some tests need it missing to see the store make it,
// and the others create it themselves.
class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("orva-store-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
  }
  void TearDown() override {
    // Owner rights are added first so that a folder a test has locked can still be emptied. This
    // call throws if the folder doesn't exist, so a test has to leave it in place.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(dir);
  }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts regular files directly in the folder, not folders or what they hold. The tests use it
  // to show that a save left no temporary file behind.
  size_t filesIn(const std::filesystem::path& p) {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(p)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  std::filesystem::path dir;
};

TEST_F(ConfigStoreTest, MissingFileIsCreatedWithDefaultsOwnerOnly) {
  // Neither the test folder nor "sub" exists yet, so the load has to create both before it can
  // write the file.
  auto path = dir / "sub" / "config.json";
  std::string error;
  auto store = ConfigStore::load(path, error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(read(path), encodeConfigFile(defaultConfig()));
  auto perms = std::filesystem::status(path).permissions();
  // Exactly 0600: the settings include the MQTT password, so neither group nor others may read the
  // file.
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ConfigStoreTest, LoadsLenientlyAndDropsUnknownKeysAtNextSave) {
  std::filesystem::create_directories(dir);
  auto path = dir / "config.json";
  std::ofstream(path) << R"(  {"SERIALPORT": "COM5", "extra": [1, 2], "baud": null}  )";
  std::string error;
  auto store = ConfigStore::load(path, error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(store->get().serialPort, "COM5");
  EXPECT_EQ(store->get().baud, 0);
  EXPECT_EQ(store->get().httpAddr, ":8023");
  // An empty string means the save worked. The file is written anew from the fields of Config, so
  // a key that has no field, such as "extra", is gone afterwards.
  ASSERT_EQ(store->update([](Config& c) { c.baud = 9600; }), "");
  std::string text = read(path);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(filesIn(dir), 1u);
}

TEST_F(ConfigStoreTest, BadFilesFailTheLoad) {
  std::filesystem::create_directories(dir);
  auto path = dir / "config.json";
  // A wrong type, a missing brace, a second object after the first and an array instead of an
  // object. The third shows that a settings file must be one whole document, with nothing but
  // blanks around it.
  for (const char* text : {R"({"baud": "115200"})", R"({"serialPort": "COM5")", R"({} {})", "[]"}) {
    std::ofstream(path) << text;
    std::string error;
    EXPECT_FALSE(ConfigStore::load(path, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST_F(ConfigStoreTest, OnlyARegularFileOfAtMostOneMegabyteIsRead) {
  std::filesystem::create_directories(dir);
  auto fifo = dir / "fifo.json";
  // Opening a FIFO to read normally waits for a writer, and there is none here, so a load that did
  // so before looking at the file's type would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto big = dir / "big.json";
  // The text around the name adds 12 bytes, so this file is 12 over the limit; the later one, with
  // 20 fewer letters, is 8 under it and loads.
  std::ofstream(big) << "{\"name\": \"" << std::string(kMaxSettingsBytes, 'x') << "\"}";
  const std::pair<std::string, std::string> cases[] = {
      {fifo.string(), "read " + fifo.string() + ": it isn't a regular file"},
      {"/dev/zero", "read /dev/zero: it isn't a regular file"},
      {dir.string(), "read " + dir.string() + ": it isn't a regular file"},
      {big.string(), "read " + big.string() + ": it's larger than the 1 MB a settings file may be"},
  };
  for (const auto& [path, message] : cases) {
    std::string error;
    EXPECT_FALSE(ConfigStore::load(path, error)) << path;
    EXPECT_EQ(error, message);
  }
  std::ofstream(big) << "{\"name\": \"" << std::string(kMaxSettingsBytes - 20, 'x') << "\"}";
  std::string error;
  EXPECT_TRUE(ConfigStore::load(big, error)) << error;
}

TEST_F(ConfigStoreTest, ALinkedSettingsFileIsWrittenThroughToItsTarget) {
  std::filesystem::create_directories(dir / "real");
  std::ofstream(dir / "real" / "settings.json") << R"({"name": "Old"})";
  // The link's target is relative, so it is resolved from the link's own folder, not from the
  // directory the test runs in.
  std::filesystem::create_symlink("real/settings.json", dir / "config.json");
  std::string error;
  auto store = ConfigStore::load(dir / "config.json", error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(store->get().name, "Old");
  ASSERT_EQ(store->update([](Config& c) { c.name = "New"; }), "");
  // Renaming a new file onto the link's path would replace the link itself and leave the old
  // target unchanged, so both the link and the target's text are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "config.json"));
  std::ifstream in(dir / "real" / "settings.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"name\": \"New\""), std::string::npos) << text;
  EXPECT_EQ(filesIn(dir / "real"), 1u);
}

TEST_F(ConfigStoreTest, LeftOverTemporaryFilesAreRemovedAtStart) {
  std::filesystem::create_directories(dir);
  // Names with digits alone between ".config-" and ".json" are leftovers. 9876543210 doesn't fit
  // in 32 bits, so the length of the number must not matter; "x1" and other files are left alone.
  for (const char* name : {".config-123.json", ".config-9876543210.json", ".config-x1.json", "notes.txt"})
    std::ofstream(dir / name) << "{";
  std::ofstream(dir / "config.json") << "{}";
  std::string error;
  ASSERT_TRUE(ConfigStore::load(dir / "config.json", error)) << error;
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".config-x1.json", "config.json", "notes.txt"}));
}

TEST_F(ConfigStoreTest, FailedSaveChangesNothingAndTellsNobody) {
  auto path = dir / "config.json";
  std::string error;
  auto store = ConfigStore::load(path, error);
  ASSERT_TRUE(store);
  int calls = 0;
  store->onChange([&](const Config&, const Config&) { ++calls; });
  std::string before = read(path);
  // The folder's place taken by a file: the save cannot create its temporary file.
  ConfigStore blocked((dir / "plain" / "config.json").string(), store->get());
  std::ofstream(dir / "plain") << "x";
  // "plain" is now a file, so no folder of that name can be made for the settings. The new name
  // must not stay in memory when it didn't reach the disk, or get() would differ from the file.
  EXPECT_NE(blocked.update([](Config& c) { c.name = "New"; }), "");
  EXPECT_NE(blocked.get().name, "New");
  // And on the real file, a save that cannot write changes nothing either.
  std::filesystem::remove(path);
  std::filesystem::create_directories(path / "x");  // the rename cannot replace a non-empty folder
  EXPECT_NE(store->update([](Config& c) { c.name = "New"; }), "");
  EXPECT_NE(store->get().name, "New");
  // Listeners hear of a change after it is saved, so the failed update must not have called this
  // one.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(filesIn(dir), 1u);  // only "plain"; no temporary file left
  (void)before;
}

TEST_F(ConfigStoreTest, FailedRenameLeavesNoTemporaryFile) {
  std::filesystem::create_directories(dir / "config.json");  // a folder where the file should be
  // The store is built directly, since load() refuses a path that is a folder. A file can't be
  // renamed onto a folder, even an empty one, so the update fails at its last step, with the
  // temporary file already written and in need of removal.
  ConfigStore store((dir / "config.json").string(), defaultConfig());
  EXPECT_NE(store.update([](Config& c) { c.baud = 9600; }), "");
  EXPECT_EQ(filesIn(dir), 0u);
  EXPECT_EQ(store.get().baud, 0);
}

TEST_F(ConfigStoreTest, ListenersSeeOldAndNewInOrder) {
  ConfigStore store((dir / "c.json").string(), defaultConfig());
  std::vector<std::string> seen;
  // A listener gets the settings before and after the update. The second pair starts from "one",
  // which shows that the first update was in force by then.
  store.onChange([&](const Config& a, const Config& b) { seen.push_back(a.name + ">" + b.name); });
  ASSERT_EQ(store.update([](Config& c) { c.name = "one"; }), "");
  ASSERT_EQ(store.update([](Config& c) { c.name = "two"; }), "");
  EXPECT_EQ(seen, (std::vector<std::string>{defaultConfig().name + ">one", "one>two"}));
  EXPECT_EQ(read(dir / "c.json"), encodeConfigFile(store.get()));
}

TEST(Log, LineFormatAndTextForms) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 4;
  tm.tm_hour = 14;
  tm.tm_min = 3;
  tm.tm_sec = 7;
  // Months count from 0, so 4 is May. With -1 mktime works out summer time itself, and as the log
  // line is in local time too, the test gives the same text in any time zone.
  tm.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(formatLogLine("stopping", when), "2026/05/04 14:03:07 stopping\n");
  // quoted() adds quotes and escapes those inside; plain() adds none but still spells out control
  // bytes, so an escape sequence in a port name shows as text and doesn't act on the terminal.
  // Valid UTF-8 stays, and a stray byte is written as \xff.
  EXPECT_EQ(quoted("a \"b\"\n\\"), R"("a \"b\"\n\\")");
  EXPECT_EQ(quoted("é\x01\xff"), R"("é\x01\xff")");
  EXPECT_EQ(plain("COM3\r\n\x1b[2J"), R"(COM3\r\n\x1b[2J)");
  EXPECT_EQ(shortest(400), "400");
  EXPECT_EQ(shortest(0.5), "0.5");
  EXPECT_EQ(shortest(297.5), "297.5");
}

TEST(Job, NamesAreCleanedAndCapped) {
  // The escape byte goes but the "[31m" after it is printable and stays.
  EXPECT_EQ(cleanJobName("a\nb\x1b[31mc"), "ab[31mc");
  std::string longName;
  for (int i = 0; i < 250; ++i) longName += "é";
  // The cap counts characters, not bytes, so a two-byte letter is never cut in half.
  EXPECT_EQ(cleanJobName(longName).size(), 400u);  // 200 two-byte characters
  // The two bytes are U+0085, a control character beyond ASCII, and are dropped together.
  EXPECT_EQ(cleanJobName("x\xC2\x85y"), "xy");
}

TEST(WireJson, TimesAreRfc3339) {
  setenv("TZ", "UTC", 1);
  // The time zone belongs to the whole process, and a change to TZ is sure to take effect only
  // after tzset(), so it follows each change.
  tzset();
  auto base = std::chrono::system_clock::from_time_t(1777903387);  // 2026-05-04T14:03:07Z
  EXPECT_EQ(rfc3339(base), "2026-05-04T14:03:07Z");
  // The fraction loses its trailing zeros, and a whole second has none at all.
  EXPECT_EQ(rfc3339(base + std::chrono::milliseconds(500)), "2026-05-04T14:03:07.5Z");
  // In this notation -1 means one hour ahead of UTC. Summer time runs from the last Sunday in
  // March to the last in October, so in May the offset is +02:00 and 14:03:07 becomes 16:03:07.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(rfc3339(base + std::chrono::microseconds(123456)), "2026-05-04T16:03:07.123456+02:00");
  unsetenv("TZ");
  tzset();
}
