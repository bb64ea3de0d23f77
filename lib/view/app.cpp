#include "view/app.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

#include "describe/describe.h"
#include "kit/job.h"
#include "platform/platform.h"
#include "view/page.h"

namespace view {
namespace {

using Json = nlohmann::ordered_json;

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

const std::string* Find(const Fields& fields, std::string_view name, bool any_case) {
  for (const auto& [k, v] : fields)
    if (any_case ? EqualNoCase(k, name) : k == name) return &v;
  return nullptr;
}

// A decimal number of at most 15 digits, no sign, no leading zero but "0".
bool ParseIndex(std::string_view text, int64_t& out) {
  if (text.empty() || text.size() > 15 || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return true;
}

Response JsonAnswer(const Json& j) {
  Response r;
  r.type = "application/json";
  r.body = j.dump();
  r.Set("Cache-Control", "no-store");
  return r;
}

// Every answer's headers: no other site may embed, frame or read what it holds.
void Harden(Response& r) {
  r.Set("Cross-Origin-Resource-Policy", "same-origin");
  r.Set("X-Content-Type-Options", "nosniff");
  r.Set("X-Frame-Options", "DENY");
  r.Set("Referrer-Policy", "no-referrer");
  if (r.type.starts_with("text/html"))
    r.Set("Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; connect-src 'self'; "
          "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
}

const char* KindName(const library::LibImage* f) {
  switch (library::StateOf(f)) {
    case library::FrameState::kAbsent: return "absent";
    case library::FrameState::kDamaged: return "damaged";
    case library::FrameState::kEmpty: return "empty";
    case library::FrameState::kPixels: break;
  }
  return kit::IsPlaceholder(f->GetWidth(), f->GetHeight()) ? "placeholder" : "picture";
}

// "/api/lib/3/frame/12" -> {"api", "lib", "3", "frame", "12"}; false for
// an empty segment, "." or "..", a backslash or a control character.
bool Split(const std::string& path, std::vector<std::string>& parts) {
  if (path.empty() || path[0] != '/') return false;
  size_t at = 1;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (part.empty() && end == path.size() && parts.empty()) break;  // "/"
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7f || c == '\\') return false;
    parts.push_back(std::move(part));
    at = end + 1;
  }
  return true;
}

}  // namespace

const std::string* Request::Header(std::string_view name) const { return Find(headers, name, true); }
const std::string* Request::Query(std::string_view name) const { return Find(query, name, false); }
const std::string* Response::Header(std::string_view name) const { return Find(headers, name, true); }

std::string RandomHex(size_t n) {
  std::vector<unsigned char> bytes(n);
  if (platform::RandomBytes(bytes.data(), n) != 0) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

Response Refused(int status, const std::string& text) {
  Response r = JsonAnswer(Json{{"error", text}});
  r.status = status;
  return r;
}

App::App(const Catalogue& catalogue, Pictures& pictures, Settings settings)
    : catalogue_(catalogue), pictures_(pictures), settings_(std::move(settings)) {}

std::string App::CookieName() const { return "spritekit_view_" + std::to_string(settings_.port); }

bool App::HostAllowed(const std::string& host) const {
  // name ":" port, the name in brackets for an IPv6 address.
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (host[0] == '[' && host[colon - 1] != ']') return false;
  const std::string name = host.substr(0, colon), port = host.substr(colon + 1);
  if (port != std::to_string(settings_.port)) return false;
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower == "localhost" || lower == "127.0.0.1" || lower == "[::1]" || lower == settings_.bind ||
         lower == "[" + settings_.bind + "]";
}

bool App::SameOrigin(const std::string& origin, const std::string& host) const {
  return origin == "http://" + host;
}

bool App::HasSession(const Request& r) const {
  const std::string* cookies = r.Header("Cookie");
  if (cookies == nullptr) return false;
  const std::string name = CookieName() + "=";
  std::string_view rest = *cookies;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view one = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (one.starts_with(name) && SameSecret(std::string(one.substr(name.size())), settings_.session)) return true;
  }
  return false;
}

Response App::Handle(const Request& request) {
  Response r = Route(request);
  Harden(r);
  return r;
}

Response App::Route(const Request& r) {
  const std::string* host = r.Header("Host");
  if (host == nullptr) return Refused(400, "no Host header");
  if (!HostAllowed(*host)) return Refused(403, "this server answers on its own address only");
  if (const std::string* origin = r.Header("Origin"); origin != nullptr && !SameOrigin(*origin, *host))
    return Refused(403, "requests from another origin are refused");
  const bool reads = r.method == "GET" || r.method == "HEAD";
  if (!reads) {
    if (r.Header("Origin") == nullptr) return Refused(403, "a request that is not a GET needs its Origin");
    Response no = Refused(405, "the viewer only reads");
    no.Set("Allow", "GET, HEAD");
    return no;
  }
  if (const std::string* site = r.Header("Sec-Fetch-Site");
      site != nullptr && *site != "same-origin" && *site != "none")
    return Refused(403, "requests from another site are refused");
  // A body is never read: its size alone refuses the request.
  const std::string* length = r.Header("Content-Length");
  if (r.body_size > 0 || (length != nullptr && *length != "0") || r.Header("Transfer-Encoding") != nullptr)
    return Refused(413, "the viewer takes no request body");

  std::vector<std::string> parts;
  if (!Split(r.path, parts)) return Refused(400, "malformed path");

  if (parts.empty()) {
    if (const std::string* token = r.Query("token"); token != nullptr) {
      if (!SameSecret(*token, settings_.token)) return Refused(403, "wrong token");
      // The token is traded for the cookie, and the address without it
      // loaded, so that it stays out of the page's address and history.
      Response to;
      to.status = 303;
      to.Set("Location", "/");
      to.Set("Set-Cookie", CookieName() + "=" + settings_.session + "; Path=/; HttpOnly; SameSite=Strict");
      to.Set("Cache-Control", "no-store");
      return to;
    }
  }
  if (!HasSession(r)) return Refused(403, "open the address spritekit view printed, with its token");

  if (parts.empty() || (parts.size() == 1 && parts[0] == "index.html")) {
    Response page;
    page.type = "text/html; charset=utf-8";
    page.body = std::string(FindAsset("index.html")->body);
    page.Set("Cache-Control", "no-store");
    return page;
  }
  if (parts.size() == 1) {
    const Asset* a = parts[0] == "index.html" ? nullptr : FindAsset(parts[0]);
    if (a == nullptr) return Refused(404, "no such file");
    Response file;
    file.type = parts[0].ends_with(".js")    ? "text/javascript; charset=utf-8"
                : parts[0].ends_with(".css") ? "text/css; charset=utf-8"
                                             : "application/octet-stream";
    file.body = std::string(a->body);
    file.Set("Cache-Control", "no-store");
    return file;
  }
  if (parts[0] == "api") return Api(r, parts);
  return Refused(404, "no such file");
}

Response App::Api(const Request& r, const std::vector<std::string>& parts) {
  // /api/libraries
  if (parts.size() == 2 && parts[1] == "libraries") {
    Json list = Json::array();
    for (const auto& e : catalogue_.entries()) {
      Json j{{"id", e->id}, {"name", e->name}, {"path", e->path}, {"format", e->format},
             {"kind", e->opened.lib->Kind()}, {"frames", e->counts.Frames()},
             {"with_pixels", e->counts.WithPixels()}};
      e->counts.Into(j);
      j["bytes"] = e->bytes;
      list.push_back(std::move(j));
    }
    return JsonAnswer(Json{{"libraries", std::move(list)},
                           {"run", settings_.run},
                           {"presets", settings_.presets},
                           {"cache_budget", pictures_.cache().budget()},
                           {"workers", pictures_.threads()}});
  }
  if (parts.size() < 3 || parts[1] != "lib") return Refused(404, "no such request");
  int64_t id = 0;
  if (!ParseIndex(parts[2], id)) return Refused(400, "malformed library number");
  const LibraryEntry* lib = catalogue_.Find(id);
  if (lib == nullptr) return Refused(404, "no such library");
  const library::LibFile& file = *lib->opened.lib;
  const int64_t total = file.GetTotal();

  // /api/lib/ID: the library.
  if (parts.size() == 3) {
    Json j = describe::LibraryJson(describe::Describe(lib->opened), describe::NumberedAction, /*kept=*/false);
    j["id"] = lib->id;
    j["name"] = lib->name;
    j["with_pixels"] = lib->counts.WithPixels();
    lib->counts.Into(j);
    j["bytes"] = lib->bytes;
    return JsonAnswer(j);
  }
  // /api/lib/ID/frames?start=S&count=N: index, size, offset, kind of each.
  if (parts.size() == 4 && parts[3] == "frames") {
    int64_t start = 0, count = settings_.max_frames_per_page;
    const std::string* s = r.Query("start");
    const std::string* c = r.Query("count");
    if ((s != nullptr && !ParseIndex(*s, start)) || (c != nullptr && !ParseIndex(*c, count)))
      return Refused(400, "malformed start or count");
    if (count > settings_.max_frames_per_page) return Refused(400, "count too large");
    const int64_t end = std::min(total, start + count);
    Json frames = Json::array();
    for (int64_t i = start; i < end; ++i) {
      const library::LibImage* f = file.GetImage(i);
      const bool present = f != nullptr;
      frames.push_back(Json::array({i, present ? f->GetWidth() : 0, present ? f->GetHeight() : 0,
                                    present ? f->GetOffsetX() : 0, present ? f->GetOffsetY() : 0,
                                    KindName(f)}));
    }
    return JsonAnswer(Json{{"start", start}, {"total", total},
                           {"fields", {"index", "width", "height", "offset_x", "offset_y", "kind"}},
                           {"frames", std::move(frames)}});
  }
  // /api/lib/ID/animations?range=&preset=&first=&naming=&action=
  if (parts.size() == 4 && parts[3] == "animations") {
    if (!animator_) return Refused(404, "no player in this program");
    AnimationQuery q;
    const auto take = [&r](const char* name, std::string& to) {
      if (const std::string* v = r.Query(name)) to = *v;
    };
    take("range", q.range), take("preset", q.preset), take("naming", q.naming), take("action", q.action);
    if (const std::string* f = r.Query("first"); f != nullptr && !ParseIndex(*f, q.first))
      return Refused(400, "malformed first frame");
    if (!q.preset.empty() + !q.naming.empty() + !q.action.empty() > 1)
      return Refused(400, "one of preset, naming and action");
    auto found = animator_(lib->opened, q);
    if (!found.ok()) return Refused(400, found.error().text);
    return JsonAnswer(found.value());
  }
  if (parts.size() < 5 || parts[3] != "frame") return Refused(404, "no such request");
  int64_t index = 0;
  if (!ParseIndex(parts[4], index)) return Refused(400, "malformed frame index");
  if (index >= total) return Refused(404, "no such frame");
  // /api/lib/ID/frame/N: what the frame is.
  if (parts.size() == 5) {
    Json j = describe::FrameJson(file, index);
    j["kind"] = KindName(file.GetImage(index));
    return JsonAnswer(j);
  }
  if (parts.size() != 6) return Refused(404, "no such request");
  Picture p;
  Response out;
  if (parts[5] == "thumb") {
    int64_t box = 128;
    if (const std::string* b = r.Query("box"); b != nullptr && !ParseIndex(*b, box))
      return Refused(400, "malformed box");
    if (box < 8 || box > settings_.max_thumbnail) return Refused(400, "box out of range");
    p = pictures_.Thumbnail(*lib, index, static_cast<int>(box));
    out.type = "image/png";
  } else if (parts[5] == "pixels") {
    p = pictures_.Pixels(*lib, index);
    out.type = "application/octet-stream";
  } else {
    return Refused(404, "no such request");
  }
  if (p.kind == Picture::Kind::kNoPixels) return Refused(404, p.why);
  if (p.kind == Picture::Kind::kDamaged) return Refused(422, p.why);
  out.body = *p.bytes;
  out.Set("X-Frame-Width", std::to_string(p.width));
  out.Set("X-Frame-Height", std::to_string(p.height));
  // Within one run a frame's picture never changes; the page asks with the
  // run's number so that another run's pictures are never taken for these.
  out.Set("Cache-Control", "private, max-age=86400");
  return out;
}

}  // namespace view
