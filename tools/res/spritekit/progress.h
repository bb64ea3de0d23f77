// Everything a subcommand tells the user goes to standard error through a
// Console: problems and summaries as whole lines, and a progress bar on the
// last line that the lines never mix with. Data (info, JSON) go to standard
// output and never pass here. Call from one thread (the one that writes
// files in order).
//
// The bar shows on a terminal (not on a pipe or a file) unless --no-progress,
// and with --progress anywhere. It redraws with escape sequences where the
// terminal takes them; with TERM=dumb, or a console that cannot, it goes back
// with a carriage return and covers what was there with spaces.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "kit/report.h"

namespace spritekit {

enum class ProgressMode { kAuto, kAlways, kNever };
// The choice of --progress / --no-progress, set once before any Console.
void SetProgressMode(ProgressMode mode);

// The reporter of the jobs on a terminal.
class Console final : public kit::Reporter {
 public:
  // The bar is shown only when `bar` is true and the mode allows it;
  // `quiet` drops the lines of information.
  explicit Console(bool bar, bool quiet = false);
  ~Console() override;

  // A problem, always shown: "spritekit: <text>\n".
  void Problem(std::string_view text) override;
  // A line of information (summaries).
  void Info(std::string_view text) override;

  // Starts a bar for `total` steps of the work named `label`.
  void Start(std::string label, int64_t total) override;
  // Moves the bar to `done` steps; redraws at most a few times a second.
  void Step(int64_t done) override;
  // Removes the bar.
  void Finish() override;
  // Where this work stands in a larger one ("library 5/21"), shown beside
  // the bar until changed; `of` 0 shows nothing.
  void SetOverall(std::string what, int64_t at, int64_t of) override;

 private:
  void Draw();
  void Clear();
  bool quiet_;
  bool enabled_;
  bool escapes_;
  bool shown_ = false;
  size_t drawn_ = 0;  // the length of the line on screen, for covering it without escapes
  std::string label_;
  int64_t total_ = 0, done_ = 0;
  std::string overall_;
  std::chrono::steady_clock::time_point last_draw_{}, started_{};
};

// Whether standard error is a terminal.
bool StderrIsTerminal();

}  // namespace spritekit
