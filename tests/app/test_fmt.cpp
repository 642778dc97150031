#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "case_names.h"
#include "fmt.h"

// The finite numbers' text is the G-code number format's, tested with it in
// tests/grbl; on screen and on the wire a number that is not finite is refused.
TEST(Fmt, RefusesNumbersThatMustNeverReachTheLaser) {
  EXPECT_THROW(fmt(std::nan("")), std::invalid_argument);
  EXPECT_THROW(fmt(std::numeric_limits<double>::infinity()), std::invalid_argument);
  EXPECT_THROW(fmt(-std::numeric_limits<double>::infinity()), std::invalid_argument);
}

struct GroupedCase {
  long long value;
  const char* text;
};

class GroupedTable : public ::testing::TestWithParam<GroupedCase> {};

TEST_P(GroupedTable, PutsCommasBetweenThousands) { EXPECT_EQ(grouped(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Values, GroupedTable,
                         ::testing::Values(GroupedCase{0, "0"}, GroupedCase{999, "999"}, GroupedCase{1000, "1,000"},
                                           GroupedCase{1234567, "1,234,567"}, GroupedCase{-1000, "-1,000"},
                                           GroupedCase{-999, "-999"}, GroupedCase{100000, "100,000"},
                                           GroupedCase{std::numeric_limits<long long>::min(),
                                                       "-9,223,372,036,854,775,808"}),
                         [](const auto& info) { return numberName(info.param.value); });
