// AppState's edit channel and profile rules against the fake engine: the
// requests it sends ("known" last, in cache order) and the views it keeps.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <set>

#include "app_state.h"
#include "fake_control.h"
#include "temp_folder.h"
#include "view_cache.h"

namespace {
Json shape(const std::string& id, const std::string& rev, std::optional<Json> lines) {
  Json s{{"id", id}, {"rev", rev}, {"kind", "path"}};
  if (lines) s["lines"] = *lines;
  return s;
}

Json view(Json shapes, Json extra = Json::object()) {
  Json v{{"bed", {{"width", 400}, {"height", 300}, {"maxPower", 1000}}},
         {"shapes", std::move(shapes)},
         {"layers", Json::array()},
         {"selection", Json::array()},
         {"origin", {{"mode", "bed"}, {"anchor", "center"}}},
         {"shapeCounts", Json::object()}};
  for (auto it = extra.begin(); it != extra.end(); ++it) v[it.key()] = it.value();
  return v;
}

std::string ok(const Json& value) { return Json{{"ok", value}}.dump(); }

Json lines(double x) {
  return Json::array({Json{{"points", Json::array({0, 0, x, x})}, {"layer", "L1"}, {"closed", false}}});
}
}  // namespace

class EditChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ORVA_HOME", dir.path().c_str(), 1);
    fake.reply(ok(view(Json::array({shape("A", "1", lines(1))}))));  // "open"
    state = AppState::load();
    QObject::connect(state.get(), &AppState::changed, [this] { ++notified; });
  }
  Json lastRequest() { return Json::parse(fake.lastRequest()); }

  TempFolder dir;
  FakeEngine fake;
  std::unique_ptr<AppState> state;
  int notified = 0;
};

TEST_F(EditChannel, OpenSendsThePathWithoutKnownAndCachesNothing) {
  Json open = Json::parse(fake.request(0));
  EXPECT_EQ(open, (Json{{"cmd", "open"}, {"path", (dir / "current.orva").string()}}));
  EXPECT_TRUE(state->cachedIds().empty());
  EXPECT_TRUE((*state->view())["shapes"][0].contains("lines"));
}

TEST_F(EditChannel, FirstEditSendsAnEmptyKnownTheSecondEveryCachedRevision) {
  fake.reply(ok(view(Json::array({shape("A", "1", lines(1)), shape("B", "7", lines(2))}))));
  ASSERT_FALSE(state->run("select", Json{{"id", "A"}}));
  Json first = lastRequest();
  EXPECT_EQ(first.dump(), R"({"cmd":"select","id":"A","known":{}})");

  fake.reply(ok(view(Json::array({shape("A", "1", std::nullopt), shape("B", "7", std::nullopt)}))));
  Json args = Json::object();
  args["known"] = "caller's own";  // replaced, and still last
  args["z"] = 1;
  args["a"] = 2;
  ASSERT_FALSE(state->run("nudge", args));
  EXPECT_EQ(fake.lastRequest(), R"({"cmd":"nudge","z":1,"a":2,"known":{"A":"1","B":"7"}})");
  // Lines left out stay in the cache, under the same pointer; the view
  // carries no copy of them.
  EXPECT_EQ(state->linesOf("B")->lines, lines(2));
  EXPECT_FALSE((*state->view())["shapes"][1].contains("lines"));
  EXPECT_EQ(notified, 2);
}

TEST_F(EditChannel, NewRevisionReplacesLinesAndAShapeWithoutLinesStaysWithout) {
  fake.reply(ok(view(Json::array({shape("A", "1", lines(1))}))));
  state->run("x");
  fake.reply(ok(view(Json::array({shape("A", "2", lines(5)), shape("C", "1", std::nullopt)}))));
  state->run("x");
  const Json& v = *state->view();
  EXPECT_FALSE(v["shapes"][0].contains("lines"));
  EXPECT_FALSE(v["shapes"][1].contains("lines"));
  EXPECT_EQ(state->linesOf("A")->lines, lines(5));
  EXPECT_EQ(state->linesOf("A")->rev, "2");
  EXPECT_EQ(state->linesOf("C"), nullptr);
}

TEST_F(EditChannel, NullLinesAreCachedAsSent) {
  fake.reply(ok(view(Json::array({shape("A", "3", Json())}))));
  state->run("x");
  ASSERT_NE(state->linesOf("A"), nullptr);
  EXPECT_TRUE(state->linesOf("A")->lines.is_null());
}

TEST_F(EditChannel, ADeletedShapeLeavesTheCacheSoAReusedIdGetsItsLinesAgain) {
  fake.reply(ok(view(Json::array({shape("A", "1", lines(1))}))));
  state->run("x");
  fake.reply(ok(view(Json::array())));
  state->run("delete");
  EXPECT_TRUE(state->cachedIds().empty());
  EXPECT_EQ(state->linesOf("A"), nullptr);
  fake.reply(ok(view(Json::array({shape("A", "1", lines(9))}))));
  state->run("undo");
  EXPECT_EQ(lastRequest()["known"], Json::object());
  EXPECT_EQ(state->linesOf("A")->lines, lines(9));
}

// A reply that repeats most shapes of the view: the cache lets go of exactly
// the ids that left, whether the shape that changed kept its id (a move),
// went (a delete) or made room for another, and the next request's "known"
// says so.
TEST_F(EditChannel, WhileShapesRepeatTheCacheLetsGoOfExactlyTheIdsThatLeft) {
  struct Case {
    const char* name;
    Json shapes;
    std::map<std::string, std::string> cached;  // id: revision
  };
  Json moved = shape("B", "1", std::nullopt);
  moved["placement"] = {{"x", 5}};
  const Json a = shape("A", "1", std::nullopt), c = shape("C", "1", std::nullopt);
  const std::vector<Case> cases{
      {"all repeated", Json::array({a, shape("B", "1", std::nullopt), c}), {{"A", "1"}, {"B", "1"}, {"C", "1"}}},
      {"one moved", Json::array({a, moved, c}), {{"A", "1"}, {"B", "1"}, {"C", "1"}}},
      {"one with new lines", Json::array({a, shape("B", "2", lines(5)), c}), {{"A", "1"}, {"B", "2"}, {"C", "1"}}},
      {"one deleted", Json::array({a, c}), {{"A", "1"}, {"C", "1"}}},
      {"one replaced", Json::array({a, shape("D", "1", lines(4)), c}), {{"A", "1"}, {"C", "1"}, {"D", "1"}}},
      {"one moved, one deleted", Json::array({moved, c}), {{"B", "1"}, {"C", "1"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fake.reply(
        ok(view(Json::array({shape("A", "1", lines(1)), shape("B", "1", lines(2)), shape("C", "1", lines(3))}))));
    state->run("x");
    fake.reply(ok(view(k.shapes)));
    ASSERT_FALSE(state->run("x"));
    for (const char* id : {"A", "B", "C", "D"}) {
      const auto lines = state->linesOf(id);
      EXPECT_EQ(lines != nullptr, k.cached.count(id) > 0) << id;
      if (lines) EXPECT_EQ(lines->rev, k.cached.at(id)) << id;
    }
    fake.reply(R"({"error":"No."})");
    (void)state->run("x");
    std::map<std::string, std::string> known;  // the order is that of the cases before
    const Json request = lastRequest();
    for (const auto& [id, rev] : request["known"].items()) known[id] = rev.get<std::string>();
    EXPECT_EQ(known, k.cached);
    EXPECT_EQ(state->cachedIds().size(), k.cached.size());
  }
}

TEST_F(EditChannel, RefusalReturnsTheTextAndChangesNothing) {
  fake.reply(ok(view(Json::array({shape("A", "1", lines(1))}), {{"result", 5}})));
  state->run("x");
  auto before = state->view();
  const auto cache = state->linesOf("A");
  const int seen = notified;
  fake.reply(R"({"error":"Nothing to undo."})");
  EXPECT_EQ(state->run("undo"), "Nothing to undo.");
  EXPECT_EQ(state->view(), before);
  EXPECT_EQ(state->linesOf("A"), cache);
  EXPECT_EQ(state->result(), 5);
  EXPECT_EQ(notified, seen);
}

TEST_F(EditChannel, TheSameRevisionKeepsItsLinesObjectANewOneGetsANewObject) {
  fake.reply(ok(view(Json::array({shape("A", "1", lines(1)), shape("B", "1", lines(2))}))));
  state->run("x");
  const auto a = state->linesOf("A"), b = state->linesOf("B");
  fake.reply(ok(view(Json::array({shape("A", "1", std::nullopt), shape("B", "2", lines(3))}))));
  state->run("x");
  EXPECT_EQ(state->linesOf("A"), a);  // what drew it may keep its paths
  EXPECT_NE(state->linesOf("B"), b);
  EXPECT_EQ(state->cachedIds(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(EditChannel, AMalformedShapeLeavesTheCacheAsItWas) {
  fake.reply(ok(view(Json::array({shape("A", "1", lines(1))}))));
  state->run("x");
  const auto before = state->linesOf("A");
  fake.reply(ok(view(Json::array({shape("A", "2", lines(7)), Json{{"rev", "1"}}}))));
  EXPECT_ANY_THROW(state->run("x"));
  EXPECT_EQ(state->linesOf("A"), before);
  EXPECT_EQ(state->cachedIds(), (std::vector<std::string>{"A"}));
}

TEST_F(EditChannel, UnchangedShapesComeOverFromTheViewWhetherItIsHeldOrNot) {
  Json a = shape("A", "1", std::nullopt), b = shape("B", "1", std::nullopt);
  a["placement"] = {{"x", 1}};
  b["placement"] = {{"x", 2}};
  fake.reply(ok(view(Json::array({a, b}))));
  state->run("x");
  // Not held: the shapes move over. B changes; A and the order stay.
  b["placement"]["x"] = 3;
  fake.reply(ok(view(Json::array({a, b}))));
  state->run("x");
  EXPECT_EQ((*state->view())["shapes"], Json::array({a, b}));
  // One shape repeated twice: the second is a copy of the first, moved over.
  fake.reply(ok(view(Json::array({a, b, a}))));
  state->run("x");
  EXPECT_EQ((*state->view())["shapes"], Json::array({a, b, a}));
  fake.reply(ok(view(Json::array({a, b}))));
  state->run("x");
  // Held by a screen: copied, and the held view stays whole.
  const auto held = state->view();
  const Json copy = *held;
  fake.reply(ok(view(Json::array({b, a, shape("C", "1", std::nullopt)}))));  // reordered, one more
  state->run("x");
  EXPECT_EQ((*state->view())["shapes"], Json::array({b, a, shape("C", "1", std::nullopt)}));
  EXPECT_EQ(*held, copy);
}

// Each view numbers its shapes: a shape whose text a shape of the view before
// had keeps that one's serial, wherever it now stands; any other shape gets a
// number never given before. A refused or malformed reply keeps the numbers
// with the view.
TEST_F(EditChannel, AShapeKeepsItsSerialForAsLongAsItsTextStaysTheSame) {
  // As the engine writes a shape: its lines, when it sends them, last.
  auto placed = [](const std::string& id, const std::string& rev, double x, std::optional<Json> withLines) {
    Json s = shape(id, rev, std::nullopt);
    s["placement"] = {{"x", x}};
    if (withLines) s["lines"] = *withLines;
    return s;
  };
  const Json a = placed("A", "1", 1, std::nullopt), b = placed("B", "1", 2, std::nullopt),
             c = placed("C", "1", 3, std::nullopt), bMoved = placed("B", "1", 9, std::nullopt);
  const std::vector<std::pair<const char*, Json>> replies{
      {"first, with lines",
       Json::array({placed("A", "1", 1, lines(1)), placed("B", "1", 2, lines(2)), placed("C", "1", 3, lines(3))})},
      {"the same without lines", Json::array({a, b, c})},
      {"one moved", Json::array({a, bMoved, c})},
      {"reordered", Json::array({c, a, bMoved})},
      {"one deleted", Json::array({c, bMoved})},
      {"one moved back", Json::array({c, b})},
      {"one repeated twice, one new", Json::array({c, b, b, placed("D", "1", 4, lines(4))})},
      {"a new revision", Json::array({c, b, b, placed("D", "2", 4, lines(5))})},
      {"all the same", Json::array({c, b, b, placed("D", "2", 4, std::nullopt)})},
  };
  std::set<std::uint64_t> given;
  Json before = Json::array();
  std::vector<std::uint64_t> serialsBefore;
  for (const auto& [name, shapes] : replies) {
    SCOPED_TRACE(name);
    fake.reply(ok(view(shapes)));
    ASSERT_FALSE(state->run("x"));
    const auto serials = state->serials();
    ASSERT_TRUE(serials);
    EXPECT_EQ(serials->view.lock(), state->view());
    const Json& now = (*state->view())["shapes"];
    ASSERT_EQ(serials->of.size(), now.size());
    for (size_t i = 0; i < now.size(); ++i) {
      std::set<std::uint64_t> sameText;
      for (size_t j = 0; j < before.size(); ++j)
        if (before[j] == now[i]) sameText.insert(serialsBefore[j]);
      if (sameText.empty()) EXPECT_FALSE(given.count(serials->of[i])) << i << " " << serials->of[i];
      else EXPECT_TRUE(sameText.count(serials->of[i])) << i;
      EXPECT_NE(serials->of[i], 0u) << i;
    }
    given.insert(serials->of.begin(), serials->of.end());
    before = now;
    serialsBefore = serials->of;
  }
  const auto serials = state->serials();
  fake.reply(R"({"error":"No."})");
  EXPECT_TRUE(state->run("x"));
  fake.reply(ok(view(Json::array({c, Json{{"rev", "1"}}}))));
  EXPECT_ANY_THROW(state->run("x"));
  EXPECT_EQ(state->serials(), serials);
  EXPECT_EQ(serials->view.lock(), state->view());
}

TEST_F(EditChannel, AMalformedReplyRepeatingShapesLeavesTheUnheldViewWhole) {
  fake.reply(ok(view(Json::array({shape("A", "1", std::nullopt), shape("B", "1", std::nullopt)}))));
  state->run("x");
  const Json before = *state->view();  // a copy: the view itself is not held
  fake.reply(ok(view(Json::array({shape("A", "1", std::nullopt), Json{{"rev", "1"}}}))));
  EXPECT_ANY_THROW(state->run("x"));
  EXPECT_EQ(*state->view(), before);
  fake.reply(R"({"ok":{"shapes":[{"id":"A","rev":"1","kind":"path"}],"bed":)");  // cut short
  EXPECT_ANY_THROW(state->run("x"));
  EXPECT_EQ(*state->view(), before);
}

TEST_F(EditChannel, MalformedRepliesAreRaisedAndTheViewStays) {
  auto before = state->view();
  for (const std::string& bad : {ok(5), ok(Json{{"bed", 1}}), ok(view(Json::array({Json{{"rev", "1"}}})))}) {
    fake.reply(bad);
    EXPECT_ANY_THROW(state->run("x")) << bad;
    EXPECT_EQ(state->view(), before);
  }
  EXPECT_EQ(notified, 0);
}

TEST_F(EditChannel, ResultIsTakenFromEveryReplyAndNullWhenAbsent) {
  fake.reply(ok(view(Json::array(), {{"result", {{"notice", "Imported 3 paths."}}}})));
  state->run("importDrawing");
  EXPECT_EQ(state->result()["notice"], "Imported 3 paths.");
  fake.reply(ok(view(Json::array())));
  state->run("x");
  EXPECT_TRUE(state->result().is_null());
}

TEST_F(EditChannel, TabSetterNotifiesEvenWhenUnchanged) {
  state->setTab(AppTab::design);
  state->setTab(AppTab::design);
  EXPECT_EQ(notified, 2);
}

// A shape's text is compared with what the cache kept of the last reply. The
// first reply after a design opens carries every shape's lines, the next
// leaves them out: the shapes it repeats unchanged are taken over all the
// same, and nothing that differs is.
TEST(ViewCacheReuse, ShapesThatCameWithTheirLinesMatchTheirTextWithout) {
  struct Case {
    const char* name;
    std::string first, second;  // the shapes lists of two replies
    std::vector<std::pair<size_t, size_t>> same;
  };
  const std::string a = R"({"id":"A","rev":"1","kind":"path")", b = R"({"id":"B","rev":"1","kind":"path")";
  const std::string withLines = R"(,"lines":[{"points":[0,0,1,1],"closed":false}]})";
  const std::vector<Case> cases{
      {"lines left out next time", a + withLines + "," + b + withLines, a + "}," + b + "}", {{0, 0}, {1, 1}}},
      {"one shape changed",
       a + withLines + "," + b + withLines,
       a + R"(},{"id":"B","rev":"2","kind":"path"})",
       {{0, 0}}},
      {"reordered, one new",
       a + withLines + "," + b + "}",
       b + "}," + R"({"id":"C","rev":"1"},)" + a + "}",
       {{0, 1}, {2, 0}}},
      {"no lines either time", a + "}", a + "}", {{0, 0}}},
      {"lines that are not the last member",
       R"({"id":"A","lines":[{"points":[]}],"rev":"1"})",
       R"({"id":"A","rev":"1"})",
       {}},
      {"null lines", R"({"id":"A","rev":"1","lines":null})", R"({"id":"A","rev":"1"})", {}},
      {"a name that spells a lines member",
       R"({"id":"A","name":"x,\"lines\":[1]}","lines":[[1]]})",
       R"({"id":"A","name":"x,\"lines\":[1]}"})",
       {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewCache cache;
    ViewCache::Reading first = cache.read(R"({"ok":{"shapes":[)" + c.first + "]}}");
    cache.takeLines(first.whole["ok"]["shapes"]);
    cache.keep(std::move(first));
    ViewCache::Reading second = cache.read(R"({"ok":{"shapes":[)" + c.second + "]}}");
    EXPECT_EQ(second.same, c.same);
    // A shape taken over is left null for the caller to put back; the rest
    // is read as it came.
    const Json& shapes = second.whole["ok"]["shapes"];
    const Json expected = Json::parse("[" + c.second + "]");
    for (size_t i = 0; i < shapes.size(); ++i) {
      const bool taken =
          std::find_if(c.same.begin(), c.same.end(), [&](auto p) { return p.first == i; }) != c.same.end();
      EXPECT_EQ(shapes[i], taken ? Json() : expected[i]) << i;
    }
  }
}
