// The viewer's routing and rules without a socket: every request goes
// through view::App as the server hands it over.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "kit/report.h"
#include "testing.h"
#include "view/app.h"
#include "view/cache.h"

namespace {

using Json = nlohmann::json;

struct Viewer {
  fixture::TempDir dir;
  view::Catalogue catalogue;
  view::Pictures pictures{2, 1 << 20};
  std::unique_ptr<view::App> app;

  Viewer() {
    fixture::CrystalLib lib;
    lib.frames.push_back(fixture::SolidFrame(3, 2, -1, -2, 10, 20, 30, 255));
    lib.frames.push_back(fixture::SolidFrame(1, 1, 0, 0, 0, 0, 0, 255));  // a placeholder
    lib.frames.push_back(fixture::SolidFrame(0, 0, 0, 0, 0, 0, 0, 0));    // empty
    lib.frames.push_back(fixture::SolidFrame(300, 10, 5, 6, 255, 0, 0, 255));
    dir.Write("a.lib", fixture::BuildCrystal(lib));
    kit::Recorder rec;
    bool failed = false;
    catalogue = view::Catalogue::Build({dir.path()}, rec, failed);
    view::Settings s;
    s.token = std::string(64, 't');
    s.session = std::string(64, 's');
    s.port = 4321;
    app = std::make_unique<view::App>(catalogue, pictures, s);
  }

  // A request from the page, with the cookie; `change` adjusts it.
  view::Response Get(const std::string& path, const view::Fields& query = {},
                     const std::function<void(view::Request&)>& change = {}) {
    view::Request r;
    r.path = path;
    r.query = query;
    r.headers = {{"Host", "127.0.0.1:4321"}, {"Cookie", "other=1; " + app->CookieName() + "=" + std::string(64, 's')}};
    if (change) change(r);
    return app->Handle(r);
  }
};

void Drop(view::Request& r, const char* name) {
  std::erase_if(r.headers, [name](const auto& h) { return h.first == name; });
}

TEST(ViewApp, EveryAnswerIsSameOriginAndHasNoCors) {
  Viewer v;
  for (const char* path : {"/", "/app.js", "/api/libraries", "/api/lib/0/frame/0/thumb", "/nothing", "/a/../b"}) {
    for (bool with_cookie : {true, false}) {
      view::Response r = v.Get(path, {}, [&](view::Request& q) {
        if (!with_cookie) Drop(q, "Cookie");
      });
      ASSERT_NE(r.Header("Cross-Origin-Resource-Policy"), nullptr) << path;
      EXPECT_EQ(*r.Header("Cross-Origin-Resource-Policy"), "same-origin");
      for (const auto& [k, _] : r.headers) EXPECT_FALSE(k.starts_with("Access-Control-")) << path << " " << k;
    }
  }
}

// What each request is answered, by its status.
struct Case {
  const char* what;
  std::function<void(view::Request&)> change;
  int status;
};

TEST(ViewApp, RulesRefuseWhatTheyShould) {
  Viewer v;
  const std::vector<Case> cases = {
      {"the page with its cookie", {}, 200},
      {"no cookie", [](view::Request& r) { Drop(r, "Cookie"); }, 403},
      {"a wrong cookie", [](view::Request& r) { Drop(r, "Cookie"); r.headers.push_back({"Cookie", "spritekit_view_4321=" + std::string(64, 'x')}); }, 403},
      {"a cookie one character short", [](view::Request& r) { Drop(r, "Cookie"); r.headers.push_back({"Cookie", "spritekit_view_4321=" + std::string(63, 's')}); }, 403},
      {"another port's cookie", [](view::Request& r) { Drop(r, "Cookie"); r.headers.push_back({"Cookie", "spritekit_view_4322=" + std::string(64, 's')}); }, 403},
      {"no Host", [](view::Request& r) { Drop(r, "Host"); }, 400},
      {"a foreign Host", [](view::Request& r) { Drop(r, "Host"); r.headers.push_back({"Host", "evil.example:4321"}); }, 403},
      {"a Host on another port", [](view::Request& r) { Drop(r, "Host"); r.headers.push_back({"Host", "127.0.0.1:80"}); }, 403},
      {"a Host without a port", [](view::Request& r) { Drop(r, "Host"); r.headers.push_back({"Host", "localhost"}); }, 403},
      {"a Host that only begins with localhost", [](view::Request& r) { Drop(r, "Host"); r.headers.push_back({"Host", "localhost.evil.example:4321"}); }, 403},
      {"localhost", [](view::Request& r) { Drop(r, "Host"); r.headers.push_back({"Host", "LocalHost:4321"}); }, 200},
      {"[::1]", [](view::Request& r) { Drop(r, "Host"); r.headers.push_back({"Host", "[::1]:4321"}); }, 200},
      {"a cross-site Origin on a GET", [](view::Request& r) { r.headers.push_back({"Origin", "http://evil.example"}); }, 403},
      {"its own Origin", [](view::Request& r) { r.headers.push_back({"Origin", "http://127.0.0.1:4321"}); }, 200},
      {"a cross-site fetch", [](view::Request& r) { r.headers.push_back({"Sec-Fetch-Site", "cross-site"}); }, 403},
      {"a POST from another origin", [](view::Request& r) { r.method = "POST"; r.headers.push_back({"Origin", "http://evil.example"}); }, 403},
      {"a POST without an Origin", [](view::Request& r) { r.method = "POST"; }, 403},
      {"a POST from the page", [](view::Request& r) { r.method = "POST"; r.headers.push_back({"Origin", "http://127.0.0.1:4321"}); }, 405},
      {"a DELETE from the page", [](view::Request& r) { r.method = "DELETE"; r.headers.push_back({"Origin", "http://127.0.0.1:4321"}); }, 405},
      {"a GET with a body", [](view::Request& r) { r.body_size = 10; }, 413},
      {"a GET announcing a body", [](view::Request& r) { r.headers.push_back({"Content-Length", "100"}); }, 413},
      {"a GET with an empty body", [](view::Request& r) { r.headers.push_back({"Content-Length", "0"}); }, 200},
      {"a GET with a chunked body", [](view::Request& r) { r.headers.push_back({"Transfer-Encoding", "chunked"}); }, 413},
  };
  for (const Case& c : cases) EXPECT_EQ(v.Get("/", {}, c.change).status, c.status) << c.what;
}

TEST(ViewApp, TheTokenIsTradedForAnHttpOnlyStrictCookie) {
  Viewer v;
  view::Response wrong = v.Get("/", {{"token", std::string(64, 'u')}}, [](view::Request& r) { Drop(r, "Cookie"); });
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.Header("Set-Cookie"), nullptr);
  view::Response right = v.Get("/", {{"token", std::string(64, 't')}}, [](view::Request& r) { Drop(r, "Cookie"); });
  ASSERT_EQ(right.status, 303);
  EXPECT_EQ(*right.Header("Location"), "/");
  EXPECT_EQ(*right.Header("Set-Cookie"),
            "spritekit_view_4321=" + std::string(64, 's') + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(ViewApp, PathsAndNumbers) {
  Viewer v;
  const std::vector<std::pair<std::string, int>> cases = {
      {"/api/libraries", 200},
      {"/api/lib/0", 200},
      {"/api/lib/1", 404},              // no such library
      {"/api/lib/99999999999999", 404},
      {"/api/lib/9999999999999999999999", 400},
      {"/api/lib/-1", 400},
      {"/api/lib/01", 400},
      {"/api/lib/x", 400},
      {"/api/lib/0/frame/0", 200},
      {"/api/lib/0/frame/4", 404},      // past the index
      {"/api/lib/0/frame/0/thumb", 200},
      {"/api/lib/0/frame/0/pixels", 200},
      {"/api/lib/0/frame/2/thumb", 404},  // empty: no picture
      {"/api/lib/0/frame/0/other", 404},
      {"/api/lib/0/../../../etc/passwd", 400},
      {"/../etc/passwd", 400},
      {"/api/lib/0/frame/0/", 400},
      {"//etc/passwd", 400},
      {"/etc/passwd", 404},
      {"/api/lib/0\\..\\x", 400},
      {"/style.css", 200},
      {"/app.js", 200},
      {"/page_files.cpp", 404},
  };
  for (const auto& [path, status] : cases) EXPECT_EQ(v.Get(path).status, status) << path;
}

TEST(ViewApp, ListFramesAndPictures) {
  Viewer v;
  Json list = Json::parse(v.Get("/api/libraries").body);
  ASSERT_EQ(list["libraries"].size(), 1u);
  const Json& lib = list["libraries"][0];
  EXPECT_EQ(lib["name"], "a.lib");
  EXPECT_EQ(lib["format"], "crystal");
  EXPECT_EQ(lib["frames"], 4);
  EXPECT_EQ(lib["with_pixels"], 3);
  EXPECT_EQ(lib["placeholders"], 1);
  EXPECT_EQ(lib["empty"], 1);
  EXPECT_EQ(lib["bytes"], static_cast<int64_t>(fixture::ReadBytes(v.dir / "a.lib").size()));

  Json frames = Json::parse(v.Get("/api/lib/0/frames", {{"start", "1"}, {"count", "10"}}).body);
  EXPECT_EQ(frames["total"], 4);
  EXPECT_EQ(frames["frames"].dump(), R"([[1,1,1,0,0,"placeholder"],[2,0,0,0,0,"empty"],[3,300,10,5,6,"picture"]])");
  EXPECT_EQ(v.Get("/api/lib/0/frames", {{"count", "5001"}}).status, 400);
  EXPECT_EQ(v.Get("/api/lib/0/frames", {{"start", "x"}}).status, 400);

  view::Response px = v.Get("/api/lib/0/frame/0/pixels");
  // Solid (B, G, R) = (10, 20, 30): straight R, G, B, A.
  ASSERT_EQ(px.body.size(), 3u * 2 * 4);
  EXPECT_EQ(static_cast<uint8_t>(px.body[0]), 30);
  EXPECT_EQ(static_cast<uint8_t>(px.body[1]), 20);
  EXPECT_EQ(static_cast<uint8_t>(px.body[2]), 10);
  EXPECT_EQ(static_cast<uint8_t>(px.body[3]), 255);

  // A thumbnail of a large frame is scaled down to its box.
  view::Response thumb = v.Get("/api/lib/0/frame/3/thumb", {{"box", "100"}});
  ASSERT_EQ(thumb.status, 200);
  fixture::Picture p = fixture::DecodePNGBytes(std::vector<uint8_t>(thumb.body.begin(), thumb.body.end()));
  EXPECT_EQ(p.width, 100);
  EXPECT_EQ(p.height, 3);
  EXPECT_EQ(v.Get("/api/lib/0/frame/3/thumb", {{"box", "4"}}).status, 400);
  EXPECT_EQ(v.Get("/api/lib/0/frame/3/thumb", {{"box", "257"}}).status, 400);

  Json frame = Json::parse(v.Get("/api/lib/0/frame/0").body);
  EXPECT_EQ(frame["width"], 3);
  EXPECT_EQ(frame["offset_y"], -2);
  EXPECT_EQ(frame["kind"], "picture");
}

TEST(ViewApp, AnimationsGoToTheProgramsGrouping) {
  Viewer v;
  EXPECT_EQ(v.Get("/api/lib/0/animations", {{"range", "0-3"}}).status, 404);  // no player in this program
  std::vector<view::AnimationQuery> asked;
  v.app->SetAnimator([&](const library::Opened&, const view::AnimationQuery& q) -> base::Result<kit::Json> {
    asked.push_back(q);
    if (q.preset == "nothing") return base::Error{"no preset nothing"};
    return kit::Json{{"animations", kit::Json::array()}};
  });
  EXPECT_EQ(v.Get("/api/lib/0/animations", {{"preset", "monster"}, {"first", "10"}}).status, 200);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].preset, "monster");
  EXPECT_EQ(asked[0].first, 10);
  view::Response refused = v.Get("/api/lib/0/animations", {{"preset", "nothing"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(Json::parse(refused.body)["error"], "no preset nothing");
  // Refused before the program is asked.
  EXPECT_EQ(v.Get("/api/lib/0/animations", {{"preset", "monster"}, {"naming", "walk:8:4"}}).status, 400);
  EXPECT_EQ(v.Get("/api/lib/0/animations", {{"first", "-1"}}).status, 400);
  EXPECT_EQ(v.Get("/api/lib/5/animations").status, 404);
  EXPECT_EQ(asked.size(), 2u);
}

TEST(ViewCache, KeepsTheMostRecentWithinItsBudget) {
  const size_t one = view::ByteCache::Cost("k0", std::string(100, 'x'));
  view::ByteCache cache(3 * one);
  auto blob = [] { return std::make_shared<const std::string>(100, 'x'); };
  cache.Put("k0", blob());
  cache.Put("k1", blob());
  cache.Put("k2", blob());
  EXPECT_NE(cache.Get("k0"), nullptr);  // now the most recent
  cache.Put("k3", blob());              // k1 goes
  EXPECT_EQ(cache.Get("k1"), nullptr);
  EXPECT_NE(cache.Get("k0"), nullptr);
  EXPECT_NE(cache.Get("k2"), nullptr);
  EXPECT_NE(cache.Get("k3"), nullptr);
  EXPECT_EQ(cache.bytes(), 3 * one);
  cache.Put("k2", blob());  // replacing counts once
  EXPECT_EQ(cache.bytes(), 3 * one);
  cache.Put("big", std::make_shared<const std::string>(4 * one, 'x'));  // larger than the budget: not kept
  EXPECT_EQ(cache.Get("big"), nullptr);
  EXPECT_EQ(cache.count(), 3u);
}

TEST(ViewSecret, ComparesWholeSecrets) {
  EXPECT_TRUE(view::SameSecret("abc", "abc"));
  EXPECT_FALSE(view::SameSecret("abc", "abd"));
  EXPECT_FALSE(view::SameSecret("abc", "ab"));
  EXPECT_FALSE(view::SameSecret("", "a"));
  const std::string a = view::RandomHex(32), b = view::RandomHex(32);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

}  // namespace
