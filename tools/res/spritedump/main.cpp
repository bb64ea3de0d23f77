#include <string>
#include <vector>

#include "cli.h"
#include "fs/fs.h"
#include "platform/platform.h"
#include "game/constant/enum/enum.h"

int main(int argc, char** argv) {
  // Frames are decoded and encoded on many threads, each with buffers of a
  // few megabytes per frame. Keep freed memory in the heap for the next
  // frame instead of returning it with munmap: every unmap in a process with
  // many threads costs a TLB shootdown on all of them.
  platform::KeepFreedMemory();
  game::enums::InitTables();
  // Ctrl-C or a kill leaves no half-written frame or GIF behind.
  fs::RemoveUnfinishedOnInterrupt();
  return spritedump::Run(platform::Arguments(argc, argv));
}
