// The one number rule of every G-code line, the engine's and the
// application's, and of the numbers on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "grbl/number_format.h"

namespace {

// Every road gives the same text: the whole string, appended to a line, and
// the count of thousandths a burn lists and writes out from tables.
TEST(GCodeFormat, Table) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {10, "10"},
      {1.5, "1.5"},
      {1.25, "1.25"},
      {0.1, "0.1"},
      {0.0625, "0.063"},  // exact tie: away from zero
      {-0.0625, "-0.063"},
      {1.0005, "1"},      // stored just below the tie
      {2.0005, "2.001"},  // stored just above it
      {0.0004, "0"},
      {-0.0004, "0"},  // never "-0"
      {-0.0001, "0"},
      {0.9999, "1"},
      {9.9996, "10"},
      {-9.9996, "-10"},
      {123.4564, "123.456"},
      {123.4565, "123.457"},  // 123.4565 is stored above the tie
      {1e-300, "0"},
      {1000000, "1000000"},
      {12345678.9, "12345678.9"},
      {2.5e9, "2500000000"},
      {2500000000.0625, "2500000000.063"},  // exact tie past the fast road
      {0.5, "0.5"},
      {1e-7, "0"},
      {-1e-7, "0"},
      {123456.789, "123456.789"},
      {3000, "3000"},
      {100, "100"},
      {12.5, "12.5"},
      {0.25, "0.25"},
      {-2.5, "-2.5"},
      {1234.56789, "1234.568"},
      {1.9996, "2"},
      {0.1875, "0.188"},  // more exact ties
      {2.0625, "2.063"},
      {0.9375, "0.938"},
      {1023.9375, "1023.938"},
      {-1.0005, "-1"},  // not ties as stored: decided on the exact double
      {-2.0005, "-2.001"},
      {0.0005, "0.001"},
      {-0.0005, "-0.001"},
      {0.9995, "1"},
      {0.0015, "0.002"},
      {1e15, "1000000000000000"},
      {123456789.123, "123456789.123"},
      {std::nan(""), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grbl::fmt(c.value), c.text) << c.value;
    std::string line = "X";
    grbl::appendFmt(line, c.value);
    EXPECT_EQ(line, std::string("X") + c.text) << c.value;
    int64_t thousandths = 0;
    ASSERT_TRUE(grbl::fmtThousandths(c.value, thousandths)) << c.value;
    char written[32];
    EXPECT_EQ(std::string(written, grbl::writeThousandths(written, thousandths)), c.text) << c.value;
  }
}

TEST(GCodeFormat, RandomValuesReadBackWithinHalfAThousandth) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(-2000, 2000);
  for (int i = 0; i < 20000; ++i) {
    double v = dist(rng);
    if (i % 3 == 0) v = std::round(v * 1000) / 1000 + 0.0005;  // near ties
    std::string s = grbl::fmt(v);
    double back = std::stod(s);
    EXPECT_LE(std::fabs(back - v), 0.0005 + 1e-12) << v << " " << s;
    EXPECT_EQ(s.find('e'), std::string::npos);
    if (s.find('.') != std::string::npos) {
      EXPECT_NE(s.back(), '0') << s;
      EXPECT_LE(s.size() - s.find('.') - 1, 3u) << s;
    }
    // The fast road and the exact expansion agree: compare with a rounding
    // done on the exact decimal digits.
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.40f", std::fabs(v));
    std::string digits(buf);
    size_t dot = digits.find('.');
    long long thousandths = std::stoll(digits.substr(0, dot)) * 1000 + std::stoll(digits.substr(dot + 1, 3));
    if (digits[dot + 4] >= '5') ++thousandths;
    double expected = (v < 0 ? -1 : 1) * double(thousandths) / 1000;
    EXPECT_EQ(std::stod(s), expected == 0 ? 0 : expected) << v;
  }
}

}  // namespace
