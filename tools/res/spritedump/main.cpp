#include <string>
#include <vector>

#include "cli.h"
#include "game/constant/enum/enum.h"

int main(int argc, char** argv) {
  game::enums::InitTables();
  std::vector<std::string> args(argv + 1, argv + argc);
  return spritedump::Run(args);
}
