// Everything a subcommand tells the user goes to standard error through a
// Console: problems and summaries as whole lines, and, when standard error
// is a terminal, a progress bar on the last line that the lines never mix
// with. Data (info, JSON) go to standard output and never pass here.
// Call from one thread (the one that writes files in order).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace spritekit {

class Console {
 public:
  // The bar is shown only when `bar` is true and standard error is a terminal.
  explicit Console(bool bar);
  ~Console();

  // A problem, always shown: "spritekit: <text>\n".
  void Problem(std::string_view text);
  // A line of information (summaries); `quiet` drops it.
  void Info(std::string_view text, bool quiet);

  // Starts a bar for `total` steps of the work named `label`.
  void Start(std::string label, int64_t total);
  // Moves the bar to `done` steps; redraws at most a few times a second.
  void Step(int64_t done);
  // Removes the bar.
  void Finish();

 private:
  void Draw();
  void Clear();
  bool enabled_;
  bool shown_ = false;
  std::string label_;
  int64_t total_ = 0, done_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

// Whether standard error is a terminal.
bool StderrIsTerminal();

}  // namespace spritekit
