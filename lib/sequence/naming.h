// The naming rule "<action>:<directions>:<frames per direction>": the
// frames of a sequence stored one direction after the other, named by
// action, direction and frame within the direction.
#pragma once

#include <cstdint>
#include <string>

namespace sequence {

struct NamingRule {
  std::string Action;
  int64_t Directions = 1;
  int64_t Count = 0;  // frames per direction
};

struct ParsedNaming {
  NamingRule rule;
  bool three_parts = true;  // false: fewer or more parts than three (the first three count)
  bool bad_number = false;  // the second or third part is not an integer
};

// Splits the rule at ":", trims white space around each part and reads the
// numbers with automatic base (0x.., 0o.., 0b.., leading 0, underscores
// between digits). Missing numbers keep their defaults: 1 direction and
// `count` frames per direction.
ParsedNaming ParseNaming(const std::string& naming, int64_t count);

// Direction and frame of position j (counted from 0) in the sequence; past
// Directions x Count the directions simply go on counting. Count must not be 0.
struct NamedPosition {
  int64_t direction = 0, frame = 0;
};
inline NamedPosition PositionOf(int64_t j, const NamingRule& r) {
  return {j / r.Count, j % r.Count};
}

// "00012.png": a frame named by its index, as both programs name frames.
std::string IndexFileName(int64_t index, const std::string& ext);

}  // namespace sequence
