// `spritekit view` over a real socket: the real binary on a fixture folder,
// each request of an attacker refused as it should be and the server still
// serving afterwards; Ctrl-C and SIGTERM stop it.
#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixture.h"
#include "server.h"
#include "testing.h"

namespace {

using fixture::Get;
using fixture::HttpAnswer;

struct Served {
  fixture::TempDir dir;
  std::unique_ptr<fixture::ServerProcess> server;
  std::string cookie;  // "Cookie: name=value"

  Served() {
    fixture::CrystalLib lib;
    for (int i = 0; i < 40; ++i)
      lib.frames.push_back(fixture::SolidFrame(static_cast<uint16_t>(8 + i), 9, static_cast<int16_t>(-i), 2,
                                               static_cast<uint8_t>(i * 5), 80, 200, 255));
    std::filesystem::create_directory(dir / "data");
    dir.Write("data/Mon.lib", fixture::BuildCrystal(lib));
    dir.WriteText("secret.txt", "not for the browser\n");
    server = std::make_unique<fixture::ServerProcess>(SPRITEKIT_BIN, std::vector<std::string>{"view", "data", "--port", "0"},
                                                      dir.path());
    if (!server->error().empty()) return;
    HttpAnswer a = Get(port(), "/?token=" + server->token());
    const std::string set = a.Header("Set-Cookie");
    cookie = "Cookie: " + set.substr(0, set.find(';'));
  }
  int port() const { return server->port(); }
};

TEST(ViewServer, PrintsItsAddressAndAnswersThePage) {
  Served s;
  ASSERT_EQ(s.server->error(), "");
  EXPECT_EQ(s.server->first_line(), "http://127.0.0.1:" + std::to_string(s.port()) + "/?token=" + s.server->token());
  EXPECT_EQ(s.server->token().size(), 64u);
  HttpAnswer page = Get(s.port(), "/", {s.cookie});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<!doctype html>"), std::string::npos);
  HttpAnswer list = Get(s.port(), "/api/libraries", {s.cookie});
  ASSERT_EQ(list.status, 200);
  auto j = nlohmann::json::parse(list.body);
  ASSERT_EQ(j["libraries"].size(), 1u);
  EXPECT_EQ(j["libraries"][0]["name"], "Mon.lib");
  EXPECT_EQ(j["libraries"][0]["frames"], 40);
  // An address of another run (another token) is refused.
  EXPECT_EQ(Get(s.port(), "/?token=" + std::string(64, '0')).status, 403);
}

struct Attack {
  const char* what;
  std::string request;  // %PORT% and %COOKIE% filled in
  int status;           // 0: the connection is closed without an answer
};

std::string Fill(std::string text, const Served& s) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"%PORT%", std::to_string(s.port())},
                            {"%COOKIE%", s.cookie}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

TEST(ViewServer, RefusesWhatItShouldAndGoesOnServing) {
  Served s;
  ASSERT_EQ(s.server->error(), "");
  const std::string host = "Host: 127.0.0.1:%PORT%\r\n", close = "Connection: close\r\n";
  const std::vector<Attack> attacks = {
      {"no token, no cookie", "GET /api/libraries HTTP/1.1\r\n" + host + close + "\r\n", 403},
      {"a wrong token", "GET /?token=" + std::string(64, 'a') + " HTTP/1.1\r\n" + host + close + "\r\n", 403},
      {"a token too short", "GET /?token=abc HTTP/1.1\r\n" + host + close + "\r\n", 403},
      {"a wrong cookie", "GET /api/libraries HTTP/1.1\r\n" + host + "Cookie: spritekit_view_%PORT%=00\r\n" + close + "\r\n", 403},
      {"a foreign Host (DNS rebinding)", "GET /api/libraries HTTP/1.1\r\nHost: evil.example:%PORT%\r\n%COOKIE%\r\n" + close + "\r\n", 403},
      {"no Host", "GET /api/libraries HTTP/1.1\r\n%COOKIE%\r\n" + close + "\r\n", 400},
      {"a cross-site Origin", "POST /api/libraries HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n%COOKIE%\r\nContent-Length: 0\r\n" + close + "\r\n", 403},
      {"a cross-site Origin on a GET", "GET /api/libraries HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n%COOKIE%\r\n" + close + "\r\n", 403},
      {"a POST from the page itself (read-only)", "POST /api/libraries HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:%PORT%\r\n%COOKIE%\r\nContent-Length: 0\r\n" + close + "\r\n", 405},
      {"a path out of the folders", "GET /../secret.txt HTTP/1.1\r\n" + host + "%COOKIE%\r\n" + close + "\r\n", 400},
      {"a path out, encoded", "GET /%2e%2e/%2e%2e/secret.txt HTTP/1.1\r\n" + host + "%COOKIE%\r\n" + close + "\r\n", 400},
      {"a path out through a library", "GET /api/lib/0/..%2f..%2fsecret.txt HTTP/1.1\r\n" + host + "%COOKIE%\r\n" + close + "\r\n", 400},
      {"a file name as a library", "GET /api/lib/secret.txt HTTP/1.1\r\n" + host + "%COOKIE%\r\n" + close + "\r\n", 400},
      {"an absolute path", "GET /api/lib//etc/passwd HTTP/1.1\r\n" + host + "%COOKIE%\r\n" + close + "\r\n", 400},
      {"an id of nothing", "GET /api/lib/1 HTTP/1.1\r\n" + host + "%COOKIE%\r\n" + close + "\r\n", 404},
      {"a frame of nothing", "GET /api/lib/0/frame/40/thumb HTTP/1.1\r\n" + host + "%COOKIE%\r\n" + close + "\r\n", 404},
      {"a malformed number", "GET /api/lib/0/frame/1e3 HTTP/1.1\r\n" + host + "%COOKIE%\r\n" + close + "\r\n", 400},
      {"an oversized header", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'a') + "\r\n" + close + "\r\n", 400},
      {"an oversized address", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n" + host + close + "\r\n", 414},
      {"an oversized body", "GET / HTTP/1.1\r\n" + host + "%COOKIE%\r\nContent-Length: 100000\r\n" + close + "\r\n" + std::string(100000, 'a'), 413},
      {"a body sent in chunks", "GET / HTTP/1.1\r\n" + host + "%COOKIE%\r\nTransfer-Encoding: chunked\r\n" + close + "\r\n" + "5\r\nhello\r\n0\r\n\r\n", 413},
      {"a malformed request line", "GARBAGE\r\n\r\n", 400},
      {"a request line without a version", "GET /\r\n" + host + close + "\r\n", 400},
      {"an unknown method", "BREW / HTTP/1.1\r\n" + host + close + "\r\n", 400},
  };
  for (const Attack& a : attacks) {
    HttpAnswer answer = fixture::RawHttp(s.port(), Fill(a.request, s));
    EXPECT_EQ(answer.status, a.status) << a.what << "\n" << answer.head;
    if (answer.status != 0) {
      EXPECT_EQ(answer.Header("Cross-Origin-Resource-Policy"), "same-origin") << a.what;
      EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), "") << a.what;
    }
    EXPECT_EQ(answer.body.find("not for the browser"), std::string::npos) << a.what;
  }
  EXPECT_EQ(Get(s.port(), "/api/lib/0", {s.cookie}).status, 200);
}

TEST(ViewServer, TwoHundredRequestsAtOnceAreAllAnswered) {
  Served s;
  ASSERT_EQ(s.server->error(), "");
  std::atomic<int> ok{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 200; ++i)
    clients.emplace_back([&, i] {
      HttpAnswer a = Get(s.port(), "/api/lib/0/frame/" + std::to_string(i % 40) + "/thumb", {s.cookie});
      if (a.status == 200 && a.body.starts_with("\x89PNG")) ++ok;
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(ok.load(), 200);
  EXPECT_EQ(Get(s.port(), "/api/libraries", {s.cookie}).status, 200);
}

TEST(ViewServer, StopsCleanlyOnInterrupt) {
  for (auto [sig, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    Served s;
    ASSERT_EQ(s.server->error(), "");
    ASSERT_EQ(Get(s.port(), "/api/libraries", {s.cookie}).status, 200);
    fixture::RunResult r = s.server->Stop(sig);
    EXPECT_EQ(r.status, status) << sig;
    EXPECT_EQ(r.err, "spritekit: view: 1 library; Ctrl-C stops the server\nspritekit view: stopped\n") << sig;
    EXPECT_EQ(fixture::ListFiles(s.dir / "data"), std::vector<std::string>{"Mon.lib"});  // nothing written there
  }
}

TEST(ViewServer, JsonPrintsTheAddressAsADocument) {
  Served s;  // for its fixture
  fixture::ServerProcess json(SPRITEKIT_BIN, {"view", "--json", "data", "--port", "0"}, s.dir.path());
  const auto doc = nlohmann::json::parse(json.first_line());
  EXPECT_EQ(doc["command"], "view");
  EXPECT_EQ(doc["libraries"], 1);
  const std::string url = doc["url"];
  const std::string port = std::to_string(doc["port"].get<int>());
  EXPECT_EQ(url.rfind("http://127.0.0.1:" + port + "/?token=", 0), 0u) << url;
  EXPECT_EQ(Get(doc["port"].get<int>(), "/?token=" + url.substr(url.find("token=") + 6)).status, 303);
  json.Stop(SIGTERM);
}

TEST(ViewServer, RefusesWhatItCannotServe) {
  fixture::TempDir dir;
  fixture::RunResult none = fixture::Run(SPRITEKIT_BIN, {"view", dir.path(), "--port", "0"}, dir.path());
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no library to show"), std::string::npos) << none.err;
  EXPECT_EQ(none.out, "");
}

TEST(ViewServer, OpenStartsTheBrowserOnTheAddress) {
  Served s;  // for its fixture
  // A browser of our own first on the PATH: it writes down what it is asked to open.
  std::filesystem::create_directory(s.dir / "bin");
  s.dir.WriteText("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                                 "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
  std::filesystem::permissions(s.dir / "bin/xdg-open", std::filesystem::perms::owner_all);
  fixture::ServerProcess opened(SPRITEKIT_BIN, {"view", "data", "--port", "0", "--open"}, s.dir.path(),
                                {"PATH=" + s.dir / "bin" + ":/usr/bin:/bin"});
  ASSERT_EQ(opened.error(), "");
  // The browser runs on its own; the test waits for its word (no time is asserted).
  for (int i = 0; i < 600 && !fixture::Exists(s.dir / "bin/opened"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(s.dir / "bin/opened");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, opened.first_line());
  opened.Stop(SIGTERM);
}

TEST(ViewServer, WarnsWhenBoundBeyondThisMachine) {
  Served s;  // for its fixture
  fixture::ServerProcess wide(SPRITEKIT_BIN, {"view", "data", "--port", "0", "--bind", "0.0.0.0"}, s.dir.path());
  ASSERT_EQ(wide.error(), "");
  fixture::RunResult r = wide.Stop(SIGTERM);
  EXPECT_NE(r.err.find("spritekit: warning: --bind 0.0.0.0: the viewer is reachable from other machines"), std::string::npos)
      << r.err;
}

}  // namespace
