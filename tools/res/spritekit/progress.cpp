#include "progress.h"

#include <algorithm>

#include "base/console.h"
#include "platform/platform.h"

namespace spritekit {

bool StderrIsTerminal() { return platform::IsTerminal(platform::StdErr()); }

Console::Console(bool bar) : enabled_(bar && StderrIsTerminal()) {}

Console::~Console() { Finish(); }

void Console::Problem(std::string_view text) {
  Clear();
  std::string line = "spritekit: ";
  line.append(text);
  line.push_back('\n');
  base::Err(line);
  Draw();
}

void Console::Info(std::string_view text, bool quiet) {
  if (quiet) return;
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
  if (enabled_) Draw();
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
  std::string line = "\r[";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(kWidth - filled), ' ');
  line += "] " + std::to_string(done_) + "/" + std::to_string(total_) + " " + label_;
  line += "\x1b[K";  // erase what a longer earlier line left
  base::Err(line);
  shown_ = true;
  last_draw_ = std::chrono::steady_clock::now();
}

void Console::Clear() {
  if (!shown_) return;
  base::Err("\r\x1b[K");
  shown_ = false;
}

}  // namespace spritekit
