#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace fixture {
namespace {

// Reads what `fd` has until it ends (or `until` is found in `text`, or time runs out).
void ReadInto(int fd, std::string& text, const char* until, std::chrono::steady_clock::time_point deadline) {
  char buf[4096];
  for (;;) {
    if (until != nullptr && text.find(until) != std::string::npos) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    text.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

ServerProcess::ServerProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                             const std::vector<std::string>& env, int seconds) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    error_ = "pipe failed";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]), close(err[1]);
  out_ = out[0], err_ = err[0];
  if (pid_ < 0) {
    error_ = "fork failed";
    return;
  }
  std::string text;
  ReadInto(out_, text, "\n", std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
  const size_t nl = text.find('\n');
  if (nl == std::string::npos) {
    error_ = "no line on standard output: " + text;
    return;
  }
  line_ = text.substr(0, nl);
  rest_ = text.substr(nl + 1);
  const size_t colon = line_.rfind(':'), slash = line_.find('/', colon), tok = line_.find("token=");
  if (colon == std::string::npos || slash == std::string::npos || tok == std::string::npos) {
    error_ = "no address in: " + line_;
    return;
  }
  port_ = std::stoi(line_.substr(colon + 1, slash - colon - 1));
  token_ = line_.substr(tok + 6);
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

RunResult ServerProcess::Stop(int sig) {
  RunResult r;
  if (pid_ <= 0) return r;
  kill(pid_, sig);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  r.out = rest_;
  ReadInto(out_, r.out, nullptr, deadline);
  ReadInto(err_, r.err, nullptr, deadline);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string HttpAnswer::Header(const std::string& name) const {
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (head.size() >= at + name.size() + 1 && strncasecmp(head.c_str() + at, name.c_str(), name.size()) == 0 &&
        head[at + name.size()] == ':') {
      size_t v = at + name.size() + 1;
      while (v < head.size() && head[v] == ' ') ++v;
      return head.substr(v, head.find("\r\n", v) - v);
    }
  }
  return {};
}

HttpAnswer RawHttp(int port, const std::string& request, int seconds) {
  HttpAnswer a;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return a;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return a;
  }
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse before reading it all
    sent += static_cast<size_t>(n);
  }
  std::string text;
  ReadInto(fd, text, nullptr, std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
  close(fd);
  const size_t end = text.find("\r\n\r\n");
  if (!text.starts_with("HTTP/1.1 ") || end == std::string::npos) return a;
  a.status = std::atoi(text.c_str() + 9);
  a.head = text.substr(0, end + 2);
  a.body = text.substr(end + 4);
  return a;
}

HttpAnswer Get(int port, const std::string& path, const std::vector<std::string>& headers) {
  std::string r = "GET " + path + " HTTP/1.1\r\n";
  bool host = false;
  for (const std::string& h : headers) {
    r += h + "\r\n";
    if (strncasecmp(h.c_str(), "Host:", 5) == 0) host = true;
  }
  if (!host) r += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  r += "Connection: close\r\n\r\n";
  return RawHttp(port, r);
}

}  // namespace fixture
