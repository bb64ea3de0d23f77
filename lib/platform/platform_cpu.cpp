// Processor features, the same on every system the compilers we use target:
// GCC's and clang's built-in CPU checks.
#include "platform/platform.h"

namespace platform {

bool HasAVX2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool HasAVX512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

}  // namespace platform
