// The records read from a bridge's replies, the job states, the dates, the
// pace estimate and the client's own small rules.
#include <gtest/gtest.h>

#include "laser/bridge_client.h"
#include "laser/bridge_records.h"
#include "laser/job_pace.h"

namespace {

// Checks the rules around the bridge's replies without a bridge or a network: JSON goes through
// the fromJson readers, and a test looks at the record that comes out or at the RecordError
// thrown. The helper here builds a valid running job and lays the caller's members over it, so a
// test names just the member it changes. The pace tests feed such jobs to a JobPace together with
// made-up sample times, so none of them has to wait for real time to pass.
Json job(Json extra = Json::object()) {
  Json j = {{"name", "J"}, {"total", 1000},      {"sent", 0},
            {"done", 0},   {"state", "running"}, {"startedAt", "2024-05-01T10:20:30Z"}};
  // update replaces members of the same name and adds new ones. A nullptr is stored as a JSON null
  // and does not remove the member, so a null field is tested as null and not as missing.
  j.update(extra);
  return j;
}

TEST(BridgeRecords, BaseAddressesBracketIPv6AndEscapeTheZone) {
  // The colons call for brackets, and the percent sign before the zone must itself be escaped as
  // %25 inside a URL.
  EXPECT_EQ(BridgeClient::base("fe80::1%eth0", 8023), "http://[fe80::1%25eth0]:8023");
  EXPECT_EQ(BridgeClient::base("192.168.1.20", 8023), "http://192.168.1.20:8023");
  // A percent sign in a plain host name stays as it is.
  EXPECT_EQ(BridgeClient::base("shed%1", 80), "http://shed%1:80");
}

TEST(BridgeRecords, HomingWaitsLongerThanOtherCommands) {
  using namespace std::chrono_literals;
  EXPECT_EQ(BridgeClient::commandTimeout("$H"), 70s);
  // Homing a single axis gets the long limit too, so an exact match on "$H" would not be enough.
  EXPECT_EQ(BridgeClient::commandTimeout("$HX"), 70s);
  EXPECT_EQ(BridgeClient::commandTimeout("$$"), 8s);
  // Case matters: the lower-case form gets the ordinary limit.
  EXPECT_EQ(BridgeClient::commandTimeout("$h"), 8s);
}

TEST(BridgeRecords, TransportFailuresInWords) {
  EXPECT_EQ(BridgeClient::describe("Socket operation timed out", true), "The bridge didn't answer in time.");
  EXPECT_EQ(BridgeClient::describe("Connection refused", true),
            "Can't reach the bridge. Check it's on and that this computer is on the same network.");
  EXPECT_EQ(BridgeClient::describe("Connection closed", false),
            "Can't reach the bridge. Check it's on and that this computer is on the same network.");
  // A text that fits none of the known failures is passed on unchanged.
  EXPECT_EQ(BridgeClient::describe("Invalid chunk", false), "Invalid chunk");
}

TEST(BridgeRecords, DatesKeepMillisecondsAndRefuseOtherShapes) {
  auto a = parseBridgeDate("2024-05-01T10:20:30.123456+02:00");
  ASSERT_TRUE(a);
  // The six fraction digits are cut to three, 123 ms, and the clock time stays as written, with
  // the +02:00 kept apart as 7200 seconds.
  EXPECT_EQ(a->time(), QTime(10, 20, 30, 123));
  EXPECT_EQ(a->offsetFromUtc(), 7200);
  auto b = parseBridgeDate("2024-05-01T10:20:30.5Z");
  ASSERT_TRUE(b);
  // The fraction is read as a decimal, so .5 is 500 ms and not 5 ms.
  EXPECT_EQ(b->time(), QTime(10, 20, 30, 500));
  EXPECT_EQ(b->offsetFromUtc(), 0);
  EXPECT_TRUE(parseBridgeDate("2024-05-01T10:20:30Z"));
  EXPECT_FALSE(parseBridgeDate("2024-05-01 10:20:30Z"));
  // The shape is right here, but there is no month 13, so the values are checked as well.
  EXPECT_FALSE(parseBridgeDate("2024-13-01T10:20:30Z"));
  EXPECT_FALSE(parseBridgeDate("yesterday"));
}

TEST(BridgeRecords, JobStatesByTheirWireTextOnly) {
  EXPECT_EQ(parseBridgeJobState("paused-on-error"), BridgeJobState::pausedOnError);
  // The enumerator's own spelling is not wire text. Unrecognised text gives unknown and does not
  // throw.
  EXPECT_EQ(parseBridgeJobState("pausedOnError"), BridgeJobState::unknown);
  EXPECT_EQ(parseBridgeJobState("Running"), BridgeJobState::unknown);
  // A job paused on an error has not ended, so it still counts as active.
  EXPECT_TRUE(isActive(BridgeJobState::pausedOnError));
  EXPECT_FALSE(isActive(BridgeJobState::completed));
  EXPECT_STREQ(bridgeJobStateWord(BridgeJobState::alarmed), "Ended by an alarm");
  EXPECT_STREQ(bridgeJobStateWord(BridgeJobState::unknown), "Unknown");
}

TEST(BridgeRecords, FieldRulesForIntegersRealsAndMissingMembers) {
  // The JSON library stores 100.0 and 1e2 as floating-point numbers, and an integer field refuses
  // them although their value is whole.
  EXPECT_THROW(BridgeJob::fromJson(job({{"total", 100.0}})), RecordError);
  EXPECT_THROW(BridgeJob::fromJson(job({{"total", 1e2}})), RecordError);
  EXPECT_THROW(BridgeJob::fromJson(job({{"sent", nullptr}})), RecordError);
  EXPECT_THROW(BridgeJob::fromJson(job({{"startedAt", "soon"}})), RecordError);
  EXPECT_THROW(BridgeJob::fromJson(job({{"message", 3}})), RecordError);
  // Null is accepted for the optional message and reads as absent, while the required count above
  // refuses it.
  EXPECT_EQ(BridgeJob::fromJson(job({{"message", nullptr}})).message, std::nullopt);
  // The other direction is allowed: the integer 400 fills a real field. A member the record
  // doesn't know is ignored.
  const MachineInfo m = MachineInfo::fromJson(Json{{"bedWidth", 400}, {"bedHeight", 0}, {"unknown", "x"}});
  EXPECT_EQ(m.bedWidth, 400.0);
  EXPECT_EQ(m.bedSize(), std::nullopt);  // a zero side is no bed
  EXPECT_THROW(
      BridgeLaserStatus::fromJson(Json{{"state", "Idle"}, {"mpos", 1}, {"wpos", {}}, {"feed", 0}, {"power", 0}}),
      RecordError);
  // In this initialiser {1} and {"a"} become JSON lists of one element, so the record is refused
  // although both positions are lists.
  EXPECT_THROW(
      BridgeLaserStatus::fromJson(Json{{"state", "Idle"}, {"mpos", {1}}, {"wpos", {"a"}}, {"feed", 0}, {"power", 0}}),
      RecordError);
  // A null list reads as an empty one, and leaving out baud is no error.
  const BridgeSetup setup = BridgeSetup::fromJson(Json{{"ports", nullptr}, {"addresses", {"10.0.0.2"}}});
  EXPECT_TRUE(setup.ports.empty());
  EXPECT_EQ(setup.addresses, std::vector<std::string>{"10.0.0.2"});
  EXPECT_THROW(BridgeSetup::fromJson(Json{{"baud", "fast"}}), RecordError);
}

TEST(BridgeRecords, ALaserTheBridgeSaysIsNotAnsweringIsSilentOnlyWhileConnected) {
  const Json base = {{"connected", true}, {"controller", "none"}, {"watchers", 0}};
  // The first row leaves answering out, which does not count as silence. The last row overrides
  // connected as well, and so is not silent although answering is false.
  struct Case {
    Json extra;
    bool silent;
  } cases[] = {{Json::object(), false},
               {{{"answering", true}}, false},
               {{{"answering", false}, {"statusAge", 4.5}}, true},
               {{{"answering", false}, {"connected", false}}, false}};
  for (const Case& c : cases) {
    Json j = base;
    j.update(c.extra);
    EXPECT_EQ(laserSilent(BridgeMachine::fromJson(j)), c.silent) << j.dump();
  }
  Json wrong = base;
  // Text in place of the boolean is refused, not taken for a yes or a no.
  wrong["answering"] = "no";
  EXPECT_THROW(BridgeMachine::fromJson(wrong), RecordError);
}

TEST(BridgeRecords, LaserStateLabels) {
  // For Hold the number after the colon decides: 0 means the stop is complete, 1 that the machine
  // is still slowing down. A state without a label of its own, such as Tool, is shown as it came.
  struct Case {
    const char* state;
    const char* label;
  } cases[] = {{"Idle", "Idle"},        {"Run", "Running"},      {"Jog", "Jogging"}, {"Alarm", "Alarm"},
               {"Check", "Check mode"}, {"Home", "Homing"},      {"Sleep", "Sleep"}, {"Hold:0", "Paused"},
               {"Hold:1", "Pausing…"},  {"Door:1", "Door open"}, {"Tool", "Tool"}};
  for (const Case& c : cases) {
    BridgeLaserStatus s;
    s.state = c.state;
    EXPECT_EQ(s.label(), c.label) << c.state;
  }
}

TEST(JobPaceTest, EstimatesFromTheLastMinuteOfSamples) {
  JobPace pace;
  const QDateTime t0 = QDateTime::currentDateTime();
  BridgeJob j = BridgeJob::fromJson(job({{"done", 100}}));
  pace.record(j, t0);
  j.done = 180;
  pace.record(j, t0.addSecs(4));
  EXPECT_EQ(pace.remaining(j), std::nullopt);  // under five seconds of samples
  j.done = 300;
  pace.record(j, t0.addSecs(10));
  // From 100 to 300 in 10 seconds is 20 a second, and the 700 left of 1000 take 35 seconds.
  EXPECT_DOUBLE_EQ(*pace.remaining(j), 35.0);
  // This count is not recorded: the remaining work comes from the job passed in, the speed from
  // the samples already held.
  j.done = 1000;
  EXPECT_DOUBLE_EQ(*pace.remaining(j), 0.0);
  // The name is the same but the start time differs, so this is another job and the samples held
  // say nothing about it.
  BridgeJob other = BridgeJob::fromJson(job({{"startedAt", "2024-05-01T11:00:00Z"}, {"done", 5}}));
  EXPECT_EQ(pace.remaining(other), std::nullopt);
  pace.record(other, t0.addSecs(11));
  EXPECT_EQ(pace.samples(), 1u);  // a new job starts afresh
}

TEST(JobPaceTest, KeepsTwoSamplesHoweverOldAndClearsWhenTheJobStops) {
  JobPace pace;
  const QDateTime now = QDateTime::currentDateTime();
  BridgeJob j = BridgeJob::fromJson(job());
  pace.record(j, now.addSecs(-70));
  pace.record(j, now.addSecs(-65));
  EXPECT_EQ(pace.samples(), 2u);
  // Measured from this sample, the first is 69 seconds old and the second 64. Both are past a
  // minute, yet the second stays, because a speed needs two points.
  pace.record(j, now.addSecs(-1));
  EXPECT_EQ(pace.samples(), 2u);  // only the 70 s one went
  pace.record(j, now.addSecs(-1).addSecs(60));
  j.state = BridgeJobState::stopped;
  // Recording a job that is no longer active empties the samples, so no estimate outlives the job.
  pace.record(j, now);
  EXPECT_EQ(pace.samples(), 0u);
  pace.record(std::nullopt, now);
  EXPECT_EQ(pace.samples(), 0u);
}

}  // namespace
