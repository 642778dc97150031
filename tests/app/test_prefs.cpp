/*
 * Runs a settings store against real files in a temporary folder and compares what it answers from
 * memory with the exact text on disk, so indentation, key order and the final newline count too. A
 * missing, damaged or unwritable file must still leave the store usable, with values set later
 * readable from memory. The last test writes through the JSON file class directly.
 */
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "json_file.h"
#include "prefs.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

TEST(Prefs, MissingFileReadsEmptyAndIsNotWrittenUntilTheFirstSet) {
  TempFolder dir;
  Prefs prefs(dir / "settings.json");
  EXPECT_TRUE(prefs.get("frame.power").is_null());
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  prefs.set("frame.power", 5);
  EXPECT_EQ(readAll(dir / "settings.json"), "{\n  \"frame.power\": 5\n}\n");
}

TEST(Prefs, NullRemovesTheKeyFromTheFile) {
  TempFolder dir;
  Prefs prefs(dir / "settings.json");
  prefs.set("frame.power", 5);
  prefs.set("frame.power", nullptr);
  EXPECT_TRUE(prefs.get("frame.power").is_null());
  EXPECT_EQ(readAll(dir / "settings.json"), "{}\n");
}

TEST(Prefs, KeysKeepTheOrderTheyWereFirstStoredIn) {
  TempFolder dir;
  Prefs prefs(dir / "settings.json");
  prefs.set("text.size", 10);
  prefs.set("frame.speed", 3000);
  prefs.set("text.size", 12);
  EXPECT_EQ(readAll(dir / "settings.json"), "{\n  \"text.size\": 12,\n  \"frame.speed\": 3000\n}\n");
  // A second store on the same path starts from the file, so this shows that the order survives
  // loading as well as saving.
  Prefs again(dir / "settings.json");
  EXPECT_EQ(again.values().begin().key(), "text.size");
}

struct DamagedCase {
  const char* name;
  const char* content;
};

class PrefsDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(PrefsDamaged, IsSetAsideBeforeTheFirstWrite) {
  TempFolder dir;
  writeAll(dir / "settings.json", GetParam().content);
  Prefs prefs(dir / "settings.json");
  EXPECT_TRUE(prefs.values().empty());
  EXPECT_FALSE(fs::exists(dir / "settings.json.damaged"));  // reading alone changes nothing
  prefs.set("usb.on", true);
  EXPECT_EQ(readAll(dir / "settings.json.damaged"), GetParam().content);
  EXPECT_EQ(readAll(dir / "settings.json"), "{\n  \"usb.on\": true\n}\n");
  prefs.set("usb.port", "/dev/ttyUSB0");  // set aside once, not again
  EXPECT_FALSE(fs::exists(dir / "settings.json.damaged-2"));
}

// The list and the quoted text are valid JSON but not a map of keys, so they count as damaged just
// like the text cut short. An empty file does too, unlike a missing one.
INSTANTIATE_TEST_SUITE_P(Files, PrefsDamaged,
                         ::testing::Values(DamagedCase{"invalid", "{\"frame.power\": 5,"},
                                           DamagedCase{"list", "[1, 2, 3]"}, DamagedCase{"empty", ""},
                                           DamagedCase{"text", "\"hello\""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Prefs, AnEarlierDamagedCopyIsKept) {
  TempFolder dir;
  writeAll(dir / "settings.json.damaged", "old");
  writeAll(dir / "settings.json", "new{");
  Prefs prefs(dir / "settings.json");
  prefs.set("a", 1);
  EXPECT_EQ(readAll(dir / "settings.json.damaged"), "old");
  EXPECT_EQ(readAll(dir / "settings.json.damaged-2"), "new{");
}

// The folder stays writable here, so replacing the file by a rename would succeed; the file's own
// mode has to hold the write back. The compact text shows any rewrite, as the store writes
// indented.
TEST(Prefs, ReadOnlyFileIsLeftAloneAndTheValueLivesInMemory) {
  TempFolder dir;
  writeAll(dir / "settings.json", "{\"frame.speed\": 1200}");
  ::chmod((dir / "settings.json").c_str(), 0444);
  Prefs prefs(dir / "settings.json");
  EXPECT_EQ(prefs.number("frame.speed"), 1200);
  prefs.set("frame.speed", 900);  // no exception, nothing reported
  EXPECT_EQ(prefs.number("frame.speed"), 900);
  EXPECT_EQ(readAll(dir / "settings.json"), "{\"frame.speed\": 1200}");
}

namespace {

// Root writes through a folder's mode bits by its capabilities (CI runs as
// root). The check runs in a child that has given every capability up, so
// the folder is read-only to it whoever started the tests.
void giveUpCapabilities() {
  // Version 3 sets are 64 bits wide, passed as two structs of 32-bit halves, hence the array. All
  // zeros clear the effective, permitted and inheritable sets; pid 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, none) != 0) {
    std::perror("capset");
    // Status 2 is neither the 0 the test expects nor the 1 for a lost value, so a failed drop
    // cannot pass as a result.
    std::_Exit(2);
  }
}

}  // namespace

TEST(Prefs, ReadOnlyFolderLosesNothingInMemoryAndLeavesNoTemporaryFile) {
  TempFolder dir;
  fs::create_directory(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0555);
  // The block runs in a child process, so the parent keeps its capabilities. The child must end
  // itself with a status, as returning from the block would fail the test.
  EXPECT_EXIT(
      {
        giveUpCapabilities();
        Prefs prefs(dir / "ro" / "settings.json");
        prefs.set("text.family", "Helvetica");
        const bool kept = prefs.text("text.family") == "Helvetica";
        std::fputs(kept ? "kept in memory\n" : "lost\n", stderr);
        std::_Exit(kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "kept in memory");
  EXPECT_TRUE(fs::is_empty(dir / "ro"));
}

// A typed read does not convert: the number 1 is no flag and 3 is no text. The untyped read still
// gives the stored value.
TEST(Prefs, TypedReadsOfAnotherTypeReadAsAbsent) {
  TempFolder dir;
  writeAll(dir / "settings.json", "{\"frame.speed\": \"fast\", \"usb.on\": 1, \"text.family\": 3}");
  Prefs prefs(dir / "settings.json");
  EXPECT_FALSE(prefs.number("frame.speed"));
  EXPECT_FALSE(prefs.flag("usb.on"));
  EXPECT_FALSE(prefs.text("text.family"));
  EXPECT_EQ(prefs.get("frame.speed"), "fast");
}

TEST(JsonFile, WriteReplacesTheFileWholeAndKeepsItsPermissions) {
  TempFolder dir;
  writeAll(dir / "lasers.json", "{}");
  ::chmod((dir / "lasers.json").c_str(), 0600);
  JsonFile file(dir / "lasers.json");
  file.write(Json{{"profiles", Json::array()}, {"currentID", ""}});
  EXPECT_EQ(readAll(dir / "lasers.json"), "{\n  \"profiles\": [],\n  \"currentID\": \"\"\n}\n");
  struct stat st {};
  ::stat((dir / "lasers.json").c_str(), &st);
  // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left behind
}
