// The DevTools pipe: Chromium reads commands from its descriptor 3 and
// writes replies and events to 4, each a JSON document ended by a NUL.
// Pages are reached through flat sessions (Target.attachToTarget).
#include "browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace fixture {

using Json = nlohmann::json;

std::string Browser::Find() {
  for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(name, X_OK) == 0) return name;
  return {};
}

Browser::Browser(const std::string& chromium, const std::string& profile) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) {
    error_ = "pipe failed";
    return;
  }
  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile,
                                   "--allow-file-access-from-files",
                                   "--remote-debugging-pipe",
                                   "about:blank"};
  // The sandbox needs user namespaces a root process does not get.
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  pid_ = fork();
  if (pid_ == 0) {
    // Descriptors 3 and 4 for the pipe; everything else closed.
    const int in = dup(to_child[0]), out = dup(from_child[1]);
    dup2(in, 3);
    dup2(out, 4);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0), dup2(devnull, 1), dup2(devnull, 2);
    for (int fd = 5; fd < 1024; ++fd) close(fd);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  to_ = to_child[1];
  from_ = from_child[0];
  signal(SIGPIPE, SIG_IGN);
  if (pid_ < 0) error_ = "fork failed";
}

Browser::~Browser() {
  if (pid_ > 0) {
    if (error_.empty()) (void)Call("Browser.close", Json::object(), "", 5);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
}

bool Browser::Read(std::string& message, int timeout_ms) {
  for (;;) {
    const size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      message = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[65536];
    const ssize_t n = read(from_, buf, sizeof buf);
    if (n <= 0) {
      error_ = "the browser closed its pipe";
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

void Browser::Event(const Json& m) {
  const std::string method = m.value("method", "");
  if (method == "Runtime.exceptionThrown") {
    log_.push_back("exception: " + m["params"]["exceptionDetails"].dump());
  } else if (method == "Runtime.consoleAPICalled" && m["params"].value("type", "") == "error") {
    std::string text = "console.error:";
    for (const Json& a : m["params"]["args"]) text += " " + (a.contains("value") ? a["value"].dump() : a.value("description", ""));
    log_.push_back(text);
  }
}

Json Browser::Call(const std::string& method, const Json& params, const std::string& session, int seconds) {
  if (!error_.empty()) return nullptr;
  const int id = next_id_++;
  Json command{{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) command["sessionId"] = session;
  const std::string text = command.dump() + '\0';
  if (write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    error_ = "cannot write to the browser";
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string message;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!Read(message, static_cast<int>(std::max<int64_t>(1, left.count())))) break;
    const Json m = Json::parse(message, nullptr, false);
    if (m.is_discarded()) continue;
    if (!m.contains("id")) {
      Event(m);
      continue;
    }
    if (m["id"] != id) continue;
    if (m.contains("error")) {
      error_ = method + ": " + m["error"].dump();
      return nullptr;
    }
    return m["result"];
  }
  if (error_.empty()) error_ = method + ": no answer within " + std::to_string(seconds) + " s";
  return nullptr;
}

std::optional<std::string> Browser::Await(const std::string& url, const std::string& expression, int seconds,
                                          int width, int height) {
  const Json target = Call("Target.createTarget", {{"url", "about:blank"}}, "");
  if (target.is_null()) return std::nullopt;
  const Json attached = Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, "");
  if (attached.is_null()) return std::nullopt;
  const std::string session = attached["sessionId"];
  session_ = session;
  if (Call("Runtime.enable", Json::object(), session).is_null()) return std::nullopt;
  if (width > 0 &&
      Call("Emulation.setDeviceMetricsOverride",
           {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, session)
          .is_null())
    return std::nullopt;
  if (Call("Page.navigate", {{"url", url}}, session).is_null()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const Json r = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
    if (r.is_null()) return std::nullopt;
    const Json& v = r["result"];
    if (v.value("type", "") == "string") return v["value"].get<std::string>();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  error_ = "the page gave no result within " + std::to_string(seconds) + " s";
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> Browser::Screenshot() {
  const Json r = Call("Page.captureScreenshot", {{"format", "png"}}, session_);
  if (r.is_null()) return std::nullopt;
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : r["data"].get<std::string>()) {
    const size_t v = kDigits.find(c);
    if (v == std::string::npos) continue;
    acc = acc << 6 | static_cast<uint32_t>(v);
    if ((bits += 6) >= 8) out.push_back(static_cast<uint8_t>(acc >> (bits -= 8)));
  }
  return out;
}

}  // namespace fixture
