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

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "describe/describe.h"
#include "kit/job.h"

#include "view/catalogue.h"
#include "view/http.h"
#include "view/pictures.h"

namespace view {

// Which frames a player shows, as `anim` groups them: a range, a preset
// from its first frame, a naming rule over the range, an action of the
// frame table (--range, --preset, --naming, --action).
struct AnimationQuery {
  std::string range, preset, naming, action;
  int64_t first = 0;  // the preset's first frame
};
// The program's grouping of a library's frames into animations:
// {"animations": [{"name", "interval_ms", "frames": [[index, width,
// height, offset_x, offset_y]]}]}, or why the query cannot be answered.
using Animator = std::function<base::Result<kit::Json>(const library::Opened&, const AnimationQuery&)>;

struct Settings {
  std::string token;    // in the printed address
  std::string session;  // the cookie's value
  std::string run;      // names this run in picture addresses (?r=), for the browser's cache
  std::string bind = "127.0.0.1";
  int port = 0;
  // What the API refuses beyond.
  int64_t max_frames_per_page = 5000;
  int max_thumbnail = 256;
  // The presets the Animator knows: [{"name", "about"}].
  kit::Json presets = kit::Json::array();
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
  // How frames are grouped into animations; none: no player.
  void SetAnimator(Animator animator) { animator_ = std::move(animator); }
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
  Animator animator_;
};

// The answers of the rules, for tests: a JSON {"error": text} with `status`.
Response Refused(int status, const std::string& text);

}  // namespace view
