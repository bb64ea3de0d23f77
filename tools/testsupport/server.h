// A program started as a server for the tests that speak to it over a real
// socket (spritekit view): it runs until stopped by a signal, its first
// line of standard output read as it comes. Test code only.
#pragma once

#include <string>
#include <vector>

#include "testing.h"

namespace fixture {

class ServerProcess {
 public:
  // Starts `binary` with `args` in `dir` (`env`, "NAME=value", added to the
  // environment) and waits (at most `seconds`) for its first line of
  // standard output; error() says why when none came.
  ServerProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                const std::vector<std::string>& env = {}, int seconds = 60);
  ~ServerProcess();  // stops it with SIGKILL when still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& error() const { return error_; }
  const std::string& first_line() const { return line_; }
  // The port and the token of the printed address "http://HOST:PORT/?token=T".
  int port() const { return port_; }
  const std::string& token() const { return token_; }

  // Sends `sig` and waits for the end: its exit status, the rest of its
  // standard output and all of its standard error.
  RunResult Stop(int sig);

 private:
  int pid_ = -1, out_ = -1, err_ = -1;
  std::string line_, rest_, error_, token_;
  int port_ = 0;
};

struct HttpAnswer {
  int status = 0;        // 0: no answer (the connection closed or failed)
  std::string head;      // status line and headers
  std::string body;
  // The first header `name` (any case), or empty.
  std::string Header(const std::string& name) const;
};

// Sends `request` as it is to 127.0.0.1:`port` and reads until the server
// closes the connection (the request should ask for that), at most `seconds`.
HttpAnswer RawHttp(int port, const std::string& request, int seconds = 30);

// "GET path HTTP/1.1" with Host 127.0.0.1:port, Connection: close and the
// `headers` ("Name: value") given.
HttpAnswer Get(int port, const std::string& path, const std::vector<std::string>& headers = {});

}  // namespace fixture
