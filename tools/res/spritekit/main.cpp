#include <malloc.h>

#include "command.h"
#include "game/constant/enum/enum.h"

int main(int argc, char** argv) {
  // Frames are decoded and encoded on many threads with buffers of a few
  // megabytes; keeping freed memory in the heap spares an unmap (and a TLB
  // shootdown on every thread) per frame.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  game::enums::InitTables();
  return spritekit::Main(argc, argv);
}
