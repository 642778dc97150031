// The program's folder, where the engine library and the bridge are looked for.
#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>

#include "executable_folder.h"
#include "temp_folder.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {
// Runs a copy of the probe program placed in `folder`; its output.
std::string probeIn(const fs::path& folder, const QStringList& args) {
  const fs::path copy = folder / "probe";
  fs::copy_file(orva_test::inBin("folder_probe"), copy);
  QProcess probe;
  probe.setWorkingDirectory(QString::fromStdString(fs::temp_directory_path().string()));
  probe.start(QString::fromStdString(copy.string()), args);
  EXPECT_TRUE(probe.waitForFinished(60'000));
  EXPECT_EQ(probe.exitCode(), 0);
  return probe.readAllStandardOutput().toStdString();
}
}  // namespace

TEST(ExecutableFolder, IsTheProgramsFolderWhateverTheCurrentOne) {
  TempFolder elsewhere;
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere.path());
  const fs::path found = executableFolder();
  fs::current_path(before);
  EXPECT_EQ(found, fs::canonical(orva_test::binDir()));
}

TEST(ExecutableFolder, HoldsWhileTheProgramsFileIsReplaced) {
  TempFolder folder;
  const fs::path real = fs::canonical(folder.path());
  EXPECT_EQ(probeIn(real, {}), real.string());
  fs::remove(real / "probe");
  EXPECT_EQ(probeIn(real, {"--remove-self"}), real.string());
}
