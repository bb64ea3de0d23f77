#include "choices.h"

#include <algorithm>

namespace spritekit {
namespace {

std::string Joined(const std::vector<std::string>& words, const char* between) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : between) + w;
  return s;
}

}  // namespace


CLI::Validator OneOf(const std::vector<std::string>& words) {
  // The same description as CLI11's own IsMember, so the help reads as before.
  return CLI::Validator(
      [words](std::string& s) -> std::string {
        if (std::find(words.begin(), words.end(), s) != words.end()) return {};
        const std::string near = Nearest(s, words);
        return s + " is not one of " + Joined(words, ", ") + (near.empty() ? "" : "; did you mean " + near + "?");
      },
      "{" + Joined(words, ",") + "}", "one of");
}

std::vector<std::string> WordsOf(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  const size_t open = type.find(":{"), close = type.find('}', open == std::string::npos ? 0 : open);
  std::vector<std::string> words;
  if (open == std::string::npos || close == std::string::npos) return words;
  const std::string inside = type.substr(open + 2, close - open - 2);
  for (size_t at = 0; at <= inside.size();) {
    const size_t comma = std::min(inside.find(',', at), inside.size());
    if (comma > at) words.push_back(inside.substr(at, comma - at));
    at = comma + 1;
  }
  return words;
}

std::string Bars(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : "|") + w;
  return s;
}

}  // namespace spritekit
