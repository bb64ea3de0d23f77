#include <string>
#include <vector>

#include "command.h"
#include "fs/fs.h"
#include "platform/platform.h"
#include "game/constant/enum/enum.h"

int main(int argc, char** argv) {
  // Frames are decoded and encoded on many threads with buffers of a few
  // megabytes; keeping freed memory in the heap spares an unmap (and a TLB
  // shootdown on every thread) per frame.
  platform::KeepFreedMemory();
  // SIGINT, SIGTERM (Ctrl-C on Windows) remove what was being written, before
  // any other thread exists.
  fs::SetInterruptNote("spritekit: stopped; the files written so far are complete, nothing was left half-written\n");
  fs::RemoveUnfinishedOnInterrupt();
  game::enums::InitTables();
  // The arguments in UTF-8 on every system (on Windows from the UTF-16
  // command line), behind the program's own name.
  std::vector<std::string> args = platform::Arguments(argc, argv);
  std::vector<char*> utf8{argc > 0 ? argv[0] : nullptr};
  for (std::string& a : args) utf8.push_back(a.data());
  utf8.push_back(nullptr);
  return spritekit::Main(static_cast<int>(utf8.size() - 1), utf8.data());
}
