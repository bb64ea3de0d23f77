// What a job says while it runs, and how it is asked to stop. A job never
// prints: its problems, its lines of information and its progress go to the
// Reporter its caller gives (spritekit's console, a recorder for tests, the
// viewer's stream of events), from the job's calling thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The statuses a job ends with, as the programs exit with them.
inline constexpr int kOk = 0;        // nothing went wrong
inline constexpr int kDamaged = 1;   // some frame or library could not be read or written
inline constexpr int kUsage = 2;     // a refused request or output (nothing written)
inline constexpr int kCancelled = 130;  // stopped on request; its output left as before

// A flag the caller sets to ask a job to stop. Jobs look at it between
// frames; a cancelled job ends with kCancelled, having removed what it had
// begun to write.
class Cancel {
 public:
  void Request() { asked_.store(true, std::memory_order_relaxed); }
  bool Requested() const { return asked_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> asked_{false};
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // A problem (a frame that cannot be read, a file that cannot be written).
  virtual void Problem(std::string_view text) = 0;
  // A line of information: what a library or the job came to.
  virtual void Info(std::string_view text) = 0;
  // Work named `label` of `total` steps begins; Step says how far it is;
  // Finish ends it.
  virtual void Start(std::string label, int64_t total) = 0;
  virtual void Step(int64_t done) = 0;
  virtual void Finish() = 0;
  // Where the work stands in a larger one ("library", 5, 21); `of` 0: none.
  virtual void SetOverall(std::string what, int64_t at, int64_t of) = 0;

  // Every problem reported so far, in order (for a job's summary).
  const std::vector<std::string>& Problems() const { return problems_; }

  // The flag a job looks at; none: the job is never cancelled.
  void SetCancel(const Cancel* cancel) { cancel_ = cancel; }
  bool Cancelled() const { return cancel_ != nullptr && cancel_->Requested(); }

 protected:
  // Implementations call this from Problem so that Problems() holds it.
  void Keep(std::string_view text) { problems_.emplace_back(text); }

 private:
  std::vector<std::string> problems_;
  const Cancel* cancel_ = nullptr;
};

// A reporter that keeps what it is told: for tests, and for callers that
// show it later.
class Recorder final : public Reporter {
 public:
  void Problem(std::string_view text) override { Keep(text); }
  void Info(std::string_view text) override { infos.emplace_back(text); }
  void Start(std::string label, int64_t total) override {
    started.push_back(std::move(label));
    total_ = total;
  }
  void Step(int64_t done) override { steps = done; }
  void Finish() override {}
  void SetOverall(std::string, int64_t, int64_t) override {}

  std::vector<std::string> infos, started;
  int64_t steps = 0;

 private:
  int64_t total_ = 0;
};

}  // namespace kit
