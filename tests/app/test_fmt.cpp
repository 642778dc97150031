#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "case_names.h"
#include "fmt.h"

struct FmtCase {
  double value;
  const char* text;
};

class FmtTable : public ::testing::TestWithParam<FmtCase> {};

TEST_P(FmtTable, WritesAtMostThreeDecimals) { EXPECT_EQ(fmt(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Values, FmtTable,
    ::testing::Values(FmtCase{3000, "3000"}, FmtCase{100, "100"}, FmtCase{2.0, "2"}, FmtCase{12.5, "12.5"},
                      FmtCase{0.25, "0.25"}, FmtCase{1234.56789, "1234.568"}, FmtCase{1.9996, "2"},
                      FmtCase{-2.5, "-2.5"}, FmtCase{0, "0"}, FmtCase{-0.0, "0"}, FmtCase{0.0004, "0"},
                      FmtCase{-0.0004, "0"},
                      // exact ties at the third decimal round away from zero
                      FmtCase{0.0625, "0.063"}, FmtCase{-0.0625, "-0.063"}, FmtCase{0.1875, "0.188"},
                      FmtCase{2.0625, "2.063"}, FmtCase{0.9375, "0.938"}, FmtCase{1023.9375, "1023.938"},
                      // not ties as stored: decided on the exact double
                      FmtCase{1.0005, "1"}, FmtCase{2.0005, "2.001"}, FmtCase{-1.0005, "-1"},
                      FmtCase{-2.0005, "-2.001"}, FmtCase{0.0005, "0.001"}, FmtCase{-0.0005, "-0.001"},
                      FmtCase{9.9996, "10"}, FmtCase{0.9995, "1"}, FmtCase{0.0015, "0.002"},
                      FmtCase{1e15, "1000000000000000"}, FmtCase{123456789.123, "123456789.123"}),
    [](const auto& info) { return numberName(info.param.value); });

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
