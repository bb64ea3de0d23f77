// Where a reading says what it has to say while it loads or decodes:
// spritedump's reading has progress, warning and diagnostic lines of its
// own; the readers never write to the console themselves. A program gives
// its reporter; Silent() drops everything.
#pragma once

#include <string_view>

namespace library {

class Reporter {
 public:
  enum class To { kOut, kErr };  // the standard stream a line is meant for
  virtual ~Reporter() = default;
  // Whether diagnostic lines are wanted (spritedump's debug mode); readers
  // build them only then.
  virtual bool Verbose() const { return false; }
  // One piece of text, a whole line or more, ending in "\n".
  virtual void Say(To to, std::string_view text) = 0;
};

// A reporter that shows nothing.
Reporter& Silent();

// A reporter that writes each line to the console as it comes (base::Out
// and base::Err, so a base::ConsoleCapture on the calling thread collects
// them), with diagnostics when `verbose`.
class ConsoleReporter final : public Reporter {
 public:
  explicit ConsoleReporter(bool on = false) : verbose(on) {}
  bool Verbose() const override { return verbose; }
  void Say(To to, std::string_view text) override;
  bool verbose;
};

}  // namespace library
