#include "progress.h"

#include <algorithm>

#include "base/console.h"
#include "base/format.h"
#include "platform/platform.h"

namespace spritekit {
namespace {

ProgressMode g_mode = ProgressMode::kAuto;

// Escape sequences only where the terminal takes them.
bool Escapes() {
  if (!StderrIsTerminal()) return false;
  if (platform::Environment("TERM") == "dumb") return false;
  return platform::EnableTerminalEscapes(platform::StdErr());
}

std::string Clock(int64_t seconds) {
  if (seconds >= 3600)
    return base::Format("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                        static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return base::Format("%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

}  // namespace

void SetProgressMode(ProgressMode mode) { g_mode = mode; }

bool StderrIsTerminal() { return platform::IsTerminal(platform::StdErr()); }

Console::Console(bool bar, bool quiet)
    : quiet_(quiet), enabled_(bar && g_mode != ProgressMode::kNever && (g_mode == ProgressMode::kAlways || StderrIsTerminal())),
      escapes_(enabled_ && Escapes()) {}

Console::~Console() { Finish(); }

void Console::Problem(std::string_view text) {
  Keep(text);
  Clear();
  std::string line = "spritekit: ";
  line.append(text);
  line.push_back('\n');
  base::Err(line);
  Draw();
}

void Console::Info(std::string_view text) {
  if (quiet_) return;
  Clear();
  std::string line(text);
  line.push_back('\n');
  base::Err(line);
  Draw();
}

void Console::Start(std::string label, int64_t total) {
  Finish();
  label_ = std::move(label);
  total_ = total;
  done_ = 0;
  last_draw_ = {};
  started_ = std::chrono::steady_clock::now();
  if (enabled_) Draw();
}

void Console::SetOverall(std::string what, int64_t at, int64_t of) {
  overall_ = of > 0 ? base::Format("%s %lld/%lld", what.c_str(), static_cast<long long>(at), static_cast<long long>(of))
                    : std::string();
}

void Console::Step(int64_t done) {
  done_ = done;
  if (!enabled_ || total_ <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  Draw();
}

void Console::Finish() {
  Clear();
  total_ = 0;
}

void Console::Draw() {
  if (!enabled_ || total_ <= 0) return;
  constexpr int64_t kWidth = 30;
  const int64_t filled = std::clamp<int64_t>(done_ * kWidth / total_, 0, kWidth);
  std::string line = "[";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(kWidth - filled), ' ');
  line += "] " + std::to_string(done_) + "/" + std::to_string(total_) + " " + label_;
  if (!overall_.empty()) line += "  " + overall_;
  // The time left, once a second's work tells the pace.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  if (elapsed >= 1 && done_ > 0 && done_ < total_)
    line += "  ETA " + Clock(static_cast<int64_t>(elapsed * static_cast<double>(total_ - done_) / static_cast<double>(done_)));
  if (escapes_) {
    base::Err("\r" + line + "\x1b[K");  // erase what a longer earlier line left
  } else {
    // Back to the start, and spaces over whatever of a longer line is left.
    std::string out;
    out.reserve(std::max(drawn_, line.size()) + 1);
    out.push_back('\r');
    out.append(line);
    if (drawn_ > line.size()) out.append(drawn_ - line.size(), ' ');
    base::Err(out);
  }
  drawn_ = line.size();
  shown_ = true;
  last_draw_ = std::chrono::steady_clock::now();
}

void Console::Clear() {
  if (!shown_) return;
  if (escapes_) {
    base::Err("\r\x1b[K");
  } else {
    std::string blank(drawn_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    base::Err(blank);
  }
  shown_ = false;
  drawn_ = 0;
}

}  // namespace spritekit
