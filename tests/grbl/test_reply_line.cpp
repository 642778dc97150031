/*
 * Checks the readers of controller output: classifyReply sorts a line by its markers and takes out
 * the code, text or setting number, while the status report functions cut a report into fields,
 * names and numbers. Pieces that can't be read as numbers give no value instead of an error.
 */
#include <gtest/gtest.h>

#include "grbl/reply_line.h"
#include "grbl/status_report.h"

namespace {
using namespace grbl;

struct ReplyCase {
  std::string line;
  ReplyKind kind;
  // Empty when the reply has no readable number, as in "error:Bad number"; the text still holds
  // what followed the colon.
  std::optional<int> code;
  std::string text;
  // The number between $ and = of a setting line, and 0 for every other kind.
  int setting;
};

TEST(ClassifyReply, ByGrblsMarkers) {
  // Near misses must fall to other: "okay" is more than ok, "<Idle" lacks its end and "$N0=" has
  // no plain number. In "error:+3" the sign is accepted for the code but stays in the text.
  const ReplyCase cases[] = {
      {"ok", ReplyKind::ok, std::nullopt, "ok", 0},
      {"error:22", ReplyKind::error, 22, "22", 0},
      {"error:+3", ReplyKind::error, 3, "+3", 0},
      {"error:Bad number", ReplyKind::error, std::nullopt, "Bad number", 0},
      {"ALARM:1", ReplyKind::alarm, 1, "1", 0},
      {"ALARM:", ReplyKind::alarm, std::nullopt, "", 0},
      {"<Idle|MPos:0,0,0>", ReplyKind::statusReport, std::nullopt, "<Idle|MPos:0,0,0>", 0},
      {"<Idle", ReplyKind::other, std::nullopt, "<Idle", 0},
      {"Grbl 1.1h ['$' for help]", ReplyKind::welcome, std::nullopt, "Grbl 1.1h ['$' for help]", 0},
      {"GRBL 1.1f", ReplyKind::welcome, std::nullopt, "GRBL 1.1f", 0},
      {"Grblx", ReplyKind::other, std::nullopt, "Grblx", 0},
      {"[MSG:'$H'|'$X' to unlock]", ReplyKind::message, std::nullopt, "'$H'|'$X' to unlock", 0},
      {"[GC:G0 G54]", ReplyKind::feedback, std::nullopt, "GC:G0 G54", 0},
      {"$130=400.000", ReplyKind::setting, std::nullopt, "400.000", 130},
      {"$=1", ReplyKind::other, std::nullopt, "$=1", 0},
      {"$N0=", ReplyKind::other, std::nullopt, "$N0=", 0},
      {"okay", ReplyKind::other, std::nullopt, "okay", 0},
  };
  for (const auto& c : cases) {
    const ReplyLine r = classifyReply(c.line);
    EXPECT_EQ(r.kind, c.kind) << c.line;
    EXPECT_EQ(r.code, c.code) << c.line;
    EXPECT_EQ(r.text, c.text) << c.line;
    EXPECT_EQ(r.setting, c.setting) << c.line;
  }
}

TEST(StatusReportPieces, FieldsAreSplitWithEmptyOnesKept) {
  EXPECT_EQ(statusReportFields("<Idle|MPos:1,2,3||FS:0,0>"),
            (std::vector<std::string_view>{"Idle", "MPos:1,2,3", "", "FS:0,0"}));
  // An empty report still has one field, which is empty; a missing "<" gives no list at all.
  EXPECT_EQ(statusReportFields("<>"), (std::vector<std::string_view>{""}));
  EXPECT_EQ(statusReportFields("Idle>"), std::nullopt);
  // Only the first colon splits, so the value "0:1" keeps its own.
  const auto field = splitStatusField("Hold:0:1");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->name, "Hold");
  EXPECT_EQ(field->value, "0:1");
  EXPECT_FALSE(splitStatusField("Idle"));
}

TEST(StatusReportPieces, NumbersSkipBadAndNonFinitePieces) {
  EXPECT_EQ(parseNumbers("1,x,3"), (std::vector<double>{1, 3}));
  EXPECT_EQ(parseNumbers("+1.5,-2"), (std::vector<double>{1.5, -2}));
  // Infinity and NaN are dropped even when spelled out, and so is 1e999, which overflows a double.
  // Dropped pieces leave no gap, so later numbers move up.
  EXPECT_EQ(parseNumbers("inf,nan,1e999,-inf,4"), (std::vector<double>{4}));
  EXPECT_EQ(parseNumbers(""), (std::vector<double>{}));
  // A leading blank makes the piece unreadable, as does a second plus sign below.
  EXPECT_EQ(parseNumbers(" 1"), (std::vector<double>{}));
  EXPECT_EQ(parseNumbers("++1,1,"), (std::vector<double>{1}));
  EXPECT_EQ(parseInteger("-7"), -7);
  EXPECT_EQ(parseInteger("7.5"), std::nullopt);
  EXPECT_EQ(parseInteger("+"), std::nullopt);
}
}  // namespace
