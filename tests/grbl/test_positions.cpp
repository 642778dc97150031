// The machine and work positions from a report, with the work offset GRBL
// sends only now and then.
#include <gtest/gtest.h>

#include <optional>

#include "grbl/status_report.h"

namespace {
using namespace grbl;

// One report with the work offset known before it and the offset that must be known after it.
struct PositionCase {
  const char* what;
  ReportedPositions report;
  Axes offsetBefore;
  std::optional<Positions> expected;
  Axes offsetAfter;
};

TEST(ResolvePositions, TakesWhicheverPositionTheReportSends) {
  // Work position is machine position minus offset: 100 - 10 = 90, and the other way round 90 + 10
  // = 100. A new offset of 5 in Y applies to the report that brings it, giving 50 - 5 = 45.
  const PositionCase cases[] = {
      {"machine position, offset kept",
       {Axes{100, 50, 0}, {}, {}},
       {10, 10, 0},
       Positions{{100, 50, 0}, {90, 40, 0}},
       {10, 10, 0}},
      {"work position, offset kept",
       {{}, Axes{90, 40, 0}, {}},
       {10, 10, 0},
       Positions{{100, 50, 0}, {90, 40, 0}},
       {10, 10, 0}},
      {"a new offset counts at once",
       {Axes{100, 50, 1}, {}, Axes{0, 5, 1}},
       {10, 10, 0},
       Positions{{100, 50, 1}, {100, 45, 0}},
       {0, 5, 1}},
      {"both positions: the machine's wins",
       {Axes{1, 2, 3}, Axes{9, 9, 9}, {}},
       {1, 1, 1},
       Positions{{1, 2, 3}, {0, 1, 2}},
       {1, 1, 1}},
      {"neither: only the offset", {{}, {}, Axes{4, 5, 6}}, {0, 0, 0}, std::nullopt, {4, 5, 6}},
      {"nothing at all", {}, {7, 8, 9}, std::nullopt, {7, 8, 9}},
  };
  for (const auto& c : cases) {
    // A copy, because resolvePositions writes a newly reported offset back into its argument, even
    // when the report has no position.
    Axes offset = c.offsetBefore;
    const std::optional<Positions> at = resolvePositions(c.report, offset);
    // Stops here on a mismatch, as the lines below read the expected value.
    ASSERT_EQ(at.has_value(), c.expected.has_value()) << c.what;
    if (at) {
      EXPECT_EQ(at->machine, c.expected->machine) << c.what;
      EXPECT_EQ(at->work, c.expected->work) << c.what;
    }
    EXPECT_EQ(offset, c.offsetAfter) << c.what;
  }
}

}  // namespace
