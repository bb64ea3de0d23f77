// `spritekit view PATH... [--port N] [--open] [--bind ADDR]`: the libraries
// under PATH in the browser, served by cpp-httplib on this machine. The
// requests and their rules are lib/view's (view::App); this file is the
// socket and the console.
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "command.h"
#include "fs/fs.h"
#include "kit/animations.h"
#include "libraries.h"
#include "platform/platform.h"
#include "progress.h"
#include "summary.h"
#include "view/app.h"
#include "view/catalogue.h"
#include "view/pictures.h"

namespace spritekit {
namespace {

// The limits of the server (docs/spritekit-view.md, "Safety").
constexpr size_t kConnectionThreads = 16;   // requests answered at once
constexpr size_t kWaitingConnections = 256;  // accepted and waiting; past it the listener waits
constexpr int kListenBacklog = 512;          // connections the system keeps before they are accepted
constexpr size_t kMaxBody = 4096;           // bytes of a request body (the viewer takes none)
constexpr size_t kThumbnailBudget = 64u << 20;  // bytes of thumbnails kept

struct ViewOptions {
  std::vector<std::string> inputs;
  int port = 8421;
  bool open = false;
  std::string bind = "127.0.0.1";
  bool json = false;
};

// A fixed number of threads taking connections from a bounded queue: what
// arrives beyond waits in the listener (and the system's backlog) instead
// of costing a thread or memory each.
class BoundedQueue final : public httplib::TaskQueue {
 public:
  BoundedQueue(size_t threads, size_t waiting) : waiting_(waiting) {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(mu_);
    room_.wait(lock, [this] { return jobs_.size() < waiting_ || stop_; });
    if (stop_) return;
    jobs_.push_back(std::move(fn));
    ready_.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mu_);
        ready_.wait(lock, [this] { return !jobs_.empty() || stop_; });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      room_.notify_one();
      job();
    }
  }
  const size_t waiting_;
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

bool IsLoopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address == "localhost" || address.starts_with("127.");
}

view::Request RequestOf(const httplib::Request& req) {
  view::Request r;
  r.method = req.method;
  r.path = req.path;
  for (const auto& [k, v] : req.params) r.query.emplace_back(k, v);
  for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
  r.body_size = req.body.size();
  return r;
}

// The player's animations, grouped as `anim` groups them (animations.h).
base::Result<Json> Animations(const library::Opened& lib, const view::AnimationQuery& q) {
  AnimationOptions options;
  options.action_name = ActionName;
  if (!q.range.empty()) {
    std::string why;
    if (!ParseRange(q.range, &why)) return base::Error{"range " + q.range + ": " + why};
    options.select.range = q.range;
  }
  if (!q.preset.empty()) {
    options.preset = q.preset + ":" + std::to_string(q.first);
    const Preset* preset = nullptr;
    int64_t first = 0;
    if (std::string why = ParsePreset(options.preset, preset, first); !why.empty()) return base::Error{why};
    options.select.range.clear();
  }
  if (!q.naming.empty()) {
    BlockNaming n;
    if (std::string why = ParseBlockNaming(q.naming, n); !why.empty()) return base::Error{why};
    options.naming = q.naming;
  }
  if (!q.action.empty()) {
    options.action = q.action;
    options.select.range.clear();
  }
  auto resolved = options.Resolve(lib, false);
  if (!resolved.ok()) return resolved.error();
  Json list = Json::array();
  for (const Animation& a : resolved.value()) {
    Json frames = Json::array();
    for (const AnimFrame& f : a.frames) {
      const library::LibImage* img = lib.lib->GetImage(f.index);
      frames.push_back(Json::array({f.index, img->GetWidth(), img->GetHeight(), img->GetOffsetX(), img->GetOffsetY()}));
    }
    list.push_back(Json{{"name", a.name}, {"interval_ms", a.interval_ms}, {"frames", std::move(frames)}});
  }
  return Json{{"animations", std::move(list)}};
}

int RunView(const ViewOptions& o, const Global&) {
  fs::SetInterruptNote("spritekit view: stopped\n");
  Console console(false);
  bool failed = false;
  const view::Catalogue catalogue = view::Catalogue::Build(o.inputs, console, failed);
  if (catalogue.entries().empty()) {
    base::Err("spritekit: view: no library to show\n");
    return kExitUsage;
  }
  view::Settings settings;
  settings.token = view::RandomHex(32);
  settings.session = view::RandomHex(32);
  settings.run = view::RandomHex(4);
  settings.bind = o.bind;
  if (settings.token.empty() || settings.session.empty()) {
    base::Err("spritekit: view: the system gives no random numbers for the token\n");
    return kExitDamaged;
  }
  view::Pictures pictures(platform::UsableProcessors(), kThumbnailBudget);
  for (const Preset& p : Presets()) settings.presets.push_back(Json{{"name", p.name}, {"about", p.about}});
  view::App app(catalogue, pictures, settings);
  app.SetAnimator(Animations);

  httplib::Server server;
  server.new_task_queue = [] { return new BoundedQueue(kConnectionThreads, kWaitingConnections); };
  server.set_payload_max_length(kMaxBody);
  server.set_keep_alive_timeout(2);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(30, 0);
  // The answers httplib makes itself (a malformed request, one too large)
  // carry the header too.
  server.set_default_headers({{"Cross-Origin-Resource-Policy", "same-origin"}});
  server.set_pre_routing_handler([&app](const httplib::Request& req, httplib::Response& res) {
    view::Response answer = app.Handle(RequestOf(req));
    res.status = answer.status;
    for (auto& [k, v] : answer.headers)
      if (k != "Cross-Origin-Resource-Policy") res.set_header(k.c_str(), v);
    if (!answer.body.empty() || answer.status == 200) res.set_content(std::move(answer.body), answer.type.c_str());
    return httplib::Server::HandlerResponse::Handled;
  });

  // The listening socket, whose queue is made longer than cpp-httplib's 5
  // once bound, so that a burst of connections is not dropped and retried.
  int64_t listening = -1;
  server.set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = static_cast<int64_t>(sock);
  });
  int port = o.port;
  if (o.port == 0) {
    port = server.bind_to_any_port(o.bind);
    if (port < 0) port = 0;
  } else if (!server.bind_to_port(o.bind, o.port)) {
    port = 0;
  }
  if (port <= 0) {
    base::Err("spritekit: view: cannot listen on " + o.bind + " port " + std::to_string(o.port) +
              " (in use, or not an address of this machine)\n");
    return kExitUsage;
  }
  if (listening >= 0) (void)platform::SetListenBacklog(listening, kListenBacklog);
  app.SetPort(port);
  if (!IsLoopback(o.bind))
    base::Err("spritekit: warning: --bind " + o.bind +
              ": the viewer is reachable from other machines; anyone with the address and its token sees "
              "these libraries\n");
  const std::string host = o.bind.find(':') != std::string::npos ? "[" + o.bind + "]" : o.bind;
  const std::string url = "http://" + (o.bind == "0.0.0.0" ? std::string("127.0.0.1") : host) + ":" +
                          std::to_string(port) + "/?token=" + settings.token;
  if (o.json) {
    Json doc{{"command", "view"}, {"url", url}, {"port", port},
             {"libraries", static_cast<int64_t>(catalogue.entries().size())}};
    base::Out(doc.dump() + "\n");
  } else {
    base::Out(url + "\n");
  }
  base::Err("spritekit: view: " + std::to_string(catalogue.entries().size()) +
            (catalogue.entries().size() == 1 ? " library" : " libraries") + "; Ctrl-C stops the server\n");
  if (o.open) {
    if (int err = platform::OpenInBrowser(url); err != 0)
      base::Err("spritekit: view: cannot start the browser: " + platform::ErrorReason(err) + "\n");
  }
  server.listen_after_bind();
  return failed ? kExitDamaged : kExitOk;
}

}  // namespace

Command RegisterView(CLI::App& parent, const Global& global) {
  return MakeCommand<ViewOptions>(
      parent, global, RunView, "view",
      kViewAbout,
      [](CLI::App* cmd, ViewOptions* o) {
        AddLibraryInputs(*cmd, o->inputs);
        cmd->add_option("--port", o->port, "Port to listen on; 0 picks a free one")
            ->capture_default_str()
            ->check(CLI::Range(0, 65535))
            ->type_name("N");
        cmd->add_flag("--open", o->open, "Open the address in the system's browser");
        cmd->add_option("--bind", o->bind,
                        "Address to listen on; other than 127.0.0.1 it is reachable from other machines")
            ->capture_default_str()
            ->type_name("ADDR");
        AddJsonFlag(*cmd, o->json);
      });
}

}  // namespace spritekit
