// The viewer's requests and their answers, with the rules every request
// passes first (docs/spritekit-view.md, "Safety"):
//   - its Host is the bound address, localhost, 127.0.0.1 or [::1] with the
//     server's port, else 403 (a page of another site reached through a
//     name that resolves here);
//   - an Origin or a Sec-Fetch-Site that is not this server's, else 403;
//     a method other than GET or HEAD is refused (403 from another origin
//     or none, 405 otherwise): the viewer only reads;
//   - the session cookie, else 403; the cookie is given once the token of
//     the printed address is shown (GET /?token=...), both compared in
//     constant time;
//   - libraries by their number in the catalogue, frames by index; any
//     other path is 404, a malformed number or parameter 400.
// Every answer carries Cross-Origin-Resource-Policy: same-origin and no
// CORS header.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "view/catalogue.h"
#include "view/http.h"
#include "view/pictures.h"

namespace view {

struct Settings {
  std::string token;    // in the printed address
  std::string session;  // the cookie's value
  std::string run;      // names this run in picture addresses (?r=), for the browser's cache
  std::string bind = "127.0.0.1";
  int port = 0;
  // What the API refuses beyond.
  int64_t max_frames_per_page = 5000;
  int max_thumbnail = 256;
};

// `n` random bytes as 2n lower-case hex digits, from the system's source;
// empty when it fails.
std::string RandomHex(size_t n);

// Whether `a` and `b` are equal, in a time that depends on their lengths
// only.
bool SameSecret(const std::string& a, const std::string& b);

class App {
 public:
  App(const Catalogue& catalogue, Pictures& pictures, Settings settings);

  // The port once the server is bound (the Host rule needs it).
  void SetPort(int port) { settings_.port = port; }
  const Settings& settings() const { return settings_; }

  // The answer to `request`, headers included.
  Response Handle(const Request& request);

  // The name of the session cookie (with the port, so that two viewers on
  // one machine keep theirs).
  std::string CookieName() const;

 private:
  Response Route(const Request& r);
  Response Api(const Request& r, const std::vector<std::string>& parts);
  bool HostAllowed(const std::string& host) const;
  bool SameOrigin(const std::string& origin, const std::string& host) const;
  bool HasSession(const Request& r) const;

  const Catalogue& catalogue_;
  Pictures& pictures_;
  Settings settings_;
};

// The answers of the rules, for tests: a JSON {"error": text} with `status`.
Response Refused(int status, const std::string& text);

}  // namespace view
