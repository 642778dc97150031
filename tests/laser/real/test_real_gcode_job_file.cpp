// Loading G-code files through the real engine library.
#include <gtest/gtest.h>

#include <fstream>

#include <QTemporaryDir>

#include "laser/gcode_job_file.h"
#include "laser_test_support.h"

namespace {

class RealEngineJobFile : public testing::Test {
 protected:
  void SetUp() override {
    ensureLaserTestApp();
    ASSERT_TRUE(dir.isValid());
  }
  QTemporaryDir dir;
};

TEST_F(RealEngineJobFile, LoadsAndRefusesInTheUsersWords) {
  const QString good = dir.filePath("real.nc");
  std::ofstream(good.toStdString()) << "G21\nG90\nG0X10Y20\nM4 S500\nG1X60Y45F3000\nM5\n";
  PendingJob job = finish(loadGCodeFile(good));
  EXPECT_EQ(job.name, "real.nc");
  EXPECT_FALSE(job.lines.empty());
  // M4 is GRBL's dynamic power mode; M3 would be the constant one.
  EXPECT_FALSE(job.usesConstantPower);

  // Taking the path by value keeps it alive in the coroutine frame across the await. The catch
  // turns the load's exception into the text a user reads, and an empty string means the load
  // succeeded.
  auto message = [](QString path) -> QCoro::Task<QString> {
    try {
      co_await loadGCodeFile(path);
    } catch (const std::exception& e) {
      co_return gcodeFileMessage(e);
    }
    co_return QString();
  };
  const QString empty = dir.filePath("empty.nc");
  std::ofstream(empty.toStdString()) << "; nothing but a comment\n";
  EXPECT_EQ(finish(message(empty)), "That file has no G-code in it.");
  const QString tooLong = dir.filePath("long.nc");
  std::ofstream(tooLong.toStdString()) << "G0X1\n" << std::string(10, '\n') << "G1X1" << std::string(92, '0') << "\n";
  EXPECT_EQ(finish(message(tooLong)), "Line 12 is 96 characters long; GRBL accepts at most 79.");
}
}  // namespace
