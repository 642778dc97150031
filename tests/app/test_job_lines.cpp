/*
 * Checks that copies of a list of G-code lines share storage until one of them changes, that lists
 * compare by content with each other and with plain vectors, and that a vector moved in is taken
 * over as it is. The last test carries this to a pending job, whose copy made for starting must
 * still share its lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job_lines.h"
#include "pending_job.h"

namespace {

TEST(JobLinesTest, CopiesShareTheLinesAndAChangeMakesItsOwn) {
  JobLines original{"G0X1", "G1X2F100"};
  JobLines copy = original;
  EXPECT_TRUE(copy.sharesWith(original));
  copy.push_back("M5");
  EXPECT_FALSE(copy.sharesWith(original));
  EXPECT_EQ(original, (std::vector<std::string>{"G0X1", "G1X2F100"}));
  EXPECT_EQ(copy, (std::vector<std::string>{"G0X1", "G1X2F100", "M5"}));
  // Lines built up one by one on a fresh list, as a test or a reply does.
  JobLines built;
  built.reserve(2);
  built.push_back("G0X2");
  built.push_back("G0X3");
  EXPECT_EQ(built, (std::vector<std::string>{"G0X2", "G0X3"}));
}

TEST(JobLinesTest, EmptyListsAndComparisons) {
  const JobLines none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(none, std::vector<std::string>{});
  EXPECT_EQ(none, JobLines(std::vector<std::string>{}));
  EXPECT_EQ(JobLines({"G0"}), JobLines({"G0"})) << "equal lines compare equal without being shared";
  EXPECT_FALSE(JobLines({"G0"}) == JobLines({"G1"}));
  EXPECT_FALSE(JobLines({"G0"}) == (std::vector<std::string>{"G0", "G0"}));
  EXPECT_EQ(JobLines({"G0", "M5"}).toVector(), (std::vector<std::string>{"G0", "M5"}));
}

TEST(JobLinesTest, APendingJobCopiedToStartItSharesItsLines) {
  PendingJob job;
  job.name = "Sign";
  std::vector<std::string> lines(JobLines::freeAsideFrom + 5, "G1X10Y10S500F3000");
  // Taken before the move, because afterwards the vector no longer holds the lines. A copied line
  // would keep its text at another address, so an equal pointer shows that nothing was copied.
  const char* firstText = lines.front().data();
  job.lines = std::move(lines);
  EXPECT_EQ(job.lines.front().data(), firstText) << "taking a vector of lines moves it, never copies";
  const PendingJob started = job;
  EXPECT_TRUE(started.lines.sharesWith(job.lines));
}

}  // namespace
