// The binding against the fake engine, so the bytes that cross the boundary
// and the hand-back of every reply are checked for real.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "engine.h"
#include "fake_control.h"

class EngineBinding : public ::testing::Test {
 protected:
  FakeEngine fake;
};

TEST_F(EngineBinding, DesignRequestIsSixteenBytesWithoutATerminatingZero) {
  fake.reply("{\"ok\":{}}");
  Engine::shared().call("design");
  const std::string sent = fake.lastRequest();
  EXPECT_EQ(sent, "{\"cmd\":\"design\"}");
  EXPECT_EQ(sent.size(), 16u);
}

TEST_F(EngineBinding, CmdComesFirstAndArgumentsKeepTheirOrder) {
  Json args = Json::object();
  args["zeta"] = 1;
  args["alpha"] = "é";
  args["mid"] = Json::array({true});
  Engine::shared().call("x", args);
  EXPECT_EQ(fake.lastRequest(), "{\"cmd\":\"x\",\"zeta\":1,\"alpha\":\"\xC3\xA9\",\"mid\":[true]}");
}

struct ReplyCase {
  const char* name;
  std::string bytes;
  intptr_t reported;  // < 0: the true length
  enum { value, engineError, otherError } outcome;
  Json expected;
};

class EngineReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(EngineReplies, EveryReplyIsHandedBackExactlyOnce) {
  FakeEngine fake;
  const auto& c = GetParam();
  fake.reply(c.bytes, c.reported);
  switch (c.outcome) {
    case ReplyCase::value:
      EXPECT_EQ(Engine::shared().call("q"), c.expected);
      break;
    case ReplyCase::engineError:
      try {
        Engine::shared().call("q");
        ADD_FAILURE() << "no EngineError";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.message, c.expected.get<std::string>());
      }
      break;
    case ReplyCase::otherError:
      try {
        Engine::shared().call("q");
        ADD_FAILURE() << "no error";
      } catch (const EngineError&) {
        ADD_FAILURE() << "a malformed reply is not the engine's refusal";
      } catch (const std::exception&) {
      }
      break;
  }
  EXPECT_EQ(fake.frees(), 1);
  EXPECT_EQ(fake.badFrees(), 0);
  EXPECT_EQ(fake.outstanding(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, EngineReplies,
    ::testing::Values(ReplyCase{"ok", "{\"ok\":[1,2]}", -1, ReplyCase::value, Json::array({1, 2})},
                      ReplyCase{"okNull", "{\"ok\":null}", -1, ReplyCase::value, nullptr},
                      ReplyCase{"emptyObject", "{}", -1, ReplyCase::value, nullptr},
                      ReplyCase{"errorWins", "{\"ok\":1,\"error\":\"No.\"}", -1, ReplyCase::engineError, "No."},
                      ReplyCase{"error", "{\"error\":\"Can't.\"}", -1, ReplyCase::engineError, "Can't."},
                      ReplyCase{"zeroLength", "{\"ok\":1}", 0, ReplyCase::otherError, nullptr},
                      ReplyCase{"badUtf8", "{\"ok\":\"\xC3\x28\"}", -1, ReplyCase::otherError, nullptr},
                      ReplyCase{"overlongUtf8", "{\"ok\":\"\xC0\xAF\"}", -1, ReplyCase::otherError, nullptr},
                      ReplyCase{"surrogate", "{\"ok\":\"\xED\xA0\x80\"}", -1, ReplyCase::otherError, nullptr},
                      ReplyCase{"notJson", "{\"ok\":", -1, ReplyCase::otherError, nullptr},
                      ReplyCase{"notObject", "[1]", -1, ReplyCase::otherError, nullptr},
                      ReplyCase{"lengthCutsTheReply", "{\"ok\":1}xxxx", 8, ReplyCase::value, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineBinding, EachThreadHasItsOwnEngine) {
  Engine* ui = &Engine::shared();
  Engine* worker = nullptr;
  std::thread t([&] {
    worker = &Engine::shared();
    worker->call("job");
  });
  t.join();
  EXPECT_NE(ui, worker);
  EXPECT_EQ(fake.lastRequest(), "{\"cmd\":\"job\"}");
}

TEST(EngineCandidates, EnvironmentFirstThenThreeFoldersBesideTheProgram) {
  ::setenv("ORVA_FFI", "/nowhere/liborva_ffi.so", 1);
  auto list = Engine::candidates();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "/nowhere/liborva_ffi.so");
  EXPECT_NE(list[1].find("/liborva_ffi.so"), std::string::npos);
  EXPECT_NE(list[2].find("/lib/liborva_ffi.so"), std::string::npos);
  EXPECT_NE(list[3].find("/../Frameworks/liborva_ffi.so"), std::string::npos);
}

TEST(EngineOpen, AFileThatIsNoLibraryIsAClearError) {
  const std::string bogus = ::testing::TempDir() + "/not-a-library-" + std::to_string(::getpid()) + ".so";
  FILE* f = std::fopen(bogus.c_str(), "w");
  std::fputs("not a library", f);
  std::fclose(f);
  ::setenv("ORVA_FFI", bogus.c_str(), 1);
  std::string message;
  std::thread t([&] {  // a fresh thread: its engine is not open yet
    try {
      Engine::shared();
    } catch (const std::exception& e) {
      message = e.what();
    }
  });
  t.join();
  std::remove(bogus.c_str());
  EXPECT_NE(message.find("Can't load the engine library"), std::string::npos) << message;
}

// The reply left in the engine's buffer: its bytes as sent, handed back once
// by whichever owner holds it last, and refused (handed back too) when it is
// not UTF-8.
TEST_F(EngineBinding, ReplyBytesAreTheEnginesOwnAndHandedBackOnce) {
  fake.reply("{\"ok\":\"\xC3\xA9\"}");
  {
    EngineReplyBytes first = Engine::shared().callBytes("q");
    EXPECT_EQ(first.text(), "{\"ok\":\"\xC3\xA9\"}");
    EXPECT_EQ(fake.frees(), 0);
    EngineReplyBytes moved = std::move(first);
    EXPECT_TRUE(first.text().empty());
    EngineReplyBytes assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.text(), "{\"ok\":\"\xC3\xA9\"}");
    EXPECT_EQ(fake.outstanding(), 1);
    assigned.release();
    EXPECT_EQ(fake.frees(), 1);
    EXPECT_TRUE(assigned.text().empty());
  }
  EXPECT_EQ(fake.frees(), 1);

  fake.reply("{\"ok\":1}");
  fake.reply("{\"ok\":2}");
  {
    EngineReplyBytes a = Engine::shared().callBytes("q");
    EngineReplyBytes b = Engine::shared().callBytes("q");
    a = std::move(b);  // the first one is handed back as it is replaced
    EXPECT_EQ(fake.frees(), 2);
    EXPECT_EQ(a.text(), "{\"ok\":2}");
  }
  EXPECT_EQ(fake.frees(), 3);

  for (const char* bad :
       {"{\"ok\":\"\xC3\x28\"}", "{\"ok\":\"\xED\xA0\x80\"}", "{\"ok\":\"abcdefgh\xF4\x90\x80\x80\"}"}) {
    fake.reply(bad);
    EXPECT_THROW(Engine::shared().callBytes("q"), std::runtime_error) << bad;
  }
  EXPECT_EQ(fake.frees(), 6);
  EXPECT_EQ(fake.badFrees(), 0);
  EXPECT_EQ(fake.outstanding(), 0);
}

// A reply asked for with a packed or compact form is JSON up to a zero byte
// and raw bytes after it, which need be no UTF-8; the JSON still must be,
// and a reply not asked for so is checked whole.
TEST_F(EngineBinding, OnlyRepliesAskedForPackedStopTheCheckAtTheirZeroByte) {
  const std::string raw("{\"ok\":{}}\0\0\0\xFF\xC3\x28", 14), badHead("{\"ok\":\"\xC3\x28\"}\0\0x", 15);
  struct Case {
    const char* flag;
    const std::string& reply;
    bool accepted;
  } cases[] = {
      {"packedRaster", raw, true}, {"packedMoves", raw, true},       {"compactMoves", raw, true},
      {"travel", raw, false},      {"packedRaster", badHead, false}, {"compactMoves", badHead, false},
  };
  for (const Case& c : cases) {
    fake.reply(c.reply, intptr_t(c.reply.size()));
    Json args = Json::object();
    args[c.flag] = true;
    if (c.accepted) {
      EXPECT_EQ(Engine::shared().callBytes("renderBurn", args).text(), c.reply) << c.flag;
    } else {
      EXPECT_THROW(Engine::shared().callBytes("renderBurn", args), std::runtime_error) << c.flag;
    }
  }
  EXPECT_EQ(fake.badFrees(), 0);
  EXPECT_EQ(fake.outstanding(), 0);
}

// The word-at-a-time pass over ASCII still finds a bad byte anywhere in a
// long reply, and the reply copied out by callText is the same bytes.
TEST_F(EngineBinding, LongRepliesAreCheckedAtEveryByte) {
  const std::string good = "{\"ok\":\"" + std::string(37, 'a') + "\xE2\x82\xAC" + std::string(29, 'b') + "\"}";
  fake.reply(good);
  EXPECT_EQ(Engine::shared().callText("q"), good);
  for (size_t at = 7; at < good.size() - 2; at += 5) {
    std::string bad = good;
    bad[at] = '\xFF';
    fake.reply(bad);
    EXPECT_THROW(Engine::shared().callBytes("q"), std::runtime_error) << at;
  }
  EXPECT_EQ(fake.badFrees(), 0);
  EXPECT_EQ(fake.outstanding(), 0);
}
