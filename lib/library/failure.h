// Why a library could not be opened or a frame decoded, as a value. A
// failure has one text for each of the programs' languages where both
// programs meet the same condition: the limits, and the damage a reader
// both programs share finds (spritedump's words in `text`, spritekit's in
// `english`); every other failure has the one text its reading words it with.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace library {

// The language a message is shown in: spritedump's Chinese lines, or
// spritekit's English ones.
enum class Wording : uint8_t { kChinese, kEnglish };

enum class Code : uint8_t {
  kOther,          // `text` says it
  kFramePixels,    // a frame past Limits::frame_pixels: width, height
  kCanvasPixels,   // a common canvas past Limits::canvas_pixels: width, height
  kInflated,       // data that decompress past what the frame may use: width, height, stored, most
  kDataFill,       // data that fill far too little of the frame: width, height, have, need
};

struct Failure {
  Code code = Code::kOther;
  std::string text;        // kOther: the reason, as the reading words it
  std::string english;     // kOther: spritekit's words for it, when they differ from `text`
  int64_t n[4] = {0, 0, 0, 0};  // the numbers of a limit's message, in the order above
  int64_t limit = 0;       // kFramePixels, kCanvasPixels: the limit passed
  // spritedump's reading: a condition after which its run cannot go on
  // (raised there as the fatal condition), as opposed to an error it prints
  // and ends the step with.
  bool fatal = false;
  // Already shown to the user (a file-system error the reading printed).
  bool reported = false;

  static Failure Of(std::string text, bool fatal = false) {
    Failure f;
    f.text = std::move(text);
    f.fatal = fatal;
    return f;
  }

  static Failure Worded(std::string text, std::string english, bool fatal = false) {
    Failure f = Of(std::move(text), fatal);
    f.english = std::move(english);
    return f;
  }

  // The text to show: the limit's message in `wording`, or `text` (in
  // English `english` when there is one).
  std::string Text(Wording wording) const;
};

// "NAME: text", or the text alone for a nameless file (bytes from memory).
inline std::string Prefixed(const std::string& name, const std::string& text) {
  return name.empty() ? text : name + ": " + text;
}

// A value or the failure that stands in its place.
template <class T>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : v_(std::move(value)) {}        // NOLINT: implicit by design
  Outcome(Failure failure) : v_(std::move(failure)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  const Failure& error() const& { return std::get<1>(v_); }
  Failure&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Failure> v_;
};

}  // namespace library
