#include "select.h"

namespace spritekit {

CLI::Validator RangeCheck() {
  return CLI::Validator(
      [](std::string& s) {
        std::string why;
        return ParseRange(s, &why) ? std::string() : why;
      },
      "", "frame range");
}

void AddRangeOption(CLI::App& cmd, FrameSelection& select) {
  cmd.add_option("--range", select.range,
                 "Only frames A to B, both included (A-B; A alone; A- for A to the last)")
      ->type_name("A-B")
      ->check(RangeCheck());
}

}  // namespace spritekit
