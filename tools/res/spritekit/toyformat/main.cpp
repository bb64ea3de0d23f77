// spritekit with one more row in its table: the built-in formats and the
// toy format of this directory.
#include <vector>

#include "command.h"
#include "formats/formats.h"
#include "fs/fs.h"
#include "game/constant/enum/enum.h"
#include "libraries.h"
#include "toy.h"

int main(int argc, char** argv) {
  fs::RemoveUnfinishedOnInterrupt();
  game::enums::InitTables();
  static std::vector<library::Format> table;
  for (const library::Format& f : formats::Builtin()) table.push_back(f);
  table.push_back(toy::Row());
  spritekit::SetFormats(table);
  return spritekit::Main(argc, argv);
}
