// Headless Chromium driven over its DevTools pipe, for the tests that load
// spritekit's output into real engines: a page is opened, and the test waits
// (in real time, as long as the page's own loaders take) until an expression
// on it gives a result. Test code only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

class Browser {
 public:
  // Debian's Chromium, or empty when it is not installed.
  static std::string Find();

  // Starts `chromium` headless with a fresh profile in `profile` (a folder
  // that must exist); error() says why when it cannot.
  Browser(const std::string& chromium, const std::string& profile);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  const std::string& error() const { return error_; }

  // Opens `url` in a new page (laid out `width` x `height` CSS pixels at one
  // device pixel each, when given) and evaluates `expression` there every
  // tenth of a second until it gives a string, which is returned; nothing
  // after `seconds` or when the browser fails (error() says why). What the
  // page logged as errors, and its uncaught exceptions, are in log().
  std::optional<std::string> Await(const std::string& url, const std::string& expression, int seconds,
                                   int width = 0, int height = 0);
  // A PNG of what the page of the last Await shows; nothing on failure.
  std::optional<std::vector<uint8_t>> Screenshot();
  const std::vector<std::string>& log() const { return log_; }

 private:
  // Sends a command and returns its result (null on failure, with error_ set).
  nlohmann::json Call(const std::string& method, const nlohmann::json& params, const std::string& session,
                      int seconds = 30);
  bool Read(std::string& message, int timeout_ms);
  void Event(const nlohmann::json& m);

  int pid_ = -1, to_ = -1, from_ = -1;
  int next_id_ = 1;
  std::string pending_;
  std::string session_;
  std::string error_;
  std::vector<std::string> log_;
};

}  // namespace fixture
